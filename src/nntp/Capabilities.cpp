/*
 * Parses a CAPABILITIES list into label entries and answers case-insensitive lookups on them.
 * Parse marks the result Known and keeps one entry per line that is not blank: the first word is
 * the label and the rest are its arguments. Find is a linear search shared by Has, Arguments and
 * HasArgument, so when a label appears twice the first entry wins.
 */
#include "nntp/Capabilities.h"

#include <strings.h>

namespace tarnel {

namespace {

bool SameText(std::string_view a, std::string_view b) {
    // The sizes are compared first, so strncasecmp covers the whole of both views and needs no NUL
    // at their ends.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Blanks and tabs both separate, and runs of them or leading or trailing ones give no empty words:
// " a\tb  " gives "a" and "b".
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) words.emplace_back(line, start, i - start);
    }
    return words;
}

} // namespace

TCapabilities TCapabilities::Parse(const std::vector<std::string>& lines) {
    TCapabilities caps;
    caps.Known_ = true;
    for (const std::string& line : lines) {
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        TEntry entry{words[0], {words.begin() + 1, words.end()}};
        caps.Entries_.push_back(std::move(entry));
    }
    return caps;
}

const TCapabilities::TEntry* TCapabilities::Find(std::string_view label) const {
    for (const TEntry& e : Entries_)
        if (SameText(e.Label, label)) return &e;
    return nullptr;
}

bool TCapabilities::Has(std::string_view label) const {
    return Find(label) != nullptr;
}

const std::vector<std::string>& TCapabilities::Arguments(std::string_view label) const {
    // A static empty list lets the returned reference stay valid after the call when the label is
    // absent.
    static const std::vector<std::string> none;
    const TEntry* e = Find(label);
    return e ? e->Arguments : none;
}

bool TCapabilities::HasArgument(std::string_view label, std::string_view argument) const {
    for (const std::string& a : Arguments(label))
        if (SameText(a, argument)) return true;
    return false;
}

} // namespace tarnel
