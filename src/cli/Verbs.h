#pragma once

#include "app/Exceptions.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel::cli {

// Bad arguments: main prints the message and the verb's usage, and exits with 2.
TARNEL_EXCEPTION(EUsage, Exception)

using TVerbFunc = int (*)(const std::vector<std::string>& args);

struct TVerb {
    const char* Name;
    const char* Usage; // one or more lines, each "tarnel-cli ..." without the program name
    TVerbFunc Run;
};

// Verbs register themselves from their own source files with TARNEL_CLI_VERB.
class TVerbRegistry {
  public:
    static bool Add(const TVerb& verb);
    static const std::vector<TVerb>& All();
    static const TVerb* Find(const std::string& name);
};

#define TARNEL_CLI_CONCAT2(a, b) a##b
#define TARNEL_CLI_CONCAT(a, b) TARNEL_CLI_CONCAT2(a, b)
#define TARNEL_CLI_VERB(name, usage, func)                                                                   \
    static const bool TARNEL_CLI_CONCAT(kVerbRegistered_, __LINE__) =                                        \
        ::tarnel::cli::TVerbRegistry::Add({name, usage, func});

// Simple argument reader: positional words and "--name [value]" options.
class TArgs {
  public:
    // flags: option names that take no value (e.g. {"--secure"}).
    TArgs(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
          const std::vector<std::string>& flags);
    const std::vector<std::string>& Positional() const { return Positional_; }
    std::optional<std::string> Option(const std::string& name) const;
    // Every value of an option given more than once, in order.
    std::vector<std::string> Options(const std::string& name) const;
    bool Flag(const std::string& name) const;
    // An option's value as a plain decimal integer in [min, max]; EUsage otherwise.
    std::optional<int> IntOption(const std::string& name, int min, int max) const;
    // Exactly n positional words, else EUsage.
    void ExpectPositional(size_t min, size_t max) const;

  private:
    std::vector<std::string> Positional_;
    std::vector<std::pair<std::string, std::string>> Options_;
    std::vector<std::string> Flags_;
};

} // namespace tarnel::cli
