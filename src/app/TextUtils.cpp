/*
 * Byte-level text helpers: trimming, ASCII-only case folding and comparison, three integer parsers
 * of differing strictness, a case-insensitive replace, line splitting and joining, and colour
 * conversion. Fold raises only a to z, so bytes above 127 always compare exactly. PrintableLength
 * decodes one UTF-8 character at a time and backs both EscapeControls and IsPrintableText, so the
 * two agree. DirectionControlLength finds the direction controls that ShowDirectionControls and
 * IsolateField mark instead of escaping.
 */
#include "app/TextUtils.h"

#include "app/Exceptions.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace tarnel {

namespace {
inline unsigned char Fold(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

// The length of the printable character at text[i]: 1 for printable ASCII, 2 to 4 for a
// well-formed UTF-8 sequence of a character from U+00A0 up (no surrogates, nothing past
// U+10FFFF), 0 for anything else.
size_t PrintableLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    if (c >= 0x20 && c < 0x7F) return 1;
    size_t n;
    uint32_t cp;
    // The lead byte fixes the length: C2 to DF start two bytes, E0 to EF three, F0 to F4 four. C0,
    // C1 and F5 up would only begin overlong forms or values past U+10FFFF, so they give 0, as
    // stray continuation bytes do.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        // Each following byte must be 10xxxxxx and adds six bits: C3 A9 gives (3 << 6) | 0x29 =
        // 0xE9.
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Indexed by length, the minimums reject overlong forms; the two-byte minimum 0xA0 also turns
    // away the C1 controls U+0080 to U+009F.
    static const uint32_t kMin[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    // The controls that reorder text: shown, they make a name or a line read otherwise than it is.
    if (IsDirectionControl(cp)) return 0;
    return n;
}

// The length of the UTF-8 sequence of a direction control at text[i], 0 when there is none there.
size_t DirectionControlLength(std::string_view text, size_t i, uint32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // U+061C is the only two-byte direction control, D8 9C; the others lie from U+200E to U+2069
    // and so start E2 80 or E2 81.
    if (byte(i) == 0xD8 && i + 1 < text.size() && byte(i + 1) == 0x9C) {
        cp = 0x061C;
        return 2;
    }
    if (byte(i) != 0xE2 || i + 2 >= text.size() || (byte(i + 1) != 0x80 && byte(i + 1) != 0x81)) return 0;
    // Rebuilt on the 0x2000 base of that block: E2 80 AE gives 0x2000 + 0x2E = 0x202E. The third
    // byte's form is checked after the sum.
    cp = 0x2000u + ((byte(i + 1) & 0x3Fu) << 6) + (byte(i + 2) & 0x3Fu);
    if ((byte(i + 2) & 0xC0) != 0x80 || !IsDirectionControl(cp)) return 0;
    return 3;
}
} // namespace

bool IsDirectionControl(uint32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string ShowDirectionControls(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    size_t at = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = 0;
        const size_t n = DirectionControlLength(text, i, cp);
        if (!n) continue;
        out.append(text.substr(at, i - at));
        char marker[32];
        // MATHEMATICAL LEFT and RIGHT ANGLE BRACKET around the code point.
        std::snprintf(marker, sizeof marker, "\u27E8U+%04X\u27E9", static_cast<unsigned>(cp));
        out += marker;
        i += n - 1;
        at = i + 1;
    }
    out.append(text.substr(at));
    return out;
}

std::string IsolateField(std::string_view text) {
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // One byte at 0x80 or above is enough for the isolate pair, even when no control is present.
    if (ascii) return std::string(text);
    // FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE.
    return "\u2068" + ShowDirectionControls(text) + "\u2069";
}

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

std::optional<int32_t> ParseInt(std::string_view s) {
    std::string t = Trim(s);
    std::string_view v = t;
    bool negative = false;
    // The sign comes first, then the hex marker: "-$10" is -16, while "$-10" fails because
    // from_chars into an unsigned value takes no sign.
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    if (!v.empty() && v[0] == '$') {
        base = 16;
        v.remove_prefix(1);
    } else if (v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty()) return std::nullopt;
    uint64_t value = 0;
    // Read into 64 bits, so values just past 32 bits still parse and then fail the range checks
    // below; the end test rejects trailing text such as "12a".
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value, base);
    if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
    if (base == 16) {
        // Hexadecimal is a 32-bit pattern: $FFFFFFFF is -1.
        if (value > 0xFFFFFFFFull) return std::nullopt;
        auto bits = static_cast<uint32_t>(value);
        // Negated in unsigned arithmetic: "-$80000000" is INT32_MIN, not an overflow.
        return static_cast<int32_t>(negative ? 0u - bits : bits);
    }
    if (negative) {
        // The negative limit is one larger: 2147483648 negated in 64 bits is exactly INT32_MIN.
        if (value > 2147483648ull) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 2147483647ull) return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
    return ParseInt(s).value_or(def);
}

