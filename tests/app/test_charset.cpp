/*
 * Tests the charset layer: each numbered set maps to its name and back, aliases are resolved, and
 * text is converted between sets. Conversion is checked on fixed samples, known byte values,
 * fixture files read from the test data folder, bad and random input, and several threads at once.
 * Numbered sets are those with a TCharset value. Other names iconv knows can still be converted,
 * and unknown names leave the text unchanged. The system charset is expected to be UTF-8, and its
 * name is written to the log.
 */
#include "app/Charset.h"
#include "app/FileUtils.h"
#include "app/Log.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace tarnel;

namespace {

// Reads a fixture from the charsets folder of the test data as raw bytes, so encoded files reach
// ConvertCharset unchanged.
std::string Fixture(const std::string& name) {
    return ReadFileText(test::DataFile("charsets/" + name));
}

} // namespace

TEST(CharsetNumbers, EveryNumberHasANameThatFindsItAgain) {
    // Indexed by charset number: the order here is the numbering, so names[n] must be the name
    // CharsetName gives for number n.
    const char* names[CharsetCount] = {
        "ISO-8859-1",   "ISO-8859-2",      "ISO-8859-3",      "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",
        "ISO-8859-7",   "ISO-8859-8",      "ISO-8859-9",      "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",
        "ISO-8859-15",  "windows-1250",    "windows-1251",    "windows-1252", "windows-1253", "windows-1254",
        "windows-1255", "windows-1256",    "windows-1257",    "windows-1258", "KOI8-R",       "CP895",
        "IBM852",       "ISO-10646-UCS-2", "ISO-10646-UCS-4", "UTF-8",        "UTF-7"};
    // Each number must survive number, set, number and name, set, name in both directions.
    for (int n = 0; n < CharsetCount; ++n) {
        TCharset set = CharsetFromNumber(n);
        EXPECT_EQ(CharsetNumber(set), n);
        EXPECT_EQ(CharsetName(set), names[n]);
        EXPECT_EQ(FindCharset(names[n]), set) << names[n];
        EXPECT_TRUE(IsKnownCharset(names[n])) << names[n];
    }
    // Numbers outside the table fall back to ISO-8859-1 instead of failing; 29 is just past the 29
    // names listed above.
    for (int n : {-1, 29, 100, INT32_MIN})
        EXPECT_EQ(CharsetFromNumber(n), TCharset::Iso8859_1) << n;
}

// FindCharset only answers for numbered sets: aliases differing in case, spaces, underscores or a
// "-i" suffix resolve to one set, while names iconv could convert still give nullopt.
TEST(CharsetNumbers, AliasesAndUnknownNames) {
    struct Case {
        const char* name;
        std::optional<TCharset> set;
    } cases[] = {{"latin1", TCharset::Iso8859_1},
                 {"iso8859-1", TCharset::Iso8859_1},
                 {"ISO_8859-1", TCharset::Iso8859_1},
                 {"ISO 8859 1", TCharset::Iso8859_1},
                 {"Windows-1252", TCharset::Cp1252},
                 {"cp1252", TCharset::Cp1252},
                 {"KAMENICKY", TCharset::Cp895},
                 {"895", TCharset::Cp895},
                 {"cp895", TCharset::Cp895},
                 {"cp852", TCharset::Cp852},
                 {"iso-8859-8-i", TCharset::Iso8859_8},
                 {"utf8", TCharset::Utf8},
                 {"KOI8 R", TCharset::Koi8R},
                 {"UCS-2", TCharset::Ucs2},
                 {"Shift_JIS", std::nullopt},
                 {"ISO-8859-11", std::nullopt}};
    for (auto& c : cases)
        EXPECT_EQ(FindCharset(c.name), c.set) << c.name;

    // Known for conversion without having a number.
    for (const char* name : {"Shift_JIS", "ks_c_5601-1987", "GB2312", "ISO-2022-JP", "big5"})
        EXPECT_TRUE(IsKnownCharset(name)) << name;
    // Unknown labels, and names that would smuggle options into iconv.
    for (const char* name : {"X-IAS-German", "INVALID", "", "UTF-8//IGNORE", "UTF-8//TRANSLIT", "../etc"})
        EXPECT_FALSE(IsKnownCharset(name)) << name;

    // Aliases give the canonical name, surrounding spaces are trimmed, and a name without a number
    // is only upper-cased.
    EXPECT_EQ(NormaliseCharsetName("latin1"), "ISO-8859-1");
    EXPECT_EQ(NormaliseCharsetName(" Kamenicky "), "CP895");
    EXPECT_EQ(NormaliseCharsetName("shift_jis"), "SHIFT_JIS");
}

