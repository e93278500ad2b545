/*
 * Exercises yEnc decoding: keyword lines parsed on their own, then whole inputs run through
 * test::Decode, whose result lists the decoded files with their outcome, the paths written and the
 * events per part. The helpers in the anonymous namespace build damaged or dot-laden inputs from
 * corpus files so the tests can check how corruption, cut-off data and NNTP dot-stuffing are told
 * apart. Outcomes show in file suffixes (".corrupt", ".incomplete") and in DecodeOutcomeText.
 * Later tests check that an intact file or part is never replaced by a worse copy decoded after
 * it.
 */
#include "CodecTestUtil.h"
#include "app/TextUtils.h"
#include "content/Crc32.h"
#include "content/DecodedFile.h"
#include "content/yDecoder.h"
#include "support/FileFaults.h"
#include "yDecodeRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace tarnel;
using test::DataFile;
using test::ReadAll;

using test::Decode;
using test::TRun;
using test::Y;

namespace {

// The text cut off some bytes before its "=yend" line, inside the data.
std::string CutBeforeEnd(const std::string& text, size_t before) {
    // The cut counts back from the start of the "=yend" line, so the kept text ends inside the
    // data and has no "=yend" at all.
    return text.substr(0, text.find("=yend") - before);
}

// The text with one data byte of its first block changed, so that its CRC no longer matches.
std::string FlipDataByte(std::string text) {
    // Finds the end of the "=ybegin" line; for a multi-part article the "=ypart" line that follows
    // is skipped too, so pos ends on the break before the first data line.
    size_t pos = text.find('\n', text.find("=ybegin"));
    if (text.compare(pos + 1, 6, "=ypart") == 0) pos = text.find('\n', pos + 1);
    // Ten characters into the first data line, well away from the line start where a dot matters.
    pos += 10;
    // Skips characters that are, or would become after the XOR with 1, a CR, LF, '=' or '.', so
    // the flip neither breaks a line, starts or ends an escape nor creates a dot at the start of a
    // line; e.g. '<' is skipped because it would become '='. The flipped byte still decodes to one
    // byte with a different value, so only the CRC can catch it.
    while (std::string_view("\r\n=.").find(text[pos]) != std::string_view::npos ||
           std::string_view("\r\n=.").find(static_cast<char>(text[pos] ^ 1)) != std::string_view::npos)
        ++pos;
    text[pos] = static_cast<char>(text[pos] ^ 1);
    return text;
}

// yEnc text laid out as encoders that do not escape dots write it, with lines that start with
// one or two dots, and the bytes it stands for.
struct TDottedPost {
    // Lines that start with dots are not doubled here, which is how an article sits on disk.
    std::string Stored; // the article as stored (a line starting with a dot stands as it is)
    // The bytes the yEnc body decodes to, used both for the "=yend" values and as the expected
    // file content.
    std::string Data;
};

TDottedPost DottedPost() {
    // Covers lines of one dot, two dots, three dots and a letter, a dot inside a line, and an
    // escape right after a leading dot; a lone "." would end an NNTP response if it were not
    // stuffed.
    const std::vector<std::string> lines = {".abc", "..def", "ghi", ".", "..", "...x", "j.k", ".=n"};
    TDottedPost p;
    std::string body;
    for (const std::string& l : lines) {
        body += l + "\r\n";
        // Undoes yEnc per character: 42 is taken off a plain character, 106 (42 plus 64) off one
        // after '='; e.g. 'a' (97) gives 55, and ".=n" gives 4 and 4.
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
    // The trailer carries the size and CRC-32 of Data, so a decode that keeps an extra dot fails
    // the check; 96 characters hold the fixed text, a size and eight hex digits.
    char end[96];
    std::snprintf(end, sizeof end, "=yend size=%zu crc32=%08x\r\n", p.Data.size(),
                  Crc32(p.Data.data(), p.Data.size()));
    // The header and blank line make this a stored article; line=16 is only a declared width, size
    // matches Data.
    p.Stored = "Subject: dots\r\n\r\n=ybegin line=16 size=" + std::to_string(p.Data.size()) +
               " name=dots.bin\r\n" + body + end;
    return p;
}

// The text as an NNTP server sends it: every line that starts with a dot gets another.
std::string DotStuffed(const std::string& text) {
    // Lines are written back with CR LF, a dot added in front of each one that starts with a dot.
    std::string out;
    for (const std::string& l : SplitLines(text))
        out += (l.starts_with(".") ? "." : "") + l + "\r\n";
    return out;
}

} // namespace

// The line is passed without its leading '='; name takes the rest of the line, inner blanks
// included, with the trailing blank dropped.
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
    // A value that is not a number is stored as -1.
    k = ParseKeywordLine("ypart begin=x end=-5");
    EXPECT_EQ(k.kind, TKeywordKind::Part);
    EXPECT_EQ(k.begin, -1);
    EXPECT_EQ(k.end, -1);
    // Nine hex digits do not fit a CRC-32 and also give -1.
    EXPECT_EQ(ParseKeywordLine("yend crc32=123456789").crc32, -1);
}

