#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Links in the message pane. The program's own links ("tarnel://" + action) carry the key of the
// document they belong to, a random token that text or markup from an article cannot know, so a
// click acts only on links the program wrote itself. Every other link goes to the desktop only
// when its scheme is http, https, ftp, mailto, news or nntp.

// A fresh key: 32 lower-case hexadecimal digits from the system's random source.
std::string NewLinkToken();

// "tarnel://" + action + "?key=" + token. The action is lower-case letters.
std::string OwnLink(std::string_view action, std::string_view token);

// True when url is OwnLink(action, token) for some action (scheme in any letter case); the action
// is stored when wanted. An empty or short token never matches.
bool IsOwnLink(std::string_view url, std::string_view token, std::string* action = nullptr);

// True for an absolute URL with one of the schemes http, https, ftp, mailto, news, nntp (any letter
// case) and no blanks or control characters; http, https, ftp and nntp also need "//" and a host.
bool IsSafeExternalLink(std::string_view url);

// The program's own pages (the html folder's information pages) written with plain
// "tarnel://action" links: each such quoted link gets the document's key.
std::string TagOwnLinks(std::string_view page, std::string_view token);

// What a click on a link of a document with this key should do.
enum class TLinkKind {
    Ignore, // nothing (a foreign "tarnel:" link, an unknown scheme, a relative link)
    Action, // run the program's action named by Target
    Open,   // hand Target to the desktop
};
struct TLinkClick {
    TLinkKind Kind = TLinkKind::Ignore;
    std::string Target;
};
TLinkClick ClassifyLink(std::string_view url, std::string_view token);

} // namespace tarnel
