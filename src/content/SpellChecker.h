#pragma once

#include "app/Exceptions.h"

#include <string>
#include <string_view>
#include <vector>

struct Hunhandle;

namespace tarnel {

// No dictionary for the language asked for (or none at all).
TARNEL_EXCEPTION(ESpellError, Exception)

// Spell checking with the system's Hunspell dictionaries (/usr/share/hunspell): what the message
// editor's live checking and its "Spell check" action use. Words are UTF-8. One object per
// thread.
class TSpellChecker {
  public:
    // The languages with a dictionary ("en_US", ...), sorted.
    static std::vector<std::string> Languages(const std::string& folder = kDictionaryFolder);
    // The dictionary of the language ("" : the one of $LANG when there is one, else en_US, else
    // the first found). ESpellError when there is none.
    explicit TSpellChecker(const std::string& language = "", const std::string& folder = kDictionaryFolder);
    ~TSpellChecker();
    TSpellChecker(const TSpellChecker&) = delete;
    TSpellChecker& operator=(const TSpellChecker&) = delete;

    const std::string& Language() const { return Language_; }
    bool Check(std::string_view word) const;
    std::vector<std::string> Suggest(std::string_view word) const;
    // Accepts the word for the life of the object ("Ignore all").
    void AddWord(std::string_view word);

    // A word of a text that the dictionary does not know: its byte offset and length.
    struct TMisspelling {
        size_t Offset = 0, Length = 0;
    };
    // The misspelt words of a text. Words are runs of letters (with apostrophes inside); words
    // holding digits, quoted lines (starting with ">") and links are passed over.
    std::vector<TMisspelling> Misspellings(std::string_view text) const;

    static constexpr const char* kDictionaryFolder = "/usr/share/hunspell";

  private:
    std::string ToDictionary(std::string_view word) const;
    std::string FromDictionary(std::string_view word) const;

    Hunhandle* Handle_ = nullptr;
    std::string Language_;
    std::string Encoding_; // of the dictionary
};

} // namespace tarnel
