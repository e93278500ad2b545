/*
 * Tests how binary posts are found, grouped and decoded. SubjectPartNumbers reads a part counter
 * from a subject, GroupBinaryParts gathers parts of one post, and DecodeBinaryArticles takes
 * article texts or sources plus an output folder. It returns the paths recorded and written, an
 * outcome per decoded file, a use per article and an all-intact verdict. The table-driven test
 * runs each case in a fresh scratch folder and checks that no other file is left there. Other
 * tests cover repeated runs that must not overwrite, attachment names that must stay inside the
 * folder, and posts large enough to span many read blocks, with progress checked for order and a
 * final 100.
 */
#include "BinaryArticles.h"
#include "CodecTestUtil.h"
#include "app/Charset.h"
#include "app/TextUtils.h"
#include "content/BinaryDecode.h"
#include "content/BinaryParts.h"
#include "content/Crc32.h"
#include "content/MimeParts.h"
#include "content/UUBlocks.h"
#include "content/UUCode.h"
#include "content/yDecoder.h"
#include "content/yEncoder.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

using namespace tarnel;
using test::Article;
using test::Corpus;
using test::DataFile;
using test::Mime;
using test::ReadAll;

// Each case gives the expected part and total, with -1 in both meaning no counter was taken.
// "(3/12]" mixes brackets and still counts, and "(/12)" has no part number so it yields -1. In
// "old (1/2) new (3/4)" the later counter wins. "[01/12]" followed by a quoted name is passed
// over, so with no later counter the answer is -1/-1.
TEST(SubjectPartNumbers, LastCounterThatNoQuotedNameFollows) {
    struct Case {
        const char* subject;
        int32_t part, total;
    } cases[] = {
        {"pics (3/12)", 3, 12},
        {"pics [01/10]", 1, 10},
        {"pics (3/12) more", 3, 12},
        {"pics (/12)", -1, -1},
        {"pics (3/12] odd", 3, 12},
        {"(3/12]", 3, 12},
        {"no counter", -1, -1},
        {"Test post \"file.bin\" yEnc (1/5) 28959 bytes", 1, 5},
        {"[01/12] - \"a.rar\" yEnc (07/50) - 28959 bytes", 7, 50},
        {"[01/12] - \"a.rar\" yEnc", -1, -1}, // counts the files of the post
        {"old (1/2) new (3/4)", 3, 4},
    };
    // p and t are not initialised, so these checks expect SubjectPartNumbers to write both outputs
    // on every path, including the -1 results.
    for (auto& c : cases) {
        int32_t p, t;
        SubjectPartNumbers(c.subject, p, t);
        EXPECT_EQ(p, c.part) << c.subject;
        EXPECT_EQ(t, c.total) << c.subject;
    }
}

// Each item is an ID and a subject. GroupBinaryParts returns sets whose Top and Children are
// indices into items, not IDs.
TEST(GroupBinaryParts, PartsGatherUnderTheFirstInPartOrder) {
    std::vector<TBinaryItem> items = {
        {1, "Holiday.zip (2/12)"}, {2, "Holiday.zip (10/12)"}, {8, "holiday.zip (11/12)"},
        {3, "Other post"},         {4, "Holiday.zip (1/12)"},  {5, "  Holiday.zip (0/12)  "},
        {6, "Holiday.zip(3/12)"},  {7, "Other post"},
    };
    auto sets = GroupBinaryParts(items);
    std::vector<std::pair<int64_t, std::vector<int64_t>>> got;
    for (auto& s : sets) {
        std::vector<int64_t> kids;
        for (size_t c : s.Children)
            kids.push_back(items[c].ID);
        // Each set becomes the top item's ID and its children's IDs; a subject with no companion
        // gets an empty child list, as IDs 6 and 8 show.
        got.push_back({items[s.Top].ID, kids});
    }
    // Sorted by key without regard to case, then by part number: "(0/12)" with leading blanks
    // first, then (1/12), (2/12), (10/12). Keys compare exactly: "holiday.zip" is another post,
    // and the key keeps the blank before the counter, so "Holiday.zip(3/12)" is one too.
    std::vector<std::pair<int64_t, std::vector<int64_t>>> want = {{6, {}}, {5, {4, 1, 2}}, {8, {}}, {3, {7}}};
    EXPECT_EQ(got, want);
}

