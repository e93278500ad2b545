/*
 * Table-driven tests of the text helpers: replacement that ignores case, three integer parsers
 * with different rules, escaping of control bytes and direction controls, and small conversions.
 * Most tests list inputs and expected results in a local Case array and stream the input into each
 * failure message, so a failing row can be found.
 */
#include "app/Exceptions.h"
#include "app/TextUtils.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(ReplaceText, IgnoresCaseAndReplacesEveryOccurrence) {
    // Both spellings of the pattern are replaced, because matching ignores case.
    EXPECT_EQ(ReplaceText("Get %%groupname%% and %%GROUPNAME%%", "%%GROUPNAME%%", "a.b"), "Get a.b and a.b");
    // Replaced text is not scanned again.
    EXPECT_EQ(ReplaceText("xAx", "a", "aa"), "xaax");
    // "aaaa" holds two separate matches of "aa", each becoming "a".
    EXPECT_EQ(ReplaceText("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(ReplaceText("", "%%X%%", "y"), "");
    EXPECT_EQ(ReplaceText("short", "longer pattern", "y"), "short");
    // An empty pattern changes nothing.
    EXPECT_EQ(ReplaceText("abc", "", "y"), "abc");
}

TEST(ReplaceText, MatchesNaiveReplacementOnLongText) {
    std::string text;
    // Every seventh piece is the pattern in different case; the others are near misses that must
    // stay as they are.
    for (int i = 0; i < 2000; ++i)
        text += (i % 7 == 0) ? "%%Lines%%" : "word%%LINE ";
    std::string expect;
    for (int i = 0; i < 2000; ++i)
        expect += (i % 7 == 0) ? "12345" : "word%%LINE ";
    EXPECT_EQ(ReplaceText(text, "%%LINES%%", "12345"), expect);
}

// ParseInt accepts decimal, "0x" and "$" hex, a leading minus and surrounding spaces. $FFFFFFFF is
// taken as a 32-bit pattern, giving -1, while decimal 2147483648 overflows and is rejected.
// Trailing junk gives no value.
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

// ParseServerNumber accepts only digits, with surrounding spaces, up to max. 18446744073709551621
// is 2^64 + 5, which would read as 5 if it wrapped; it is rejected instead. Leading zeros are
// fine.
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
    // Only \r and \n are unescaped; \t stays as written.
    EXPECT_EQ(UnescapeText("a\\r\\nb\\t"), "a\r\nb\\t");
    // CharPosition counts from 1 and gives 0 when the character is missing. A NUL character throws
    // EAssertionFailed.
    EXPECT_EQ(CharPosition('c', "abc"), 3);
    EXPECT_EQ(CharPosition('z', "abc"), 0);
    EXPECT_THROW(CharPosition('\0', "abc"), EAssertionFailed);
    EXPECT_FALSE(NeedsHeaderEncoding("plain text"));
    EXPECT_TRUE(NeedsHeaderEncoding("tab\there"));
    EXPECT_TRUE(NeedsHeaderEncoding("caf\xc3\xa9"));
    // The results match the second value × 100 / the first, truncated: 2 × 100 / 3 = 66. A zero
    // first value gives 100.
    EXPECT_EQ(PercentOf(0, 5), 100);
    EXPECT_EQ(PercentOf(200, 50), 25);
    EXPECT_EQ(PercentOf(3, 2), 66);
    // The integer holds red in its low byte: 255 gives FF0000, and 32768 (0x008000) gives 008000.
    EXPECT_EQ(ColorToHex(255), "FF0000");
    EXPECT_EQ(ColorToHex(0x00FF0000), "0000FF");
    EXPECT_EQ(ColorToHex(32768), "008000");
    // CR LF, a lone CR and a lone LF each end a line. A final line ending adds no empty entry, but
    // an empty line in the middle is kept.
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
    // Each case also checks that escaping twice changes nothing, and that IsPrintableText is true
    // exactly when escaping leaves the text alone.
    for (auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
        EXPECT_EQ(EscapeControls(c.shown), c.shown); // escaping again changes nothing
        EXPECT_EQ(IsPrintableText(c.text), c.text == c.shown) << c.shown;
    }
}

TEST(IsolateField, DirectionControlsShowAndFieldsStayApart) {
    // FSI ... PDI around a field that is not ASCII; every direction control a visible marker.
    const std::string fsi = "\xe2\x81\xa8", pdi = "\xe2\x81\xa9";
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"Invoice \xe2\x80\xae"
         "fdp.exe",
         fsi +
             "Invoice \xe2\x9f\xa8U+202E\xe2\x9f\xa9"
             "fdp.exe" +
             pdi},
        {"\xe2\x80\xaemoc.elpmaxe@bob <x@y>",
         fsi + "\xe2\x9f\xa8U+202E\xe2\x9f\xa9moc.elpmaxe@bob <x@y>" + pdi},
        {"a\xe2\x81\xa6"
         "b\xe2\x81\xa9"
         "c\xe2\x80\x8f"
         "d\xd8\x9c"
         "e\xe2\x80\xaa",
         fsi +
             "a\xe2\x9f\xa8U+2066\xe2\x9f\xa9"
             "b\xe2\x9f\xa8U+2069\xe2\x9f\xa9"
             "c\xe2\x9f\xa8U+200F\xe2\x9f\xa9"
             "d\xe2\x9f\xa8U+061C\xe2\x9f\xa9"
             "e\xe2\x9f\xa8U+202A\xe2\x9f\xa9" +
             pdi},
        // Right-to-left letters are kept, isolated from what stands beside the field.
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 1.2", fsi + "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 1.2" + pdi},
        // Other characters near the controls' code points stay as they are; ASCII needs nothing.
        {"zero width \xe2\x80\x8b and \xe2\x81\xaa", fsi + "zero width \xe2\x80\x8b and \xe2\x81\xaa" + pdi},
        {"Plain ASCII <a@b> (3)", "Plain ASCII <a@b> (3)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // IsolateField wraps a field that is not pure ASCII in the isolate pair and shows each
        // direction control as a visible marker. Pure ASCII and the empty string are returned as
        // they are.
        EXPECT_EQ(IsolateField(c.text), c.shown) << c.shown;
        // What is shown reorders nothing itself: only the isolate pair is a direction control.
        const std::string inner = ShowDirectionControls(c.text);
        EXPECT_EQ(EscapeControls(inner), inner) << inner;
    }
}

// ParsePlainInt is the strict parser: no hex, spaces or plus sign, and overflow past INT32_MAX is
// rejected.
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
