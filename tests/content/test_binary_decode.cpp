#include "CodecTestUtil.h"
#include "content/BinaryDecode.h"
#include "content/BinaryParts.h"
#include "content/Crc32.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;
using test::DataFile;
using test::ReadAll;

TEST(SubjectPartNumbers, TrailingCounterOnly) {
    struct Case {
        const char* subject;
        int32_t part, total;
    } cases[] = {
        {"pics (3/12)", 3, 12}, {"pics [01/10]", 1, 10},     {"pics (3/12) more", -1, -1},
        {"pics (/12)", -1, -1}, {"pics (3/12] odd", -1, -1}, {"(3/12]", 3, 12},
        {"no counter", -1, -1},
    };
    for (auto& c : cases) {
        int32_t p, t;
        SubjectPartNumbers(c.subject, p, t);
        EXPECT_EQ(p, c.part) << c.subject;
        EXPECT_EQ(t, c.total) << c.subject;
    }
}

TEST(GroupBinaryParts, PartsGatherUnderTheFirstBySubject) {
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
    // Sorted without regard to case: "(0/12)" with leading blanks first, then (1/12), (10/12),
    // (11/12), (2/12). Keys compare exactly: "holiday.zip" is another post, and the key keeps the
    // blank before the counter, so "Holiday.zip(3/12)" is one too.
    std::vector<std::pair<int64_t, std::vector<int64_t>>> want = {{5, {4, 2, 1}}, {8, {}}, {6, {}}, {3, {7}}};
    EXPECT_EQ(got, want);
}

namespace {

std::string Article(const std::string& subject, const std::string& body) {
    return "From: a@b.c\r\nSubject: " + subject + "\r\nNewsgroups: alt.binaries.test\r\n\r\n" + body;
}

std::string Corpus(const std::string& f) {
    return ReadAll(DataFile(f));
}

} // namespace

TEST(DecodeBinaryArticles, UuencodedArticleGetsUniqueNames) {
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
    EXPECT_GE(progress.back(), 95);
}

TEST(DecodeBinaryArticles, SeveralUuencodedBlocks) {
    test::TTestHome home;
    std::string dir = home.Scratch();
    auto r = DecodeBinaryArticles({Corpus("uu/hunnysoft_m0018_plain_3x_uu.txt")}, dir);
    ASSERT_EQ(r.Recorded.size(), 3u);
    for (const char* ball : {"blueball.png", "greenball.png", "redball.png"})
        EXPECT_EQ(ReadAll(dir + ball), Corpus(std::string("uu/hunnysoft_") + ball)) << ball;
    // Junk lines around two blocks.
    r = DecodeBinaryArticles({Corpus("uu/mimetools_uu-junk.msg")}, dir);
    ASSERT_EQ(r.Recorded.size(), 2u);
    EXPECT_EQ(ReadAll(dir + "up.gif").substr(0, 6), "GIF87a");
    EXPECT_EQ(ReadAll(dir + "up.gif").size(), 110u);
}

TEST(DecodeBinaryArticles, YEncPartsInAnyOrderAreUpdatedInPlace) {
    test::TTestHome home;
    std::string dir = home.Scratch();
    std::string p1 = Corpus("yenc/yenc13_00000020.ntx"), p2 = Corpus("yenc/yenc13_00000021.ntx");
    auto r1 = DecodeBinaryArticles({p2, p1}, dir);
    EXPECT_EQ(r1.Recorded, std::vector<std::string>{dir + "joystick.jpg"});
    EXPECT_EQ(ReadAll(dir + "joystick.jpg"), Corpus("yenc/yenc13_joystick.jpg"));
    auto r2 = DecodeBinaryArticles({p1, p2}, dir);
    EXPECT_EQ(r2.Recorded, std::vector<std::string>{dir + "joystick.jpg"});
    EXPECT_EQ(ReadAll(dir + "joystick.jpg"), Corpus("yenc/yenc13_joystick.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir + "joystick1.jpg"));
}

TEST(DecodeBinaryArticles, DotStuffedYEncLinesAreRestored) {
    test::TTestHome home;
    auto r = DecodeBinaryArticles({Corpus("yenc/sabyenc_single_par2_uppercase_crc.ntx")}, home.Scratch());
    ASSERT_EQ(r.Recorded.size(), 1u);
    std::string data = ReadAll(r.Recorded[0]);
    EXPECT_EQ(data.size(), 42136u);
    EXPECT_EQ(Crc32(data.data(), data.size()), 0x465FA0CAu);
}

TEST(DecodeBinaryArticles, DescriptionPostIsNotTheReference) {
    test::TTestHome home;
    // Part 0 is text only; the reference is the second article, whose body is yEnc.
    std::string desc = Article("joystick.jpg (0/2)", "Nice pictures.\r\n");
    std::string p1 = Corpus("yenc/yenc13_00000020.ntx"), p2 = Corpus("yenc/yenc13_00000021.ntx");
    auto r = DecodeBinaryArticles({desc, p1, p2}, home.Scratch());
    EXPECT_EQ(r.Recorded, std::vector<std::string>{home.Scratch() + "joystick.jpg"});
    EXPECT_EQ(ReadAll(home.Scratch() + "joystick.jpg"), Corpus("yenc/yenc13_joystick.jpg"));
    // An article not downloaded: nothing is decoded.
    EXPECT_TRUE(DecodeBinaryArticles({p1, ""}, home.Scratch() + "x/").Written.empty());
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

TEST(DecodeBinaryArticles, NamesAndFallbacks) {
    test::TTestHome home;
    std::string dir = home.Scratch();
    // A parameter list continued on the next line is read joined with it.
    auto r = DecodeBinaryArticles({Corpus("mime/enmime_bad-header-wrap.raw")}, dir);
    EXPECT_EQ(r.Recorded, std::vector<std::string>{dir + "7DDA4_foo_9E5D72.zip"});
    EXPECT_EQ(ReadAll(dir + "7DDA4_foo_9E5D72.zip"), "<html>\n");
    std::string mime = "This is a multi-part message in MIME format.\r\n--bound-1\r\nContent-Type: "
                       "application/octet-stream\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--bound-1--\r\n";
    r = DecodeBinaryArticles({Article("x", mime)}, dir);
    EXPECT_EQ(r.Recorded, std::vector<std::string>{dir + "unknown.mime"});
    EXPECT_EQ(ReadAll(dir + "unknown.mime"), "ABC");
    std::string uu = "begin 644 \r\n#0V%T\r\n`\r\nend\r\n";
    r = DecodeBinaryArticles({Article("x", uu)}, dir);
    EXPECT_EQ(r.Recorded, std::vector<std::string>{dir + "unknown.uue"});
    EXPECT_EQ(ReadAll(dir + "unknown.uue"), "Cat");
    uu = "begin 644 ../../../../tmp/evil\r\n#0V%T\r\n`\r\nend\r\n";
    r = DecodeBinaryArticles({Article("x", uu)}, dir);
    EXPECT_EQ(r.Recorded, std::vector<std::string>{dir + "evil"});
}