namespace {

// Decodes a corpus .uu file with TUUCode, so the junk-line case compares against what the same
// decoder gives for the clean block.
std::string UUDecoded(const std::string& f) {
    std::istringstream in(Corpus(f));
    std::ostringstream out;
    TUUCode().Decode(in, out);
    return out.str();
}

// Formats the CRC-32 as eight lowercase hex digits; the 16-byte buffer holds those and the
// terminator. Expected CRC texts in the table must therefore be lowercase.
std::string Crc(const std::string& data) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", Crc32(data.data(), data.size()));
    return buf;
}

} // namespace

// Each case lists the articles in the order given, the names expected in the folder (also the
// order of Recorded and Written), the expected bytes by name, one outcome text per decoded file
// and one TArticleUse per article.
TEST(DecodeBinaryArticles, Cases) {
    using U = TArticleUse;
    const std::string p1 = Corpus("yenc/yenc13_00000020.ntx"), p2 = Corpus("yenc/yenc13_00000021.ntx");
    const std::string single = Corpus("yenc/yenc13_00000005.ntx");
    const std::string joystick = Corpus("yenc/yenc13_joystick.jpg"),
                      testfile = Corpus("yenc/yenc13_testfile.txt");
    std::string flipped = single;
    // The flipped byte keeps the data length, so the decode reaches =yend and fails only the
    // checksum; the case below expects "Bad CRC" and a ".corrupt" name.
    flipped[flipped.find("=ybegin") + 50] ^= 1; // a data byte of the first line
    // Cutting 100 characters before "=yend" removes the trailer and some data, so the decoder
    // never sees an =yend line; the case below expects 492 of 584 bytes.
    const std::string cutYEnc = single.substr(0, single.find("=yend") - 100);
    const std::string b64 = "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: ";
    // When an intact copy was decoded first, a later corrupt copy of the same file leaves it in
    // place, and only the intact name is recorded.
    const std::string kept = "Bad CRC (the intact copy decoded before was kept)";
    struct Case {
        const char* what;
        std::vector<std::string> articles;
        std::vector<std::string> recorded;                         // names in the folder
        std::vector<std::pair<std::string, std::string>> contents; // name, bytes
        std::vector<std::string> outcomes;                         // per file decoded
        // One entry per input article, in input order, so the two-article "not downloaded" case
        // expects NotRead for p1 and Empty for the empty text.
        std::vector<U> uses;
    } cases[] = {
        {"uuencoded article",
         {Corpus("uu/newsreap_tax_jpg_article.msg")},
         {"tax.jpg"},
         {{"tax.jpg", Corpus("uu/newsreap_tax.jpg")}},
         {"ok"},
         {U::Decoded}},
        {"three uuencoded blocks",
         {Corpus("uu/hunnysoft_m0018_plain_3x_uu.txt")},
         {"blueball.png", "greenball.png", "redball.png"},
         {{"blueball.png", Corpus("uu/hunnysoft_blueball.png")},
          {"greenball.png", Corpus("uu/hunnysoft_greenball.png")},
          {"redball.png", Corpus("uu/hunnysoft_redball.png")}},
         {"ok", "ok", "ok"},
         {U::Decoded}},
        {"junk lines around two blocks",
         {Corpus("uu/mimetools_uu-junk.msg")},
         {"up.gif", "zeegee.gif"},
         {{"up.gif", UUDecoded("uu/mimetools_up.gif.uu")},
          {"zeegee.gif", UUDecoded("uu/mimetools_zeegee.gif.uu")}},
         {"ok", "ok"},
         {U::Decoded}},
        {"begin line without a name",
         {Article("x", "begin 644 \r\n#0V%T\r\n`\r\nend\r\n")},
         {"unknown.uue"},
         {{"unknown.uue", "Cat"}},
         {"ok"},
         {U::Decoded}},
        {"begin line with a path",
         {Article("x", "begin 644 ../../../../tmp/evil\r\n#0V%T\r\n`\r\nend\r\n")},
         {"evil"},
         {{"evil", "Cat"}},
         {"ok"},
         {U::Decoded}},
        {"uuencoded block cut off",
         {Article("x", "begin 644 cut.bin\r\n#0V%T\r\n#0V%T\r\n")},
         {"cut.bin.incomplete"},
         {{"cut.bin.incomplete", "CatCat"}},
         {"No end line: 6 bytes received"},
         {U::Decoded}},
        {"yEnc parts in any order",
         {p2, p1},
         {"joystick.jpg"},
         {{"joystick.jpg", joystick}},
         {"ok"},
         {U::Decoded, U::Decoded}},
        {"description post first",
         {Article("joystick.jpg (0/2)", "Nice pictures.\r\n"), p1, p2},
         {"joystick.jpg"},
         {{"joystick.jpg", joystick}},
         {"ok"},
         {U::NothingToDecode, U::Decoded, U::Decoded}},
        {"saved BODY response with a dot-stuffed line",
         {Corpus("yenc/sabyenc_single_par2_uppercase_crc.ntx")},
         {"6bf155ada0e24b5dadfc67e0805065da.par2"},
         {{"6bf155ada0e24b5dadfc67e0805065da.par2", "465fa0ca"}},
         {"ok"},
         {U::Decoded}},
        {"saved ARTICLE response",
         {"220 5 <4407f.ra1200@liebchen.winews.net> article\r\n" + single + ".\r\n"},
         {"testfile.txt"},
         {{"testfile.txt", testfile}},
         {"ok"},
         {U::Decoded}},
        {"yEnc with a flipped byte", {flipped}, {"testfile.txt.corrupt"}, {}, {"Bad CRC"}, {U::Decoded}},
        {"yEnc cut off",
         {cutYEnc},
         {"testfile.txt.incomplete"},
         {},
         {"No =yend line: 492 of 584 bytes received"},
         {U::Decoded}},
        {"an intact copy, then a corrupt one",
         {single, flipped},
         {"testfile.txt"},
         {{"testfile.txt", testfile}},
         {"ok", kept},
         {U::Decoded, U::Decoded}},
        {"MIME part without a name",
         {Article("x", Mime(b64 + "base64", "QUJD"))},
         {"unknown.mime"},
         {{"unknown.mime", "ABC"}},
         {"ok"},
         {U::Decoded}},
        {"encoding named in capitals",
         {Article("x", Mime(b64 + "BASE64", "QUJD"))},
         {"unknown.mime"},
         {{"unknown.mime", "ABC"}},
         {"ok"},
         {U::Decoded}},
        {"encoding named in mixed case",
         {Article("x", Mime(b64 + "Base64", "QUJD"))},
         {"unknown.mime"},
         {{"unknown.mime", "ABC"}},
         {"ok"},
         {U::Decoded}},
        {"name on a continued line",
         {Article("x", Mime("Content-Type: "
                            "application/zip;\r\n\tname=\"joined.zip\"\r\nContent-Transfer-Encoding: base64",
                            "QUJD"))},
         {"joined.zip"},
         {{"joined.zip", "ABC"}},
         {"ok"},
         {U::Decoded}},
        {"parameter list continued on the next line",
         {Corpus("mime/enmime_bad-header-wrap.raw")},
         {"7DDA4_foo_9E5D72.zip"},
         {{"7DDA4_foo_9E5D72.zip", "<html>\n"}},
         {"ok"},
         {U::Decoded}},
        {"MIME part without its closing boundary",
         {Article("x", Mime(b64 + "base64", "QUJD", ""))},
         {"unknown.mime.incomplete"},
         {{"unknown.mime.incomplete", "ABC"}},
         {"No closing boundary: 3 bytes received"},
         {U::Decoded}},
        {"Base64 data ending inside a group",
         {Article("x", Mime(b64 + "base64", "QUJDRA"))},
         {"unknown.mime.incomplete"},
         {{"unknown.mime.incomplete", "ABCD"}},
         {"Base64 data ends inside a group: 4 bytes received"},
         {U::Decoded}},
        {"nothing to decode", {Article("x", "Just text.\r\n")}, {}, {}, {}, {U::NothingToDecode}},
        {"an article not downloaded", {p1, ""}, {}, {}, {}, {U::NotRead, U::Empty}},
    };
    // Each case gets its own home and "out/" folder, so the entry count at the end sees only this
    // case's files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TTestHome home;
        const std::string dir = home.Scratch() + "out/";
        std::filesystem::create_directories(dir);
        // Recorded names are full paths under dir, which is why the expected names are prefixed
        // below.
        TBinaryDecodeResult r = DecodeBinaryArticles(c.articles, dir);
        std::vector<std::string> recorded;
        for (const std::string& name : c.recorded)
            recorded.push_back(dir + name);
        EXPECT_EQ(r.Recorded, recorded);
        // Written equals Recorded in every case here, including ".incomplete" and ".corrupt"
        // names, so damaged output is still written under its marked name.
        EXPECT_EQ(r.Written, recorded);
        for (const auto& [name, bytes] : c.contents) {
            std::string data = ReadAll(dir + name);
            // An 8-character text stands for the CRC of a larger file.
            if (bytes.size() == 8 && data.size() != 8) {
                // The size guard keeps a file that really is 8 bytes long compared byte for byte
                // rather than by its CRC.
                EXPECT_EQ(Crc(data), bytes) << name;
            } else {
                EXPECT_EQ(data, bytes) << name;
            }
        }
        std::vector<std::string> outcomes;
        for (const TDecodedFile& f : r.Files)
            outcomes.push_back(DecodeOutcomeText(f));
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(r.Articles, c.uses);
        // Expected true only with at least one decoded file, every outcome "ok" and every article
        // Decoded. The description-post case is false because its first article is
        // NothingToDecode, though its one file is ok.
        EXPECT_EQ(r.AllIntact(),
                  !c.outcomes.empty() &&
                      std::all_of(c.outcomes.begin(), c.outcomes.end(),
                                  [](const std::string& o) { return o == "ok"; }) &&
                      std::all_of(c.uses.begin(), c.uses.end(), [](U u) { return u == U::Decoded; }));
        // Nothing but the files decoded is left in the folder.
        std::set<std::string> names(c.recorded.begin(), c.recorded.end());
        // Counting all folder entries against the expected names shows no temporary or partial
        // file stayed behind; "nothing to decode" expects an empty folder.
        EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                    std::filesystem::directory_iterator())),
                  names.size());
    }
}

