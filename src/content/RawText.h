#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// An article's bytes as the raw view shows them: printable ASCII, TAB and line ends (CR LF or LF)
// as they are; every other byte (control characters, DEL, a CR not before LF, and each byte above
// 127) as a visible marker of its value, "⟨1B⟩". The markers are not ASCII, so no text of the
// article can pass for one: a marker in the article shows as the markers of its own bytes.
std::string ShowRawBytes(std::string_view raw);

// A document made of ShowRawBytes text with each marker in a span of its own colour and
// background, so that it cannot be read as text of the article.
std::string HighlightRawMarkers(std::string_view html);

} // namespace tarnel