// Each sample goes out to its set and back to UTF-8. The samples hold no '?', since a '?' in the
// encoded bytes marks a letter the set lacks.
TEST(CharsetConversion, EveryNumberedSetRoundTripsItsOwnLetters) {
    // A few letters of each set, written in UTF-8.
    const char* samples[CharsetCount] = {"Gr\u00fc\u00dfe \u00e9\u00e8",
                                         "\u0141\u00f3d\u017a \u0161",
                                         "\u0126\u0121 \u011d",
                                         "\u0100\u0101 \u0138",
                                         "\u0416\u0414 \u2116",
                                         "\u0639\u0631\u0628",
                                         "\u0391\u03b8\u03b7\u03bd\u03b1",
                                         "\u05e9\u05dc\u05d5\u05dd",
                                         "\u0130stanbul \u015f",
                                         "\u0138\u0166 \u014a",
                                         "\u0104\u017e\u201d",
                                         "\u1e82\u0174 \u1e6b",
                                         "\u20ac \u0160\u0153",
                                         "\u0158\u00ed\u0161 \u20ac",
                                         "\u041c\u043e\u0441\u043a\u0432\u0430",
                                         "\u201cquoted\u201d \u2026 \u20ac",
                                         "\u0391\u03b8\u03ae\u03bd\u03b1",
                                         "\u011f\u0131\u015f",
                                         "\u05e9\u05dc\u05d5\u05dd \u20aa",
                                         "\u0645\u0631\u062d\u0628\u0627",
                                         "\u0160\u010d \u0117",
                                         "\u0110\u01b0\u01a1 \u20ab",
                                         "\u041f\u0440\u0438\u0432\u0435\u0442",
                                         "\u010c\u00fc\u0159 \u2591\u03b1",
                                         "\u010c\u0159\u00e1 \u2502",
                                         "\u65e5\u672c Ab",
                                         "\U0001F600 \u65e5",
                                         "\U0001F600 \u00e9",
                                         "M\u00fcller + 1"};
    for (int n = 0; n < CharsetCount; ++n) {
        TCharset set = CharsetFromNumber(n);
        std::string encoded = ConvertCharset(samples[n], "UTF-8", set);
        // Converting UTF-8 to UTF-8 gives the same bytes, so only the other sets must change the
        // text.
        if (set != TCharset::Utf8) EXPECT_NE(encoded, samples[n]) << CharsetName(set);
        EXPECT_EQ(encoded.find('?'), std::string::npos) << CharsetName(set) << " lost a letter";
        EXPECT_EQ(ConvertCharset(encoded, CharsetName(set), TCharset::Utf8), samples[n]) << CharsetName(set);
    }
}

// Each case is checked both ways: UTF-8 to the set's bytes, then those bytes, read under the set's
// name, back to UTF-8.
TEST(CharsetConversion, KnownByteValues) {
    struct Case {
        const char* utf8;
        TCharset set;
        std::string bytes;
    } cases[] = {
        {"\u00e9", TCharset::Iso8859_1, "\xE9"},
        {"\u20ac", TCharset::Iso8859_15, "\xA4"},
        {"\u20ac", TCharset::Cp1252, "\x80"},
        {"\u010c\u0159\u00a7", TCharset::Cp895, "\x80\xA9\xAD"},
        {"\u0430", TCharset::Koi8R, "\xC1"},
        {"\u0159", TCharset::Cp852, "\xFD"},
        {"A\u00e9", TCharset::Ucs2, std::string("\0A\0\xE9", 4)},
        {"A", TCharset::Ucs4, std::string("\0\0\0A", 4)},
        {"M\u00fcller", TCharset::Utf7, "M+APw-ller"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ConvertCharset(c.utf8, "UTF-8", c.set), c.bytes) << CharsetName(c.set);
        EXPECT_EQ(ConvertCharset(c.bytes, CharsetName(c.set), TCharset::Utf8), c.utf8) << CharsetName(c.set);
    }
    // A byte-order mark decides the order of UCS-2 and UCS-4 text and is dropped.
    EXPECT_EQ(ConvertCharset(std::string("\xFF\xFE"
                                         "A\0",
                                         4),
                             "UCS-2", TCharset::Utf8),
              "A");
    // The opposite byte-order mark reads the following bytes in the other order and still gives
    // "A".
    EXPECT_EQ(ConvertCharset(std::string("\xFE\xFF\0A", 4), "UCS-2", TCharset::Utf8), "A");
    EXPECT_EQ(ConvertCharset(std::string("\xFF\xFE\0\0"
                                         "A\0\0\0",
                                         8),
                             "UCS-4", TCharset::Utf8),
              "A");
}

