#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarnel {

class TWildcardMask;

// A text pattern of a view, a filter or the Find dialog, compiled once and matched many times.
// - A pattern that is empty once blanks and control characters are trimmed matches everything.
// - A regular expression (PCRE2) is searched anywhere in the text: "." matches line breaks, "^"
//   and "$" anchor the whole text, letters compare with their case unless the pattern says (?i).
// - Otherwise the wildcard mask "*" + pattern + "*" (the pattern untrimmed) must match the whole
//   text: a contains test, letters compared without regard to case.
// A pattern that does not compile matches nothing; Error() says why.
class TTextPattern {
  public:
    TTextPattern() = default; // matches everything
    TTextPattern(std::string_view pattern, bool isRegex);
    ~TTextPattern();
    TTextPattern(const TTextPattern& other);
    TTextPattern& operator=(const TTextPattern& other);
    TTextPattern(TTextPattern&&) noexcept;
    TTextPattern& operator=(TTextPattern&&) noexcept;

    // Matches everything (empty after trimming).
    bool MatchesAll() const { return Kind_ == TKind::All; }
    bool Valid() const { return Kind_ != TKind::Invalid; }
    // Why the pattern does not compile; empty when it does.
    const std::string& Error() const { return Error_; }

    // One pattern object is matched from one thread at a time (copies may be used elsewhere).
    bool Matches(std::string_view text) const;

  private:
    enum class TKind { All, Invalid, Contains, Mask, Regex };
    struct TRegex;

    TKind Kind_ = TKind::All;
    std::string Source_; // as given
    std::string Needle_; // Contains: the pattern with ASCII letters lowered; Mask: the whole mask
    std::string Error_;
    std::shared_ptr<const TRegex> Regex_;
    std::shared_ptr<const TWildcardMask> Mask_;
    mutable void* MatchData_ = nullptr; // pcre2_match_data, made on first use by this object
};

// One-off test, as views, filters and the Find dialog define it.
bool MatchText(std::string_view text, std::string_view pattern, bool isRegex);

// Why a pattern cannot be saved ("" when it compiles): the regular expression's error with its
// offset, or the unclosed "[" of a wildcard mask.
std::string PatternError(std::string_view pattern, bool isRegex);

} // namespace tarnel
