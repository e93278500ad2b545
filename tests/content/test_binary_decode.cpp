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
using test::DataFile;
using test::ReadAll;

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
    for (auto& c : cases) {
        int32_t p, t;
        SubjectPartNumbers(c.subject, p, t);
        EXPECT_EQ(p, c.part) << c.subject;
        EXPECT_EQ(t, c.total) << c.subject;
    }
}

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
        got.push_back({items[s.Top].ID, kids});
    }
    // Sorted by key without regard to case, then by part number: "(0/12)" with leading blanks
    // first, then (1/12), (2/12), (10/12). Keys compare exactly: "holiday.zip" is another post,
    // and the key keeps the blank before the counter, so "Holiday.zip(3/12)" is one too.
    std::vector<std::pair<int64_t, std::vector<int64_t>>> want = {{6, {}}, {5, {4, 1, 2}}, {8, {}}, {3, {7}}};
    EXPECT_EQ(got, want);
}

namespace {

std::string Article(const std::string& subject, const std::string& body) {
    return "From: a@b.c\r\nSubject: " + subject + "\r\nNewsgroups: alt.binaries.test\r\n\r\n" + body;
}

std::string Corpus(const std::string& f) {
    return ReadAll(DataFile(f));
}

std::string UUDecoded(const std::string& f) {
    std::istringstream in(Corpus(f));
    std::ostringstream out;
    TUUCode().Decode(in, out);
    return out.str();
}

std::string Mime(const std::string& headers, const std::string& content,
                 const std::string& after = "--bound-1--\r\n") {
    return "This is a multi-part message in MIME format.\r\n--bound-1\r\n" + headers + "\r\n\r\n" + content +
           "\r\n" + after;
}

std::string Crc(const std::string& data) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", Crc32(data.data(), data.size()));
    return buf;
}

} // namespace

