#pragma once

#include "app/Exceptions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// An account value that cannot be stored; the message says why.
TARNEL_EXCEPTION(EInvalidAccountValue, Exception)

// The longest display name, user name or password an account takes, in bytes.
constexpr size_t kMaxAccountText = 255;

// Why the text cannot be a news server's address, or empty when it can: an address is an IPv4 or
// IPv6 literal (the latter with an optional "%interface"), or a host name of letters, digits, "-" and "_" in
// dot-separated labels of up to 63 characters (253 in all, a final dot allowed), no label starting or ending
// with "-".
std::string HostNameProblem(std::string_view host);

// Why the text cannot be an account's display name, user name or password, or empty when it can:
// no control characters, nothing that is not UTF-8, at most kMaxAccountText bytes. `what` names
// the value in the reason ("the user name").
std::string AccountTextProblem(std::string_view what, std::string_view value);

// The same checks, raising EInvalidAccountValue with the reason.
void CheckHostName(std::string_view host);
void CheckAccountText(std::string_view what, std::string_view value);

// How many article conversations an account may hold at a time, and how many a new one holds.
inline constexpr int kMinConnections = 1;
inline constexpr int kMaxConnections = 50;
inline constexpr int kDefaultConnections = 4;

} // namespace tarnel
