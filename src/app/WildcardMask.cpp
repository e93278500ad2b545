/*
 * Case-insensitive wildcard matching. The constructor checks once that every "[" is closed.
 * Matches() then walks mask and text together, decoding a set through SetMatches each time it
 * meets one. Both helpers read a set the same way: an optional "!", then a first character taken
 * literally even when it is "]", then entries up to the closing "]".
 */
#include "app/WildcardMask.h"

namespace tarnel {

namespace {

inline unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Matches the set starting at mask[i] (after "["); sets next to the index after "]".
bool SetMatches(std::string_view mask, size_t i, unsigned char c, size_t& next) {
    bool negate = i < mask.size() && mask[i] == '!';
    if (negate) ++i;
    bool hit = false;
    bool first = true;
    // first lets a "]" right after "[" or "[!" be a member. A "-" makes a range only when a
    // character other than "]" follows it, so "[a-]" holds "a" and "-".
    while (i < mask.size() && (mask[i] != ']' || first)) {
        first = false;
        unsigned char lo = Fold(static_cast<unsigned char>(mask[i]));
        unsigned char hi = lo;
        if (i + 2 < mask.size() && mask[i + 1] == '-' && mask[i + 2] != ']') {
            hi = Fold(static_cast<unsigned char>(mask[i + 2]));
            i += 2;
        }
        if (Fold(c) >= lo && Fold(c) <= hi) hit = true;
        ++i;
    }
    next = i + 1;
    return hit != negate;
}

bool SetsClosed(std::string_view mask) {
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != '[') continue;
        size_t j = i + 1;
        if (j < mask.size() && mask[j] == '!') ++j;
        if (j < mask.size()) ++j; // a "]" right after "[" belongs to the set
        while (j < mask.size() && mask[j] != ']') ++j;
        if (j >= mask.size()) return false;
        i = j;
    }
    return true;
}

} // namespace

TWildcardMask::TWildcardMask(std::string_view mask) : Mask_(mask), Valid_(SetsClosed(mask)) {}

bool TWildcardMask::Matches(std::string_view text) const {
    if (!Valid_) return false;
    std::string_view m = Mask_;
    // Iterative matcher with one backtrack point for the last "*".
    size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < m.size() && m[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < m.size()) {
            unsigned char c = static_cast<unsigned char>(text[t]);
            if (m[p] == '?') {
                ++p;
                ++t;
                continue;
            }
            if (m[p] == '[') {
                size_t next;
                if (SetMatches(m, p + 1, c, next)) {
                    p = next;
                    ++t;
                    continue;
                }
            } else if (Fold(static_cast<unsigned char>(m[p])) == Fold(c)) {
                ++p;
                ++t;
                continue;
            }
        }
        // On a mismatch the last "*" absorbs one more text byte and matching resumes just after
        // it. "a*c" against "abc" first fails with "c" on "b", then retries with the star covering
        // "b" and succeeds.
        if (starP == std::string_view::npos) return false;
        p = starP;
        t = ++starT;
    }
    while (p < m.size() && m[p] == '*') ++p;
    return p == m.size();
}

bool MatchesMask(std::string_view text, std::string_view mask) { return TWildcardMask(mask).Matches(text); }

} // namespace tarnel
