#include "content/RawText.h"

namespace tarnel {

std::string ShowRawBytes(std::string_view raw) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size() + raw.size() / 8);
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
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

} // namespace tarnel
