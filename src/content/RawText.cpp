/*
 * Renders arbitrary bytes as readable text, with bytes that cannot be shown turned into bracketed
 * hex markers. Once that text has been made into HTML, HighlightRawMarkers wraps each well-formed
 * marker in a coloured span. The two functions share only the marker bytes, so the second finds
 * exactly what the first wrote.
 */
#include "content/RawText.h"

namespace tarnel {

std::string ShowRawBytes(std::string_view raw) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size() + raw.size() / 8);
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // A CR counts as a line end only when an LF follows it, so a lone CR, including one at the
        // very end, becomes a marker.
        const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n');
        if ((c >= 0x20 && c < 0x7F) || c == '\t' || lineEnd) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\xe2\x9f\xa8"; // MATHEMATICAL LEFT ANGLE BRACKET
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
        out += "\xe2\x9f\xa9"; // MATHEMATICAL RIGHT ANGLE BRACKET
    }
    return out;
}

std::string HighlightRawMarkers(std::string_view html) {
    static constexpr std::string_view kOpen = "\xe2\x9f\xa8", kClose = "\xe2\x9f\xa9";
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    std::string out;
    out.reserve(html.size() + html.size() / 4);
    size_t i = 0;
    while (i < html.size()) {
        const size_t at = html.find(kOpen, i);
        if (at == std::string_view::npos) break;
        const size_t end = at + kOpen.size() + 2;
        // A marker is accepted only with two uppercase hex digits and the closer right after them.
        // Otherwise the opener is copied as plain text and the search resumes just past it, so a
        // stray opener never swallows the text that follows.
        if (end + kClose.size() <= html.size() && isHex(html[at + kOpen.size()]) &&
            isHex(html[at + kOpen.size() + 1]) && html.substr(end, kClose.size()) == kClose) {
            out.append(html.substr(i, at - i));
            out += "<span style=\"color:#FFFFFF; background-color:#A03030\">";
            out.append(html.substr(at, end + kClose.size() - at));
            out += "</span>";
            i = end + kClose.size();
        } else {
            out.append(html.substr(i, at + kOpen.size() - i));
            i = at + kOpen.size();
        }
    }
    out.append(html.substr(i));
    return out;
}

} // namespace tarnel