TEST(DecodeBinaryArticles, Cases) {
    using U = TArticleUse;
    const std::string p1 = Corpus("yenc/yenc13_00000020.ntx"), p2 = Corpus("yenc/yenc13_00000021.ntx");
    const std::string single = Corpus("yenc/yenc13_00000005.ntx");
    const std::string joystick = Corpus("yenc/yenc13_joystick.jpg"),
                      testfile = Corpus("yenc/yenc13_testfile.txt");
    std::string flipped = single;
    flipped[flipped.find("=ybegin") + 50] ^= 1; // a data byte of the first line
    const std::string cutYEnc = single.substr(0, single.find("=yend") - 100);
    const std::string b64 = "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: ";
    const std::string kept = "Bad CRC (the intact copy decoded before was kept)";
    struct Case {
        const char* what;
        std::vector<std::string> articles;
        std::vector<std::string> recorded;                         // names in the folder
        std::vector<std::pair<std::string, std::string>> contents; // name, bytes
        std::vector<std::string> outcomes;                         // per file decoded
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TTestHome home;
        const std::string dir = home.Scratch() + "out/";
        std::filesystem::create_directories(dir);
        TBinaryDecodeResult r = DecodeBinaryArticles(c.articles, dir);
        std::vector<std::string> recorded;
        for (const std::string& name : c.recorded)
            recorded.push_back(dir + name);
        EXPECT_EQ(r.Recorded, recorded);
        EXPECT_EQ(r.Written, recorded);
        for (const auto& [name, bytes] : c.contents) {
            std::string data = ReadAll(dir + name);
            // An 8-character text stands for the CRC of a larger file.
            if (bytes.size() == 8 && data.size() != 8) {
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
        EXPECT_EQ(r.AllIntact(),
                  !c.outcomes.empty() &&
                      std::all_of(c.outcomes.begin(), c.outcomes.end(),
                                  [](const std::string& o) { return o == "ok"; }) &&
                      std::all_of(c.uses.begin(), c.uses.end(), [](U u) { return u == U::Decoded; }));
        // Nothing but the files decoded is left in the folder.
        std::set<std::string> names(c.recorded.begin(), c.recorded.end());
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
    auto r1 = DecodeBinaryArticles({article}, dir, [&](int p) { progress.push_back(p); });
    auto r2 = DecodeBinaryArticles({article}, dir);
    EXPECT_EQ(r1.Recorded, std::vector<std::string>{dir + "tax.jpg"});
    EXPECT_EQ(r2.Recorded, std::vector<std::string>{dir + "tax1.jpg"});
    EXPECT_EQ(ReadAll(dir + "tax.jpg"), Corpus("uu/newsreap_tax.jpg"));
    EXPECT_EQ(ReadAll(dir + "tax1.jpg"), Corpus("uu/newsreap_tax.jpg"));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    std::string p1 = Corpus("yenc/yenc13_00000020.ntx"), p2 = Corpus("yenc/yenc13_00000021.ntx");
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
    auto r = DecodeBinaryArticles({Corpus("mime/mimetools_multi-2evil.msg")}, dir);
    ASSERT_EQ(r.Recorded.size(), 2u);
    for (const std::string& f : r.Recorded) {
        EXPECT_EQ(std::filesystem::path(f).parent_path().string() + "/", dir) << f;
        EXPECT_EQ(ReadAll(f).substr(0, 3), "GIF") << f;
    }
    // Only the two decoded files are in the folder; nothing was written elsewhere.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Scratch()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(DecodeBinaryArticles, PostsLargerThanAReadBlockStreamFromFiles) {
    // Each kind of data split over three article files of about 600 KB, so that lines, dots
    // and keyword lines meet the edges of the blocks the articles are read in.
    test::TTestHome home;
    const std::string dir = home.Scratch();
    const std::string data = test::AsString(test::RandomBytes(1500000, 7));
    const std::string original = test::WriteFile(dir + "big.bin", data);
    auto split3 = [](const std::string& text) {
        // At line starts, so that each article's body is whole lines.
        size_t a = text.find('\n', text.size() / 3) + 1, b = text.find('\n', 2 * text.size() / 3) + 1;
        return std::vector<std::string>{text.substr(0, a), text.substr(a, b - a), text.substr(b)};
    };
    std::vector<std::vector<std::string>> posts;
    {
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
    for (size_t k = 0; k < posts.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<std::unique_ptr<TFileArticle>> files;
        std::vector<TArticleSource*> sources;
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
        ASSERT_EQ(r.Files.size(), 1u);
        EXPECT_TRUE(r.Files[0].Intact()) << DecodeOutcomeText(r.Files[0]);
        EXPECT_EQ(r.Files[0].Size, static_cast<int64_t>(data.size()));
        EXPECT_TRUE(ReadAll(r.Files[0].Path) == data);
        EXPECT_TRUE(r.AllIntact());
        if (k != 2) {
            // The uudecode and yEnc steps report their progress; the Base64 step does not.
            ASSERT_GE(progress.size(), 4u);
            EXPECT_LT(progress.front(), 50);
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_EQ(progress.back(), 100);
        }
    }
}

TEST(DecodedFiles, NeverReplaceAFileAndAreNamedOnlyWhenDone) {
    // Each decoder fed the first half of its data, then the rest or nothing more. A file of the
    // same name was there before: it stays as it was. Half-way the folder shows no new name, only
    // a hidden partial file; at the end the file has the first free name, which says when the data
    // did not arrive whole.
    test::TTestHome source;
    const std::string data = test::AsString(test::RandomBytes(5000, 11));
    std::string uu, b64, yenc;
    {
        std::istringstream in(data);
        std::ostringstream out;
        TUUCode().Encode(in, out, "data.bin");
        uu = out.str();
    }
    {
        std::istringstream in(data);
        std::ostringstream out;
        Base64Encode(in, out);
        b64 = Mime(
            "Content-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Transfer-Encoding: base64",
            out.str());
    }
    {
        TyPartEncoder enc(test::WriteFile(source.Scratch() + "data.bin", data), "data.bin", 128, 0);
        enc.WritePart(1, [&](std::string_view p) { yenc += p; });
    }
    // Runs a decoder over the text's lines (the first `lines` of them when not 0), calling halfWay
    // in the middle; returns the decoded file's outcome.
    using TRun = std::function<TDecodedFile(const std::string& dir, const std::string& text,
                                            const std::function<void()>&)>;
    auto lineByLine = [](auto& decoder, const std::string& text, const std::function<void()>& halfWay) {
        const std::vector<std::string> lines = SplitLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i == lines.size() / 2) halfWay();
            decoder.Line(lines[i]);
        }
        decoder.Finish();
    };
    struct Case {
        const char* what;
        std::string text;
        TRun run;
    } cases[] = {
        {"uuencoded", uu,
         [&](const std::string& dir, const std::string& text, const std::function<void()>& halfWay) {
             TUUBlockDecoder d(dir);
             lineByLine(d, text, halfWay);
             return d.Files().at(0);
         }},
        {"MIME Base64", b64,
         [&](const std::string& dir, const std::string& text, const std::function<void()>& halfWay) {
             TMimeBase64Parts d(dir);
             lineByLine(d, text, halfWay);
             return d.Files().at(0);
         }},
        {"yEnc", yenc,
         [&](const std::string& dir, const std::string& text, const std::function<void()>& halfWay) {
             TyDecoder d;
             d.OutputPath = dir;
             d.BeginRun();
             d.Feed(text.data(), text.size() / 2);
             halfWay();
             d.Feed(text.data() + text.size() / 2, text.size() - text.size() / 2);
             d.EndInput("text");
             d.EndRun();
             return d.DecodedFiles().at(0);
         }},
    };
    for (const Case& c : cases) {
        for (bool whole : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (whole ? ", whole" : ", cut off"));
            test::TTestHome home;
            const std::string dir = home.Scratch();
            test::WriteFile(dir + "data.bin", "mine");
            std::vector<std::string> halfWay;
            const std::string text = whole ? c.text : c.text.substr(0, c.text.size() * 3 / 4);
            TDecodedFile f = c.run(dir, text, [&] { halfWay = test::FolderEntries(dir); });
            ASSERT_EQ(halfWay.size(), 2u);
            EXPECT_TRUE(halfWay[0].starts_with(".data.bin.partial-")) << halfWay[0];
            EXPECT_EQ(halfWay[1], "data.bin");
            EXPECT_EQ(ReadAll(dir + "data.bin"), "mine");
            const std::string named = whole ? "data1.bin" : "data.bin.incomplete";
            EXPECT_EQ(f.Path, dir + named);
            EXPECT_EQ(test::FolderEntries(dir), (std::vector<std::string>{"data.bin", named}));
            EXPECT_EQ(f.Intact(), whole) << DecodeOutcomeText(f);
            if (whole) {
                EXPECT_TRUE(ReadAll(f.Path) == data);
            }
        }
    }
}

TEST(DecodeBinaryArticles, EncodedPartsRoundTripSavedWithOrWithoutHeadersAndWithEmptyLines) {
    // Seeded random files of many sizes, encoded in parts with many line lengths, so that the data
    // of many parts ends exactly at a line end (with line length 1, every part's does). The parts
    // are decoded as articles saved without headers, with headers, and with empty lines put into
    // their data (as older encoders leave before "=yend"): byte-exact, every part found.
    test::TTestHome home;
    std::mt19937 rng(20240611);
    int atLineEnd = 0, posts = 0;
    for (int line : {1, 2, 3, 7, 16, 61, 128}) {
        for (size_t size : {1u, 2u, 127u, 128u, 129u, 1000u, 4099u}) {
            SCOPED_TRACE("line " + std::to_string(line) + ", size " + std::to_string(size));
            const std::string data = test::AsString(test::RandomBytes(size, rng()));
            const int64_t partSize = std::max<int64_t>(size / 40 + 1, 1 + rng() % size);
            TyPartEncoder enc(test::WriteFile(home.Scratch() + "src.bin", data), "src.bin", line, partSize);
            std::vector<std::string> parts(enc.PartCount());
            for (int p = 1; p <= enc.PartCount(); ++p) {
                std::string& text = parts[p - 1];
                enc.WritePart(p, [&](std::string_view piece) { text += piece; });
                EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos) << "an empty line in part " << p;
                const size_t end = text.rfind("\r\n=yend"), last = text.rfind("\r\n", end - 1);
                if (end - last - 2 >= static_cast<size_t>(line)) ++atLineEnd;
            }
            struct Variant {
                const char* what;
                bool headers, emptyLines;
            } variants[] = {{"no headers", false, false},
                            {"headers", true, false},
                            {"no headers, empty lines", false, true},
                            {"headers, empty lines", true, true}};
            for (const Variant& v : variants) {
                SCOPED_TRACE(v.what);
                std::vector<std::string> articles;
                for (size_t p = 0; p < parts.size(); ++p) {
                    std::string text = parts[p];
                    if (v.emptyLines) {
                        text.insert(text.rfind("=yend"), "\r\n");
                        const size_t data = text.find("\r\n", text.find("=ypart")) + 2;
                        const size_t second = text.find("\r\n", data);
                        if (second < text.rfind("=yend")) text.insert(second + 2, "\r\n");
                    }
                    if (v.headers)
                        text = Article("src.bin (" + std::to_string(p + 1) + "/" +
                                           std::to_string(parts.size()) + ")",
                                       text);
                    articles.push_back(text);
                }
                const std::string out = home.Scratch() + "out" + std::to_string(posts++) + "/";
                std::filesystem::create_directories(out);
                TBinaryDecodeResult r = DecodeBinaryArticles(articles, out);
                ASSERT_EQ(r.Files.size(), 1u);
                EXPECT_TRUE(r.AllIntact()) << DecodeOutcomeText(r.Files[0]);
                EXPECT_EQ(r.Files[0].Path, out + "src.bin");
                EXPECT_TRUE(ReadAll(out + "src.bin") == data);
            }
        }
    }
    EXPECT_GT(atLineEnd, 50);
}

