// The yEnc decoder at its edges: keyword lines across block edges and overlong ones, output names
// that exist or point outside the folder, write failures, progress and abort, hostile sizes and
// offsets, and keyword lines without their begin line.
#include "CodecTestUtil.h"
#include "content/DecodedFile.h"
#include "content/yDecoder.h"
#include "content/yEncoder.h"
#include "support/FileFaults.h"
#include "yDecodeRun.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;
using test::DataFile;
using test::ReadAll;

using test::Decode;
using test::TRun;
using test::Y;

TEST(TyDecoder, KeywordLinesAcrossBlockEdges) {
    // Decoding with small blocks: every keyword line and escape pair meets a block edge somewhere.
    test::TTestHome home;
    const std::string expected = ReadAll(Y("yenc13_testfile.txt"));
    std::string input = ReadAll(Y("yenc13_00000005.ntx"));
    input += "\r\n" + input; // a second copy: the same file again, rewritten in place
    std::string in = test::WriteFile(home.Scratch() + "in.ntx", input);
    for (size_t block = 64; block <= 400; ++block) {
        std::string out = home.Scratch() + "b" + std::to_string(block) + "/";
        std::filesystem::create_directories(out);
        TRun r = Decode({in}, out, block);
        ASSERT_EQ(r.Files.size(), 2u) << block;
        EXPECT_FALSE(r.Files[0].Corrupt) << block << r.Files[0].CorruptReason;
        EXPECT_FALSE(r.Files[1].Corrupt) << block << r.Files[1].CorruptReason;
        ASSERT_EQ(ReadAll(out + "testfile.txt"), expected) << block;
    }
}

TEST(TyDecoder, KeywordLineEndingExactlyAtABlockEnd) {
    test::TTestHome home;
    // Pad so that the begin line's line break ends exactly at the block end, or is split across
    // two blocks, with CR LF, LF or a lone CR.
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        std::string line = std::string("=ybegin line=128 size=3 name=x.bin") + eol;
        for (size_t extra : {0u, 1u, 2u}) {
            size_t block = 256;
            std::string input =
                std::string(block - line.size() + extra, 'j') + line + "klm" + eol + "=yend size=3" + eol;
            std::string in = test::WriteFile(home.Scratch() + "in.txt", input);
            TRun r = Decode({in}, home.Scratch(), block);
            ASSERT_EQ(r.Files.size(), 1u);
            EXPECT_TRUE(r.Files[0].Intact()) << DecodeOutcomeText(r.Files[0]);
            EXPECT_EQ(ReadAll(r.Files[0].Path), "ABC");
        }
    }
}

TEST(TyDecoder, OverlongKeywordLineDoesNotHang) {
    // A keyword line longer than a whole block is cut at the block end and the rest of it skipped.
    test::TTestHome home;
    std::string input = "=ybegin line=128 size=3 x=" + std::string(1000, 'q') +
                        " name=junk\r\nklm\r\n=yend size=3\r\n" +
                        "=ybegin line=128 size=2 name=two.bin\r\nno\r\n=yend size=2\r\n";
    std::string in = test::WriteFile(home.Scratch() + "in.txt", input);
    TRun r = Decode({in}, home.Scratch(), 128);
    ASSERT_EQ(r.Files.size(), 2u);
    EXPECT_EQ(r.Files[1].Name, "two.bin");
    EXPECT_FALSE(r.Files[1].Corrupt);
    EXPECT_EQ(ReadAll(home.Scratch() + "two.bin"), "DE");
}

TEST(TyDecoder, AFileThatWasThereIsNeverReplaced) {
    // A post named like a file of the folder (".bashrc", say) is decoded beside it, under the first
    // free numbered name; the file that was there stays as it was.
    test::TTestHome home;
    std::string out = home.Scratch();
    test::WriteFile(out + ".bashrc", "mine");
    test::WriteFile(out + "1.bashrc", "mine too");
    test::WriteFile(out + "joystick.jpg", "mine");
    TRun r = Decode({test::WriteFile(home.Scratch() + "in/rc.ntx",
                                     "=ybegin line=128 size=3 name=.bashrc\r\nklm\r\n=yend size=3\r\n"),
                     Y("yenc13_00000020.ntx"), Y("yenc13_00000021.ntx")},
                    out);
    ASSERT_EQ(r.Files.size(), 2u);
    EXPECT_EQ(r.Files[0].Path, out + "2.bashrc");
    EXPECT_EQ(r.Files[1].Path, out + "joystick1.jpg");
    EXPECT_EQ(r.Written, (std::vector<std::string>{out + "2.bashrc", out + "joystick1.jpg"}));
    EXPECT_EQ(ReadAll(out + "2.bashrc"), "ABC");
    EXPECT_EQ(ReadAll(out + "joystick1.jpg"), ReadAll(Y("yenc13_joystick.jpg")));
    EXPECT_EQ(ReadAll(out + ".bashrc"), "mine");
    EXPECT_EQ(ReadAll(out + "1.bashrc"), "mine too");
    EXPECT_EQ(ReadAll(out + "joystick.jpg"), "mine");
}

