#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The numbered character sets. The numbers are stored in the options DefaultEncoding and
// DisplayEncoding and are the positions in the options dialog's lists, so they never change.
enum class TCharset : int {
    Iso8859_1 = 0,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_9,
    Iso8859_10,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
    Cp1250, // 13
    Cp1251,
    Cp1252,
    Cp1253,
    Cp1254,
    Cp1255,
    Cp1256,
    Cp1257,
    Cp1258,
    Koi8R, // 22
    Cp895, // 23, Kamenicky
    Cp852, // 24
    Ucs2,  // 25, big-endian unless the text starts with a byte-order mark
    Ucs4,  // 26, likewise
    Utf8,  // 27
    Utf7,  // 28
};
inline constexpr int CharsetCount = 29;

// The set every decoded text is held in and shown in: UTF-8. Writes its name to the log.
TCharset SystemCharset();

// 1..28 give the set of that number; anything else gives 0 (ISO-8859-1).
TCharset CharsetFromNumber(int number);
inline int CharsetNumber(TCharset charset) {
    return static_cast<int>(charset);
}

// The preferred MIME name ("ISO-8859-1", "windows-1252", "KOI8-R", "CP895", "IBM852", "UTF-8", ...).
std::string_view CharsetName(TCharset charset);

// The numbered set a name stands for. Letter case and punctuation are ignored, so "latin1",
// "iso8859-1", "ISO_8859-1" and "ISO 8859 1" all give ISO-8859-1; "KAMENICKY", "895" and "cp895"
// give CP895. Names without a number (for example "Shift_JIS") give nullopt.
std::optional<TCharset> FindCharset(std::string_view name);

// True when text in this set can be converted: a numbered set, one of a few extra aliases
// ("ks_c_5601-1987", "iso-8859-8-i", ...) or any name the system's iconv knows.
bool IsKnownCharset(std::string_view name);

// The name mapped to its set and back: the preferred name of a numbered set, otherwise the
// name trimmed and upper-cased.
std::string NormaliseCharsetName(std::string_view name);

// Converts text from the set named fromName to the target. Nothing is converted when both name
// the same set, or when both sets write plain ASCII as it is and the text has no byte above 127
// and no zero byte. (Sets such as UTF-7, ISO-2022-JP or UCS-2 always convert.)
//
// Never fails on bad input: a byte sequence that is invalid in the source becomes U+FFFD (or "?"
// when the target cannot hold U+FFFD), a character the target cannot hold becomes "?", and a
// truncated sequence at the end becomes one replacement. UTF-8 to UTF-8 still replaces invalid
// sequences, so the result is always valid UTF-8 when the target is UTF-8.
// An unknown name (source or target) returns the text unchanged.
std::string ConvertCharset(std::string_view text, std::string_view fromName, TCharset target);
std::string ConvertCharset(std::string_view text, std::string_view fromName, std::string_view targetName);

// ConvertCharset with the system charset as target.
std::string ConvertToSystemCharset(std::string_view text, std::string_view fromName);

// UTF-8 helpers.
bool IsValidUtf8(std::string_view text);
// Each byte that does not start a valid sequence becomes U+FFFD.
std::string SanitiseUtf8(std::string_view text);

} // namespace tarnel