TEST(CharsetConversion, KamenickyUpperHalfIsCodePage437) {
    // The 80 bytes 0xB0 to 0xFF in order, one of each.
    std::string high;
    for (int c = 0xB0; c <= 0xFF; ++c)
        high += static_cast<char>(c);
    std::string viaTable = ConvertCharset(high, "KAMENICKY", TCharset::Utf8);
    // Decoding by the Kamenicky name must equal CP437 over this range, and encoding back must give
    // every byte again.
    EXPECT_EQ(viaTable, ConvertCharset(high, "CP437", TCharset::Utf8));
    EXPECT_EQ(ConvertCharset(viaTable, "UTF-8", TCharset::Cp895), high);
    // Letters the page lacks become "?".
    EXPECT_EQ(ConvertCharset("a\u0416b", "UTF-8", TCharset::Cp895), "a?b");
}

TEST(CharsetConversion, ConvertsOnlyWhenSetsDifferAndTextNeedsIt) {
    // Same set under another name: left alone, even with 8-bit bytes.
    EXPECT_EQ(ConvertCharset("caf\xE9", "latin1", TCharset::Iso8859_1), "caf\xE9");
    // Sameness is decided on the resolved set, not the name string, so two spellings of ISO-8859-1
    // still count as one set.
    EXPECT_EQ(ConvertCharset("caf\xE9", "ISO-8859-1", "iso8859-1"), "caf\xE9");
    // Plain ASCII between ASCII-compatible sets is not touched.
    EXPECT_EQ(ConvertCharset("plain text", "KOI8-R", TCharset::Utf8), "plain text");
    // Sets that write ASCII differently convert even 7-bit text.
    EXPECT_EQ(ConvertCharset("Fr+APY-sche", "UTF-7", TCharset::Utf8), "Fr\u00f6sche");
    EXPECT_EQ(ConvertCharset("ab", "UTF-8", TCharset::Ucs2), std::string("\0a\0b", 4));
    EXPECT_EQ(ConvertCharset("\x1B$B%F%9%H\x1B(B", "ISO-2022-JP", TCharset::Utf8), "\u30c6\u30b9\u30c8");
    // Names iconv knows work without a number, in both directions.
    EXPECT_EQ(ConvertCharset("\x83\x65\x83\x58\x83\x67", "Shift_JIS", TCharset::Utf8), "\u30c6\u30b9\u30c8");
    EXPECT_EQ(ConvertCharset("\u30c6", "UTF-8", "EUC-JP"), "\xA5\xC6");
    // Unknown names leave the text as it is.
    EXPECT_EQ(ConvertCharset("caf\xE9", "X-IAS-German", TCharset::Utf8), "caf\xE9");
    EXPECT_EQ(ConvertCharset("caf\xE9", "ISO-8859-1", "no-such-set"), "caf\xE9");
    // The system set is UTF-8 (checked below), so the windows-1252 byte becomes a two-byte letter.
    EXPECT_EQ(ConvertToSystemCharset("caf\xE9", "windows-1252"), "caf\u00e9");
}

// Invalid input never throws or stops the conversion. Bad source bytes become U+FFFD, and letters
// the target lacks become '?'. An FFFD that the target cannot hold turns into '?' too.
TEST(CharsetConversion, BadInputIsReplacedNotFatal) {
    const std::string fffd = "\uFFFD";
    struct Case {
        std::string text;
        const char* from;
        TCharset to;
        std::string expect;
    } cases[] = {
        {"a\xFF"
         "b",
         "UTF-8", TCharset::Utf8, "a" + fffd + "b"}, // same set still cleaned
        {"a\xC0\xAF"
         "b",
         "UTF-8", TCharset::Utf8, "a" + fffd + fffd + "b"},                   // overlong
        {"a\xED\xA0\x80", "UTF-8", TCharset::Utf8, "a" + fffd + fffd + fffd}, // surrogate
        {"ok\xE2\x82", "UTF-8", TCharset::Utf8, "ok" + fffd + fffd},          // cut at the end
        {"\x82\xA0x\x82", "Shift_JIS", TCharset::Utf8, "\u3042x" + fffd},     // truncated pair
        {"a\x81\x7F"
         "b",
         "Shift_JIS", TCharset::Utf8,
         "a" + fffd +
             "\x7F"
             "b"},
        {"\u03a9 \u00e9", "UTF-8", TCharset::Iso8859_1, "? \xE9"}, // not in the target
        {"a\xFF"
         "b",
         "UTF-8", TCharset::Iso8859_1, "a?b"},                          // U+FFFD not in the target
        {"\U0001F600", "UTF-8", TCharset::Ucs2, std::string("\0?", 2)}, // beyond UCS-2
    };
    // The expected counts show how much each replacement covers: the overlong pair gives two, the
    // surrogate three, and a cut sequence one per byte left.
    for (auto& c : cases)
        EXPECT_EQ(ConvertCharset(c.text, c.from, c.to), c.expect) << c.text;

    // A replacement inside shifted text must not be read as part of the shift.
    std::string jis = ConvertCharset("\u65e5\u0416\u00e9\u672c", "UTF-8", "ISO-2022-JP");
    // The letter the target lacks is written as '?' while shifted, yet decodes as '?' without
    // harming the letters after it.
    EXPECT_EQ(ConvertCharset(jis, "ISO-2022-JP", TCharset::Utf8), "\u65e5\u0416?\u672c");

    // Random bytes in any set end, and give valid UTF-8.
    std::mt19937 rng(7);
    for (const char* from :
         {"UTF-8", "Shift_JIS", "ISO-2022-JP", "UTF-7", "UCS-2", "UTF-16", "GB18030", "CP895"}) {
        for (int round = 0; round < 20; ++round) {
            // Lengths run from 1 to 200 bytes, with 20 rounds per source set.
            std::string junk(1 + rng() % 200, '\0');
            for (char& c : junk)
                c = static_cast<char>(rng());
            std::string out = ConvertCharset(junk, from, TCharset::Utf8);
            // Only validity is checked: what the junk decodes to depends on the set and is not
            // fixed.
            EXPECT_TRUE(IsValidUtf8(out)) << from;
        }
    }
}

