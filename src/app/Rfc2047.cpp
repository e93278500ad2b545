#include "app/Rfc2047.h"

#include "app/Base64.h"
#include "app/Charset.h"
#include "app/TextUtils.h"

#include <cstring>
#include <optional>
#include <vector>

namespace tarnel {

namespace {

constexpr size_t MaxWordLength = 75;
constexpr size_t MaxLineLength = 76;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A line break followed by a blank or tab is a fold: the line break goes. Line breaks at the
// very end go too.
std::string Unfold(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 2 < s.size() && s[i + 1] == '\n' && IsBlank(s[i + 2])) {
            ++i;
            continue;
        }
        if (s[i] == '\n' && i + 1 < s.size() && IsBlank(s[i + 1])) continue;
        out += s[i];
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string DecodeQ(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// RFC 2047 token characters, plus "*" for the language suffix.
bool IsCharsetChar(unsigned char c) {
    return c > 0x20 && c < 0x7F && !std::strchr("()<>@,;:\"/[]?.=", c);
}

struct TWord {
    size_t End = 0;      // one past the closing "?="
    std::string Charset; // without language suffix
    std::string Bytes;   // decoded, still in Charset
};

// Parses an encoded word starting at s[pos] ("=?"). Fails for bad structure, undecodable B
// text and charsets that cannot be converted.
std::optional<TWord> ParseWord(std::string_view s, size_t pos) {
    size_t i = pos + 2;
    while (i < s.size() && IsCharsetChar(s[i]))
        ++i;
    if (i == pos + 2 || i + 3 >= s.size() || s[i] != '?' || s[i + 2] != '?') return std::nullopt;
    std::string_view charset = s.substr(pos + 2, i - pos - 2);
    char encoding = s[i + 1];
    size_t textStart = i + 3;
    i = textStart;
    while (i < s.size() && s[i] != '?' && !IsBlank(s[i]) && s[i] != '\r' && s[i] != '\n')
        ++i;
    if (i + 1 >= s.size() || s[i] != '?' || s[i + 1] != '=') return std::nullopt;
    std::string_view text = s.substr(textStart, i - textStart);

    charset = charset.substr(0, charset.find('*'));
    if (charset.empty() || !IsKnownCharset(charset)) return std::nullopt;
    TWord word;
    word.End = i + 2;
    word.Charset = std::string(charset);
    if (encoding == 'Q' || encoding == 'q') {
        word.Bytes = DecodeQ(text);
    } else if (encoding == 'B' || encoding == 'b') {
        // Strict: a word whose text is not Base64 stays as it is written.
        auto bytes = Base64DecodeStrict(text);
        if (!bytes) return std::nullopt;
        word.Bytes = std::move(*bytes);
    } else {
        return std::nullopt;
    }
    return word;
}

// What a word decodes to must not break the header apart or end a C string early.
void BlankControls(std::string& text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
}

size_t Utf8CharLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

bool QLiteral(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!*+-/", c);
}

size_t QLength(std::string_view bytes) {
    size_t n = 0;
    for (unsigned char c : bytes)
        n += (c == ' ' || (c != 0 && QLiteral(c))) ? 1 : 3;
    return n;
}

std::string EncodeQ(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == ' ')
            out += '_';
        else if (c != 0 && QLiteral(c))
            out += static_cast<char>(c);
        else
            out += '=', out += hex[c >> 4], out += hex[c & 15];
    }
    return out;
}

size_t BLength(size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

// Splits a run of text (valid UTF-8) into encoded words that each hold whole characters. The
// first word is at most firstLength characters long (at least one character goes in), the
// others at most MaxWordLength.
std::vector<std::string> EncodeRun(std::string_view run, const std::string& charset, size_t firstLength) {
    bool utf8 = charset == "UTF-8";
    auto toCharset = [&](std::string_view s) {
        return utf8 ? std::string(s) : ConvertCharset(s, "UTF-8", charset);
    };
    std::string all = toCharset(run);
    bool useB = BLength(all.size()) < QLength(all);
    std::string prefix = "=?" + charset + (useB ? "?B?" : "?Q?");
    size_t overhead = prefix.size() + 2;
    size_t room = firstLength > overhead ? std::min(firstLength, MaxWordLength) - overhead : 0;
    auto encodedLength = [&](std::string_view b) { return useB ? BLength(b.size()) : QLength(b); };

    std::vector<std::string> words;
    size_t start = 0;
    while (start < run.size()) {
        size_t end = start;
        std::string bytes;
        while (end < run.size()) {
            size_t next = std::min(run.size(), end + Utf8CharLength(static_cast<unsigned char>(run[end])));
            std::string candidate = toCharset(run.substr(start, next - start));
            if (encodedLength(candidate) > room && end > start) break;
            end = next;
            bytes = std::move(candidate);
        }
        words.push_back(prefix + (useB ? Base64Encode(bytes) : EncodeQ(bytes)) + "?=");
        start = end;
        room = MaxWordLength - overhead;
    }
    return words;
}

} // namespace

std::string DecodeHeader(std::string_view value, std::string_view targetCharset,
                         std::string_view fallbackCharset) {
    std::string s = Unfold(value);
    std::string target = IsKnownCharset(targetCharset) ? std::string(targetCharset) : "UTF-8";
    std::string out; // UTF-8 until the end

    auto addRaw = [&](std::string_view raw) {
        if (fallbackCharset.empty())
            out += ConvertCharset(raw, target, "UTF-8");
        else if (IsValidUtf8(raw))
            out += raw;
        else
            out += ConvertCharset(raw, fallbackCharset, "UTF-8");
    };
    // Words are held back until the next word shows whether their bytes continue.
    std::string pendingCharset, pendingBytes;
    auto flushWords = [&] {
        if (pendingCharset.empty()) return;
        std::string text = ConvertCharset(pendingBytes, pendingCharset, "UTF-8");
        BlankControls(text);
        out += text;
        pendingCharset.clear();
        pendingBytes.clear();
    };

    size_t rawStart = 0;
    bool lastWasWord = false;
    size_t pos = 0;
    while ((pos = s.find("=?", pos)) != std::string::npos) {
        auto word = ParseWord(s, pos);
        if (!word) {
            ++pos;
            continue;
        }
        std::string_view between = std::string_view(s).substr(rawStart, pos - rawStart);
        bool onlyBlanks = between.find_first_not_of(" \t") == std::string_view::npos;
        if (!(lastWasWord && onlyBlanks)) {
            flushWords();
            addRaw(between);
        }
        if (!pendingCharset.empty() &&
            NormaliseCharsetName(pendingCharset) != NormaliseCharsetName(word->Charset))
            flushWords();
        if (pendingCharset.empty()) pendingCharset = word->Charset;
        pendingBytes += word->Bytes;
        lastWasWord = true;
        pos = rawStart = word->End;
    }
    flushWords();
    addRaw(std::string_view(s).substr(rawStart));
    return ConvertCharset(out, "UTF-8", target);
}

std::string EncodeHeader(std::string_view text, std::string_view charset, size_t firstLineUsed) {
    if (!NeedsHeaderEncoding(text)) return std::string(text);
    std::string name = IsKnownCharset(charset) ? NormaliseCharsetName(charset) : "UTF-8";
    // A charset name so long that no character fits in a word: use UTF-8.
    if (name.size() + 7 + 12 > MaxWordLength) name = "UTF-8";
    std::string valid = IsValidUtf8(text) ? std::string(text) : SanitiseUtf8(text);
    std::string_view s = valid;

    // Pieces: the blanks before a word, and the word.
    struct TPiece {
        std::string_view Blanks, Word;
        bool Encode;
    };
    std::vector<TPiece> pieces;
    for (size_t i = 0; i < s.size();) {
        size_t w = i;
        while (w < s.size() && IsBlank(s[w]))
            ++w;
        size_t e = w;
        while (e < s.size() && !IsBlank(s[e]))
            ++e;
        std::string_view word = s.substr(w, e - w);
        pieces.push_back({s.substr(i, w - i), word,
                          NeedsHeaderEncoding(word) || word.find("=?") != std::string_view::npos});
        i = e;
    }

    std::string out;
    size_t line = firstLineUsed;
    auto emit = [&](std::string_view blanks, std::string_view token) {
        if (!blanks.empty() && !out.empty() && line + blanks.size() + token.size() > MaxLineLength) {
            out += "\r\n";
            line = 0;
        }
        out += blanks;
        out += token;
        line += blanks.size() + token.size();
    };

    for (size_t k = 0; k < pieces.size();) {
        if (pieces[k].Word.empty()) { // trailing blanks
            out += pieces[k].Blanks;
            ++k;
            continue;
        }
        if (!pieces[k].Encode) {
            emit(pieces[k].Blanks, pieces[k].Word);
            ++k;
            continue;
        }
        // A run of words to encode, with the blanks between them inside the encoded text.
        size_t last = k;
        while (last + 1 < pieces.size() && pieces[last + 1].Encode && !pieces[last + 1].Word.empty())
            ++last;
        const char* begin = pieces[k].Word.data();
        const char* end = pieces[last].Word.data() + pieces[last].Word.size();
        // The first word goes on this line if nothing can be folded before it, else it may
        // start a new line after the blanks.
        size_t lineStart = out.empty() ? line : 0;
        size_t firstLength = MaxLineLength - std::min(MaxLineLength, lineStart + pieces[k].Blanks.size());
        auto words = EncodeRun(std::string_view(begin, end - begin), name, firstLength);
        for (size_t w = 0; w < words.size(); ++w)
            emit(w == 0 ? pieces[k].Blanks : " ", words[w]);
        k = last + 1;
    }
    return out;
}

} // namespace tarnel
