/*
 * Splits text into tokens, folds each into the form the index stores, and counts how often each
 * word occurs. Folding trims control bytes and cuts a word to 25 characters. ASCII words only have
 * their letters lowered; other words go through utf8proc composition and case folding. Folded
 * forms of non-ASCII tokens are cached per thread. TWordList reuses its buffers across calls and
 * reports its words sorted or joined.
 */
#include "organise/IndexWords.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <vector>

namespace tarnel {

namespace {

constexpr size_t kMaxWordChars = 25;

inline bool AsciiSeparator(unsigned char c) {
    // Any byte up to and including space ends a word: tab, CR, LF and the other controls. DEL ends
    // one too, along with the five punctuation marks.
    return c <= ' ' || c == '.' || c == ',' || c == '/' || c == ';' || c == ':' || c == 0x7F;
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

// Strips leading and trailing bytes up to 0x20 and DEL. For example, "\tabc " becomes "abc", and a
// token made only of such bytes becomes empty.
std::string_view TrimControls(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (static_cast<unsigned char>(s[a]) <= 0x20 || s[a] == 0x7F))
        ++a;
    while (b > a && (static_cast<unsigned char>(s[b - 1]) <= 0x20 || s[b - 1] == 0x7F))
        --b;
    return s.substr(a, b - a);
}

// The text mapped by utf8proc with the options (decomposed, folded as asked, composed again), into
// out; false when the text is not valid UTF-8. Works in a buffer of the thread's own.
bool Map(std::string_view text, int options, std::string& out) {
    // The buffer holds code points and starts at 256. When utf8proc_decompose reports a larger
    // need, it returns that count without filling the buffer, so the buffer grows and the call is
    // repeated. For example, a 300-code-point text gets 300 back, the buffer grows to 300, and the
    // second call fills it. utf8proc_reencode then writes UTF-8 over the same buffer, and its
    // result is a byte count.
    thread_local std::vector<utf8proc_int32_t> buffer(256);
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto len = static_cast<utf8proc_ssize_t>(text.size());
    const auto o = static_cast<utf8proc_option_t>(options);
    utf8proc_ssize_t n =
        utf8proc_decompose(p, len, buffer.data(), static_cast<utf8proc_ssize_t>(buffer.size()), o);
    if (n < 0) return false;
    if (static_cast<size_t>(n) > buffer.size()) {
        buffer.resize(static_cast<size_t>(n));
        n = utf8proc_decompose(p, len, buffer.data(), n, o);
        if (n < 0) return false;
    }
    n = utf8proc_reencode(buffer.data(), n, o);
    if (n < 0) return false;
    out.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    return true;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "é" as two bytes
// counts as one.
size_t CodePoints(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Only A to Z change. Bytes of 0x80 and above are left alone.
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
        // ASCII is classified byte by byte, without decoding.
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
        // A non-ASCII lead byte is decoded as a whole sequence, so its category can be checked.
        utf8proc_ssize_t len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
        if (len <= 0) { // not UTF-8: the byte belongs to the word
            token += static_cast<char>(c);
            ++i;
            continue;
        }
        i += static_cast<size_t>(len);
        if (cp == 0xA3) continue; // the pound sign is dropped
        utf8proc_category_t cat = utf8proc_category(cp);
        // Unicode space, line and paragraph separators end a word just as ASCII spaces do.
        if (cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP) {
            f(token);
            token.clear();
            continue;
        }
        // Other characters are kept as their original bytes; folding happens later.
        token.append(reinterpret_cast<const char*>(p + i - static_cast<size_t>(len)),
                     static_cast<size_t>(len));
    }
    // The last token is flushed even when empty, so f must accept empty tokens. The same is true
    // for runs of separators.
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
        // In ASCII, 25 bytes are 25 characters.
        word.assign(token.substr(0, kMaxWordChars));
        LowerAscii(word);
        return word;
    }
    constexpr int kFold = UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD;
    // Composing never lengthens a text: a token of at most 25 characters is folded in one step.
    if (CodePoints(token) <= kMaxWordChars) {
        if (Map(token, kFold, word)) return word;
        // When the text is not valid UTF-8, the cut is 25 bytes and only ASCII letters are
        // lowered.
        word.assign(token.substr(0, kMaxWordChars));
        LowerAscii(word);
        return word;
    }
    std::string composed;
    // Longer tokens are composed before they are cut. This way a base letter and its combining
    // mark count as one character. For example, 30 decomposed "é" (60 code points) compose to 30
    // and are then cut to 25.
    if (!Map(token, UTF8PROC_STABLE | UTF8PROC_COMPOSE, composed)) {
        word.assign(token.substr(0, kMaxWordChars));
        LowerAscii(word);
        return word;
    }
    // The first 25 characters (code points of the composed form).
    size_t cut = 0, chars = 0;
    while (cut < composed.size() && chars < kMaxWordChars) {
        unsigned char c = static_cast<unsigned char>(composed[cut]);
        // The composed text is valid UTF-8, so the lead byte gives the sequence length: 1 below
        // 0x80, 2 below 0xE0, 3 below 0xF0, otherwise 4.
        cut += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    composed.resize(std::min(cut, composed.size()));
    if (!Map(composed, kFold, word)) {
        word = composed;
        LowerAscii(word);
    }
    return word;
}

namespace {

// Folded forms of the words with other than ASCII letters, remembered per thread: text repeats
// its words, and folding is the dear part of taking them out.
struct TFoldHash {
    using is_transparent = void;
    // Hashing a string_view lets the cache be searched with a view, without building a string.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using TFoldCache = std::unordered_map<std::string, std::string, TFoldHash, std::equal_to<>>;
constexpr size_t kFoldCacheSize = 100'000;

// The returned reference lives in the thread's cache. It stays valid only until a later call
// clears the cache, so callers use it at once.
const std::string& CachedFold(std::string_view token) {
    thread_local TFoldCache cache;
    auto it = cache.find(token);
    if (it != cache.end()) return it->second;
    // A full cache is emptied all at once rather than trimmed entry by entry.
    if (cache.size() >= kFoldCacheSize) cache.clear();
    return cache.emplace(std::string(token), FoldWord(token)).first->second;
}

} // namespace

void TWordList::Clear() {
    Counts_.clear();
    Words_.clear();
}

void TWordList::Count(std::string_view word) {
    // The transparent lookup builds a string only for a word seen for the first time.
    auto it = Counts_.find(word);
    if (it != Counts_.end())
        ++it->second;
    else
        Counts_.emplace(std::string(word), 1);
}

void TWordList::Token(std::string_view token) {
    bool ascii = true;
    for (char c : token)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Non-ASCII tokens are trimmed inside FoldWord through the cache. Trimming removes only ASCII
    // bytes, so checking before trimming gives the same path FoldWord would take.
    if (!ascii) {
        const std::string& word = CachedFold(token);
        if (!word.empty()) Count(word);
        return;
    }
    token = TrimControls(token);
    if (token.empty()) return;
    // This repeats FoldWord's ASCII path in the reused Word_, with no new allocation per token.
    token = token.substr(0, kMaxWordChars);
    Word_.assign(token);
    LowerAscii(Word_);
    Count(Word_);
}

void TWordList::AddTokens(std::string_view text) {
    // Buffer_ is reused as the token accumulator across calls.
    Tokenise(text, Buffer_, [this](std::string_view t) { Token(t); });
}

void TWordList::AddWords(std::string_view text) {
    // Quoted lines are skipped; the rest is tokenised line by line, a line break ending a word.
    size_t pos = 0;
    // The condition is <= so the text after the last newline is also read. A text ending in "\n",
    // or an empty text, gives a final empty line that adds nothing. For example, "a\n>q\nb"
    // tokenises "a" and "b".
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (line.empty() || line[0] != '>') AddTokens(line);
        pos = end + 1;
    }
}

const std::vector<TWordList::TEntry>& TWordList::Words() {
    // Rebuilt from the counts on each call. The reference stays valid until the next Words call.
    Words_.clear();
    Words_.reserve(Counts_.size());
    for (const auto& [word, count] : Counts_)
        Words_.push_back({word, count});
    // Sorted by raw bytes, not by locale.
    std::sort(Words_.begin(), Words_.end(), [](const TEntry& a, const TEntry& b) { return a.Word < b.Word; });
    return Words_;
}

std::string TWordList::Joined() {
    std::string r;
    // Follows the hash map's order, and the counts are dropped.
    for (const auto& [word, count] : Counts_) {
        if (!r.empty()) r += ' ';
        r += word;
    }
    return r;
}

std::vector<std::string> SearchWords(std::string_view text) {
    TWordList list;
    // Line breaks are separators here too, and no line is dropped. For example, "Foo foo BAR"
    // gives "bar" and "foo".
    list.AddTokens(text);
    std::vector<std::string> r;
    for (const auto& e : list.Words())
        r.push_back(e.Word);
    return r;
}

} // namespace tarnel
