#include "content/MisleadingLinks.h"

#include "app/TextUtils.h"
#include "content/HTMLText.h"

namespace tarnel {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "www." in front is not counted: a site is commonly written with and without it.
std::string_view WithoutWww(std::string_view host) {
    return host.starts_with("www.") ? host.substr(4) : host;
}

// The mailbox a "mailto:" URL writes to, in lower case; empty for any other URL.
std::string MailTarget(std::string_view url) {
    url = TrimView(url);
    if (url.size() < 7 || !SameText(url.substr(0, 7), "mailto:")) return {};
    std::string_view address = url.substr(7);
    if (size_t q = address.find('?'); q != std::string_view::npos) address = address.substr(0, q);
    return LowerCase(address);
}

// The host of a text that is one bare host name with an optional port and path
// ("bank.example/login"): labels of letters, digits, "-" and any non-ASCII letters, at least two,
// the last beginning with a letter. Empty when the text is not such a name.
std::string BareHost(std::string_view text) {
    text = TrimView(text);
    const size_t end = text.find_first_of("/?#");
    std::string_view host = text.substr(0, end);
    if (size_t colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
    if (host.ends_with('.')) host.remove_suffix(1);
    size_t labels = 0, start = 0;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) dot = host.size();
        const std::string_view label = host.substr(start, dot - start);
        if (label.empty()) return {};
        for (char c : label) {
            const bool ok = IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' ||
                            static_cast<unsigned char>(c) >= 0x80;
            if (!ok) return {};
        }
        ++labels;
        if (dot == host.size()) {
            // A number is not a top-level name ("version 1.2"), an address is ("127.0.0.1").
            const bool numeric = label.find_first_not_of("0123456789") == std::string_view::npos;
            if (numeric && labels != 4) return {};
            break;
        }
        start = dot + 1;
    }
    if (labels < 2) return {};
    for (size_t i = end == std::string_view::npos ? text.size() : end; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) <= ' ') return {};
    return LowerCase(host);
}

} // namespace

std::string UrlHost(std::string_view url) {
    url = TrimView(url);
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAsciiLetter(url[0])) return {};
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
    // Browsers take a backslash for a slash here.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        authority = authority.substr(0, authority.find(']') + 1);
    } else if (size_t port = authority.rfind(':'); port != std::string_view::npos) {
        authority = authority.substr(0, port);
    }
    while (authority.ends_with('.'))
        authority.remove_suffix(1);
    return LowerCase(authority);
}

std::string MisleadingAddress(std::string_view text, std::string_view href) {
    const std::string targetHost = UrlHost(href);
    const std::string targetMail = MailTarget(href);
    const std::vector<TTextLink> links = FindTextLinks(text);
    for (const TTextLink& link : links) {
        const std::string mail = MailTarget(link.Href);
        const bool same =
            !mail.empty() ? mail == targetMail
                          : !targetHost.empty() && WithoutWww(UrlHost(link.Href)) == WithoutWww(targetHost);
        if (!same) return std::string(text.substr(link.Start, link.End - link.Start));
    }
    if (!links.empty()) return {};
    const std::string bare = BareHost(text);
    if (bare.empty() || (!targetHost.empty() && WithoutWww(bare) == WithoutWww(targetHost))) return {};
    return std::string(TrimView(text));
}

} // namespace tarnel
