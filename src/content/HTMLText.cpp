/*
 * Turns plain text into the message pane's HTML. A compile-time table of byte classes drives every
 * scan. FindTextLinks walks the text left to right and matches web addresses with MatchWeb and
 * HostEnd; before recording each one it searches the gap since the previous one for mail addresses
 * with FindMail, so links come out ordered and never overlap. AppendWithLinks then writes escaped
 * runs from AppendRun between "<a>" elements, and the public append functions only choose
 * makeLinks and plain mode. CutPoint is separate and picks a place to shorten text.
 */
#include "content/HTMLText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarnel {

namespace {

enum : uint8_t {
    cAlnum = 1,   // ASCII letter or digit
    cHost = 2,    // host label: alnum ? _ - =
    cPath = 4,    // path, query, fragment: alnum + % $ : # , & ~ = ? _ - \ . @ ! * ; ( )
    cLocal = 8,   // mailbox: alnum $ _ - .
    cDomain = 16, // mail domain label: alnum _ -
    cPlain = 32,  // copied as it is into HTML text
};

// Bytes from 0x80 up count as plain, so UTF-8 sequences are copied unchanged. The blank is left
// out of cPlain so that AppendRun can turn a pair of blanks into "&nbsp;&nbsp;".
constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        uint8_t v = 0;
        if (alnum) v |= cAlnum | cHost | cPath | cLocal | cDomain;
        if (c >= 0x20 && c != 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != ' ') v |= cPlain;
        if (c >= 0x80) v |= cPlain;
        t[static_cast<size_t>(c)] = v;
    }
    for (char c : std::string_view("?_-="))
        t[static_cast<uint8_t>(c)] |= cHost;
    for (char c : std::string_view("+%$:#,&~=?_-\\.@!*;()"))
        t[static_cast<uint8_t>(c)] |= cPath;
    for (char c : std::string_view("$_-."))
        t[static_cast<uint8_t>(c)] |= cLocal;
    for (char c : std::string_view("_-"))
        t[static_cast<uint8_t>(c)] |= cDomain;
    return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClasses();

inline bool Is(char c, uint8_t cls) {
    return (kClass[static_cast<uint8_t>(c)] & cls) != 0;
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Only the text is lowered, so callers pass the prefix in lowercase.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t k = 0; k < prefix.size(); ++k)
        if (Lower(text[at + k]) != prefix[k]) return false;
    return true;
}

// The end of a host of at least two labels starting at p, or 0 when there is none.
size_t HostEnd(std::string_view text, size_t p, uint8_t labelClass) {
    size_t n = text.size(), j = p;
    while (j < n && Is(text[j], labelClass))
        ++j;
    if (j == p) return 0;
    int dots = 0;
    while (j + 1 < n && text[j] == '.' && Is(text[j + 1], labelClass)) {
        j += 2;
        while (j < n && Is(text[j], labelClass))
            ++j;
        ++dots;
    }
    return dots ? j : 0;
}

// A web address starting at i: its end (0 when none) and the scheme its target needs added.
size_t MatchWeb(std::string_view text, size_t i, std::string_view& addScheme) {
    size_t p;
    addScheme = {};
    if (StartsWithNoCase(text, i, "http://")) {
        p = i + 7;
    } else if (StartsWithNoCase(text, i, "https://")) {
        p = i + 8;
    } else if (StartsWithNoCase(text, i, "ftp://")) {
        p = i + 6;
    } else if (StartsWithNoCase(text, i, "www.")) {
        p = i + 4;
        addScheme = "http://";
    } else if (StartsWithNoCase(text, i, "ftp.")) {
        p = i + 4;
        addScheme = "ftp://";
    } else {
        return 0;
    }
    size_t j = HostEnd(text, p, cHost);
    if (!j) return 0;
    size_t hostEnd = j, n = text.size();
    // A port: ":" and up to five digits that end there.
    if (j + 1 < n && text[j] == ':' && IsDigit(text[j + 1])) {
        size_t k = j + 1;
        // k may reach j+6, so ":8080/" is accepted with k at j+5. Six digits push k to j+7, which
        // rejects the port, and the host then ends before the ":". A letter after the digits
        // rejects it too.
        while (k < n && k - j <= 6 && IsDigit(text[k]))
            ++k;
        if (k - j <= 6 && (k == n || !Is(text[k], cAlnum))) hostEnd = j = k;
    }
    // The path, its segments and a final "/", then a query and a fragment.
    while (j < n) {
        if (text[j] == '/') {
            ++j;
        } else if ((text[j] == '?' || text[j] == '#') && j + 1 < n && Is(text[j + 1], cPath)) {
            ++j;
        } else {
            break;
        }
        while (j < n && Is(text[j], cPath))
            ++j;
    }
    // Punctuation that ends a sentence is not part of the address, nor a closing bracket that
    // opens nowhere in it.
    while (j > hostEnd) {
        char c = text[j - 1];
        if (c == ')') {
            const std::string_view link = text.substr(i, j - i);
            if (std::count(link.begin(), link.end(), '(') >= std::count(link.begin(), link.end(), ')')) break;
        } else if (c != '.' && c != ',' && c != ':' && c != '?' && c != '!' && c != ';' && c != '*') {
            break;
        }
        --j;
    }
    return j;
}

