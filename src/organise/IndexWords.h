#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The words of a text as the full-text index keeps them.
// - A word ends at a space of any kind (tab, line break, the Unicode spaces) or at one of
//   ". , / ; :". The characters ' < > ! " £ $ % ^ & * ( ) # ~ ? are dropped where they stand, so
//   the halves of "don't" make one word. Everything else, digits, "+" and "-" included, belongs
//   to the word.
// - A word is trimmed of control characters, cut to its first 25 characters, and folded:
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
    // The distinct words, separated by single spaces.
    std::string Joined();

  private:
    void Token(std::string_view token);

    std::vector<std::string> Raw_;
    std::vector<TEntry> Words_;
    bool Sorted_ = true;
    std::string Buffer_;
};

// One token folded as the index keeps it ("" when nothing is left after trimming).
std::string FoldWord(std::string_view token);

// The distinct words of a search text, sorted.
std::vector<std::string> SearchWords(std::string_view text);

} // namespace tarnel