TEST(TyDecoder, TextBetweenFilesIsNotWrittenIntoTheLastOne) {
    test::TTestHome home;
    std::string input = "=ybegin line=128 size=3 name=one.bin\r\nklm\r\n=yend size=3\r\n"
                        "quoted reply text\r\n=y junk line\r\nmore text that is not data\r\n"
                        "=ybegin line=128 size=2 name=two.bin\r\nno\r\n=yend size=2\r\n";
    std::string in = test::WriteFile(home.Scratch() + "in.txt", input);
    TRun r = Decode({in}, home.Scratch());
    EXPECT_EQ(ReadAll(home.Scratch() + "one.bin"), "ABC");
    EXPECT_EQ(ReadAll(home.Scratch() + "two.bin"), "DE");
    ASSERT_EQ(r.Files.size(), 2u);
    EXPECT_FALSE(r.Files[1].Corrupt);
}

TEST(TyDecoder, HostileNamesStayInTheOutputFolder) {
    test::TTestHome home;
    std::string out = home.Scratch() + "out/";
    std::filesystem::create_directories(out);
    std::string input = "=ybegin line=128 size=1 name=../escape.bin\r\nk\r\n=yend size=1\r\n"
                        "=ybegin line=128 size=1 name=..\r\nl\r\n=yend size=1\r\n";
    std::string in = test::WriteFile(home.Scratch() + "in.txt", input);
    TRun r = Decode({in}, out);
    EXPECT_FALSE(std::filesystem::exists(home.Scratch() + "escape.bin"));
    EXPECT_EQ(r.Written, (std::vector<std::string>{out + "..escape.bin", out + "unknown.yenc"}));
    EXPECT_EQ(ReadAll(out + "unknown.yenc"), "B");
}

TEST(TyDecoder, Failures) {
    test::TTestHome home;
    std::vector<std::string> notices;
    TyDecoder d;
    d.InputFileList = {home.Scratch() + "missing.ntx"};
    d.OutputPath = home.Scratch();
    try {
        d.SetActive(true);
        FAIL();
    } catch (const EyDecoder& e) {
        EXPECT_EQ(std::string(e.what()), "Input file not found: " + home.Scratch() + "missing.ntx");
    }
    d.InputFileList = {Y("yenc13_00000005.ntx")};
    d.OutputPath = home.Scratch() + "no/such/folder";
    try {
        d.SetActive(true);
        FAIL();
    } catch (const EyDecoder& e) {
        EXPECT_EQ(std::string(e.what()), "Could not create output file: " + home.Scratch() +
                                             "no/such/folder/testfile.txt: No such file or directory");
    }
    // No yEnc data: a notice and no file.
    d.InputFileList = {DataFile("uu/mimetools_up.gif.uu")};
    d.OutputPath = home.Scratch();
    d.OnNotice = [&](const std::string& m) { notices.push_back(m); };
    d.SetActive(true);
    EXPECT_EQ(notices, std::vector<std::string>{"No yEncoded data found in input file: " +
                                                DataFile("uu/mimetools_up.gif.uu")});
    EXPECT_TRUE(d.WrittenFiles().empty());
}

TEST(TyDecoder, ProgressAndAbort) {
    test::TTestHome home;
    std::string src =
        test::WriteFile(home.Scratch() + "big.bin", test::AsString(test::RandomBytes(600000, 5)));
    TyEncoder enc;
    enc.InputFilename = src;
    enc.OutputFilename = home.Scratch() + "big.ntx";
    enc.SetActive(true);
    std::vector<unsigned> seen;
    TyDecoder d;
    d.InputFileList = {home.Scratch() + "big.ntx"};
    d.OutputPath = home.Scratch() + "out";
    std::filesystem::create_directories(d.OutputPath);
    d.BlockSize = 65536;
    d.OnProgress = [&](unsigned p, bool& abort) {
        seen.push_back(p);
        abort = seen.size() == 3;
    };
    d.SetActive(true);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0u);
    EXPECT_GT(seen[2], seen[1]);
    EXPECT_TRUE(d.DecodedFiles().empty());
    // The file cut short by the abort is not left behind.
    EXPECT_TRUE(std::filesystem::is_empty(home.Scratch() + "out"));
}

