#include "cli/Verbs.h"

#include "app/TextUtils.h"

#include <algorithm>

namespace tarnel::cli {

namespace {
std::vector<TVerb>& Registry() {
    static std::vector<TVerb> verbs;
    return verbs;
}
} // namespace

bool TVerbRegistry::Add(const TVerb& verb) {
    Registry().push_back(verb);
    return true;
}

const std::vector<TVerb>& TVerbRegistry::All() {
    auto& v = Registry();
    std::sort(v.begin(), v.end(),
              [](const TVerb& a, const TVerb& b) { return std::string(a.Name) < b.Name; });
    return v;
}

const TVerb* TVerbRegistry::Find(const std::string& name) {
    for (auto& v : Registry())
        if (name == v.Name) return &v;
    return nullptr;
}

TArgs::TArgs(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
             const std::vector<std::string>& flags) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::string name = a, value;
            bool hasValue = false;
            if (auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                hasValue = true;
            }
            if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
                if (hasValue) throw EUsage("option " + name + " takes no value");
                Flags_.push_back(name);
            } else if (std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end()) {
                if (!hasValue) {
                    if (i + 1 >= args.size()) throw EUsage("option " + name + " needs a value");
                    value = args[++i];
                }
                Options_.emplace_back(name, value);
            } else {
                throw EUsage("unknown option " + name);
            }
        } else {
            Positional_.push_back(a);
        }
    }
}

std::optional<std::string> TArgs::Option(const std::string& name) const {
    std::optional<std::string> r;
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
    if (!n || *n < min || *n > max)
        throw EUsage("option " + name + " needs a number from " + std::to_string(min) + " to " +
                     std::to_string(max));
    return *n;
}

void TArgs::ExpectPositional(size_t min, size_t max) const {
    if (Positional_.size() < min) throw EUsage("missing argument");
    if (Positional_.size() > max) throw EUsage("unexpected argument " + Positional_[max]);
}

} // namespace tarnel::cli