namespace {

// Decodes the articles into a new folder: each file as "name<TAB>outcome", and the folder's files
// with their bytes.
struct TDecoded {
    std::vector<std::string> Lines;
    std::map<std::string, std::string> Files;
};

TDecoded DecodeInto(const std::string& dir, const std::vector<std::string>& articles) {
    std::filesystem::create_directories(dir);
    TDecoded d;
    for (const TDecodedFile& f : DecodeBinaryArticles(articles, dir).Files)
        d.Lines.push_back(std::filesystem::path(f.Path).filename().string() + "\t" + DecodeOutcomeText(f));
    for (const auto& e : std::filesystem::directory_iterator(dir))
        d.Files[e.path().filename().string()] = ReadAll(e.path().string());
    return d;
}

// The files are those expected, each with its bytes (or, for an expectation ending in "...", the
// bytes it starts with).
void ExpectFiles(TDecoded& d, const std::map<std::string, std::string>& files) {
    EXPECT_EQ(d.Files.size(), files.size());
    for (const auto& [name, bytes] : files) {
        ASSERT_EQ(d.Files.count(name), 1u) << name;
        if (bytes.ends_with("..."))
            EXPECT_EQ(d.Files[name].substr(0, bytes.size() - 3), bytes.substr(0, bytes.size() - 3)) << name;
        else
            EXPECT_EQ(d.Files[name], bytes) << name;
    }
}

std::string MimeArticle(const std::string& subject, const std::string& headers, const std::string& body) {
    return "From: a@b.c\r\nSubject: " + subject + "\r\n" + headers + "\r\n" + body;
}

// A Base64 part of the multipart with boundary "b".
std::string Base64Part(const std::string& headers, const std::string& content) {
    return "--b\r\n" + headers + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + content + "\r\n";
}

} // namespace