// The optional second argument receives trace messages for lines or keywords that are not
// understood.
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
    // The messages are matched word for word, each quoting the whole line or the one keyword.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Unknown keyword line: yend"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Invalid ybegin line: ybegin foo=1"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Unknown keyword: foo=1"), trace.end());
}

// Names lose path separators, ':', '?', '|', quotes, control bytes, 0x7f and 0xff, and their outer
// blanks; dots stay, so "../../etc/passwd" becomes "....etcpasswd" and ".." alone becomes empty.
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

// A null name leaves the decoded name unchecked; an empty original compares only the CRC of the
// written data.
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
        // A corrupt file is kept, under its name with ".corrupt" appended.
        EXPECT_EQ(f.Path, out + f.Name + (c.corrupt ? ".corrupt" : ""));
        EXPECT_EQ(f.Corrupt, c.corrupt);
        EXPECT_EQ(f.CorruptReason, c.reason);
        // Corruption and completeness are separate: even the mismatch cases received all their
        // data.
        EXPECT_TRUE(f.Complete);
        std::string data = ReadAll(f.Path);
        // The mismatch inputs still give the good file's bytes and CRC, so their corruption lies
        // in the values they declare.
        EXPECT_EQ(Crc32(data.data(), data.size()), c.crc);
        EXPECT_EQ(f.Size, static_cast<int64_t>(data.size()));
        if (*c.original) {
            EXPECT_EQ(data, ReadAll(Y(c.original)));
        }
    }
}

// Both orders write the same file once; each part gives two events.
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

// Only part 2 is given, so the first 11250 bytes, which part 1 would fill, stay zero and the file
// keeps an ".incomplete" suffix.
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
    // Size counts only the bytes received: 19338 declared less 11250 missing gives 8088.
    EXPECT_EQ(r.Files[0].Size, static_cast<int64_t>(joystick.size() - 11250));
    EXPECT_EQ(r.Files[0].DeclaredSize, static_cast<int64_t>(joystick.size()));
    EXPECT_EQ(DecodeOutcomeText(r.Files[0]), "Parts missing: 8088 of 19338 bytes received");

    // Part 1 of 2 where part 2 never comes: reported at the end of the run, incomplete.
    r = Decode({Y("escape_first_last_column_part1of2.ntx")}, out);
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_FALSE(r.Files[0].Complete);
}

// In a multi-part set the reason names the part, and the last part event ends in " corrupt".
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

// "kl" decodes to two bytes against size=5; with an "=yend" line present and no CRC, the short
// data is reported as corrupt, not incomplete.
TEST(TyDecoder, TruncatedDataWithoutCrcIsCorrupt) {
    test::TTestHome home;
    std::string in = test::WriteFile(home.Scratch() + "in.txt",
                                     "=ybegin line=128 size=5 name=a.bin\r\nkl\r\n=yend size=5\r\n");
    TRun r = Decode({in}, home.Scratch());
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_TRUE(r.Files[0].Corrupt);
    EXPECT_EQ(r.Files[0].CorruptReason, "Invalid file size");
}

// Data cut before "=yend" is incomplete but not corrupt, and its outcome text gives the reason and
// the bytes received against the declared size.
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
        // The bytes received are written at their offsets, so the file is a prefix of the
        // original.
        EXPECT_EQ(ReadAll(f.Path), original.substr(0, static_cast<size_t>(f.Size)));
        if (c.files == 2) {
            // The file that begins after the cut one is decoded on its own and comes out intact.
            EXPECT_TRUE(r.Files[1].Intact());
        }
    }
}

// Text with a 220 or 222 status line is unstuffed and ends at its lone "." line; text without one
// is decoded as it stands.
TEST(TyDecoder, SavedResponsesAreUnstuffedStoredArticlesDecodeAsTheyStand) {
    test::TTestHome home;
    const TDottedPost post = DottedPost();
    const std::string stuffed = DotStuffed(post.Stored);
    // The body after the header's blank line, for the BODY response.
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
        // Each input is read in blocks of 64, 97 and 2097152 bytes, so line starts and dots fall
        // across block boundaries.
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

// A copy decoded after an intact file is checked but not written; a bad copy that comes first
// keeps its own ".corrupt" file.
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
        // Written lists the paths in the order they were written.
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
