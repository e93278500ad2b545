#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

// A news URL handed to the program (RFC 5538), the scheme in any letter case:
//   news://server[:port]/group      nntp://server[:port]/group[/number]    snews://server[:port]/group
//   news:group                      news:message-id                        news://server/message-id
// server is the host name (user information before "@" is dropped; an IPv6 address in brackets
// keeps them); group is the text after the first "/" (empty when there is none); a path holding
// "@" names an article by its Message-ID, kept with angle brackets. Percent escapes are decoded;
// a query or fragment is dropped. snews: means TLS. Not accepted: another scheme, a bad port, a
// Message-ID with blanks or control characters, nntp: without a server.
struct TNewsURL {
    std::string Server;    // empty for "news:group" and "news:message-id"
    std::string Group;     // empty when the URL names none (or a Message-ID)
    int Port = 0;          // 0: none given
    bool Secure = false;   // snews:
    std::string MessageID; // "<...>" for an article named by its Message-ID
    int64_t Article = 0;   // nntp://server/group/number: the article's number, else 0
};
bool ParseNewsURL(std::string_view url, TNewsURL& out);

} // namespace tarnel