TEST(DecodeBinaryArticles, MimeFilesOfRealMessages) {
    const std::string blue = Corpus("uu/hunnysoft_blueball.png"), red = Corpus("uu/hunnysoft_redball.png"),
                      green = Corpus("uu/hunnysoft_greenball.png");
    const std::string evil = "3d-eye-is-an-evil-filename because of excessive length and verbosity.  "
                             "Unfortunately what can we do given an idiotic situation such as this?";
    struct Case {
        const char* file;
        std::vector<std::string> lines;
        std::map<std::string, std::string> files;
    } cases[] = {
        // Nested multiparts; a Windows path in a quoted file name; names from Content-Type alone.
        {"mime/hunnysoft_m1005_attachments.txt",
         {"nsmailEG.png\tok", "nsmail39.png\tok", "redball.png\tok", "greenball.png\tok"},
         {{"nsmailEG.png", blue}, {"nsmail39.png", red}, {"redball.png", red}, {"greenball.png", green}}},
        // Uuencoded parts, one named in raw Latin-1: the uudecode step writes them, named in UTF-8.
        {"uu/hunnysoft_m3007_uuencode_cte.txt",
         {"greenball.png\tok", "blueball.png\tok", "HasenundFr\xC3\xB6sche.txt\tok"},
         {{"greenball.png", green},
          {"blueball.png", blue},
          {"HasenundFr\xC3\xB6sche.txt", Corpus("uu/hunnysoft_HasenundFrosche.txt")}}},
        // Names with a path and encoded words in them, or of 141 characters.
        {"mime/mimetools_multi-2evil.msg",
         {"3d-compress.gif\tok", evil + "\tok"},
         {{"3d-compress.gif", "GIF87a..."}, {evil, "GIF87a..."}}},
        // A name as an encoded word in KS C 5601 (the sample's picture data is cut short), and a text
        // file in Base64.
        {"charsets/pmmp_m0018_ks_c_5601-1987_param.eml",
         {"\xEC\x82\xAC\xEC\xA7\x84.JPG.incomplete\tBase64 data ends inside a group: 174 bytes received",
          "ATT00001.txt\tok"},
         {{"\xEC\x82\xAC\xEC\xA7\x84.JPG.incomplete", "\xFF\xD2\x7F..."},
          {"ATT00001.txt", "\r\n\r\n\r\nsent from my iPhone"}}},
        // The last part followed by an opening delimiter instead of the close delimiter.
        {"mime/enmime_bad-final-boundary.raw", {"foo_9E5D72.zip\tok"}, {{"foo_9E5D72.zip", "<html>\n"}}},
        // A character outside the Base64 alphabet inside a group is passed over.
        {"mime/enmime_malformed-base64-attach.raw", {"some.doc\tok"}, {{"some.doc", "<html>\n"}}},
        // Only text parts, however many lines look like delimiters: nothing to decode.
        {"mime/mime4j_intermediate-boundaries.msg", {}, {}},
        {"mime/cpython_msg_38.txt", {}, {}},
    };
    test::TTestHome home;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TDecoded d = DecodeInto(home.Scratch() + std::to_string(n++) + "/", {Corpus(c.file)});
        EXPECT_EQ(d.Lines, c.lines);
        ExpectFiles(d, c.files);
    }
}