void FindMail(std::string_view text, size_t from, size_t to, std::vector<TTextLink>& out) {
    // floor keeps the local part from reaching back into text already taken, by a mail address
    // here or a web address before from.
    size_t floor = from;
    for (size_t k = text.find('@', from); k != std::string_view::npos && k < to; k = text.find('@', k + 1)) {
        size_t s = k;
        while (s > floor && Is(text[s - 1], cLocal))
            --s;
        if (s == k) continue;
        // The text is cut at to, so the domain cannot run into the web address that follows.
        size_t e = HostEnd(text.substr(0, to), k + 1, cDomain);
        if (!e) continue;
        out.push_back({s, e, "mailto:" + std::string(text.substr(s, e - s))});
        floor = e;
        // The next search for "@" starts at e, after the domain just taken.
        k = e - 1;
    }
}

// Appends [from, to) of the text; plain: the reading pane's line breaks and blanks.
void AppendRun(std::string& out, std::string_view text, size_t from, size_t to, bool plain) {
    size_t i = from;
    while (i < to) {
        // Plain bytes are appended as one run; the loop then handles the single special byte that
        // stopped the run.
        size_t run = i;
        while (run < to && Is(text[run], cPlain))
            ++run;
        out.append(text.data() + i, run - i);
        if (run >= to) break;
        char c = text[run];
        i = run + 1;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case ' ':
            // Blanks are paired from the left; a blank left over is written as it is.
            if (plain && i < to && text[i] == ' ') {
                out += "&nbsp;&nbsp;";
                ++i;
            } else {
                out += ' ';
            }
            break;
        case '\t':
            out += plain ? "&nbsp;&nbsp;&nbsp;&nbsp;" : "\t";
            break;
        case '\r':
            // CR LF is one line break, not two.
            if (i < to && text[i] == '\n') ++i;
            out += plain ? "<BR>" : "\r\n";
            break;
        case '\n':
            out += plain ? "<BR>" : "\r\n";
            break;
        default:
            break; // other control characters are dropped
        }
    }
}

void AppendWithLinks(std::string& out, std::string_view text, bool makeLinks, bool plain) {
    if (!makeLinks) {
        AppendRun(out, text, 0, text.size(), plain);
        return;
    }
    size_t at = 0;
    // The links are ordered and do not overlap, so at only moves forward.
    for (const TTextLink& link : FindTextLinks(text)) {
        AppendRun(out, text, at, link.Start, plain);
        out += "<a href=\"";
        // The target is escaped without plain mode, so it never gets "<BR>" or "&nbsp;" inside the
        // attribute.
        AppendRun(out, link.Href, 0, link.Href.size(), false);
        out += "\">";
        AppendRun(out, text, link.Start, link.End, plain);
        out += "</a>";
        at = link.End;
    }
    AppendRun(out, text, at, text.size(), plain);
}

} // namespace

void AppendEscaped(std::string& out, std::string_view text) {
    AppendRun(out, text, 0, text.size(), false);
}

std::string EscapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    AppendEscaped(out, text);
    return out;
}

std::vector<TTextLink> FindTextLinks(std::string_view text) {
    std::vector<TTextLink> links;
    size_t n = text.size(), gap = 0, i = 0;
    while (i < n) {
        char c = Lower(text[i]);
        // MatchWeb is tried only where an "h", "f" or "w" could begin a scheme or prefix.
        if (c == 'h' || c == 'f' || c == 'w') {
            std::string_view scheme;
            if (size_t end = MatchWeb(text, i, scheme)) {
                // Mail addresses before this web address are pushed first, which keeps the list in
                // text order.
                FindMail(text, gap, i, links);
                links.push_back({i, end, std::string(scheme) + std::string(text.substr(i, end - i))});
                gap = i = end;
                continue;
            }
        }
        ++i;
    }
    FindMail(text, gap, n, links);
    return links;
}

void AppendTextAsHTML(std::string& out, std::string_view text, bool makeLinks) {
    AppendWithLinks(out, text, makeLinks, true);
}

void AppendLinkedText(std::string& out, std::string_view text, bool makeLinks) {
    AppendWithLinks(out, text, makeLinks, false);
}

size_t CutPoint(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // A limit of zero returns here, because limit - 1 would wrap below.
    if (limit == 0) return 0;
    size_t lf = text.rfind('\n', limit - 1);
    // With a limit of 100, a line feed at index 74 or later is taken, and the cut falls just after
    // it so the break stays in the prefix.
    if (lf != std::string_view::npos && lf + 1 >= limit - limit / 4) return lf + 1;
    size_t cut = limit;
    // text[cut] exists because the text is longer than limit. Stepping back over continuation
    // bytes (10xxxxxx) lands the cut at the start of a character.
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace tarnel
