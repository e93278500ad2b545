/*
 * Checks account settings. A server name must be an IP address or a host name of dot-separated
 * labels, and free text must be short, printable UTF-8. The Problem functions return an empty
 * string for a good value, or otherwise a message that quotes the value. The Check functions throw
 * EInvalidAccountValue with that message.
 */
#include "model/AccountChecks.h"

#include "app/TextUtils.h"

#include <arpa/inet.h>

namespace tarnel {

namespace {

bool IsHostLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An IPv4 or IPv6 address; an IPv6 address may name its interface ("fe80::1%eth0").
bool IsIPLiteral(const std::string& host) {
    in_addr a4;
    in6_addr a6;
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return true;
    size_t percent = host.find('%');
    std::string address = host.substr(0, percent);
    if (percent != std::string::npos) {
        std::string_view scope = std::string_view(host).substr(percent + 1);
        if (scope.empty() || scope.size() > 32) return false;
        for (char c : scope)
            if (!IsHostLabelChar(c) && c != '.') return false;
    }
    return inet_pton(AF_INET6, address.c_str(), &a6) == 1;
}

} // namespace

std::string HostNameProblem(std::string_view host) {
    // The quoted value shows at most 64 characters with control characters escaped, and ends in
    // "..." when it was cut.
    const std::string shown = "'" + EscapeControls(host.substr(0, 64)) + (host.size() > 64 ? "...'" : "'");
    if (host.empty()) return "the server name is empty";
    // Text longer than 80 characters is not tried as an address and is checked as a host name
    // only.
    if (host.size() <= 80 && IsIPLiteral(std::string(host))) return "";
    // One trailing dot is allowed: "example.org." is checked as "example.org".
    std::string_view name = host.back() == '.' ? host.substr(0, host.size() - 1) : host;
    if (name.empty() || name.size() > 253) return shown + " is not a host name (1 to 253 characters)";
    for (size_t start = 0; start <= name.size();) {
        size_t dot = name.find('.', start);
        std::string_view label =
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Each label must be 1 to 63 characters and must not start or end with "-". "a..b" and
        // "a.." fail on their empty label.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return shown + " is not a host name or an IP address";
        for (char c : label)
            if (!IsHostLabelChar(c)) return shown + " is not a host name or an IP address";
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return "";
}

std::string AccountTextProblem(std::string_view what, std::string_view value) {
    if (value.size() > kMaxAccountText)
        return std::string(what) + " is longer than " + std::to_string(kMaxAccountText) + " bytes";
    if (!IsPrintableText(value))
        return std::string(what) + " holds control characters or text that is not UTF-8";
    return "";
}

void CheckHostName(std::string_view host) {
    if (std::string why = HostNameProblem(host); !why.empty()) throw EInvalidAccountValue(why);
}

void CheckAccountText(std::string_view what, std::string_view value) {
    if (std::string why = AccountTextProblem(what, value); !why.empty()) throw EInvalidAccountValue(why);
}

} // namespace tarnel
