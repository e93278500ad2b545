/*
 * NewLinkToken makes the key, and OwnLink and TagOwnLinks write it into the program's own links.
 * ClassifyLink checks a clicked URL against that key with IsOwnLink, then falls back to the
 * external scheme list.
 */
#include "content/OwnLinks.h"

#include "app/Exceptions.h"
#include "app/TextUtils.h"

#include <random>
#include <sys/random.h>

namespace tarnel {

namespace {

constexpr std::string_view kOwnScheme = "tarnel://";
constexpr std::string_view kKey = "?key=";

bool IsLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

// The scheme of an absolute URL in lower case, empty when there is none.
std::string SchemeOf(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The first character must be a letter; later ones may also be digits, '+', '-' or '.', so
        // "1http:" has no scheme.
        bool ok = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
    }
    return LowerCase(url.substr(0, colon));
}

} // namespace

std::string NewLinkToken() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked, so it is called until all 16 arrive; a failure
    // or zero return stops the loop.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // A short read discards the bytes already gathered and fills all 16 from std::random_device.
    if (got < sizeof bytes) {
        std::random_device rd;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rd());
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    // Each byte gives two digits, high half first: 0xA7 gives "a7", so 16 bytes give 32 digits.
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

std::string OwnLink(std::string_view action, std::string_view token) {
    std::string link(kOwnScheme);
    link += action;
    link += kKey;
    link += token;
    return link;
}

bool IsOwnLink(std::string_view url, std::string_view token, std::string* action) {
    // An empty or short key never matches, so a document without a key accepts no own link.
    if (token.size() < 16) return false;
    url = TrimView(url);
    if (url.size() < kOwnScheme.size() || !SameText(url.substr(0, kOwnScheme.size()), kOwnScheme))
        return false;
    size_t i = kOwnScheme.size(), start = i;
    while (i < url.size() && IsLowerLetter(url[i]))
        ++i;
    if (i == start) return false;
    std::string_view rest = url.substr(i);
    // The rest must be exactly "?key=" and the token: an extra character, a different key or a
    // second parameter fails.
    if (rest.size() != kKey.size() + token.size() || rest.substr(0, kKey.size()) != kKey ||
        rest.substr(kKey.size()) != token)
        return false;
    if (action) *action = std::string(url.substr(start, i - start));
    return true;
}

bool IsSafeExternalLink(std::string_view url) {
    std::string scheme = SchemeOf(url);
    bool needsHost = scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "nntp";
    if (!needsHost && scheme != "mailto" && scheme != "news") return false;
    // Any byte up to space, or DEL, anywhere rejects the whole URL.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
    std::string_view rest = url.substr(scheme.size() + 1);
    if (needsHost) return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';
    return !rest.empty();
}

std::string TagOwnLinks(std::string_view page, std::string_view token) {
    std::string out;
    out.reserve(page.size() + 256);
    size_t at = 0;
    while (true) {
        size_t hit = std::string_view::npos;
        for (size_t i = at; i + kOwnScheme.size() <= page.size(); ++i) {
            if ((page[i] == 't' || page[i] == 'T') &&
                SameText(page.substr(i, kOwnScheme.size()), kOwnScheme)) {
                hit = i;
                break;
            }
        }
        if (hit == std::string_view::npos) break;
        size_t i = hit + kOwnScheme.size();
        size_t actionStart = i;
        while (i < page.size() && IsLowerLetter(page[i]))
            ++i;
        bool quoted = hit > 0 && (page[hit - 1] == '"' || page[hit - 1] == '\'') && i < page.size() &&
                      page[i] == page[hit - 1] && i > actionStart;
        out.append(page.substr(at, i - at));
        if (quoted) {
            out += kKey;
            out += token;
        }
        // Copying resumes after the action, so the scan does not find the same link again.
        at = i;
    }
    out.append(page.substr(at));
    return out;
}

TLinkClick ClassifyLink(std::string_view url, std::string_view token) {
    TLinkClick click;
    std::string_view trimmed = TrimView(url);
    std::string action;
    if (IsOwnLink(trimmed, token, &action)) {
        click.Kind = TLinkKind::Action;
        click.Target = action;
    } else if (SchemeOf(trimmed) != "tarnel" && IsSafeExternalLink(trimmed)) {
        click.Kind = TLinkKind::Open;
        click.Target = std::string(trimmed);
    }
    return click;
}

} // namespace tarnel