TEST(DecodeBinaryArticles, DecodingTwice) {
    // Every decoded file gets a name of its own: the second run never replaces the first's files.
    test::TTestHome home;
    std::string dir = home.Scratch();
    std::string article = Corpus("uu/newsreap_tax_jpg_article.msg");
    std::vector<int> progress;
    // Only the first run passes a progress callback. The second finds tax.jpg already present and
    // must record tax1.jpg instead.
    auto r1 = DecodeBinaryArticles({article}, dir, [&](int p) { progress.push_back(p); });
    auto r2 = DecodeBinaryArticles({article}, dir);
    EXPECT_EQ(r1.Recorded, std::vector<std::string>{dir + "tax.jpg"});
    EXPECT_EQ(r2.Recorded, std::vector<std::string>{dir + "tax1.jpg"});
    EXPECT_EQ(ReadAll(dir + "tax.jpg"), Corpus("uu/newsreap_tax.jpg"));
    EXPECT_EQ(ReadAll(dir + "tax1.jpg"), Corpus("uu/newsreap_tax.jpg"));
    // Progress reports must not go backwards and must finish at 100.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    std::string p1 = Corpus("yenc/yenc13_00000020.ntx"), p2 = Corpus("yenc/yenc13_00000021.ntx");
    // The folder already holds tax.jpg and tax1.jpg from above; joystick.jpg is free on the first
    // pass and taken on the second, so the same yEnc pair then becomes joystick1.jpg.
    for (const char* name : {"joystick.jpg", "joystick1.jpg"}) {
        auto r = DecodeBinaryArticles({p1, p2}, dir);
        EXPECT_EQ(r.Recorded, std::vector<std::string>{dir + name});
        EXPECT_EQ(ReadAll(dir + name), Corpus("yenc/yenc13_joystick.jpg"));
    }
}

