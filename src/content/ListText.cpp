/*
 * Makes list header texts readable and sortable. TListTextDecoder returns text untouched when it
 * is ASCII or valid UTF-8 with no encoded word and no control byte; otherwise it decodes the text
 * with DecodeHeader, using a fallback charset fixed at construction. ReplySubjectKey strips one
 * "re:" so that subjects can be merged. CompareTextNoCase and AppendSortKey both use NextCodePoint
 * and FoldCase, so keys built once per text sort bytewise in the same order as the direct
 * comparison.
 */
#include "content/ListText.h"
#include "app/TextUtils.h"

#include "app/Charset.h"
#include "app/Rfc2047.h"
#include "app/Settings.h"

namespace tarnel {

namespace {

inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Turns the DisplayEncoding number into a charset name. -1, or a number naming UTF-8, gives
// windows-1252, and a number outside 0..CharsetCount-1 gives ISO-8859-1.
std::string FallbackFromSettings() {
    int n = Settings().DisplayEncoding();
    if (n == -1) return "windows-1252";
    TCharset c = (n >= 0 && n < CharsetCount) ? CharsetFromNumber(n) : TCharset::Iso8859_1;
    if (c == TCharset::Utf8) return "windows-1252";
    return std::string(CharsetName(c));
}

// Decodes one UTF-8 sequence at s[i]; invalid bytes stand for themselves (as U+DC00 + byte).
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return 0xDC00 + b;
    }
    // Keeps the lead byte's payload bits. For C3 A9, len 2 masks with 0x1F to give 3, then (3 <<
    // 6) | 0x29 = 0xE9. A bad continuation byte consumes only the lead byte, and the bytes after
    // it are read again.
    uint32_t cp = b & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xDC00 + b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<size_t>(len);
    return cp;
}

uint32_t FoldCase(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capitals with the next code point, mostly on even ones.
        bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddCapitals) return (c % 2 == 1) ? c + 1 : c;
        // In the rest of the block an even capital maps to the odd code point after it (0x100 to
        // 0x101); 0x130 and 0x138 stay as they are.
        return (c % 2 == 0 && c != 0x130 && c != 0x138) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

} // namespace

TListTextDecoder::TListTextDecoder() : Fallback_(FallbackFromSettings()) {}

TListTextDecoder::TListTextDecoder(std::string fallbackCharset) : Fallback_(std::move(fallbackCharset)) {}

// The result points into raw or into buffer and is valid only while that one lives. Any byte below
// 0x20, tab and line break included, sends even valid UTF-8 through DecodeHeader.
std::string_view TListTextDecoder::Decode(std::string_view raw, std::string& buffer) const {
    bool plain = true;
    bool encodedWord = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c >= 0x80 || c < 0x20) plain = false;
        if (c == '=' && i + 1 < raw.size() && raw[i + 1] == '?') encodedWord = true;
    }
    if (!encodedWord && (plain || IsValidUtf8(raw))) {
        bool controls = false;
        for (char ch : raw)
            if (static_cast<unsigned char>(ch) < 0x20) controls = true;
        if (!controls) return raw;
    }
    buffer = DecodeHeader(raw, "UTF-8", Fallback_);
    return buffer;
}

std::string TListTextDecoder::Decode(std::string_view raw) const {
    std::string buffer;
    std::string_view v = Decode(raw, buffer);
    // The data pointer shows which case was taken: if it equals buffer's, the text was decoded;
    // otherwise raw is copied.
    return v.data() == buffer.data() ? buffer : std::string(v);
}

std::string_view ReplySubjectKey(std::string_view subject) {
    subject = TrimView(subject);
    // (c | 0x20) matches only the two cases of each letter, so "RE:" and "re:" both count. Only
    // one prefix goes: "Re: Re: x" gives "Re: x".
    if (subject.size() >= 3 && (subject[0] | 0x20) == 'r' && (subject[1] | 0x20) == 'e' && subject[2] == ':')
        subject = TrimView(subject.substr(3));
    return subject;
}

int CompareTextNoCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        // Two ASCII bytes are folded in place. Otherwise both sides are decoded; NextCodePoint
        // returns an ASCII byte unchanged, so mixed pairs compare consistently.
        if (ca < 0x80 && cb < 0x80) {
            uint32_t fa = (ca >= 'A' && ca <= 'Z') ? ca + 32u : ca;
            uint32_t fb = (cb >= 'A' && cb <= 'Z') ? cb + 32u : cb;
            if (fa != fb) return fa < fb ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        uint32_t fa = FoldCase(NextCodePoint(a, i));
        uint32_t fb = FoldCase(NextCodePoint(b, j));
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

void AppendSortKey(std::string_view text, std::string& out) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
            ++i;
            continue;
        }
        // UTF-8 written for any value below 2^21 (stand-ins for invalid bytes included) keeps the
        // order of the values.
        const uint32_t f = FoldCase(NextCodePoint(text, i));
        if (f < 0x80) {
            out += static_cast<char>(f);
        } else if (f < 0x800) {
            out += static_cast<char>(0xC0 | (f >> 6));
            out += static_cast<char>(0x80 | (f & 0x3F));
        } else if (f < 0x10000) {
            out += static_cast<char>(0xE0 | (f >> 12));
            out += static_cast<char>(0x80 | ((f >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (f & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (f >> 18));
            out += static_cast<char>(0x80 | ((f >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((f >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (f & 0x3F));
        }
    }
}

} // namespace tarnel
