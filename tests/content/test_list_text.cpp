/*
 * Checks that sort keys built once by AppendSortKey order texts the same way CompareTextNoCase
 * does, so that comparing keys byte by byte can stand in for the comparison. Key wraps
 * AppendSortKey, and Sign reduces both results to -1, 0 or 1. Every pair from a fixed list is
 * checked first, then random byte strings.
 */
#include "content/ListText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tarnel;

namespace {

// Only the sign of a comparison is defined. For example, std::string::compare may return 5 where
// CompareTextNoCase returns 1, and both reduce to 1.
int Sign(int c) {
    return (c > 0) - (c < 0);
}

std::string Key(std::string_view text) {
    std::string key;
    // AppendSortKey adds to the key it is given, so starting from an empty string yields the key
    // of text alone.
    AppendSortKey(text, key);
    return key;
}

} // namespace

// Sorting by keys made once must give the order of the comparison it stands for, for ASCII,
// folded Latin, Greek and Cyrillic letters, characters that do not fold, invalid UTF-8 and prefixes.
TEST(ListText, SortKeysOrderAsTheComparison) {
    // Whatever the comparison says of a pair, including 0 for texts it treats as equal, the two
    // keys must compare with the same sign.
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "A",
                                            "ab",
                                            "Ab",
                                            "abc",
                                            "b",
                                            "B",
                                            "Zebra",
                                            "zebra",
                                            "[",
                                            "_",
                                            "`",
                                            "~",
                                            "\x7f",
                                            "\xc3\x84pfel",
                                            "\xc3\xa4pfel",
                                            "Apfel",
                                            "\xc3\x96l",
                                            "\xc3\xb6l",
                                            "Ol",
                                            "\xc3\x97",
                                            "\xc3\xb7",
                                            "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1",
                                            "\xce\xb1\xce\xb8\xce\xae\xce\xbd\xce\xb1",
                                            "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",
                                            "\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",
                                            "\xd0\x81",
                                            "\xd1\x91",
                                            "\xc4\xb9",
                                            "\xc4\xba",
                                            "\xc5\x81",
                                            "\xc5\x82",
                                            "\xe2\x84\xaa",
                                            "\xf0\x9f\x98\x80",
                                            "\xff",
                                            "\xfe",
                                            "a\xff",
                                            "a\xc3",
                                            "\xc3",
                                            "\xe2\x82",
                                            "\xf4\x8f\xbf\xbf",
                                            "\xf7\xbf\xbf\xbf",
                                            "\xed\xb0\x80",
                                            "Re: Question",
                                            "re: question",
                                            "RE: QUESTION!"};
    // Every ordered pair is tested, each text against itself included. That covers both directions
    // and the equal case: 47 texts give 2209 checks.
    for (const std::string& a : texts)
        for (const std::string& b : texts)
            EXPECT_EQ(Sign(Key(a).compare(Key(b))), Sign(CompareTextNoCase(a, b)))
                << "'" << a << "' against '" << b << "'";
    // Random bytes, valid or not.
    std::mt19937 rng(7);
    // The pool mixes ASCII with lead and continuation bytes, so the random strings hold both whole
    // and broken multi-byte sequences.
    const char pool[] = {'a',    'A',    'z',    'Z',    ' ',    '\x7f', '\xc3', '\x84',
                         '\xa4', '\xd0', '\x9c', '\xbc', '\xe2', '\x84', '\xaa', '\xf0',
                         '\x9f', '\x98', '\x80', '\xff', '\xed', '\xb0'};
    // The fixed seed 7 makes every run draw the same strings, so a failing round can be
    // reproduced.
    for (int round = 0; round < 20000; ++round) {
        std::string a, b;
        // rng() % 6 gives lengths from 0 to 5, so empty strings occur too.
        for (size_t n = rng() % 6; n > 0; --n)
            a += pool[rng() % sizeof pool];
        for (size_t n = rng() % 6; n > 0; --n)
            b += pool[rng() % sizeof pool];
        // ASSERT stops at the first mismatch instead of reporting up to 20000 failures, and the
        // round number shows where in the seeded sequence it happened.
        ASSERT_EQ(Sign(Key(a).compare(Key(b))), Sign(CompareTextNoCase(a, b))) << round;
    }
}
