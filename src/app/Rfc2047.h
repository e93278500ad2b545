#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Encoded words in header values: "=?charset?B?...?=" and "=?charset?Q?...?=".

namespace tarnel {

// Decodes the encoded words of a header value and returns the text in targetCharset.
// - The value is unfolded first (a line break followed by a blank or tab loses the line break).
// - B and Q encodings, any charset ConvertCharset knows; "charset*language" is accepted.
//   In Q, "_" is a space, "=XX" a byte; an "=" without two hex digits stays as it is, and raw
//   8-bit bytes inside a word are taken as bytes of the word's charset.
// - Blanks between two encoded words are dropped, and the bytes of adjacent words in the same
//   charset are joined before conversion, so a character split across two words decodes.
// - A malformed word (bad structure, blanks inside, B text that is not base64) or one in an
//   unknown charset is left exactly as written.
// - Line breaks and zero bytes produced by a word become blanks.
// - Text outside encoded words: with an empty fallbackCharset it is taken as already being in
//   the target charset and copied as it is. Otherwise a stretch holding bytes above 127 is read
//   as UTF-8 when it is valid UTF-8, else in the fallback charset, and converted to the target.
// An unknown target charset is taken as UTF-8.
std::string DecodeHeader(std::string_view value, std::string_view targetCharset = "UTF-8",
                         std::string_view fallbackCharset = {});

// Encodes a UTF-8 header value for an outgoing article in the given charset. The value is
// returned unchanged unless NeedsHeaderEncoding. Otherwise each run of words that needs
// encoding (with the blanks inside the run) becomes encoded words of at most 75 characters,
// Q or B, whichever is shorter for the run; words that need none stay plain. A character is
// never split between two words. Lines are folded with CR LF + blank so that no line exceeds
// 76 characters where a fold point exists; firstLineUsed is the length already used on the
// first line (for example the header name and ": "). An unknown charset is taken as UTF-8.
std::string EncodeHeader(std::string_view text, std::string_view charset = "UTF-8", size_t firstLineUsed = 0);

} // namespace tarnel