TEST(DecodeBinaryArticles, MimeFilesOfHostileMessages) {
    const std::string mixed = "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
    std::string description;
    for (int i = 0; i < 6; ++i)
        description += "A description line.\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> articles;
        std::vector<std::string> lines;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"bidirectional controls in names",
         {MimeArticle(
             "x", mixed,
             Base64Part("Content-Type: application/octet-stream; name=\"a\xE2\x80\xAEgpj.exe\"", "QUJD") +
                 Base64Part("Content-Disposition: attachment; filename*=UTF-8''b%E2%80%AEfdp.scr", "QUJD") +
                 "--b--\r\n")},
         {"agpj.exe\tok", "bfdp.scr\tok"},
         {{"agpj.exe", "ABC"}, {"bfdp.scr", "ABC"}}},
        {"a charset is never a name; a name in ISO-2022-JP",
         {MimeArticle(
             "x", mixed,
             Base64Part("Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Disposition: attachment",
                        "QUJD") +
                 Base64Part("Content-Type: application/octet-stream; "
                            "name=\"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhCLnR4dA==?=\"",
                            "QUJD") +
                 "--b--\r\n")},
         {"unknown.mime\tok", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt\tok"},
         {{"unknown.mime", "ABC"}, {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt", "ABC"}}},
        {"files in quoted-printable and 7bit; text parts are no files",
         {MimeArticle(
             "x", mixed,
             "--b\r\n\r\nthe text\r\n--b\r\nContent-Type: text/plain; name=notes.txt\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\nFr=F6sche sprach =\r\nein Redner.\r\n"
             "--b\r\nContent-Type: application/pgp-signature; name=signature.asc\r\n\r\n-----BEGIN PGP "
             "SIGNATURE-----\r\n--b\r\n\r\nfooter\r\n--b--\r\n")},
         {"notes.txt\tok", "signature.asc\tok"},
         {{"notes.txt", "Fr\xF6sche sprach ein Redner."},
          {"signature.asc", "-----BEGIN PGP SIGNATURE-----"}}},
        {"delimiters with trailing blanks, nested boundaries that clash",
         {MimeArticle("x", mixed,
                      "--b \t\r\nContent-Type: multipart/mixed; boundary=b_in\r\n\r\n" +
                          Base64Part("Content-Type: image/gif; name=in.gif", "R0lG").replace(0, 3, "--b_in") +
                          "--b_in--  \r\n--b  \r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" +
                          Base64Part("Content-Type: image/gif; name=same.gif", "R0lG") +
                          "--b--\r\n\r\n--b--\r\n")},
         {"in.gif\tok", "same.gif\tok"},
         {{"in.gif", "GIF"}, {"same.gif", "GIF"}}},
        {"missing close delimiter",
         {MimeArticle("x", mixed, Base64Part("Content-Type: image/gif; name=open.gif", "R0lG"))},
         {"open.gif.incomplete\tNo closing boundary: 3 bytes received"},
         {{"open.gif.incomplete", "GIF"}}},
        {"an article cut off in a Base64 line",
         {MimeArticle("x", mixed, Base64Part("Content-Type: image/gif; name=cut.gif", "R0lGOD"))},
         {"cut.gif.incomplete\tNo closing boundary: 4 bytes received"},
         {{"cut.gif.incomplete", "GIF8"}}},
        {"a description post first: the structure is the post's",
         {MimeArticle("pic.gif (0/2)", "Content-Type: text/plain\r\n", description),
          MimeArticle("pic.gif (1/2)", mixed, Base64Part("Content-Type: image/gif; name=pic.gif", "R0lG")),
          MimeArticle("pic.gif (2/2)", "", "ODlh\r\n--b--\r\n")},
         {"pic.gif\tok"},
         {{"pic.gif", "GIF89a"}}},
    };
    test::TTestHome home;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDecoded d = DecodeInto(home.Scratch() + std::to_string(n++) + "/", c.articles);
        EXPECT_EQ(d.Lines, c.lines);
        ExpectFiles(d, c.files);
    }

    // A name of 300 bytes in RFC 2231 sections: cut to 255 between characters, its extension kept.
    std::string sections = "filename*0*=UTF-8''";
    for (int i = 0; i < 150; ++i)
        sections += i % 30 == 29 ? "%C3%A4;\r\n filename*" + std::to_string(i / 30 + 1) + "*=" : "%C3%A4";
    TDecoded d = DecodeInto(home.Scratch() + "long/",
                            {MimeArticle("x", mixed,
                                         Base64Part("Content-Type: application/octet-stream\r\n"
                                                    "Content-Disposition: attachment;\r\n " +
                                                        sections + ".bin",
                                                    "QUJD") +
                                             "--b--\r\n")});
    ASSERT_EQ(d.Files.size(), 1u);
    const std::string name = d.Files.begin()->first;
    EXPECT_LE(name.size(), 255u);
    EXPECT_GE(name.size(), 250u);
    EXPECT_TRUE(IsValidUtf8(name));
    EXPECT_TRUE(name.starts_with("\xC3\xA4\xC3\xA4") && name.ends_with("\xC3\xA4.bin")) << name;
}