TEST(DecodeBinaryArticles, MimeAttachmentsWithHostileNames) {
    test::TTestHome home;
    std::string dir = home.Scratch() + "out/";
    std::filesystem::create_directories(dir);
    // Whatever names the corpus message gives its two attachments, each recorded path must sit
    // directly in dir and start with the GIF signature.
    auto r = DecodeBinaryArticles({Corpus("mime/mimetools_multi-2evil.msg")}, dir);
    ASSERT_EQ(r.Recorded.size(), 2u);
    for (const std::string& f : r.Recorded) {
        EXPECT_EQ(std::filesystem::path(f).parent_path().string() + "/", dir) << f;
        EXPECT_EQ(ReadAll(f).substr(0, 3), "GIF") << f;
    }
    // Only the two decoded files are in the folder; nothing was written elsewhere.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              2);
    // Scratch must hold only the "out" folder, so nothing was created beside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Scratch()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(DecodeBinaryArticles, PostsLargerThanAReadBlockStreamFromFiles) {
    // Each kind of data split over three article files of about 600 KB, so that lines, dots
    // and keyword lines meet the edges of the blocks the articles are read in.
    test::TTestHome home;
    const std::string dir = home.Scratch();
    // 1,500,000 random bytes; WriteFile returns the path that each encoder below reads.
    const std::string data = test::AsString(test::RandomBytes(1500000, 7));
    const std::string original = test::WriteFile(dir + "big.bin", data);
    // Cuts after the first newline at or past one third and two thirds of the text. For a 300-byte
    // text whose newlines sit at 9, 19, 29 and so on, find('\n', 100) gives 109, so a is 110.
    auto split3 = [](const std::string& text) {
        // At line starts, so that each article's body is whole lines.
        size_t a = text.find('\n', text.size() / 3) + 1, b = text.find('\n', 2 * text.size() / 3) + 1;
        return std::vector<std::string>{text.substr(0, a), text.substr(a, b - a), text.substr(b)};
    };
    std::vector<std::vector<std::string>> posts;
    {
        // The part files exist once SetActive(true) returns, and PartFileName turns the "%d"
        // pattern into each part's name; the loop expects three parts.
        TyEncoder enc;
        enc.InputFilename = original;
        enc.OutputFilename = dir + "y-%d.ntx";
        enc.MultiPart = true;
        enc.PartSize = 500000;
        enc.SetActive(true);
        posts.push_back({});
        for (int i = 1; i <= 3; ++i)
            posts.back().push_back(ReadAll(TyEncoder::PartFileName(enc.OutputFilename, i)));
    }
    {
        std::ifstream in(original, std::ios::binary);
        std::ostringstream out;
        TUUCode().Encode(in, out, "big.bin");
        posts.push_back(split3(out.str()));
    }
    {
        std::ifstream in(original, std::ios::binary);
        std::ostringstream out;
        Base64Encode(in, out);
        posts.push_back(split3(Mime("Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
                                    "Content-Transfer-Encoding: base64",
                                    out.str())));
    }
    // posts[0] is yEnc, posts[1] uuencode and posts[2] Base64 MIME. Each post is written to three
    // files and decoded from TFileArticle sources, not strings, so the readers' block edges fall
    // inside the data.
    for (size_t k = 0; k < posts.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<std::unique_ptr<TFileArticle>> files;
        std::vector<TArticleSource*> sources;
        // files owns the TFileArticle objects and sources holds raw pointers to them, so files
        // must outlive the decode call.
        for (size_t i = 0; i < 3; ++i) {
            std::string body = posts[k][i];
            // Stored as received: lines starting with a dot stay as they are.
            std::string path = test::WriteFile(dir + "a" + std::to_string(i),
                                               Article("big.bin (" + std::to_string(i + 1) + "/3)", body));
            files.push_back(std::make_unique<TFileArticle>(path));
            sources.push_back(files.back().get());
        }
        const std::string out = dir + "out" + std::to_string(k) + "/";
        std::filesystem::create_directories(out);
        std::vector<int> progress;
        auto r = DecodeBinaryArticles(sources, out, [&](int p) { progress.push_back(p); });
        // Exactly one file must come out, whole and with the input's length.
        ASSERT_EQ(r.Files.size(), 1u);
        EXPECT_TRUE(r.Files[0].Intact()) << DecodeOutcomeText(r.Files[0]);
        EXPECT_EQ(r.Files[0].Size, static_cast<int64_t>(data.size()));
        // EXPECT_TRUE on the comparison keeps a failure from printing both 1.5 MB strings.
        EXPECT_TRUE(ReadAll(r.Files[0].Path) == data);
        EXPECT_TRUE(r.AllIntact());
        // k == 2 is the Base64 post.
        if (k != 2) {
            // The uudecode and yEnc steps report their progress; the Base64 step does not.
            ASSERT_GE(progress.size(), 4u);
            // A first report under 50 shows progress starts early rather than jumping straight to
            // the end.
            EXPECT_LT(progress.front(), 50);
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_EQ(progress.back(), 100);
        }
    }
}
