/*
 * Wraps a Hunspell handle for one dictionary, chosen from the .dic/.aff pairs in a folder, and
 * converts words between UTF-8 and the dictionary's own encoding on every call. The constructor
 * picks the language and opens the handle; Check, Suggest and AddWord then use it. Misspellings
 * splits a text into lines, tokens and words, runs Check on each word and reports byte offsets
 * into the original text.
 */
#include "content/SpellChecker.h"

#include "app/Charset.h"
#include "app/TextUtils.h"

#include <hunspell/hunspell.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace tarnel {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    // Only regular files count, so a directory named like an .aff file does not make a language
    // available.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsWordByte(unsigned char c) {
    // Bytes at 0x80 and above count as letters, so multi-byte UTF-8 letters stay inside one word.
    return std::isalpha(c) || c >= 0x80;
}

} // namespace

std::vector<std::string> TSpellChecker::Languages(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dic") == 0) {
            std::string language = name.substr(0, name.size() - 4);
            // A language is listed only when both its .dic and its .aff file exist; a folder that
            // cannot be opened yields an empty list.
            if (Exists(folder + "/" + language + ".aff")) out.push_back(language);
        }
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

TSpellChecker::TSpellChecker(const std::string& language, const std::string& folder) {
    std::vector<std::string> available = Languages(folder);
    std::string chosen = language;
    if (chosen.empty()) {
        std::string lang = std::getenv("LANG") ? std::getenv("LANG") : "";
        // Drops the encoding part, e.g. "de_DE.UTF-8" becomes "de_DE". An unset LANG gives an
        // empty candidate, which matches no language because names shorter than five bytes are
        // never listed.
        lang = lang.substr(0, lang.find('.'));
        for (const std::string& candidate : {lang, std::string("en_US")})
            if (std::find(available.begin(), available.end(), candidate) != available.end()) {
                chosen = candidate;
                break;
            }
        if (chosen.empty() && !available.empty()) chosen = available.front();
    }
    // A language named by the caller is never replaced by a fallback: if its pair is missing,
    // construction throws.
    if (chosen.empty() || std::find(available.begin(), available.end(), chosen) == available.end())
        throw ESpellError("No spelling dictionary for " +
                          (chosen.empty() ? std::string("any language") : chosen) + " in " + folder +
                          " (Debian packages hunspell-*)");
    const std::string base = folder + "/" + chosen;
    Handle_ = Hunspell_create((base + ".aff").c_str(), (base + ".dic").c_str());
    if (!Handle_) throw ESpellError("The spelling dictionary " + base + " could not be read");
    Language_ = chosen;
    const char* encoding = Hunspell_get_dic_encoding(Handle_);
    // A dictionary that reports no encoding is treated as UTF-8, so ToDictionary and
    // FromDictionary pass words through unchanged.
    Encoding_ = encoding ? encoding : "UTF-8";
}

TSpellChecker::~TSpellChecker() {
    if (Handle_) Hunspell_destroy(Handle_);
}

std::string TSpellChecker::ToDictionary(std::string_view word) const {
    if (SameText(NormaliseCharsetName(Encoding_), "UTF-8")) return std::string(word);
    return ConvertCharset(word, "UTF-8", Encoding_);
}

std::string TSpellChecker::FromDictionary(std::string_view word) const {
    if (SameText(NormaliseCharsetName(Encoding_), "UTF-8")) return std::string(word);
    return ConvertCharset(word, Encoding_, TCharset::Utf8);
}

bool TSpellChecker::Check(std::string_view word) const {
    if (word.empty()) return true;
    return Hunspell_spell(Handle_, ToDictionary(word).c_str()) != 0;
}

std::vector<std::string> TSpellChecker::Suggest(std::string_view word) const {
    char** list = nullptr;
    int n = Hunspell_suggest(Handle_, &list, ToDictionary(word).c_str());
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(FromDictionary(list[i]));
    // The list is allocated by Hunspell and is released through it, after every entry has been
    // copied and converted.
    if (list) Hunspell_free_list(Handle_, &list, n);
    return out;
}

void TSpellChecker::AddWord(std::string_view word) {
    Hunspell_add(Handle_, ToDictionary(word).c_str());
}

std::vector<TSpellChecker::TMisspelling> TSpellChecker::Misspellings(std::string_view text) const {
    std::vector<TMisspelling> out;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // Quoted lines are skipped whole; lineEnd + 1 steps past the LF, or past the end of the
        // text, which ends the loop.
        if (!line.empty() && line[0] == '>') {
            lineStart = lineEnd + 1;
            continue;
        }
        size_t i = 0;
        while (i < line.size()) {
            // A token: everything up to the next blank; links are passed over whole.
            size_t end = line.find_first_of(" \t\r", i);
            if (end == std::string_view::npos) end = line.size();
            std::string_view token = line.substr(i, end - i);
            if (token.find("://") != std::string_view::npos || token.find('@') != std::string_view::npos ||
                StartsText("www.", token)) {
                i = end + 1;
                continue;
            }
            size_t w = 0;
            while (w < token.size()) {
                while (w < token.size() && !IsWordByte(static_cast<unsigned char>(token[w])) &&
                       !std::isdigit(static_cast<unsigned char>(token[w])))
                    ++w;
                size_t start = w;
                bool digits = false;
                while (w < token.size()) {
                    unsigned char c = static_cast<unsigned char>(token[w]);
                    if (std::isdigit(c))
                        digits = true;
                    else if (!IsWordByte(c) &&
                             !(c == '\'' && w + 1 < token.size() &&
                               IsWordByte(static_cast<unsigned char>(token[w + 1])) && w > start))
                        break;
                    ++w;
                }
                std::string_view word = token.substr(start, w - start);
                // A digit anywhere in the run discards the whole word, e.g. "mp3". The offset adds
                // line start, token start and word start, so it indexes the full text.
                if (!word.empty() && !digits && !Check(word))
                    out.push_back({lineStart + i + start, word.size()});
            }
            i = end + 1;
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

} // namespace tarnel
