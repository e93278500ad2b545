#include "CodecTestUtil.h"
#include "app/TextUtils.h"
#include "content/Crc32.h"
#include "content/DecodedFile.h"
#include "content/yDecoder.h"
#include "content/yEncoder.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace tarnel;
using test::DataFile;
using test::ReadAll;

namespace {

struct TRun {
    std::vector<TDecodedFile> Files;
    std::vector<std::string> Written, Notices, Trace;
    std::vector<std::string> PartEvents;
};

TRun Decode(const std::vector<std::string>& inputs, const std::string& out, size_t blockSize = 2097152) {
    TyDecoder d;
    d.InputFileList = inputs;
    d.OutputPath = out;
    d.BlockSize = blockSize;
    TRun r;
    d.OnNotice = [&](const std::string& m) { r.Notices.push_back(m); };
    d.OnDebugMessage = [&](const std::string& m) { r.Trace.push_back(m); };
    d.OnStartPart = [&](const std::string& f, int64_t p) {
        r.PartEvents.push_back("start " + f + " " + std::to_string(p));
    };
    d.OnDonePart = [&](const std::string& f, int64_t p, bool c) {
        r.PartEvents.push_back("done " + f + " " + std::to_string(p) + (c ? " corrupt" : ""));
    };
    d.SetActive(true);
    r.Files = d.DecodedFiles();
    r.Written = d.WrittenFiles();
    return r;
}

std::string Y(const std::string& f) {
    return DataFile("yenc/" + f);
}

// The text cut off some bytes before its "=yend" line, inside the data.
std::string CutBeforeEnd(const std::string& text, size_t before) {
    return text.substr(0, text.find("=yend") - before);
}

// The text with one data byte of its first block changed, so that its CRC no longer matches.
std::string FlipDataByte(std::string text) {
    size_t pos = text.find('\n', text.find("=ybegin"));
    if (text.compare(pos + 1, 6, "=ypart") == 0) pos = text.find('\n', pos + 1);
    pos += 10;
    while (std::string_view("\r\n=.").find(text[pos]) != std::string_view::npos ||
           std::string_view("\r\n=.").find(static_cast<char>(text[pos] ^ 1)) != std::string_view::npos)
        ++pos;
    text[pos] = static_cast<char>(text[pos] ^ 1);
    return text;
}

// yEnc text laid out as encoders that do not escape dots write it, with lines that start with
// one or two dots, and the bytes it stands for.
struct TDottedPost {
    std::string Stored; // the article as stored (a line starting with a dot stands as it is)
    std::string Data;
};

TDottedPost DottedPost() {
    const std::vector<std::string> lines = {".abc", "..def", "ghi", ".", "..", "...x", "j.k", ".=n"};
    TDottedPost p;
    std::string body;
    for (const std::string& l : lines) {
        body += l + "\r\n";
        bool esc = false;
        for (char c : l) {
            if (c == '=') {
                esc = true;
                continue;
            }
            p.Data.push_back(static_cast<char>(c - (esc ? 106 : 42)));
            esc = false;
        }
    }
    char end[96];
    std::snprintf(end, sizeof end, "=yend size=%zu crc32=%08x\r\n", p.Data.size(),
                  Crc32(p.Data.data(), p.Data.size()));
    p.Stored = "Subject: dots\r\n\r\n=ybegin line=16 size=" + std::to_string(p.Data.size()) +
               " name=dots.bin\r\n" + body + end;
    return p;
}

// The text as an NNTP server sends it: every line that starts with a dot gets another.
std::string DotStuffed(const std::string& text) {
    std::string out;
    for (const std::string& l : SplitLines(text))
        out += (l.starts_with(".") ? "." : "") + l + "\r\n";
    return out;
}

} // namespace

