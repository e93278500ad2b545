/*
 * Keeps an ini file as a vector of lines and edits it in place. Each lookup scans for a
 * "[section]" header with SectionName and treats the lines up to the next header as that section.
 * Keys are found in those lines with KeyOf, and names compare with SameText. Writes replace one
 * line or insert one, so untouched lines come back through Text() unchanged. Only the first
 * section of a repeated name is read or written; EraseSection removes them all.
 */
#include "app/IniFile.h"

#include "app/TextUtils.h"

namespace tarnel {

namespace {
constexpr size_t npos = static_cast<size_t>(-1);

// "[name]" → name (trimmed); nullopt for other lines.
std::optional<std::string> SectionName(const std::string& line) {
    std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return Trim(t.substr(1, t.size() - 2));
    return std::nullopt;
}

// Lines whose first non-blank character is ';' or '#' are not keys, even when they hold "=". Only
// the key is trimmed; the value keeps its spacing.
bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string t = TrimLeft(line);
    if (!t.empty() && (t[0] == ';' || t[0] == '#')) return false;
    key = Trim(std::string_view(line).substr(0, eq));
    value = line.substr(eq + 1);
    return true;
}
} // namespace

void TIniDocument::Parse(std::string_view text) {
    Lines_ = SplitLines(text);
    size_t lf = text.find('\n');
    // LF endings are kept only when the first line break has no CR before it; a text without any
    // LF gets CR LF. For example, "a=1\nb=2" keeps "\n".
    Eol_ = (lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r')) ? "\n" : "\r\n";
}

std::string TIniDocument::Text() const {
    std::string r;
    for (auto& l : Lines_) r.append(l).append(Eol_);
    return r;
}

size_t TIniDocument::FindSection(std::string_view section) const {
    for (size_t i = 0; i < Lines_.size(); ++i)
        if (auto name = SectionName(Lines_[i]); name && SameText(*name, section)) return i;
    return npos;
}

size_t TIniDocument::SectionEnd(size_t s) const {
    size_t i = s + 1;
    while (i < Lines_.size() && !SectionName(Lines_[i])) ++i;
    return i;
}

size_t TIniDocument::FindKey(size_t s, std::string_view key) const {
    std::string k, v;
    for (size_t i = s + 1, e = SectionEnd(s); i < e; ++i)
        if (KeyOf(Lines_[i], k, v) && SameText(k, key)) return i;
    return npos;
}

std::optional<std::string> TIniDocument::Read(std::string_view section, std::string_view key) const {
    size_t s = FindSection(section);
    if (s == npos) return std::nullopt;
    size_t k = FindKey(s, key);
    if (k == npos) return std::nullopt;
    // The value is everything after the first "=", untrimmed, so "k = v" reads as " v".
    return Lines_[k].substr(Lines_[k].find('=') + 1);
}

void TIniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(key) + "=" + std::string(value);
    size_t s = FindSection(section);
    if (s == npos) {
        // A new section is parted from non-blank text above it by an empty line and goes at the
        // end of the file.
        if (!Lines_.empty() && !Trim(Lines_.back()).empty()) Lines_.emplace_back();
        Lines_.push_back("[" + std::string(section) + "]");
        Lines_.push_back(line);
        return;
    }
    size_t k = FindKey(s, key);
    if (k != npos) {
        Lines_[k] = line;
        return;
    }
    // After the section's last non-blank line.
    size_t e = SectionEnd(s);
    while (e > s + 1 && Trim(Lines_[e - 1]).empty()) --e;
    Lines_.insert(Lines_.begin() + static_cast<long>(e), line);
}

bool TIniDocument::SectionExists(std::string_view section) const { return FindSection(section) != npos; }

std::vector<std::string> TIniDocument::SectionValues(std::string_view section) const {
    std::vector<std::string> r;
    size_t s = FindSection(section);
    if (s == npos) return r;
    std::string k, v;
    for (size_t i = s + 1, e = SectionEnd(s); i < e; ++i)
        if (KeyOf(Lines_[i], k, v)) r.push_back(v);
    return r;
}

std::vector<std::string> TIniDocument::SectionKeys(std::string_view section) const {
    std::vector<std::string> r;
    size_t s = FindSection(section);
    if (s == npos) return r;
    std::string k, v;
    for (size_t i = s + 1, e = SectionEnd(s); i < e; ++i)
        if (KeyOf(Lines_[i], k, v)) r.push_back(k);
    return r;
}

std::vector<std::string> TIniDocument::Sections() const {
    std::vector<std::string> r;
    for (auto& l : Lines_)
        if (auto n = SectionName(l)) r.push_back(*n);
    return r;
}

void TIniDocument::EraseSection(std::string_view section) {
    size_t s;
    // Repeats because a name may head more than one section; each pass removes one header and its
    // lines.
    while ((s = FindSection(section)) != npos) {
        size_t e = SectionEnd(s);
        Lines_.erase(Lines_.begin() + static_cast<long>(s), Lines_.begin() + static_cast<long>(e));
    }
}

void TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
    size_t s = FindSection(section);
    if (s == npos) return;
    size_t k = FindKey(s, key);
    if (k != npos) Lines_.erase(Lines_.begin() + static_cast<long>(k));
}

} // namespace tarnel
