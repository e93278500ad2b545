/*
 * Compiles the text of a view, a filter or the Find dialog into one of four matchers, chosen once
 * in the constructor. A blank text matches everything. A text with no wildcard characters becomes
 * a case-insensitive substring search. Any other text becomes a wildcard mask wrapped in stars. A
 * regular expression becomes a PCRE2 program with a bound on its work. The compiled program and
 * mask sit behind shared pointers, so copies share them. Each object creates its own match data on
 * its first regex match, which is why copies start without it and moves hand it over.
 */
#include "organise/TextPattern.h"

#include "app/TextUtils.h"
#include "app/WildcardMask.h"

// PCRE2 needs the code unit width defined before its header; 8 selects the functions that work on
// byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace tarnel {

namespace {

// A bound on the work of one match, so that a pattern that backtracks without end cannot hang a
// filter pass: the match fails instead.
constexpr uint32_t kMatchLimit = 5'000'000;

inline unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// The text is lowered byte by byte and compared with a needle that is already lowered, so only
// ASCII letters fold. For example, with "Hello World" and "wor", the first byte matches at i=6
// ('W' lowered), then "o" and "r" match, so the result is true.
bool ContainsNoCase(std::string_view text, std::string_view lowerNeedle) {
    if (lowerNeedle.empty()) return true;
    if (lowerNeedle.size() > text.size()) return false;
    const unsigned char first = static_cast<unsigned char>(lowerNeedle[0]);
    // last is the final start that still fits the needle: an 11-byte text and a 3-byte needle give
    // the starts 0 to 8.
    const size_t last = text.size() - lowerNeedle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (Lower(static_cast<unsigned char>(text[i])) != first) continue;
        size_t j = 1;
        while (j < lowerNeedle.size() &&
               Lower(static_cast<unsigned char>(text[i + j])) == static_cast<unsigned char>(lowerNeedle[j]))
            ++j;
        if (j == lowerNeedle.size()) return true;
    }
    return false;
}

} // namespace

struct TTextPattern::TRegex {
    pcre2_code* Code = nullptr;
    pcre2_match_context* Context = nullptr;
    ~TRegex() {
        pcre2_match_context_free(Context);
        pcre2_code_free(Code);
    }
};

TTextPattern::TTextPattern(std::string_view pattern, bool isRegex) : Source_(pattern) {
    // Only the test trims: a non-blank pattern is compiled untrimmed, and Source_ keeps it as
    // given.
    if (TrimView(pattern).empty()) return; // Kind_ All
    if (isRegex) {
        int code = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* re =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_DOTALL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
        if (!re) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(code, message, sizeof message);
            Error_ =
                std::string(reinterpret_cast<const char*>(message)) + " at offset " + std::to_string(offset);
            Kind_ = TKind::Invalid;
            return;
        }
        pcre2_jit_compile(re, PCRE2_JIT_COMPLETE); // without JIT support the interpreter runs
        auto regex = std::make_shared<TRegex>();
        regex->Code = re;
        regex->Context = pcre2_match_context_create(nullptr);
        // The limit lives on the match context that each pcre2_match call below receives.
        pcre2_set_match_limit(regex->Context, kMatchLimit);
        Regex_ = std::move(regex);
        Kind_ = TKind::Regex;
        return;
    }
    // For example, "abc" becomes a Contains needle "abc", while "a*c" becomes the mask "*a*c*".
    if (pattern.find_first_of("*?[") == std::string_view::npos) {
        Needle_ = LowerCase(pattern);
        Kind_ = TKind::Contains;
        return;
    }
    Needle_ = "*" + std::string(pattern) + "*";
    Mask_ = std::make_shared<TWildcardMask>(Needle_);
    if (!Mask_->Valid()) {
        Error_ = "the wildcard pattern has a \"[\" without its \"]\"";
        Kind_ = TKind::Invalid;
        return;
    }
    Kind_ = TKind::Mask;
}

TTextPattern::~TTextPattern() {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(MatchData_));
}

TTextPattern::TTextPattern(const TTextPattern& o)
    : Kind_(o.Kind_), Source_(o.Source_), Needle_(o.Needle_), Error_(o.Error_), Regex_(o.Regex_),
      Mask_(o.Mask_) {}

TTextPattern& TTextPattern::operator=(const TTextPattern& o) {
    if (this != &o) {
        // The copy shares the compiled state and has no match data of its own. Move-assigning it
        // frees this object's match data and takes the copy's fields.
        TTextPattern copy(o);
        *this = std::move(copy);
    }
    return *this;
}

TTextPattern::TTextPattern(TTextPattern&& o) noexcept
    : Kind_(o.Kind_), Source_(std::move(o.Source_)), Needle_(std::move(o.Needle_)),
      Error_(std::move(o.Error_)), Regex_(std::move(o.Regex_)), Mask_(std::move(o.Mask_)),
      MatchData_(o.MatchData_) {
    // Regex_ has been moved out, so the source is set to All; its Matches then never reaches a
    // null program, and its destructor frees nothing.
    o.MatchData_ = nullptr;
    o.Kind_ = TKind::All;
}

TTextPattern& TTextPattern::operator=(TTextPattern&& o) noexcept {
    if (this != &o) {
        pcre2_match_data_free(static_cast<pcre2_match_data*>(MatchData_));
        Kind_ = o.Kind_;
        Source_ = std::move(o.Source_);
        Needle_ = std::move(o.Needle_);
        Error_ = std::move(o.Error_);
        Regex_ = std::move(o.Regex_);
        Mask_ = std::move(o.Mask_);
        MatchData_ = o.MatchData_;
        o.MatchData_ = nullptr;
        o.Kind_ = TKind::All;
    }
    return *this;
}

bool TTextPattern::Matches(std::string_view text) const {
    switch (Kind_) {
    case TKind::All:
        return true;
    case TKind::Invalid:
        return false;
    case TKind::Contains:
        return ContainsNoCase(text, Needle_);
    case TKind::Mask:
        return Mask_->Matches(text);
    case TKind::Regex: {
        // The match data holds one match pair. It is created lazily from a const method through
        // the mutable member, which is why one object is matched from one thread at a time.
        if (!MatchData_) MatchData_ = pcre2_match_data_create(1, nullptr);
        int rc = pcre2_match(Regex_->Code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             static_cast<pcre2_match_data*>(MatchData_), Regex_->Context);
        return rc >= 0; // no match, or a failure (limit reached): false
    }
    }
    return false;
}

bool MatchText(std::string_view text, std::string_view pattern, bool isRegex) {
    return TTextPattern(pattern, isRegex).Matches(text);
}

std::string PatternError(std::string_view pattern, bool isRegex) {
    return TTextPattern(pattern, isRegex).Error();
}

} // namespace tarnel
