#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// A link of an article whose text shows one address while it leads to another.
struct TMisleadingLink {
    std::string Href; // where it leads, as written in the document
    std::string Text; // the address its text shows
};

// The host of an absolute URL with an authority ("https://user@Bank.Example.:8080/x" gives
// "bank.example"): the part after "//" up to the path, query or fragment, without user
// information and port, in lower case and without a final dot. Empty when there is none.
std::string UrlHost(std::string_view url);

// The address a link's text shows when it is not where the link leads (empty when the text
// shows none, or only the target's): a web address in the text (as FindTextLinks finds them, or
// the whole text being a host name with an optional path, "bank.example/login") whose host is
// not the target's ("www." in front of either not counted), or a mail address the target does
// not mail to.
std::string MisleadingAddress(std::string_view text, std::string_view href);

} // namespace tarnel
