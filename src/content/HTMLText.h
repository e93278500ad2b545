#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Pieces of the message pane's HTML that are made from plain text: escaping, the reading pane's
// treatment of line breaks and blanks, and links for web and e-mail addresses.

// Appends text for element content or a double-quoted attribute value: "&", "<", ">" and '"'
// become entities; control characters other than TAB, CR and LF are dropped.
void AppendEscaped(std::string& out, std::string_view text);
std::string EscapeHTML(std::string_view text);

// A web or e-mail address found in a text: [Start, End) of the text and the link target.
struct TTextLink {
    size_t Start = 0;
    size_t End = 0;
    std::string Href;
};

// The addresses of a text, left to right, not overlapping. Web addresses are the schemes http,
// https and ftp followed by "://", or a name beginning with "www." or "ftp." (the target then
// gets "http://" or "ftp://"): a host of at least two dot-separated labels, an optional port
// (":" and up to five digits), then the path, query and fragment; punctuation that ends a
// sentence (".", ",", ":", "?", "!", ";", "*") and a ")" that opens nowhere in the address are left
// out at its end. E-mail addresses (target "mailto:" + address) are searched in the text between
// web addresses.
std::vector<TTextLink> FindTextLinks(std::string_view text);

// Appends a text of the message pane: escaped, each line break (CR LF, CR or LF) as "<BR>", a TAB
// as four "&nbsp;", two blanks as "&nbsp;&nbsp;" (left to right, so three blanks give two
// "&nbsp;" and a blank); with makeLinks, addresses become "<a href=...>" links.
void AppendTextAsHTML(std::string& out, std::string_view text, bool makeLinks);

// Appends text escaped (line breaks kept as they are, as CR LF), with makeLinks its addresses as
// links. For text inside markup, where the HTML rules for blanks apply.
void AppendLinkedText(std::string& out, std::string_view text, bool makeLinks);

// The longest prefix of text of at most limit bytes that ends at a line break when one lies in
// its last quarter, else at a whole UTF-8 character.
size_t CutPoint(std::string_view text, size_t limit);

} // namespace tarnel