TEST(ParseKeywordLine, Fields) {
    TKeyword k = ParseKeywordLine("ybegin part=1 total=2 line=128 size=19338 name=joy stick.jpg ");
    EXPECT_EQ(k.kind, TKeywordKind::Begin);
    EXPECT_EQ(k.part, 1);
    EXPECT_EQ(k.total, 2);
    EXPECT_EQ(k.line, 128);
    EXPECT_EQ(k.size, 19338);
    EXPECT_EQ(k.name, "joy stick.jpg");

    // Seven hex digits, upper case, and values that are not numbers.
    k = ParseKeywordLine("yend size=384000 part=225 pcrc32=d9ada33 crc32=465FA0CA");
    EXPECT_EQ(k.kind, TKeywordKind::End);
    EXPECT_EQ(k.pcrc32, 0x0d9ada33);
    EXPECT_EQ(k.crc32, 0x465FA0CA);
    k = ParseKeywordLine("ypart begin=x end=-5");
    EXPECT_EQ(k.kind, TKeywordKind::Part);
    EXPECT_EQ(k.begin, -1);
    EXPECT_EQ(k.end, -1);
    EXPECT_EQ(ParseKeywordLine("yend crc32=123456789").crc32, -1);
}

TEST(ParseKeywordLine, KindsAndTraces) {
    std::vector<std::string> trace;
    auto tr = [&](const std::string& t) { trace.push_back(t); };
    struct Case {
        const char* line;
        TKeywordKind kind;
    } cases[] = {
        {"yend", TKeywordKind::Unknown}, // needs a blank after the word
        {"ybeginx oops", TKeywordKind::Unknown},
        {"ybegin foo=1", TKeywordKind::Unknown}, // neither line, size nor name
        {"ybegin line=128 name=a", TKeywordKind::Begin},
        {"ypart  begin=1   end=2 ", TKeywordKind::Part},
        {"YEND size=1", TKeywordKind::Unknown},
    };
    for (auto& c : cases)
        EXPECT_EQ(ParseKeywordLine(c.line, tr).kind, c.kind) << c.line;
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Unknown keyword line: yend"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Invalid ybegin line: ybegin foo=1"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Unknown keyword: foo=1"), trace.end());
}

TEST(ParseKeywordLine, NamesBecomeBareNames) {
    struct Case {
        const char* line;
        const char* name;
    } cases[] = {
        {"ybegin line=1 name=what?: now.jpg", "what now.jpg"},
        {"ybegin line=1 name=../../etc/passwd", "....etcpasswd"},
        {"ybegin line=1 name=..", ""},
        {"ybegin line=1 name=C:\\temp\\x.bin", "Ctempx.bin"},
        {"ybegin line=1 name=\"a\x01\x1f|b\x7f\xff\"", "ab"},
        {"ybegin line=1 name= spaced name ", "spaced name"},
    };
    for (auto& c : cases)
        EXPECT_EQ(ParseKeywordLine(c.line).name, c.name) << c.line;
}