TEST(CharsetConversion, SameTextInSeveralSetsGivesTheSameUtf8) {
    std::string cyrillic = Fixture("gmime_cyrillic.utf-8.txt");
    // Fixture files are compared byte for byte, so the conversion must be exact in both directions
    // and add or drop nothing.
    EXPECT_EQ(ConvertCharset(Fixture("gmime_cyrillic.koi8-r.txt"), "koi8-r", TCharset::Utf8), cyrillic);
    EXPECT_EQ(ConvertCharset(Fixture("gmime_cyrillic.cp1251.txt"), "windows-1251", TCharset::Utf8), cyrillic);
    EXPECT_EQ(ConvertCharset(cyrillic, "UTF-8", TCharset::Koi8R), Fixture("gmime_cyrillic.koi8-r.txt"));
    EXPECT_EQ(ConvertCharset(cyrillic, "UTF-8", TCharset::Cp1251), Fixture("gmime_cyrillic.cp1251.txt"));

    EXPECT_EQ(ConvertCharset(Fixture("gmime_japanese.iso-2022-jp.txt"), "ISO-2022-JP", TCharset::Utf8),
              Fixture("gmime_japanese.utf-8.txt"));

    // Windows-1252 uses 0x80..0x9F for printable marks such as the curly apostrophe.
    std::string fable = Fixture("gmime_french-fable.cp1252.txt");
    // Read as cp1252, the 0x80 to 0x9F bytes must become the marks they stand for in that set, not
    // control characters.
    std::string utf8 = ConvertCharset(fable, "cp1252", TCharset::Utf8);
    EXPECT_NE(utf8.find("par l\u2019odeur all\u00e9ch\u00e9"), std::string::npos);
    EXPECT_EQ(ConvertCharset(utf8, "UTF-8", TCharset::Cp1252), fable);
}

TEST(CharsetConversion, ThreadsConvertIndependently) {
    std::string koi8 = Fixture("gmime_cyrillic.koi8-r.txt");
    std::string expect = Fixture("gmime_cyrillic.utf-8.txt");
    std::string jis = Fixture("gmime_japanese.iso-2022-jp.txt");
    std::string jisExpect = Fixture("gmime_japanese.utf-8.txt");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads each run 300 conversions, alternating KOI8-R and ISO-2022-JP by (i + t) parity,
    // so threads hit both converters at the same time.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Mismatches are counted in an atomic shared by the threads and checked once after
                // the join, not asserted inside the threads.
                if ((i + t) % 2 == 0 ? ConvertCharset(koi8, "KOI8-R", TCharset::Utf8) != expect
                                     : ConvertCharset(jis, "ISO-2022-JP", TCharset::Utf8) != jisExpect)
                    ++wrong;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
}

TEST(SystemCharset, IsUtf8AndLogsItsName) {
    // Gives the test its own home folder, so the log is written there.
    test::TTestHome home;
    // The log is opened in a debug run and closed before it is read back, so the file is complete
    // when searched.
    SetDebugRun(true);
    OpenLog();
    EXPECT_EQ(SystemCharset(), TCharset::Utf8);
    CloseLog();
    SetDebugRun(false);
    std::string log = ReadFileText(LogFileName());
    // The log line ends in " - UTF-8" followed by CR LF, and the check looks for exactly that
    // text.
    EXPECT_NE(log.find(" - UTF-8\r\n"), std::string::npos) << log;
}
