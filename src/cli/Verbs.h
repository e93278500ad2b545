#pragma once

#include "app/Exceptions.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel::cli {

// Bad arguments: main prints the message and the verb's usage, and exits with 2.
TARNEL_EXCEPTION(EUsage, Exception)

class TArgs;
using TVerbFunc = int (*)(const TArgs& args);

// One verb of the table: what the help shows of it, the options it takes, and the code that runs
// it. The table is the one place a verb's options are named: the argument reader accepts exactly
// these, and the usage text must name each of them and no other (see TVerbRegistry::Problems).
struct TVerb {
    const char* Name;
    const char* Usage; // one or more lines, each "tarnel-cli ..." without the program name
    // The options, separated by blanks; one that takes a value ends in "=" ("--sort= --reverse").
    const char* Options;
    TVerbFunc Run;
};

// Verbs register themselves from their own source files with TARNEL_CLI_VERB.
class TVerbRegistry {
  public:
    static bool Add(const TVerb& verb);
    static const std::vector<TVerb>& All();
    static const TVerb* Find(const std::string& name);
    // Where a verb's usage text and its options disagree: an option the usage does not name, or
    // a "--name" in the usage that is not an option of the verb. Empty when the table is sound.
    static std::vector<std::string> Problems();
};

#define TARNEL_CLI_CONCAT2(a, b) a##b
#define TARNEL_CLI_CONCAT(a, b) TARNEL_CLI_CONCAT2(a, b)
#define TARNEL_CLI_VERB(name, usage, options, func)                                                          \
    static const bool TARNEL_CLI_CONCAT(kVerbRegistered_, __LINE__) =                                        \
        ::tarnel::cli::TVerbRegistry::Add({name, usage, options, func});

// The arguments of a verb: positional words and "--name [value]" options, the options being those
// the verb's entry in the table lists (EUsage for any other).
class TArgs {
  public:
    TArgs(const std::vector<std::string>& args, const TVerb& verb);
    const std::vector<std::string>& Positional() const { return Positional_; }
    std::optional<std::string> Option(const std::string& name) const;
    // Every value of an option given more than once, in order.
    std::vector<std::string> Options(const std::string& name) const;
    bool Flag(const std::string& name) const;
    // An option's value as a plain decimal integer in [min, max]; EUsage otherwise.
    std::optional<int> IntOption(const std::string& name, int min, int max) const;
    // Between min and max positional words, else EUsage.
    void ExpectPositional(size_t min, size_t max) const;
    // The same arguments without the first positional word (the action of a verb such as codec).
    TArgs Rest() const;

  private:
    std::vector<std::string> Positional_;
    std::vector<std::pair<std::string, std::string>> Options_;
    std::vector<std::string> Flags_;
};

} // namespace tarnel::cli
