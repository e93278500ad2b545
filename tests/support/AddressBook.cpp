/*
 * Stands in for name look-ups while a test runs: the constructor installs LookUp through
 * SetAddressLookup and the destructor clears it again. Add fills a case-insensitive table of
 * numeric addresses. LookUp records each name asked for, answers numeric hosts directly, then
 * tries the table, and otherwise reports an error. One mutex guards the table and the record,
 * because look-ups may come from other threads.
 */
#include "support/AddressBook.h"

#include "app/TextUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>

namespace tarnel::test {

namespace {

// A numeric address at the port; false when the text is not one.
bool Numeric(const std::string& address, int port, TSocketAddress& out) {
    // Zeroed first, so the storage bytes beyond the filled address stay zero. The text is tried as
    // IPv4 and then as IPv6, and the port is stored in network byte order.
    out = {};
    auto* a4 = reinterpret_cast<sockaddr_in*>(&out.Address);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&out.Address);
    if (inet_pton(AF_INET, address.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<uint16_t>(port));
        out.Length = sizeof *a4;
        return true;
    }
    if (inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(port));
        out.Length = sizeof *a6;
        return true;
    }
    return false;
}

} // namespace

TAddressBook::TAddressBook() {
    SetAddressLookup([this](const std::string& host, const std::string& port, std::string& error) {
        return LookUp(host, port, error);
    });
}

TAddressBook::~TAddressBook() {
    // The installed lambda captures this, so it is replaced before the object goes away.
    SetAddressLookup({});
}

void TAddressBook::Add(const std::string& host, const std::string& address, int port) {
    TSocketAddress a;
    if (!Numeric(address, port, a)) throw std::invalid_argument("not a numeric address: " + address);
    std::lock_guard lock(Lock_);
    // Names are lowercased on both Add and LookUp, and repeated Adds append, so addresses come
    // back in the order they were added.
    Names_[LowerCase(host)].push_back(a);
}

std::vector<std::string> TAddressBook::Asked() const {
    std::lock_guard lock(Lock_);
    return Asked_;
}

std::vector<TSocketAddress> TAddressBook::LookUp(const std::string& host, const std::string& port,
                                                 std::string& error) {
    std::lock_guard lock(Lock_);
    Asked_.push_back(host);
    TSocketAddress a;
    // Numeric hosts take the port that was asked for; named hosts keep the port given to Add.
    if (Numeric(host, StrToIntDef(port, 0), a)) return {a};
    auto it = Names_.find(LowerCase(host));
    if (it != Names_.end()) return it->second;
    error = "Name or service not known";
    return {};
}

} // namespace tarnel::test
