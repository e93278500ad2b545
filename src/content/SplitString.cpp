#include "content/SplitString.h"

namespace tarnel {

namespace {

// Length in bytes of the UTF-8 character starting at s[i] (1 for a byte that starts none).
size_t CharLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// A word with the blank after it, in bytes and in characters.
struct TWord {
    std::string_view Text;
    size_t Chars = 0;
};

} // namespace

void TSplitString::WrapLine(std::string_view line, int width, std::vector<std::string>& out) {
    if (line.empty() || width < 1) {
        out.emplace_back(line);
        return;
    }
    const size_t w = static_cast<size_t>(width);
    std::string piece;
    size_t pieceChars = 0;
    size_t i = 0;
    while (i < line.size()) {
        // The next word and the one blank after it.
        TWord word;
        size_t start = i;
        while (i < line.size()) {
            bool blank = line[i] == ' ';
            i += CharLength(line, i);
            ++word.Chars;
            if (blank) break;
        }
        word.Text = line.substr(start, i - start);
        if (pieceChars > 0 && pieceChars + word.Chars >= w) {
            out.push_back(std::move(piece));
            piece.clear();
            pieceChars = 0;
        }
        if (pieceChars == 0) {
            // No blank within the first width characters: cut hard.
            while (word.Chars > w) {
                size_t bytes = 0;
                for (size_t c = 0; c < w; ++c)
                    bytes += CharLength(word.Text, bytes);
                out.emplace_back(word.Text.substr(0, bytes));
                word.Text.remove_prefix(bytes);
                word.Chars -= w;
            }
        }
        piece.append(word.Text);
        pieceChars += word.Chars;
    }
    if (!piece.empty()) out.push_back(std::move(piece));
}

TSplitString::TSplitString(const std::vector<std::string>& lines, int width) : Input_(lines), Width_(width) {
    for (const std::string& line : Input_)
        WrapLine(line, Width_, Wrapped_);
}

} // namespace tarnel
