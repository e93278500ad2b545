#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnel {

// The words of a text as the full-text index keeps them.
// - A word ends at a space of any kind (tab, line break, the Unicode spaces), at a control
//   character, or at one of
//   ". , / ; :". The characters ' < > ! " £ $ % ^ & * ( ) # ~ ? are dropped where they stand, so
//   the halves of "don't" make one word. Everything else, digits, "+" and "-" included, belongs
//   to the word.
// - A word is cut to its first 25 characters and folded:
//   Unicode NFC and case folding (text that is not valid UTF-8 has its ASCII letters lowered).
// - Lines of a document that begin with ">" (quoted text) give no words.
class TWordList {
  public:
    struct TEntry {
        std::string Word;
        int Count = 0;
    };

    void Clear();
    // A document's subject or body (quoted lines dropped).
    void AddWords(std::string_view text);
    // Text of a single line, such as a search (no line is dropped).
    void AddTokens(std::string_view text);
    // The distinct words in sorted order, each with its number of occurrences.
    const std::vector<TEntry>& Words();

    // The distinct words in no particular order, separated by single spaces.
    std::string Joined();

  private:
    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    void Token(std::string_view token);
    void Count(std::string_view word);

    std::unordered_map<std::string, int, THash, std::equal_to<>> Counts_;
    std::vector<TEntry> Words_;
    std::string Buffer_, Word_;
};

// One token folded as the index keeps it ("" when nothing is left after trimming).
std::string FoldWord(std::string_view token);

// The distinct words of a search text, sorted.
std::vector<std::string> SearchWords(std::string_view text);

} // namespace tarnel
