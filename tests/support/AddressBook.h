#pragma once

#include "nntp/Socket.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarnel::test {

// A stand-in for the name look-up of sockets while the object lives: the names given to it
// resolve to their addresses, in the order given; numeric addresses stand for themselves; any
// other name is unknown ("Name or service not known"). No name reaches the DNS.
class TAddressBook {
  public:
    TAddressBook();
    ~TAddressBook();
    TAddressBook(const TAddressBook&) = delete;
    TAddressBook& operator=(const TAddressBook&) = delete;

    // The host resolves (also) to the numeric address at the port, whatever port is asked for.
    void Add(const std::string& host, const std::string& address, int port);
    // The names looked up so far, in order.
    std::vector<std::string> Asked() const;

  private:
    std::vector<TSocketAddress> LookUp(const std::string& host, const std::string& port, std::string& error);

    mutable std::mutex Lock_;
    std::map<std::string, std::vector<TSocketAddress>> Names_;
    std::vector<std::string> Asked_;
};

} // namespace tarnel::test