TEST(TyDecoder, HostileSizesAndOffsetsMakeNoHugeFile) {
    // Offsets beyond the size a file announced, and sizes beyond the largest a decoded file may
    // have, are refused with the reason: nothing of such a part or file is written, and no file
    // grows past the bytes that arrived.
    test::TTestHome home;
    const std::string big = std::to_string(kMaxyEncFileSize + 2), max = std::to_string(kMaxyEncFileSize);
    const std::string part1 = "=ybegin part=1 line=128 size=6 name=far.bin\r\n=ypart begin=1 end=3\r\nklm\r\n"
                              "=yend size=3 part=1\r\n";
    const std::string tooBig =
        "Size " + big + " announced, more than the " + max + " bytes a decoded file may have";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> outcomes;
        std::vector<std::string> names; // in the folder afterwards
        const char* bytes;              // of the one file there
    } cases[] = {
        {"a part far beyond the size",
         part1 +
             "=ybegin part=2 line=128 size=6 name=far.bin\r\n=ypart begin=999999999000 end=999999999002\r\n"
             "nop\r\n=yend size=3 part=2\r\n",
         {"Part 2 lies beyond the file's size 6: begin=999999999000 end=999999999002; Part 2 not decoded: 3 "
          "of 6 bytes received"},
         {"far.bin.incomplete"},
         "ABC"},
        {"a part ending beyond the size",
         "=ybegin part=1 line=128 size=3 name=end.bin\r\n=ypart begin=1 end=5000000000\r\nklm\r\n"
         "=yend size=3 part=1\r\n",
         {"Part 1 lies beyond the file's size 3: begin=1 end=5000000000; Part 1 not decoded: 0 of 3 bytes "
          "received"},
         {"end.bin.incomplete"},
         ""},
        {"no size, an offset beyond the largest one",
         "=ybegin part=1 line=128 name=nosize.bin\r\n=ypart begin=" + big + " end=" + big +
             "\r\nk\r\n=yend part=1\r\n",
         {"Part 1 lies beyond the largest size " + max + ": begin=" + big + " end=" + big +
          "; Part 1 not decoded: 0 bytes received"},
         {"nosize.bin.incomplete"},
         ""},
        {"a size beyond the largest, after a file of the same name",
         "=ybegin line=128 size=3 name=huge.bin\r\nklm\r\n=yend size=3\r\n=ybegin line=128 size=" + big +
             " name=huge.bin\r\nklm\r\n=yend size=3\r\n",
         {"ok", tooBig + "; Not decoded: 0 of " + big + " bytes received"},
         {"huge.bin"},
         "ABC"},
        {"a size beyond the largest, in parts: said once",
         "=ybegin part=1 line=128 size=" + big +
             " name=huge.bin\r\n=ypart begin=1 end=3\r\nklm\r\n"
             "=yend size=3 part=1\r\n=ybegin part=2 line=128 size=" +
             big +
             " name=huge.bin\r\n"
             "=ypart begin=" +
             big + " end=" + big + "\r\nk\r\n=yend size=1 part=2\r\n",
         {tooBig + "; Not decoded: 0 of " + big + " bytes received"},
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = home.Scratch() + c.what + "/";
        std::filesystem::create_directories(out);
        TRun r = Decode({test::WriteFile(home.Scratch() + c.what + ".ntx", c.text)}, out);
        std::vector<std::string> outcomes;
        for (const TDecodedFile& f : r.Files) {
            outcomes.push_back(DecodeOutcomeText(f));
            // A file refused for its size names no file: nothing was written for it.
            EXPECT_EQ(f.Path.empty(), f.CorruptReason.starts_with("Size ")) << f.Path;
        }
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(test::FolderEntries(out), c.names);
        for (const std::string& name : test::FolderEntries(out))
            ASSERT_LE(std::filesystem::file_size(out + name), 6u) << name;
        if (c.bytes) {
            EXPECT_EQ(ReadAll(out + c.names.at(0)), c.bytes);
        }
    }
}

TEST(TyDecoder, KeywordLinesWithoutTheirBeginLineAreNoPart) {
    // A part of which only the "=yend" line is left (its data taken for a header block, say) does
    // not pass for a part: the file is incomplete, never complete. A "=ypart" line after a file's
    // "=yend" writes nothing into that file.
    test::TTestHome home;
    const std::string data = test::AsString(test::RandomBytes(3000, 9));
    TyPartEncoder enc(test::WriteFile(home.Scratch() + "three.bin", data), "three.bin", 128, 1000);
    std::vector<std::string> inputs;
    for (int p = 1; p <= 3; ++p) {
        std::string text;
        enc.WritePart(p, [&](std::string_view piece) { text += piece; });
        if (p == 2) text = text.substr(text.find("=yend"));
        inputs.push_back(test::WriteFile(home.Scratch() + "part" + std::to_string(p), text));
    }
    const std::string out = home.Scratch() + "out/";
    std::filesystem::create_directories(out);
    TRun r = Decode(inputs, out);
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_EQ(DecodeOutcomeText(r.Files[0]), "Parts missing: 2000 of 3000 bytes received");
    EXPECT_EQ(r.Files[0].Path, out + "three.bin.incomplete");
    EXPECT_EQ(ReadAll(r.Files[0].Path), data.substr(0, 1000) + std::string(1000, '\0') + data.substr(2000));

    const std::string stray = "=ybegin line=128 size=3 name=one.bin\r\nklm\r\n=yend size=3\r\n"
                              "=ypart begin=1 end=3\r\nxyz\r\n=yend size=3 part=1\r\n";
    r = Decode({test::WriteFile(home.Scratch() + "stray.ntx", stray)}, out);
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_TRUE(r.Files[0].Intact());
    EXPECT_EQ(ReadAll(out + "one.bin"), "ABC");
}
