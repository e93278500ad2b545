#include "app/Exceptions.h"
#include "app/TextUtils.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(ReplaceText, IgnoresCaseAndReplacesEveryOccurrence) {
    EXPECT_EQ(ReplaceText("Get %%groupname%% and %%GROUPNAME%%", "%%GROUPNAME%%", "a.b"), "Get a.b and a.b");
    // Replaced text is not scanned again.
    EXPECT_EQ(ReplaceText("xAx", "a", "aa"), "xaax");
    EXPECT_EQ(ReplaceText("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(ReplaceText("", "%%X%%", "y"), "");
    EXPECT_EQ(ReplaceText("short", "longer pattern", "y"), "short");
    EXPECT_EQ(ReplaceText("abc", "", "y"), "abc");
}

TEST(ReplaceText, MatchesNaiveReplacementOnLongText) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += (i % 7 == 0) ? "%%Lines%%" : "word%%LINE ";
    std::string expect;
    for (int i = 0; i < 2000; ++i)
        expect += (i % 7 == 0) ? "12345" : "word%%LINE ";
    EXPECT_EQ(ReplaceText(text, "%%LINES%%", "12345"), expect);
}

TEST(ParseInt, DecimalHexAndJunk) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {{"31", 31},
                 {"-1", -1},
                 {"0x1F", 31},
                 {"$1F", 31},
                 {"$ff", 255},
                 {"$FFFFFFFF", -1},
                 {"abc", {}},
                 {"", {}},
                 {"12a", {}},
                 {"2147483648", {}},
                 {"-2147483648", INT32_MIN},
                 {"-$80000000", INT32_MIN},
                 {"99999999999999999999", {}},
                 {" 7 ", 7}};
    for (auto& c : cases)
        EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
}

TEST(ParseServerNumber, DigitsWithinTheBoundAndNothingElse) {
    struct Case {
        const char* text;
        int64_t max;
        std::optional<int64_t> value;
    } cases[] = {{"0", INT64_MAX, 0},
                 {" 42 ", INT64_MAX, 42},
                 {"9223372036854775807", INT64_MAX, INT64_MAX},
                 // past 64 bits: no wrap into a negative or small number
                 {"9223372036854775808", INT64_MAX, {}},
                 {"9999999999999999999", INT64_MAX, {}},
                 {"18446744073709551621", INT64_MAX, {}},
                 {"00000000000000000000000000042", INT64_MAX, 42},
                 {"2147483647", INT32_MAX, INT32_MAX},
                 {"2147483648", INT32_MAX, {}},
                 {"-1", INT64_MAX, {}},
                 {"+1", INT64_MAX, {}},
                 {"1 2", INT64_MAX, {}},
                 {"0x10", INT64_MAX, {}},
                 {"", INT64_MAX, {}}};
    for (auto& c : cases)
        EXPECT_EQ(ParseServerNumber(c.text, c.max), c.value) << c.text;
}

TEST(SmallHelpers, BehaveAsDocumented) {
    EXPECT_EQ(UnescapeText("a\\r\\nb\\t"), "a\r\nb\\t");
    EXPECT_EQ(CharPosition('c', "abc"), 3);
    EXPECT_EQ(CharPosition('z', "abc"), 0);
    EXPECT_THROW(CharPosition('\0', "abc"), EAssertionFailed);
    EXPECT_FALSE(NeedsHeaderEncoding("plain text"));
    EXPECT_TRUE(NeedsHeaderEncoding("tab\there"));
    EXPECT_TRUE(NeedsHeaderEncoding("caf\xc3\xa9"));
    EXPECT_EQ(PercentOf(0, 5), 100);
    EXPECT_EQ(PercentOf(200, 50), 25);
    EXPECT_EQ(PercentOf(3, 2), 66);
    EXPECT_EQ(ColorToHex(255), "FF0000");
    EXPECT_EQ(ColorToHex(0x00FF0000), "0000FF");
    EXPECT_EQ(ColorToHex(32768), "008000");
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(EscapeControls, ControlBytesAndBrokenUtf8BecomeHexOthersStay) {
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"plain text, \\ and ~", "plain text, \\ and ~"},
        {"red\x1b[31m!", "red\\x1b[31m!"},
        {"line\r\nbreak\ttab", "line\\x0d\\x0abreak\\x09tab"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb0", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb0"},
        {"c1 \xc2\x9b csi", "c1 \\xc2\\x9b csi"},     // U+009B, a terminal's one-byte escape
        {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},   // not UTF-8
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"}, // "/" in two bytes
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        // The controls that reorder text on screen: "photo<RLO>gpj.exe" would show as photoexe.jpg.
        {"photo\xe2\x80\xaegpj.exe", "photo\\xe2\\x80\\xaegpj.exe"},
        {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c",
         "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xe2\\x81\\xa6\\xe2\\x81\\xa9\\xd8\\x9c"},
        {"\xe2\x80\xaa\xe2\x80\xad", "\\xe2\\x80\\xaa\\xe2\\x80\\xad"},
        {"zero width \xe2\x80\x8b and \xe2\x81\xaa stay", "zero width \xe2\x80\x8b and \xe2\x81\xaa stay"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
        EXPECT_EQ(EscapeControls(c.shown), c.shown); // escaping again changes nothing
        EXPECT_EQ(IsPrintableText(c.text), c.text == c.shown) << c.shown;
    }
}

TEST(ParsePlainInt, OnlyDigitsWithAnOptionalMinus) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {{"119", 119},       {"-5", -5},    {"0", 0},     {"0x77", {}},
                 {"$77", {}},        {" 119 ", {}}, {"+119", {}}, {"119 ", {}},
                 {"", {}},           {"-", {}},     {"1e3", {}},  {"2147483647", INT32_MAX},
                 {"2147483648", {}}, {"--1", {}}};
    for (auto& c : cases)
        EXPECT_EQ(ParsePlainInt(c.text), c.value) << "'" << c.text << "'";
}
