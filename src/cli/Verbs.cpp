/*
 * Holds the table of command-line verbs and reads a verb's arguments against it. TARNEL_CLI_VERB
 * adds entries to a function-local static vector during static initialisation; All sorts that
 * vector by name in place, and Find scans it. OptionList splits an entry's Options string into
 * names, each marked for whether it takes a value. TArgs uses that list to sort each argument into
 * a flag, an option with a value, or a positional word. Problems compares the same list with every
 * "--name" in the usage text, and main calls it before anything runs.
 */
#include "cli/Verbs.h"

#include "app/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace tarnel::cli {

namespace {

// A local static is constructed on first call, so Add calls made from other files' initialisers
// always find the vector ready.
std::vector<TVerb>& Registry() {
    static std::vector<TVerb> verbs;
    return verbs;
}

// The option names of an entry, each with whether it takes a value.
std::vector<std::pair<std::string, bool>> OptionList(const TVerb& verb) {
    std::vector<std::pair<std::string, bool>> r;
    std::string_view options = verb.Options;
    // Words are split on single blanks, and the empty words that doubled blanks produce are
    // skipped. For example, "--sort= --reverse" gives {"--sort", true} and {"--reverse", false}.
    while (!options.empty()) {
        size_t blank = options.find(' ');
        std::string word(options.substr(0, blank));
        options.remove_prefix(blank == std::string_view::npos ? options.size() : blank + 1);
        if (word.empty()) continue;
        if (word.back() == '=')
            r.emplace_back(word.substr(0, word.size() - 1), true);
        else
            r.emplace_back(word, false);
    }
    return r;
}

// Every "--name" the usage text holds.
std::set<std::string> NamedInUsage(const std::string& usage) {
    std::set<std::string> names;
    // A name runs over lower-case letters, digits and dashes after "--", and a bare "--" is not
    // recorded. In "[--show-secret] |", the scan stops at "]".
    for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < usage.size() &&
               (std::islower(static_cast<unsigned char>(usage[end])) ||
                std::isdigit(static_cast<unsigned char>(usage[end])) || usage[end] == '-'))
            ++end;
        if (end > at + 2) names.insert(usage.substr(at, end - at));
        // Setting at to end - 2 makes the search resume right after the name, so "--a--b" is
        // recorded once as a whole name.
        at = end - 2;
    }
    return names;
}

} // namespace

bool TVerbRegistry::Add(const TVerb& verb) {
    // A second entry with the same name is kept as well; Find returns whichever comes first in the
    // vector.
    Registry().push_back(verb);
    return true;
}

const std::vector<TVerb>& TVerbRegistry::All() {
    auto& v = Registry();
    // This sorts the shared vector itself, so Find sees the sorted order from then on as well.
    std::sort(v.begin(), v.end(),
              [](const TVerb& a, const TVerb& b) { return std::string(a.Name) < b.Name; });
    return v;
}

const TVerb* TVerbRegistry::Find(const std::string& name) {
    for (auto& v : Registry())
        if (name == v.Name) return &v;
    return nullptr;
}

std::vector<std::string> TVerbRegistry::Problems() {
    std::vector<std::string> problems;
    // Checks both directions: a listed option that the usage omits, and a usage "--name" that is
    // not listed.
    for (const TVerb& v : All()) {
        std::set<std::string> listed;
        for (const auto& [name, value] : OptionList(v))
            listed.insert(name);
        const std::set<std::string> named = NamedInUsage(v.Usage);
        for (const std::string& o : listed)
            if (!named.count(o)) problems.push_back(std::string(v.Name) + ": the usage does not show " + o);
        for (const std::string& o : named)
            if (!listed.count(o))
                problems.push_back(std::string(v.Name) + ": the usage shows " + o +
                                   ", which is not an option of the verb");
    }
    return problems;
}

TArgs::TArgs(const std::vector<std::string>& args, const TVerb& verb) {
    const auto options = OptionList(verb);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only words longer than two characters that start with "--" are options, so "--" and "-"
        // (as settings set uses) stay positional.
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::string name = a, value;
            bool hasValue = false;
            // The split is at the first "=", so "--x=a=b" gives the value "a=b".
            if (auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                hasValue = true;
            }
            auto it =
                std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
            if (it == options.end()) throw EUsage("unknown option " + name);
            if (!it->second) {
                if (hasValue) throw EUsage("option " + name + " takes no value");
                Flags_.push_back(name);
                continue;
            }
            if (!hasValue) {
                if (i + 1 >= args.size()) throw EUsage("option " + name + " needs a value");
                // The next word is taken even if it starts with "--": "--sort --reverse" gives
                // --sort the value "--reverse".
                value = args[++i];
            }
            Options_.emplace_back(name, value);
        } else {
            Positional_.push_back(a);
        }
    }
}

std::optional<std::string> TArgs::Option(const std::string& name) const {
    std::optional<std::string> r;
    // The last occurrence wins: "--sort=a --sort=b" gives "b".
    for (auto& [n, v] : Options_)
        if (n == name) r = v;
    return r;
}

std::vector<std::string> TArgs::Options(const std::string& name) const {
    std::vector<std::string> r;
    for (auto& [n, v] : Options_)
        if (n == name) r.push_back(v);
    return r;
}

bool TArgs::Flag(const std::string& name) const {
    return std::find(Flags_.begin(), Flags_.end(), name) != Flags_.end();
}

std::optional<int> TArgs::IntOption(const std::string& name, int min, int max) const {
    auto v = Option(name);
    if (!v) return std::nullopt;
    auto n = ParsePlainInt(*v);
    // An unreadable number and one out of range give the same message; an absent option is
    // nullopt, not an error.
    if (!n || *n < min || *n > max)
        throw EUsage("option " + name + " needs a number from " + std::to_string(min) + " to " +
                     std::to_string(max));
    return *n;
}

void TArgs::ExpectPositional(size_t min, size_t max) const {
    if (Positional_.size() < min) throw EUsage("missing argument");
    if (Positional_.size() > max) throw EUsage("unexpected argument " + Positional_[max]);
}

TArgs TArgs::Rest() const {
    TArgs r = *this;
    // Only positional words shift; options and flags stay, so the action's own code still sees
    // them.
    if (!r.Positional_.empty()) r.Positional_.erase(r.Positional_.begin());
    return r;
}

} // namespace tarnel::cli
