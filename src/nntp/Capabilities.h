#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// What a server said it can do in its reply to CAPABILITIES: one label per line, each with its
// arguments ("OVER", "SASL SCRAM-SHA-256 PLAIN", "COMPRESS DEFLATE"). Labels and arguments
// compare without regard to case. A list that is not Known stands for a server that did not
// answer CAPABILITIES with a list (one older than the command): nothing can be assumed of it.
class TCapabilities {
  public:
    TCapabilities() = default;
    // The lines of a 101 reply (without the status line and the final ".").
    static TCapabilities Parse(const std::vector<std::string>& lines);

    bool Known() const { return Known_; }
    bool Has(std::string_view label) const;
    // The label's arguments in the server's order; empty when the label is absent.
    const std::vector<std::string>& Arguments(std::string_view label) const;
    bool HasArgument(std::string_view label, std::string_view argument) const;

  private:
    struct TEntry {
        std::string Label;
        std::vector<std::string> Arguments;
    };
    const TEntry* Find(std::string_view label) const;
    bool Known_ = false;
    std::vector<TEntry> Entries_;
};

} // namespace tarnel
