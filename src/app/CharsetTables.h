#pragma once

#include <string_view>

// Data behind the charset layer: the numbered sets with their names and aliases, a few extra
// aliases for names iconv does not know, and the Kamenicky (CP895) code page, which iconv lacks.

namespace tarnel {

struct TNumberedSet {
    const char* Name;    // preferred MIME name
    const char* Iconv;   // name given to iconv ("CP895": our own table)
    const char* Aliases; // alias keys: upper-case letters and digits only, blank-separated
};
extern const TNumberedSet NumberedSets[29];

struct TExtraAlias {
    std::string_view Key; // upper-case letters and digits only
    const char* Iconv;
};
extern const TExtraAlias ExtraAliases[11];

// Code points of the bytes 0x80..0xFF; 0x00..0x7F are ASCII.
extern const char16_t KamenickyHigh[128];
// The byte for a code point, "?" when the page has none.
unsigned char KamenickyByte(char32_t codePoint);

} // namespace tarnel
