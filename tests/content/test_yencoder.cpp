/*
 * Tests for the yEnc encoder: each test writes an input file into a scratch home, runs the encoder
 * by setting its options and calling SetActive(true), then compares the written text, CRCs and
 * recorded callbacks with what is expected. TEncoded and Encode wire every start/done callback
 * into one event list, so a test can check the order of calls. Multi-part output names come from a
 * printf-style pattern with one part number. The round-trip test feeds the part files to the
 * decoder, and the last two tests check that the in-memory part encoder writes the same text as
 * the part files.
 */
#include "CodecTestUtil.h"
#include "content/Crc32.h"
#include "content/yDecoder.h"
#include "content/yEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace tarnel;
using test::ReadAll;

namespace {

// Holds the encoder together with the list its callbacks fill. The callbacks set up by Encode
// capture this struct by reference, so it must outlive any encoding run on Enc.
struct TEncoded {
    std::vector<std::string> Events;
    TyEncoder Enc;
};

// A partSize of 0 means a single-part file; any positive size turns MultiPart on. The tests read
// the output right after this returns, so the encoding is finished by the time SetActive(true)
// comes back.
void Encode(TEncoded& e, const std::string& input, const std::string& output, int64_t partSize = 0,
            int line = 128) {
    e.Enc.InputFilename = input;
    e.Enc.OutputFilename = output;
    e.Enc.LineLength = line;
    e.Enc.MultiPart = partSize > 0;
    e.Enc.PartSize = partSize;
    e.Enc.OnStartFileEncode = [&](const std::string& f) { e.Events.push_back("startfile " + f); };
    e.Enc.OnDoneFileEncode = [&](const std::string& f) { e.Events.push_back("donefile " + f); };
    e.Enc.OnStartPartEncode = [&](const std::string& f, int p) {
        e.Events.push_back("startpart " + f + " " + std::to_string(p));
    };
    e.Enc.OnDonePartEncode = [&](const std::string& f, int p) {
        e.Events.push_back("donepart " + f + " " + std::to_string(p));
    };
    e.Enc.SetActive(true);
}

// Eight upper-case hex digits padded with zeros, as they appear after crc32= and pcrc32=; for
// example, 0xABC becomes "00000ABC". The buffer holds 8 digits plus the terminator.
std::string Hex(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

} // namespace

TEST(TyEncoder, SinglePartLayout) {
    test::TTestHome home;
    // Exactly one line of characters that need no escaping: the data line, then "=yend" at once
    // (no empty line between them, which a reader of the article would take for the end of a
    // header block).
    std::string data(128, 'a' - 42);
    std::string in = test::WriteFile(home.Scratch() + "plain.bin", data);
    TEncoded e;
    Encode(e, in, home.Scratch() + "plain.ntx");
    std::string crc = Hex(Crc32(data.data(), data.size()));
    // name= holds only the file name of the input, not its scratch path. The trailing space after
    // the name is part of the expected header.
    EXPECT_EQ(ReadAll(home.Scratch() + "plain.ntx"), "=ybegin line=128 size=128 name=plain.bin \r\n" +
                                                         std::string(128, 'a') +
                                                         "\r\n=yend size=128 crc32=" + crc + "\r\n");
    EXPECT_EQ(e.Enc.FileCRC32, Crc32(data.data(), data.size()));
    EXPECT_EQ(e.Enc.InputFileSize, 128);
    EXPECT_EQ(e.Events, (std::vector<std::string>{"startfile " + in, "donefile " + in}));
}

TEST(TyEncoder, MultiPartLayout) {
    test::TTestHome home;
    // 2000 bytes with a part size of 1000 make exactly two parts, so no third file may exist.
    auto bytes = test::RandomBytes(2 * 1000, 4);
    std::string data = test::AsString(bytes);
    std::string in = test::WriteFile(home.Scratch() + "two.bin", data);
    TEncoded e;
    Encode(e, in, home.Scratch() + "two-%.3d.ntx", 1000);
    std::string p1 = ReadAll(home.Scratch() + "two-001.ntx"), p2 = ReadAll(home.Scratch() + "two-002.ntx");
    EXPECT_FALSE(std::filesystem::exists(home.Scratch() + "two-003.ntx"));
    // The first part's =ybegin line ends right before its =ypart line, and it carries part=,
    // total= and the whole file's size.
    EXPECT_EQ(p1.substr(0, p1.find("\r\n=ypart")), "=ybegin part=1 total=2 line=128 size=2000 name=two.bin ");
    EXPECT_NE(p1.find("\r\n=ypart begin=1 end=1000\r\n"), std::string::npos);
    EXPECT_TRUE(p1.ends_with("\r\n=yend size=1000 part=1 pcrc32=" + Hex(Crc32(data.data(), 1000)) + "\r\n"));
    EXPECT_NE(
        p2.find("=ybegin part=2 total=2 line=128 size=2000 name=two.bin \r\n=ypart begin=1001 end=2000\r\n"),
        std::string::npos);
    // Only the last part's =yend adds crc32= for the whole file; every part carries pcrc32= for
    // its own bytes.
    EXPECT_TRUE(p2.ends_with("\r\n=yend size=1000 part=2 pcrc32=" + Hex(Crc32(data.data() + 1000, 1000)) +
                             " crc32=" + Hex(Crc32(data.data(), 2000)) + "\r\n"));
    std::string o1 = home.Scratch() + "two-001.ntx", o2 = home.Scratch() + "two-002.ntx";
    EXPECT_EQ(e.Events, (std::vector<std::string>{"startfile " + in, "startpart " + o1 + " 1",
                                                  "donepart " + o1 + " 1", "startpart " + o2 + " 2",
                                                  "donepart " + o2 + " 2", "donefile " + in}));

    // One byte more than a part: the second part holds one byte.
    std::string in3 = test::WriteFile(home.Scratch() + "odd.bin", data.substr(0, 1001));
    TEncoded e3;
    Encode(e3, in3, home.Scratch() + "odd.%d", 1000);
    // The 1001-byte input gives a second part whose begin and end are both 1001, and whose =yend
    // size is 1.
    EXPECT_NE(ReadAll(home.Scratch() + "odd.2").find("=ypart begin=1001 end=1001\r\n"), std::string::npos);
    EXPECT_NE(ReadAll(home.Scratch() + "odd.2").find("=yend size=1 part=2 "), std::string::npos);
}

TEST(TyEncoder, RoundTripThroughTheDecoderInAnyPartOrder) {
    test::TTestHome home;
    std::string data = test::AsString(test::RandomBytes(300000, 8));
    std::string in = test::WriteFile(home.Scratch() + "src/round.bin", data);
    TEncoded e;
    // 300000 bytes in parts of 70000 make five parts, four full ones and a last part of 20000
    // bytes, with 100-character lines.
    Encode(e, in, home.Scratch() + "round.%02d", 70000, 100);
    TyDecoder d;
    for (int p : {3, 1, 5, 2, 4})
        d.InputFileList.push_back(TyEncoder::PartFileName(home.Scratch() + "round.%02d", p));
    d.OutputPath = home.Scratch();
    d.SetActive(true);
    // The decoder names its output after the name= in the headers, so it writes round.bin into
    // OutputPath and not into the src directory the input came from.
    EXPECT_EQ(ReadAll(home.Scratch() + "round.bin"), data);
    ASSERT_EQ(d.DecodedFiles().size(), 1u);
    EXPECT_TRUE(d.DecodedFiles()[0].Complete);
    EXPECT_FALSE(d.DecodedFiles()[0].Corrupt);
}

TEST(TyEncoder, EmptyInputAndAbortWriteNothing) {
    test::TTestHome home;
    std::string empty = test::WriteFile(home.Scratch() + "empty.bin", "");
    TEncoded e;
    Encode(e, empty, home.Scratch() + "empty.ntx");
    // An empty input gives no callbacks at all, not even startfile.
    EXPECT_TRUE(e.Events.empty());
    EXPECT_FALSE(std::filesystem::exists(home.Scratch() + "empty.ntx"));

    std::string in = test::WriteFile(home.Scratch() + "x.bin", "abc");
    TyEncoder enc;
    enc.InputFilename = in;
    enc.OutputFilename = home.Scratch() + "x.ntx";
    // Setting abort at the first progress report stops the run, and no output file is left behind.
    enc.OnProgress = [](unsigned, bool& abort) { abort = true; };
    enc.SetActive(true);
    EXPECT_FALSE(std::filesystem::exists(home.Scratch() + "x.ntx"));
}

TEST(TyEncoder, Failures) {
    test::TTestHome home;
    std::string in = test::WriteFile(home.Scratch() + "x.bin", "abc");
    struct Case {
        std::string input, output;
        bool multi;
        std::string message;
    } cases[] = {
        {"", "o", false, "Input file not found: "},
        {home.Scratch() + "nope", "o", false, "Input file not found: " + home.Scratch() + "nope"},
        {in, "", false, "Must specify output filename"},
        {in, home.Scratch() + "no/dir/x.ntx", false,
         "Could not create output file: " + home.Scratch() + "no/dir/x.ntx"},
        {in, home.Scratch() + "x-%s", true, "Invalid output file name pattern: " + home.Scratch() + "x-%s"},
        {in, home.Scratch() + "x", true,
         "Output file name pattern needs one part number: " + home.Scratch() + "x"},
    };
    // Each case must throw an EyEncoder whose text matches exactly; if SetActive returns instead,
    // ADD_FAILURE records the case's expected message.
    for (auto& c : cases) {
        TyEncoder enc;
        enc.InputFilename = c.input;
        enc.OutputFilename = c.output;
        enc.MultiPart = c.multi;
        enc.PartSize = 1;
        try {
            enc.SetActive(true);
            ADD_FAILURE() << c.message;
        } catch (const EyEncoder& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The part encoder writes, part by part into memory, exactly what the encoder writes into its
// part files, whatever order the parts are asked for in.
TEST(TyPartEncoder, SameTextAsThePartFiles) {
    test::TTestHome home;
    struct TCase {
        size_t Size;
        int64_t PartSize; // 0: one single-part block
        std::vector<int> Order;
    };
    // 300001 bytes need a fourth part of one byte. 2500000 bytes in parts of 1048576 give two full
    // parts and a last one of 402848 bytes.
    const TCase cases[] = {
        {300000, 0, {1}},
        {300000, 100000, {1, 2, 3}},    // exactly three parts
        {300001, 100000, {1, 2, 3, 4}}, // a last part of one byte
        {250000, 100000, {3, 1, 2}},    // the last part first: the file's CRC is read separately
        {2500000, 1048576, {1, 2, 3}},  // parts larger than one block of input
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Size) + "/" + std::to_string(c.PartSize));
        // The seed is the case's size, so each case gets different random bytes.
        std::string data = test::AsString(test::RandomBytes(c.Size, static_cast<uint32_t>(c.Size)));
        std::string in = test::WriteFile(home.Scratch() + "in.bin", data);
        TyEncoder enc;
        enc.InputFilename = in;
        enc.OutputFilename = home.Scratch() + (c.PartSize ? "out-%.3d" : "out");
        enc.LineLength = 80;
        enc.MultiPart = c.PartSize > 0;
        enc.PartSize = c.PartSize;
        enc.SetActive(true);
        TyPartEncoder parts(in, "in.bin", 80, c.PartSize);
        // The part encoder works out the same part count as the encoder, one part when PartSize is
        // 0.
        ASSERT_EQ(parts.PartCount(), static_cast<int>(c.Order.size()));
        EXPECT_EQ(parts.InputFileSize(), static_cast<int64_t>(c.Size));
        for (int p : c.Order) {
            std::string text;
            parts.WritePart(p, [&](std::string_view piece) { text.append(piece); });
            std::string file =
                c.PartSize ? TyEncoder::PartFileName(enc.OutputFilename, p) : enc.OutputFilename;
            EXPECT_EQ(text, ReadAll(file)) << "part " << p;
        }
    }
}

TEST(TyPartEncoder, AFileThatChangesIsRefused) {
    test::TTestHome home;
    std::string in = test::WriteFile(home.Scratch() + "in.bin", std::string(5000, 'x'));
    TyPartEncoder parts(in, "in.bin", 80, 1000);
    // The part encoder was built over 5000 bytes; writing a part after the file shrinks to 4000
    // must throw. A missing file throws already in the constructor.
    test::WriteFile(in, std::string(4000, 'x'));
    EXPECT_THROW(parts.WritePart(1, [](std::string_view) {}), EyEncoder);
    EXPECT_THROW(TyPartEncoder(home.Scratch() + "missing", "m", 80, 0), EyEncoder);
}
