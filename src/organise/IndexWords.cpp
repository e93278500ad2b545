#include "organise/IndexWords.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>

namespace tarnel {

namespace {

constexpr size_t kMaxWordChars = 25;

inline bool AsciiSeparator(unsigned char c) {
    return c == ' ' || c == '.' || c == ',' || c == '/' || c == ';' || c == ':' || c == '\t' || c == '\r' ||
           c == '\n';
}

inline bool AsciiDropped(unsigned char c) {
    switch (c) {
    case '\'':
    case '<':
    case '>':
    case '!':
    case '"':
    case '$':
    case '%':
    case '^': // clang-format off
    case '&': case '*': case '(': case ')': case '#': case '~': case '?': // clang-format on
        return true;
    default:
        return false;
    }
}

std::string_view TrimControls(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (static_cast<unsigned char>(s[a]) <= 0x20 || s[a] == 0x7F))
        ++a;
    while (b > a && (static_cast<unsigned char>(s[b - 1]) <= 0x20 || s[b - 1] == 0x7F))
        --b;
    return s.substr(a, b - a);
}

// utf8proc_map with the options; false when the text is not valid UTF-8.
bool Map(std::string_view text, int options, std::string& out) {
    utf8proc_uint8_t* result = nullptr;
    utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                      static_cast<utf8proc_ssize_t>(text.size()), &result,
                                      static_cast<utf8proc_option_t>(options));
    if (n < 0) return false;
    out.assign(reinterpret_cast<const char*>(result), static_cast<size_t>(n));
    std::free(result);
    return true;
}

void LowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

// Walks the tokens of one line or text, calling f(token) for each (not yet trimmed or folded).
template <class F> void Tokenise(std::string_view text, std::string& token, F f) {
    token.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            if (AsciiSeparator(c)) {
                f(token);
                token.clear();
            } else if (!AsciiDropped(c)) {
                token += static_cast<char>(c);
            }
            continue;
        }
        utf8proc_int32_t cp = -1;
        utf8proc_ssize_t len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
        if (len <= 0) { // not UTF-8: the byte belongs to the word
            token += static_cast<char>(c);
            ++i;
            continue;
        }
        i += static_cast<size_t>(len);
        if (cp == 0xA3) continue; // the pound sign is dropped
        utf8proc_category_t cat = utf8proc_category(cp);
        if (cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP) {
            f(token);
            token.clear();
            continue;
        }
        token.append(reinterpret_cast<const char*>(p + i - static_cast<size_t>(len)),
                     static_cast<size_t>(len));
    }
    f(token);
    token.clear();
}

} // namespace

std::string FoldWord(std::string_view token) {
    token = TrimControls(token);
    if (token.empty()) return {};
    bool ascii =
        std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string word;
    if (ascii) {
        word.assign(token.substr(0, kMaxWordChars));
        LowerAscii(word);
        return word;
    }
    std::string composed;
    if (!Map(token, UTF8PROC_STABLE | UTF8PROC_COMPOSE, composed)) {
        word.assign(token.substr(0, kMaxWordChars));
        LowerAscii(word);
        return word;
    }
    // The first 25 characters (code points of the composed form).
    size_t cut = 0, chars = 0;
    while (cut < composed.size() && chars < kMaxWordChars) {
        unsigned char c = static_cast<unsigned char>(composed[cut]);
        cut += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    composed.resize(std::min(cut, composed.size()));
    if (!Map(composed, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD, word)) {
        word = composed;
        LowerAscii(word);
    }
    return word;
}

void TWordList::Clear() {
    Raw_.clear();
    Words_.clear();
    Sorted_ = true;
}

void TWordList::Token(std::string_view token) {
    std::string word = FoldWord(token);
    if (word.empty()) return;
    Raw_.push_back(std::move(word));
    Sorted_ = false;
}

void TWordList::AddTokens(std::string_view text) {
    Tokenise(text, Buffer_, [this](std::string_view t) { Token(t); });
}

void TWordList::AddWords(std::string_view text) {
    // Quoted lines are skipped; the rest is tokenised line by line, a line break ending a word.
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (line.empty() || line[0] != '>') AddTokens(line);
        pos = end + 1;
    }
}

const std::vector<TWordList::TEntry>& TWordList::Words() {
    if (!Sorted_) {
        std::sort(Raw_.begin(), Raw_.end());
        for (size_t i = 0; i < Raw_.size();) {
            size_t j = i + 1;
            while (j < Raw_.size() && Raw_[j] == Raw_[i])
                ++j;
            Words_.push_back({std::move(Raw_[i]), static_cast<int>(j - i)});
            i = j;
        }
        Raw_.clear();
        // Words added after an earlier call merge with those.
        std::sort(Words_.begin(), Words_.end(),
                  [](const TEntry& a, const TEntry& b) { return a.Word < b.Word; });
        std::vector<TEntry> merged;
        for (TEntry& e : Words_) {
            if (!merged.empty() && merged.back().Word == e.Word)
                merged.back().Count += e.Count;
            else
                merged.push_back(std::move(e));
        }
        Words_.swap(merged);
        Sorted_ = true;
    }
    return Words_;
}

std::string TWordList::Joined() {
    std::string r;
    for (const TEntry& e : Words()) {
        if (!r.empty()) r += ' ';
        r += e.Word;
    }
    return r;
}

std::vector<std::string> SearchWords(std::string_view text) {
    TWordList list;
    list.AddTokens(text);
    std::vector<std::string> r;
    for (const auto& e : list.Words())
        r.push_back(e.Word);
    return r;
}

} // namespace tarnel
