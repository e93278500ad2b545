/*
 * Checks wildcard mask matching and the day-number date type. Masks are tried through both the
 * free function MatchesMask and a TWildcardMask object. Dates are round-tripped through time_t and
 * checked against a fixed day number and a format string.
 */
#include "app/DateTime.h"
#include "app/WildcardMask.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(WildcardMask, MatchesLikeFileMasks) {
    struct Case {
        const char* mask;
        const char* text;
        bool match;
    } cases[] = {
        {"*", "", true},
        {"*", "anything", true},
        {"*binaries*", "alt.BINARIES.pictures", true},
        {"*binaries*", "alt.binary", false},
        {"comp.*", "comp.lang.c", true},
        {"comp.*", "xcomp.lang", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"[a-c]*", "Beta", true},
        {"[!a-c]*", "beta", false},
        {"[!a-c]*", "delta", true},
        {"*.[ch]", "main.c", true},
        {"*.[ch]", "main.cpp", false},
        {"a*b*c", "aXXbYYbZc", true},
        {"a*b*c", "aXXbYY", false},
        {"**x", "abx", true},
    };
    // MatchesMask takes the text first and the mask second. Letter case is ignored, so "[a-c]*"
    // matches "Beta".
    for (auto& c : cases) EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << c.mask << " ~ " << c.text;
}

TEST(WildcardMask, UnclosedSetIsInvalidAndMatchesNothing) {
    // An unclosed "[" makes the whole mask invalid, and an invalid mask rejects even text its
    // prefix would fit.
    TWildcardMask m("alt.[abc");
    EXPECT_FALSE(m.Valid());
    EXPECT_FALSE(m.Matches("alt.a"));
    EXPECT_TRUE(TWildcardMask("[]]x").Valid()); // "]" first in a set belongs to it
    EXPECT_TRUE(MatchesMask("]x", "[]]x"));
}

TEST(DateTime, RoundTripsThroughTimeT) {
    std::tm when{};
    when.tm_year = 104;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    // tm_year counts from 1900 and tm_mon from zero, so this is 2004-03-05 14:07:09 local time;
    // isdst -1 lets mktime decide daylight saving.
    when.tm_isdst = -1;
    std::time_t t = std::mktime(&when);
    TDateTime d = FromTimeT(t);
    EXPECT_EQ(ToTimeT(d), t);
    EXPECT_EQ(FormatDateTime("%y%m%d %H%M%S", d), "040305 140709");
    // Day numbers as the store keeps them: 5 March 2004 is day 38051.
    EXPECT_EQ(static_cast<int>(d), 38051);
    EXPECT_EQ(FormatDateTime("%Y", kNever), "");
}
