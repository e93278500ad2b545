#pragma once

#include "app/Charset.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The longest line an article or a mail may hold, without its CR LF (RFC 5322).
constexpr size_t kMaxLineOctets = 998;

// A header value as the user or an identity gave it, made safe for one header: CR, LF and NUL
// become blanks, so the value can never start a header line of its own.
std::string SanitiseHeaderValue(std::string_view value);

// One header as lines: "Name: value" and its continuation lines (each starting with a blank).
// The value is sanitised first. With encode set, a value holding control characters or bytes
// above 127 becomes RFC 2047 encoded words in the charset (UTF-8 text in); without it such a
// value is written as it is, other control characters than TAB turned into blanks. Long values
// are folded at blanks so that lines stay within 78 octets where a blank allows it, and within
// 998 octets always (a longer word is broken).
std::vector<std::string> HeaderLines(std::string_view name, std::string_view value, bool encode,
                                     std::string_view charset = "UTF-8");

// The From header of an identity: "From: "Display Name" <address>", the display name quoted
// (backslash before a quote or backslash) or, when it needs encoding and encode is set, encoded
// words; "From: address" without a display name. The address must pass EMailAddressProblem.
std::vector<std::string> FromLines(std::string_view displayName, std::string_view address, bool encode);

// RFC 5322 date of a moment in local time: "Wed, 5 Mar 2026 14:03:09 +0100" (English names, the
// day without a leading zero).
std::string RfcDate(std::time_t moment);

// A list of group names for Newsgroups or Followup-To: split at commas, trimmed, empty names
// dropped, joined with commas. Names holding blanks or control characters make it fail (empty
// result with the reason in problem).
std::string NormaliseGroupList(std::string_view groups, std::string& problem);

// "<left@right>" with no blanks, control characters or further angle brackets.
bool IsValidMessageID(std::string_view id);
// A fresh Message-ID: 128 random bits and the domain of the address (when it has a usable one,
// else "tarnel.invalid").
std::string NewMessageID(std::string_view address);
// The ID of the n-th article (from 0) of a message whose first article has the given ID:
// "<left.n@right>" for n > 0.
std::string ArticleMessageID(std::string_view first, size_t n);

// The lines of the extra-headers text (one header per line) that may go into an article: each
// "Name: value" with a name of printable characters without a colon; blank lines, lines of
// another shape and headers the article builder writes itself (From, Subject, Message-ID, ...)
// are left out.
std::vector<std::string> CustomHeaderLines(std::string_view headers, bool encode);

// The charset a text is sent in: the numbered set of DefaultEncoding when it holds the text
// without loss (-1: the first of ISO-8859-1 to ISO-8859-10 that does), otherwise UTF-8. Text
// without bytes above 127 takes the set asked for (ISO-8859-1 for -1).
TCharset ChooseCharset(int defaultEncoding, const std::vector<std::string_view>& texts);

// Quoted-printable of one line of bytes: "=", control characters, bytes from 127 up and a
// trailing blank are written "=XX"; lines are broken with soft line breaks ("=" at the end) so
// that none exceeds 76 characters. Appends the lines to out.
void QuotedPrintableLines(std::string_view line, std::vector<std::string>& out);

// True when any byte is a control character (1 to 31, TAB included) or above 127.
bool NeedsTransferEncoding(std::string_view line);

} // namespace tarnel
