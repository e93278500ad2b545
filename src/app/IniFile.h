#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// An initialisation file held as its lines: "[section]" headers and "key=value" lines; section
// and key names compare without regard to case. Editing a key changes only that line, so every
// other line (comments, unknown keys, blank lines, odd lines) is kept as it was.
class TIniDocument {
public:
    TIniDocument() = default;
    explicit TIniDocument(std::string_view text) { Parse(text); }

    void Parse(std::string_view text);
    // The file text, lines ended by CR LF (the line ending of the file it was read from is kept
    // when it used LF only).
    std::string Text() const;

    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    void Write(std::string_view section, std::string_view key, std::string_view value);
    bool SectionExists(std::string_view section) const;
    // Values of the section's key lines, in file order (text after the first "=").
    std::vector<std::string> SectionValues(std::string_view section) const;
    std::vector<std::string> SectionKeys(std::string_view section) const;
    std::vector<std::string> Sections() const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

private:
    // Index of the "[section]" line, or npos.
    size_t FindSection(std::string_view section) const;
    // One past the last line belonging to the section that starts at index s.
    size_t SectionEnd(size_t s) const;
    size_t FindKey(size_t sectionLine, std::string_view key) const;

    std::vector<std::string> Lines_;
    std::string Eol_ = "\r\n";
};

} // namespace tarnel