std::optional<int32_t> ParsePlainInt(std::string_view s) {
    std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
    if (digits.empty()) return std::nullopt;
    // The digit loop shuts out blanks, "+" and hex before from_chars runs; from_chars then refuses
    // "-2147483649" as out of range.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> ParseServerNumber(std::string_view s, int64_t max) {
    s = TrimView(s);
    if (s.empty() || max < 0) return std::nullopt;
    int64_t value = 0;
    // With max 100, value 10 and digit 1 give (100 - 1) / 10 = 9 < 10, so 101 is refused; digit 0
    // gives 10, so 100 passes.
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // value * 10 + digit > max, asked without computing it.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string ReplaceText(std::string_view text, std::string_view placeholder, std::string_view replacement) {
    const size_t n = text.size(), m = placeholder.size();
    // An empty placeholder would match everywhere, so it leaves the text as it is, as does one
    // longer than the text.
    if (m == 0 || n < m) return std::string(text);

    // Horspool shift table: for the text byte under the window's last position, how far the window
    // may move. Bytes not among the pattern's first m - 1 allow the full m.
    std::array<size_t, 256> skip;
    skip.fill(m);
    std::string pat(m, '\0');
    for (size_t i = 0; i < m; ++i)
        pat[i] = static_cast<char>(Fold(static_cast<unsigned char>(placeholder[i])));
    // The last pattern byte is left out so it never shortens a shift to 0. Text bytes are looked
    // up unfolded, so each letter's shift is stored under both cases: for "ab", 'A' and 'a' both
    // shift 1.
    for (size_t i = 0; i + 1 < m; ++i) {
        unsigned char c = static_cast<unsigned char>(pat[i]);
        skip[c] = m - 1 - i;
        if (c >= 'A' && c <= 'Z') skip[c + 32] = m - 1 - i;
    }

    std::string result;
    // Size once from the lengths, assuming a handful of occurrences; grows only beyond that.
    size_t estimate = n + (replacement.size() > m ? (replacement.size() - m) * 4 : 0);
    result.reserve(estimate);

    size_t copied = 0, pos = 0;
    while (pos + m <= n) {
        size_t j = m;
        while (j > 0 &&
               Fold(static_cast<unsigned char>(text[pos + j - 1])) == static_cast<unsigned char>(pat[j - 1]))
            --j;
        if (j == 0) {
            // A hit jumps past the whole match, so matches never overlap: "aaa" with placeholder
            // "aa" is replaced once and keeps its last "a".
            result.append(text.substr(copied, pos - copied));
            result.append(replacement);
            pos += m;
            copied = pos;
        } else {
            // For "ab" over "xAb": 'B' fails against 'A', the table moves the window by 1, and the
            // next window matches.
            pos += skip[static_cast<unsigned char>(text[pos + m - 1])];
        }
    }
    result.append(text.substr(copied));
    return result;
}

// Only r and n after a backslash are escapes; a backslash before any other byte, or at the end, is
// copied as it is.
std::string UnescapeText(std::string_view text) {
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            r.push_back(text[i + 1] == 'r' ? '\r' : '\n');
            ++i;
        } else {
            r.push_back(text[i]);
        }
    }
    return r;
}

int CharPosition(char c, std::string_view text) {
    if (c == '\0') throw EAssertionFailed("Trying to search for a blank in a string");
    size_t p = text.find(c);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string EscapeControls(std::string_view text) {
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Printable characters are copied whole, so a UTF-8 character is never split; otherwise
        // one byte is escaped and the next is judged afresh.
        if (size_t n = PrintableLength(text, i)) {
            r.append(text.substr(i, n));
            i += n;
            continue;
        }
        static const char kHex[] = "0123456789abcdef";
        unsigned char c = static_cast<unsigned char>(text[i++]);
        // The byte 0x1B becomes \x1b: lower-case digits, high nibble first.
        r.append("\\x").push_back(kHex[c >> 4]);
        r.push_back(kHex[c & 15]);
    }
    return r;
}

bool IsPrintableText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = PrintableLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Only 1 to 31 and bytes above 127 count, so NUL and DEL alone never call for encoding.
bool NeedsHeaderEncoding(std::string_view text) {
    for (unsigned char c : text)
        if ((c >= 1 && c <= 31) || c > 127) return true;
    return false;
}

// Divides by a hundredth of whole, in double: whole 200 and part 50 give 50 / 2.0 = 25. Whole 0,
// or a quotient that is NaN or outside int, gives 100; a negative part gives a negative result.
int PercentOf(int64_t whole, int64_t part) {
    if (whole == 0) return 100;
    double r = static_cast<double>(part) / (static_cast<double>(whole) / 100.0);
    if (r != r || r > 2147483647.0 || r < -2147483648.0) return 100;
    return static_cast<int>(r); // truncation toward zero
}

std::string ColorToHex(int32_t colour) {
    uint32_t v = static_cast<uint32_t>(colour);
    if (v & 0x80000000u) {
        // The fixed values of the system colour indexes 0 to 30, as 0x00BBGGRR.
        static const uint32_t system[] = {
            0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
            0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
            0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
            0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xD77800, 0xC8D0D4};
        uint32_t index = v & 0xFF;
        v = index < sizeof(system) / sizeof(system[0]) ? system[index] : 0;
    }
    char buf[8];
    // Stored order is 0x00BBGGRR and printed red first, so 255 becomes "FF0000".
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    return buf;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        char c = text[i];
        // A CR directly followed by LF is one break, so "a\r\n\r\nb" gives "a", "", "b".
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // A trailing break adds nothing here, and empty text gives no lines.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view sep) {
    size_t total = 0;
    for (auto& l : lines)
        total += l.size() + sep.size();
    std::string r;
    r.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) r.append(sep);
        r.append(lines[i]);
    }
    return r;
}

} // namespace tarnel
