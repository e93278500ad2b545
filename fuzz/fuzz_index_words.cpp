// Text as articles and users give it to the full-text index and to the patterns of views,
// filters and the Find dialog: the words taken out of it, and the first line as a pattern (both
// kinds) matched against the rest.
#include "organise/IndexWords.h"
#include "organise/TextPattern.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnel::TWordList list;
    list.AddWords(text);
    for (const auto& e : list.Words()) {
        // A word is one token of the word index: never empty, no blank or control character.
        if (e.Word.empty() || e.Count < 1) __builtin_trap();
        for (unsigned char c : e.Word)
            if (c <= ' ' || c == 0x7F) __builtin_trap();
    }
    for (const std::string& w : tarnel::SearchWords(text))
        if (w.empty()) __builtin_trap();

    size_t eol = text.find('\n');
    std::string_view pattern = text.substr(0, eol == std::string_view::npos ? text.size() : eol);
    std::string_view subject = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    for (bool regex : {false, true}) {
        tarnel::TTextPattern p(pattern, regex);
        bool matched = p.Matches(subject);
        // A pattern that does not compile matches nothing, and says why.
        if (!p.Valid() && (matched || p.Error().empty())) __builtin_trap();
    }
    return 0;
}
