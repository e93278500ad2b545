#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// A file-name style mask: "*" any run, "?" any one character, "[set]" / "[!set]" with ranges
// ("[a-c]"); letters compare without regard to case. An unclosed "[" makes the mask invalid.
class TWildcardMask {
public:
    explicit TWildcardMask(std::string_view mask);
    bool Valid() const { return Valid_; }
    // False for an invalid mask.
    bool Matches(std::string_view text) const;

private:
    std::string Mask_;
    bool Valid_;
};

// One-off match; an invalid mask matches nothing.
bool MatchesMask(std::string_view text, std::string_view mask);

} // namespace tarnel
