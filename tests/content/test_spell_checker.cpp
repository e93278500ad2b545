// Spell checking with the system's Hunspell dictionary (Debian's hunspell-en-us).
#include "content/SpellChecker.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnel;

namespace {
// Lets the test skip, rather than fail, where no en_US dictionary is installed.
bool HaveEnglish() {
    auto l = TSpellChecker::Languages();
    return std::find(l.begin(), l.end(), "en_US") != l.end();
}
} // namespace

// Checks single words, suggestions, added words and Misspellings. Misspellings returns an offset
// and length into the text, so each hit is cut back out for comparison.
TEST(SpellChecker, WordsSuggestionsAndTheWordsOfAText) {
    if (!HaveEnglish()) GTEST_SKIP() << "no en_US dictionary (Debian package hunspell-en-us)";
    TSpellChecker s("en_US");
    EXPECT_TRUE(s.Check("hello"));
    EXPECT_FALSE(s.Check("helo"));
    auto suggestions = s.Suggest("helo");
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "hello"), suggestions.end());
    s.AddWord("Tarnel");
    EXPECT_TRUE(s.Check("Tarnel"));

    // Quoted lines, links, addresses and words with digits are passed over.
    const std::string text =
        "Thsi is wrong.\n>quoted wrnog text\nSee https://exmple.com/pge or mail ann@exmple.com,\n"
        "don't mix b4 it's wrng";
    std::vector<std::string> found;
    for (const auto& m : s.Misspellings(text))
        found.push_back(text.substr(m.Offset, m.Length));
    // Of all the misspelt words, only these two are outside the quoted line, the links, the
    // addresses and the words with digits.
    EXPECT_EQ(found, (std::vector<std::string>{"Thsi", "wrng"}));
    // A language with no dictionary throws from the constructor.
    EXPECT_THROW(TSpellChecker("xx_XX"), ESpellError);
}
