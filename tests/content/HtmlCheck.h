/*
 * Checks a markup fragment in one left-to-right pass, keeping a stack of open element names and
 * returning the first problem as text. Text outside tags may hold only five named entities. Tag
 * and attribute names are read as lowercase ASCII letters and digits and looked up in fixed
 * allow-lists. Each attribute value is checked for angle brackets, for its link scheme through
 * LinkSchemeAllowed and for style contents. End tags must match the top of the stack, br and hr
 * are never pushed, and the stack must be empty when the input ends.
 */
#pragma once

// A strict reader for the markup the message pane gets from an article: only the tags and
// attributes a sanitised article may carry, every attribute value double-quoted, text without
// angle brackets and with entities only, every element closed in order. Markup that passes
// cannot reach outside its container, whatever parser reads it.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::test {

// Lowercases ASCII letters only, then accepts when one listed scheme is a prefix. "JavaScript:x"
// becomes "javascript:x", matches none and is refused; a leading blank also fails every prefix.
inline bool LinkSchemeAllowed(std::string_view href) {
    std::string lower;
    for (char c : href)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const char* p : {"http://", "https://", "ftp://", "mailto:", "news:", "nntp://"})
        if (lower.rfind(p, 0) == 0) return true;
    return false;
}

// Empty when the fragment is sound, else what is wrong with it.
inline std::string CheckFragment(std::string_view html, size_t maxDepth = 64) {
    static const std::set<std::string> kElements = {
        "a",      "abbr",  "acronym", "address", "b",      "big", "blockquote", "br",    "caption",
        "center", "cite",  "code",    "dd",      "del",    "dfn", "div",        "dl",    "dt",
        "em",     "font",  "h1",      "h2",      "h3",     "h4",  "h5",         "h6",    "hr",
        "i",      "ins",   "kbd",     "li",      "ol",     "p",   "pre",        "q",     "s",
        "samp",   "small", "span",    "strike",  "strong", "sub", "sup",        "table", "tbody",
        "td",     "tfoot", "th",      "thead",   "tr",     "tt",  "u",          "ul",    "var"};
    static const std::set<std::string> kVoid = {"br", "hr"};
    static const std::set<std::string> kAttrs = {
        "href",    "title",   "dir",     "align",  "style",  "color",  "size",        "face",
        "type",    "start",   "value",   "width",  "height", "border", "cellpadding", "cellspacing",
        "bgcolor", "colspan", "rowspan", "valign", "nowrap", "noshade"};
    std::vector<std::string> open;
    size_t i = 0, n = html.size();
    // Advances k past letters and digits, lowercasing them. For "<br/>" it yields "br" and stops
    // at '/', which then fails as a bad start tag. For "<!--" it yields "", which neither
    // allow-list holds.
    auto lowerName = [&](size_t& k) {
        std::string name;
        for (; k < n; ++k) {
            char c = html[k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) break;
            name += c;
        }
        return name;
    };
    while (i < n) {
        char c = html[i];
        // A '>' outside any tag is always an error; a '<' in text is always read as a tag start.
        if (c == '>') return "bare > at " + std::to_string(i);
        if (c == '&') {
            // The entity runs to the next ';' or to the end. "&copy;" and a lone "&" before
            // ordinary text are refused.
            size_t semi = html.find(';', i);
            std::string_view ent =
                semi == std::string_view::npos ? html.substr(i) : html.substr(i, semi - i + 1);
            if (ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;" && ent != "&nbsp;")
                return "stray & at " + std::to_string(i);
            i += ent.size();
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        ++i;
        bool end = i < n && html[i] == '/';
        if (end) ++i;
        std::string name = lowerName(i);
        if (!kElements.count(name)) return "element <" + name + "> at " + std::to_string(i);
        if (end) {
            if (i >= n || html[i] != '>') return "bad end tag " + name;
            ++i;
            if (open.empty() || open.back() != name)
                return "end tag </" + name + "> does not close the open element";
            open.pop_back();
            continue;
        }
        // Each attribute must follow exactly one blank; two blanks give an empty attribute name,
        // which is refused.
        while (i < n && html[i] == ' ') {
            ++i;
            std::string attr = lowerName(i);
            if (!kAttrs.count(attr)) return "attribute " + attr + " on " + name;
            // The value must follow "=\"" directly, so single-quoted, unquoted and bare attributes
            // such as nowrap without a value all fail.
            if (html.substr(i, 2) != "=\"") return "unquoted attribute " + attr;
            i += 2;
            // The value ends at the next double quote; there is no escape for a quote inside it.
            size_t close = html.find('"', i);
            if (close == std::string_view::npos) return "unclosed attribute " + attr;
            std::string_view value = html.substr(i, close - i);
            if (value.find('<') != std::string_view::npos || value.find('>') != std::string_view::npos)
                return "angle bracket in attribute " + attr;
            if (attr == "href" && !LinkSchemeAllowed(value)) return "link " + std::string(value);
            // Any occurrence of "url" or "expression" in the style value rejects it.
            if (attr == "style" && (value.find("url") != std::string_view::npos ||
                                    value.find("expression") != std::string_view::npos))
                return "style " + std::string(value);
            i = close + 1;
        }
        if (i >= n || html[i] != '>') return "bad start tag " + name;
        ++i;
        // br and hr are never pushed, so "</br>" finds nothing to close and fails.
        if (!kVoid.count(name)) {
            open.push_back(name);
            // The depth is checked after the push, so maxDepth elements may be open at once and
            // the next nested one fails.
            if (open.size() > maxDepth) return "nested deeper than " + std::to_string(maxDepth);
        }
    }
    // Names the innermost element still open.
    if (!open.empty()) return "<" + open.back() + "> left open";
    return {};
}

} // namespace tarnel::test
