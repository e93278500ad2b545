#include "CodecTestUtil.h"
#include "app/TextUtils.h"
#include "content/UUCode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace tarnel;
using test::DataFile;
using test::ReadAll;

namespace {

std::string UUEncode(const std::string& data, const std::string& name) {
    std::istringstream in(data);
    std::ostringstream out;
    TUUCode().Encode(in, out, name);
    return out.str();
}

std::string UUDecode(const std::string& text, bool* complete = nullptr) {
    std::istringstream in(text);
    std::ostringstream out;
    TCodecResult r = TUUCode().Decode(in, out);
    EXPECT_EQ(r.Bytes, static_cast<int64_t>(out.str().size()));
    if (complete) *complete = r.Complete;
    return out.str();
}

std::string B64Encode(const std::string& data) {
    std::istringstream in(data);
    std::ostringstream out;
    Base64Encode(in, out);
    return out.str();
}

std::string B64Decode(const std::string& text, bool* complete = nullptr) {
    std::istringstream in(text);
    std::ostringstream out;
    TCodecResult r = Base64Decode(in, out);
    EXPECT_EQ(r.Bytes, static_cast<int64_t>(out.str().size()));
    if (complete) *complete = r.Complete;
    return out.str();
}

} // namespace

TEST(TUUCode, EncodeLayout) {
    // 45 bytes: one full data line of "M" and 60 characters, then "`" and "end".
    auto lines = SplitLines(UUEncode(std::string(45, 'x'), "dir/file.bin"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "begin 644 file.bin");
    EXPECT_EQ(lines[1].size(), 61u);
    EXPECT_EQ(lines[1][0], 'M');
    EXPECT_EQ(lines[2], "`");
    EXPECT_EQ(lines[3], "end");
    // One byte: the length character "!" and four characters; a zero value is written as "`".
    EXPECT_EQ(UUEncode(std::string(1, '\0'), "a"), "begin 644 a\r\n!````\r\n`\r\nend\r\n");
    EXPECT_EQ(UUEncode("Cat", "a"), "begin 644 a\r\n#0V%T\r\n`\r\nend\r\n");
}

TEST(TUUCode, RoundTripAndReadOnlyMode) {
    test::TTestHome home;
    std::string data = test::AsString(test::RandomBytes(1000, 2));
    std::string src = test::WriteFile(home.Scratch() + "ro.bin", data);
    ::chmod(src.c_str(), 0444);
    std::string enc;
    {
        std::ifstream in(src, std::ios::binary);
        std::ostringstream out;
        TUUCode().Encode(in, out, src);
        enc = out.str();
    }
    EXPECT_TRUE(enc.starts_with("begin 444 ro.bin\r\n"));
    std::string dest = home.Scratch() + "ro.out";
    {
        std::istringstream in(enc);
        std::ofstream out(dest, std::ios::binary);
        TUUCode().Decode(in, out, dest);
    }
    EXPECT_EQ(ReadAll(dest), data);
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Mode 644 leaves the file writable.
    std::string dest2 = home.Scratch() + "rw.out";
    {
        std::istringstream in("begin 644 x\n#0V%T\n`\nend\n");
        std::ofstream out(dest2, std::ios::binary);
        TUUCode().Decode(in, out, dest2);
    }
    ASSERT_EQ(::stat(dest2.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST(TUUCode, DecodeRules) {
    struct Case {
        const char* text;
        std::string bytes;
        bool complete;
    } cases[] = {
        {"begin 644 a\r\n#0V%T\r\n`\r\nend\r\n", "Cat", true},
        {"begin 644 a\n#0V%T\n`\n#0V%T\nend\n", "Cat", true}, // a line of length 0 stops decoding
        {"begin 644 a\n#0V%T\nend\n#0V%T\n", "Cat", true},
        {"begin 644 a\n#0V%T\n \n#0V%T\n", "Cat", true},         // a blank is a zero length too
        {"begin 644 a\n#0V\n`\n", std::string("C`\0", 3), true}, // missing characters count as 0
        {"begin 644 a\n\"0V%T\n`\n", "Ca", true},                // only as many bytes as the line owes
        {"begin 644 a\n#0V%T   trailing junk past the count\n`\n", "Cat", true},
        // Cut off before the end: what is there is decoded, and the block is incomplete.
        {"junk\nbegin 644 a\n#0V%T\n", "Cat", false},
        {"begin 644 a\n#0V%T\n#0V", std::string("CatC`\0", 6), false},
    };
    for (auto& c : cases) {
        bool complete = !c.complete;
        EXPECT_EQ(UUDecode(c.text, &complete), c.bytes) << c.text;
        EXPECT_EQ(complete, c.complete) << c.text;
    }
}

TEST(TUUCode, Failures) {
    for (auto [text, message] :
         {std::pair{"", "Empty source stream"}, std::pair{"no block here\n", "No begin line"},
          std::pair{"text\n\nbegin 644 a\n#0V%T\n", "No begin line"}}) {
        try {
            UUDecode(text);
            ADD_FAILURE() << message;
        } catch (const EUUError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    try {
        UUEncode("", "a");
        ADD_FAILURE();
    } catch (const EUUError& e) {
        EXPECT_EQ(std::string(e.what()), "Empty source stream");
    }
}

TEST(TUUCode, CorpusFiles) {
    // A bare block whose last line is padded beyond its length character.
    EXPECT_EQ(UUDecode(ReadAll(DataFile("uu/mimetools_andreas-1296.uu"))),
              ReadAll(DataFile("mime/mimetools_badbound.msg")));
    std::string gif = UUDecode(ReadAll(DataFile("uu/mimetools_up.gif.uu")));
    EXPECT_EQ(gif.size(), 110u);
    EXPECT_TRUE(gif.starts_with("GIF87a"));
}

TEST(Base64, EncodeLayout) {
    EXPECT_EQ(B64Encode(""), "");
    EXPECT_EQ(B64Encode("M"), "TQ==");
    EXPECT_EQ(B64Encode("Ma"), "TWE=");
    std::string e57 = B64Encode(std::string(57, 'x'));
    EXPECT_EQ(e57.size(), 76u);
    EXPECT_EQ(e57.find('\r'), std::string::npos);
    std::string e58 = B64Encode(std::string(58, 'x'));
    ASSERT_EQ(e58.size(), 76u + 2 + 4);
    EXPECT_EQ(e58.substr(76, 2), "\r\n");
    EXPECT_TRUE(e58.ends_with("=="));
    // Across the 10944-byte reading chunks every line but the last ends in CR LF, also when the
    // data ends with a chunk.
    for (size_t n : {10944u + 100, 10944u, 2u * 10944}) {
        std::string big = test::AsString(test::RandomBytes(n, 1));
        std::string text = B64Encode(big);
        EXPECT_EQ(SplitLines(text).size(), (n + 56) / 57) << n;
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4 + ((n + 56) / 57 - 1) * 2) << n;
        EXPECT_EQ(B64Decode(text), big) << n;
    }
}

TEST(Base64, DecodeSkipsWhatIsNotInTheAlphabet) {
    struct Case {
        const char* text;
        const char* bytes;
        bool complete;
    } cases[] = {
        {"TW\r\nFu", "Man", true},
        {"T W*F\tu!", "Man", true},
        {"TWE=", "Ma", true},
        {"TQ==\r\n", "M", true},
        {"TQ=", "M", true},         // one "=" closes a group of two
        {"TWFu=\r\n", "Man", true}, // padding after a whole group is passed over
        {"", "", true},
        // Data that ends inside a group was cut off (or lost its padding): decoded, incomplete.
        {"TQ", "M", false},
        {"TWE", "Ma", false},
        {"TWFuT", "Man", false}, // a single pending character gives nothing
        {"TWFuT=", "Man", false},
        // The data ends at its padding: a signature or a footer after it is not data.
        {"TQ==\r\n-- \r\nThanks", "M", true},
        {"TWE=\r\nfooter", "Ma", true},
    };
    for (auto& c : cases) {
        bool complete = !c.complete;
        EXPECT_EQ(B64Decode(c.text, &complete), c.bytes) << c.text;
        EXPECT_EQ(complete, c.complete) << c.text;
    }
    for (size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 10944u, 30000u}) {
        std::string data = test::AsString(test::RandomBytes(n, static_cast<uint32_t>(n)));
        bool complete = false;
        EXPECT_EQ(B64Decode(B64Encode(data), &complete), data) << n;
        EXPECT_TRUE(complete) << n;
    }
}

TEST(Base64, DecodeAcrossReadingChunks) {
    // The stream is read in blocks of 10944 bytes: a group, or its padding, cut by the block
    // boundary decodes as if it were whole.
    const std::string lead(10942, ' ');
    struct Case {
        std::string text;
        std::string bytes;
        bool complete;
    } cases[] = {
        {lead + "TWFu", "Man", true},       // the group cut in its middle
        {lead + "TQ==", "M", true},         // the padding in the next block
        {lead + "TQ\r\n\r\n", "M", false},  // the next block only line breaks
        {lead + "  " + "TWE=", "Ma", true}, // a block of nothing but blanks first
        {std::string(3 * 10944, '\n'), "", true},
    };
    for (const Case& c : cases) {
        bool complete = !c.complete;
        EXPECT_EQ(B64Decode(c.text, &complete), c.bytes) << c.text.size();
        EXPECT_EQ(complete, c.complete) << c.text.size();
    }
}
