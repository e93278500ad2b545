#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Every byte up to ' ' (blanks, tabs, line breaks and the other control characters) removed from
// both ends; bytes above ' ' stay, whatever they are.
std::string Trim(std::string_view s);
// The same without a copy.
std::string_view TrimView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s); // ASCII letters only
std::string LowerCase(std::string_view s); // ASCII letters only
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s); // case-insensitive prefix test

// Integer parsing as the settings file reads it: decimal with optional "-", or hexadecimal
// with "$" or "0x". Anything else (including overflow of 32 bits) gives nullopt.
std::optional<int32_t> ParseInt(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
// Plain decimal as a user types a number: digits with an optional leading "-", nothing around
// them, within 32 bits. Anything else gives nullopt.
std::optional<int32_t> ParsePlainInt(std::string_view s);
// A number in server text (article numbers, counts): decimal digits only, blanks around them
// allowed, from 0 to max. Anything else gives nullopt, a value past max too: a long run of digits
// never wraps round into a small or negative number.
std::optional<int64_t> ParseServerNumber(std::string_view s, int64_t max);

// Replaces every occurrence of placeholder in text with replacement, ignoring case, left to right;
// replaced text is not scanned again. Boyer-Moore-Horspool over case-folded bytes.
std::string ReplaceText(std::string_view text, std::string_view placeholder, std::string_view replacement);

// Backslash r becomes CR, backslash n becomes LF.
std::string UnescapeText(std::string_view text);

// 1-based position of c in text, 0 when absent. c == 0 raises EAssertionFailed
// "Trying to search for a blank in a string".
int CharPosition(char c, std::string_view text);

// Text that is safe to show on a terminal or write to a log line: printable ASCII and well-formed
// UTF-8 characters from U+00A0 up pass unchanged; every other byte (C0 and C1 control characters,
// DEL, bytes that are not UTF-8, and the bytes of the bidirectional controls U+061C, U+200E,
// U+200F, U+202A to U+202E and U+2066 to U+2069) becomes "\xNN". Escaping escaped text changes
// nothing.
std::string EscapeControls(std::string_view text);
// True when EscapeControls would leave the text unchanged.
bool IsPrintableText(std::string_view text);

// The bidirectional controls named above (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069): each can make text read in another order than it is written.
bool IsDirectionControl(uint32_t codePoint);
// The text with each direction control replaced by a visible marker, "⟨U+202E⟩", so that
// it no longer reorders the text around it.
std::string ShowDirectionControls(std::string_view text);
// A header field as the windows show it beside other text (a subject in the message list, a
// sender in the reading pane, a window title): its direction controls made visible and the whole
// put between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, so that its right-to-left letters
// and the text around it cannot reorder each other. ASCII text holds neither and stays as it is.
std::string IsolateField(std::string_view text);

// True when any byte is in 1..31 or above 127.
bool NeedsHeaderEncoding(std::string_view text);

// trunc(part / (whole / 100)); 100 when whole is 0.
int PercentOf(int64_t whole, int64_t part);

// Six upper-case hex digits red, green, blue of a colour stored as 0x00BBGGRR. A colour with its
// top bit set names a system colour by the index in its low byte: each index has a fixed value
// (an index past the table gives black).
std::string ColorToHex(int32_t colour);

// Splits at CR LF, lone CR or lone LF. A final line ending adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
// Joins with the separator (no separator after the last line).
std::string JoinLines(const std::vector<std::string>& lines, std::string_view sep = "\r\n");

} // namespace tarnel
