// The keyword lines of yEnc data ("=ybegin", "=ypart", "=yend") parsed into their values.

#include "content/yDecoder.h"

#include "app/FileUtils.h"
#include "app/TextUtils.h"

#include <cstring>

namespace tarnel {

namespace {

// Accepts only digits, at most 18 of them, so the value cannot overflow int64_t. Empty or other
// input gives -1.
int64_t ParseDecimal(std::string_view v) {
    if (v.empty() || v.size() > 18) return -1;
    int64_t r = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        r = r * 10 + (c - '0');
    }
    return r;
}

// Accepts at most 8 hex digits in either case, so the result fits in 32 bits. Anything else gives
// -1.
int64_t ParseHex(std::string_view v) {
    if (v.empty() || v.size() > 8) return -1;
    int64_t r = 0;
    for (char c : v) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        r = r * 16 + d;
    }
    return r;
}

// Drops control bytes, byte 255 and the characters listed in the strchr set, then trims the rest.
std::string CleanName(std::string_view raw) {
    std::string r;
    for (unsigned char c : raw) {
        if (c < 32 || c == 255) continue;
        if (std::strchr("\"*/:<>?\\|", c) && c != 0) continue;
        r.push_back(static_cast<char>(c));
    }
    // Whatever is left must still be a bare name: no "." or "..", nothing that is only dots.
    return BareFileName(Trim(r), "");
}

} // namespace

TKeyword ParseKeywordLine(std::string_view line, const std::function<void(const std::string&)>& trace) {
    TKeyword kw;
    std::string_view rest = line;
    // Everything after the first "name=" is the name, spaces included. It is cut off before the
    // other keys are split on spaces.
    if (size_t n = line.find("name="); n != std::string_view::npos) {
        kw.name = CleanName(line.substr(n + 5));
        rest = line.substr(0, n);
    }
    std::string text = Trim(rest);
    // The first word of the trimmed line, followed by a space, picks the kind. Any other start
    // marks the line Unknown, but its keys are still parsed.
    if (text.rfind("ybegin ", 0) == 0)
        kw.kind = TKeywordKind::Begin;
    else if (text.rfind("yend ", 0) == 0)
        kw.kind = TKeywordKind::End;
    else if (text.rfind("ypart ", 0) == 0)
        kw.kind = TKeywordKind::Part;
    else {
        if (trace) trace("Unknown keyword line: " + std::string(line));
        kw.kind = TKeywordKind::Unknown;
    }
    size_t p = text.find(' ');
    std::string_view params =
        p == std::string::npos ? std::string_view() : std::string_view(text).substr(p + 1);
    // Splits on single spaces and skips the empty tokens left by runs of spaces. A token without
    // "=" gets an empty value, which the number parsers turn into -1.
    while (!params.empty()) {
        size_t sp = params.find(' ');
        std::string_view token = params.substr(0, sp);
        params = sp == std::string_view::npos ? std::string_view() : params.substr(sp + 1);
        if (token.empty()) continue;
        size_t eq = token.find('=');
        std::string_view key = eq == std::string_view::npos ? token : token.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : token.substr(eq + 1);
        if (key == "begin")
            kw.begin = ParseDecimal(value);
        else if (key == "end")
            kw.end = ParseDecimal(value);
        else if (key == "line")
            kw.line = ParseDecimal(value);
        else if (key == "size")
            kw.size = ParseDecimal(value);
        else if (key == "part")
            kw.part = ParseDecimal(value);
        else if (key == "total")
            kw.total = ParseDecimal(value);
        else if (key == "crc32")
            kw.crc32 = ParseHex(value);
        else if (key == "pcrc32")
            kw.pcrc32 = ParseHex(value);
        else if (trace)
            trace("Unknown keyword: " + std::string(key) + "=" + std::string(value));
    }
    // A ybegin line with none of line, size or name is demoted to Unknown.
    if (kw.kind == TKeywordKind::Begin && kw.line < 0 && kw.size < 0 && kw.name.empty()) {
        if (trace) trace("Invalid ybegin line: " + std::string(line));
        kw.kind = TKeywordKind::Unknown;
    }
    return kw;
}

} // namespace tarnel