TEST(TyDecoder, SinglePartCorpusFiles) {
    test::TTestHome home;
    struct Case {
        const char* input;
        const char* name;
        const char* original; // empty: compare the CRC only
        uint32_t crc;
        bool corrupt;
        const char* reason;
    } cases[] = {
        {"yenc13_00000005.ntx", "testfile.txt", "yenc13_testfile.txt", 0xded29f4f, false, ""},
        {"yenc13_00000005_missing_checksum.ntx", "testfile.txt", "yenc13_testfile.txt", 0xded29f4f, false,
         ""},
        {"yenc13_00000005_checksum_mismatch.ntx", "testfile.txt", "yenc13_testfile.txt", 0xded29f4f, true,
         "Bad CRC"},
        {"yenc13_00000005_size_mismatch.ntx", "testfile.txt", "yenc13_testfile.txt", 0xded29f4f, true,
         "Invalid file size"},
        {"mimekit_state-changes.ntx", "testfile.txt", "yenc13_testfile.txt", 0xded29f4f, false, ""},
        {"escape_first_last_column.ntx", nullptr, "escape_first_last_column.dat", 0xef9b1b81, false, ""},
        {"sabyenc_single_part_logo_gif.ntx", "logo.gif", "", 0x547266c7, false, ""},
        {"newsreap_yenc_inside_text_reply.msg", "agent (Medium).jpg", "", 0xab29e71f, false, ""},
        // A saved "222" response whose data has a dot-stuffed line.
        {"sabyenc_single_par2_uppercase_crc.ntx", "6bf155ada0e24b5dadfc67e0805065da.par2", "", 0x465FA0CA,
         false, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string out = home.Scratch() + c.input + "/";
        std::filesystem::create_directories(out);
        TRun r = Decode({Y(c.input)}, out);
        ASSERT_EQ(r.Files.size(), 1u);
        const TDecodedFile& f = r.Files[0];
        if (c.name) {
            EXPECT_EQ(f.Name, c.name);
        }
        EXPECT_EQ(f.Path, out + f.Name + (c.corrupt ? ".corrupt" : ""));
        EXPECT_EQ(f.Corrupt, c.corrupt);
        EXPECT_EQ(f.CorruptReason, c.reason);
        EXPECT_TRUE(f.Complete);
        std::string data = ReadAll(f.Path);
        EXPECT_EQ(Crc32(data.data(), data.size()), c.crc);
        EXPECT_EQ(f.Size, static_cast<int64_t>(data.size()));
        if (*c.original) {
            EXPECT_EQ(data, ReadAll(Y(c.original)));
        }
    }
}

TEST(TyDecoder, MultiPartInAnyOrder) {
    test::TTestHome home;
    const std::string joystick = ReadAll(Y("yenc13_joystick.jpg"));
    for (auto order : {std::vector<std::string>{"yenc13_00000020.ntx", "yenc13_00000021.ntx"},
                       std::vector<std::string>{"yenc13_00000021.ntx", "yenc13_00000020.ntx"}}) {
        std::string out = home.Scratch() + order[0] + "/";
        std::filesystem::create_directories(out);
        TRun r = Decode({Y(order[0]), Y(order[1])}, out);
        EXPECT_EQ(ReadAll(out + "joystick.jpg"), joystick);
        ASSERT_EQ(r.Files.size(), 1u);
        EXPECT_TRUE(r.Files[0].Complete);
        EXPECT_FALSE(r.Files[0].Corrupt);
        EXPECT_EQ(r.Written, std::vector<std::string>{out + "joystick.jpg"});
        EXPECT_EQ(r.PartEvents.size(), 4u);
    }
}

TEST(TyDecoder, MissingPartLeavesAZeroGapAndIsIncomplete) {
    test::TTestHome home;
    std::string out = home.Scratch();
    TRun r = Decode({Y("yenc13_00000021.ntx")}, out);
    std::string data = ReadAll(out + "joystick.jpg.incomplete");
    const std::string joystick = ReadAll(Y("yenc13_joystick.jpg"));
    ASSERT_EQ(data.size(), joystick.size());
    EXPECT_EQ(data.substr(0, 11250), std::string(11250, '\0'));
    EXPECT_EQ(data.substr(11250), joystick.substr(11250));
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_FALSE(r.Files[0].Complete);
    EXPECT_FALSE(r.Files[0].Corrupt);
    EXPECT_EQ(r.Files[0].Size, static_cast<int64_t>(joystick.size() - 11250));
    EXPECT_EQ(r.Files[0].DeclaredSize, static_cast<int64_t>(joystick.size()));
    EXPECT_EQ(DecodeOutcomeText(r.Files[0]), "Parts missing: 8088 of 19338 bytes received");

    // Part 1 of 2 where part 2 never comes: reported at the end of the run, incomplete.
    r = Decode({Y("escape_first_last_column_part1of2.ntx")}, out);
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_FALSE(r.Files[0].Complete);
}

TEST(TyDecoder, PartChecks) {
    test::TTestHome home;
    struct Case {
        const char* input;
        bool corrupt;
        const char* reason;
    } cases[] = {
        {"yenc13_00000021_checksum_mismatch.ntx", true, "Bad CRC in part 2"},
        {"yenc13_00000021_missing_checksum.ntx", false, ""},
        {"yenc13_00000021_size_mismatch.ntx", true, "Invalid part length"},
        {"sabyenc_partial_truncated.txt", true, "Bad CRC in part 41"},
        {"sabyenc_small_file_19.ntx", false, ""},
        {"sabyenc_small_file_27.ntx", false, ""},
        {"sabyenc_part2of2_spaces_in_name.ntx", false, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string out = home.Scratch() + c.input + "/";
        std::filesystem::create_directories(out);
        TRun r = Decode({Y(c.input)}, out);
        ASSERT_GE(r.PartEvents.size(), 2u);
        EXPECT_EQ(r.PartEvents.back().ends_with(" corrupt"), c.corrupt) << r.PartEvents.back();
        ASSERT_EQ(r.Files.size(), 1u);
        EXPECT_EQ(r.Files[0].Corrupt, c.corrupt);
        EXPECT_EQ(r.Files[0].CorruptReason, c.reason);
    }
    // A one-part set with both CRCs is complete.
    TRun r = Decode({Y("sabyenc_small_file_27.ntx")}, home.Scratch());
    EXPECT_TRUE(r.Files[0].Complete);
    EXPECT_EQ(r.Files[0].Name, "newz[NZB].nfo");
    EXPECT_EQ(ReadAll(home.Scratch() + "newz[NZB].nfo").size(), 13u);
}

TEST(TyDecoder, TruncatedDataWithoutCrcIsCorrupt) {
    test::TTestHome home;
    std::string in = test::WriteFile(home.Scratch() + "in.txt",
                                     "=ybegin line=128 size=5 name=a.bin\r\nkl\r\n=yend size=5\r\n");
    TRun r = Decode({in}, home.Scratch());
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_TRUE(r.Files[0].Corrupt);
    EXPECT_EQ(r.Files[0].CorruptReason, "Invalid file size");
}

TEST(TyDecoder, DataCutOffBeforeItsEndIsIncomplete) {
    test::TTestHome home;
    const std::string single = ReadAll(Y("yenc13_00000005.ntx"));
    const std::string other = "=ybegin line=128 size=3 name=other.bin\r\nklm\r\n=yend size=3\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        size_t files; // reported; the first is the cut-off one
        const char* reason;
        int64_t declared;
    } cases[] = {
        {"single part", {CutBeforeEnd(single, 100)}, 1, "No =yend line", 584},
        {"another file begins", {CutBeforeEnd(single, 100) + other}, 2, "No =yend line", 584},
        {"input ends inside the begin line",
         {single.substr(0, single.find("name=testfile"))},
         1,
         "No =yend line",
         584},
        {"part 2 of 2",
         {ReadAll(Y("yenc13_00000020.ntx")), CutBeforeEnd(ReadAll(Y("yenc13_00000021.ntx")), 300)},
         1,
         "No =yend line in part 2",
         19338},
    };
    const std::string joystick = ReadAll(Y("yenc13_joystick.jpg")),
                      testfile = ReadAll(Y("yenc13_testfile.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = home.Scratch() + c.what + "/";
        std::vector<std::string> inputs;
        for (size_t i = 0; i < c.inputs.size(); ++i)
            inputs.push_back(test::WriteFile(out + "in" + std::to_string(i), c.inputs[i]));
        TRun r = Decode(inputs, out);
        ASSERT_EQ(r.Files.size(), c.files);
        const TDecodedFile& f = r.Files[0];
        EXPECT_FALSE(f.Complete);
        EXPECT_FALSE(f.Corrupt);
        EXPECT_EQ(f.IncompleteReason, c.reason);
        EXPECT_EQ(f.DeclaredSize, c.declared);
        EXPECT_LT(f.Size, c.declared);
        EXPECT_EQ(DecodeOutcomeText(f), std::string(c.reason) + ": " + std::to_string(f.Size) + " of " +
                                            std::to_string(c.declared) + " bytes received");
        // What arrived is in the file where it belongs.
        const std::string& original = c.declared == 584 ? testfile : joystick;
        EXPECT_EQ(ReadAll(f.Path), original.substr(0, static_cast<size_t>(f.Size)));
        if (c.files == 2) {
            EXPECT_TRUE(r.Files[1].Intact());
        }
    }
}

TEST(TyDecoder, SavedResponsesAreUnstuffedStoredArticlesDecodeAsTheyStand) {
    test::TTestHome home;
    const TDottedPost post = DottedPost();
    const std::string stuffed = DotStuffed(post.Stored);
    const std::string body = stuffed.substr(stuffed.find("\r\n\r\n") + 4);
    struct Case {
        const char* what;
        std::string text;
        bool intact;
    } cases[] = {
        {"stored article", post.Stored, true},
        {"saved ARTICLE response", "220 1 <a@b> article\r\n" + stuffed + ".\r\n", true},
        {"saved BODY response", "222 1 <a@b> body\r\n" + body + ".\r\nnot part of the response\r\n", true},
        {"saved response without its end line", "222 1 <a@b>\r\n" + body, true},
        // Stuffed text without a status line is taken as a stored article: the extra dots stay.
        {"stuffed text taken as stored", stuffed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = home.Scratch() + c.what + "/";
        std::string in = test::WriteFile(out + "in.ntx", c.text);
        for (size_t block : {64u, 97u, 2097152u}) {
            TRun r = Decode({in}, out, block);
            ASSERT_EQ(r.Files.size(), 1u);
            EXPECT_EQ(r.Files[0].Intact(), c.intact) << block << " " << DecodeOutcomeText(r.Files[0]);
            if (c.intact) {
                EXPECT_EQ(ReadAll(r.Files[0].Path), post.Data) << block;
            }
        }
    }
}

TEST(TyDecoder, AnIntactFileIsNotOverwrittenByALaterCopy) {
    test::TTestHome home;
    const std::string good = ReadAll(Y("yenc13_00000005.ntx"));
    const std::string badCrc = ReadAll(Y("yenc13_00000005_checksum_mismatch.ntx"));
    const std::string testfile = ReadAll(Y("yenc13_testfile.txt"));
    struct Case {
        const char* what;
        std::vector<std::string> copies;
        std::vector<std::string> outcomes;
        std::vector<std::string> names; // the folder afterwards, beside testfile.txt
    } cases[] = {
        {"good, flipped byte",
         {good, FlipDataByte(good)},
         {"ok", "Bad CRC (the intact copy decoded before was kept)"},
         {}},
        {"good, wrong CRC", {good, badCrc}, {"ok", "Bad CRC (the intact copy decoded before was kept)"}, {}},
        {"good, cut off", {good, CutBeforeEnd(good, 50)}, {"ok", ""}, {}},
        // A copy that is not intact stays as a file of its own, as its line says.
        {"wrong CRC, good", {badCrc, good}, {"Bad CRC", "ok"}, {"testfile.txt.corrupt"}},
        {"good, good", {good, good}, {"ok", "ok"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = home.Scratch() + c.what + "/";
        std::vector<std::string> inputs;
        for (size_t i = 0; i < c.copies.size(); ++i)
            inputs.push_back(test::WriteFile(home.Scratch() + c.what + std::to_string(i), c.copies[i]));
        std::filesystem::create_directories(out);
        TRun r = Decode(inputs, out);
        ASSERT_EQ(r.Files.size(), c.outcomes.size());
        for (size_t i = 0; i < c.outcomes.size(); ++i) {
            if (!c.outcomes[i].empty()) {
                EXPECT_EQ(DecodeOutcomeText(r.Files[i]), c.outcomes[i]) << i;
            }
        }
        EXPECT_EQ(ReadAll(out + "testfile.txt"), testfile);
        // Nothing else is left in the folder, and every line names a file that is there.
        std::vector<std::string> names = c.names, written;
        names.push_back("testfile.txt");
        for (const std::string& n : names)
            written.push_back(out + n);
        EXPECT_EQ(r.Written, written);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(test::FolderEntries(out), names);
        for (const TDecodedFile& f : r.Files)
            EXPECT_TRUE(std::filesystem::exists(f.Path)) << f.Path;
    }
    // A corrupt copy of a part decoded intact before is checked, not written.
    std::string out = home.Scratch() + "parts/";
    std::filesystem::create_directories(out);
    TRun r = Decode(
        {Y("yenc13_00000020.ntx"), Y("yenc13_00000021.ntx"), Y("yenc13_00000021_checksum_mismatch.ntx"),
         test::WriteFile(home.Scratch() + "flipped21", FlipDataByte(ReadAll(Y("yenc13_00000021.ntx"))))},
        out);
    EXPECT_EQ(ReadAll(out + "joystick.jpg"), ReadAll(Y("yenc13_joystick.jpg")));
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_TRUE(r.Files[0].Intact());
    EXPECT_EQ(r.PartEvents.back(), "done joystick.jpg 2 corrupt");
}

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
