#include "CodecTestUtil.h"
#include "app/Log.h"
#include "content/BodySections.h"

#include <gtest/gtest.h>

using namespace tarnel;
using K = TSectionKind;

namespace {

std::vector<K> Kinds(const TBodySections& s) {
    std::vector<K> k;
    for (auto& sec : s.Sections())
        k.push_back(sec.Kind);
    return k;
}

} // namespace

TEST(TBodySections, UuencodedBlocks) {
    TBodySections s(
        "hello\r\n\r\nbegin 644 a.bin\r\n#0V%T\r\n\r\n`\r\nend\r\nendless trailing text\r\nmore\r\n");
    ASSERT_EQ(Kinds(s), (std::vector<K>{K::PlainText, K::UUEncoded, K::UUEncoded, K::UUEncoded}));
    EXPECT_EQ(s[0].Text, "hello\r\n");
    EXPECT_EQ(s[1].Text, "begin 644 a.bin\r\n#0V%T\r\n`\r\nend");
    EXPECT_EQ(s[2].Text, "endless trailing text"); // any line starting "end" closes a block
    // Mode 0644 qualifies, a one-digit mode does not; the begin line must be within 151 lines.
    EXPECT_EQ(Kinds(TBodySections("begin 0644 x\nend\n")), (std::vector<K>{K::PlainText, K::UUEncoded}));
    EXPECT_EQ(Kinds(TBodySections("begin 6 x\nend\n")), std::vector<K>{K::PlainText});
    std::string late;
    for (int i = 0; i < 151; ++i)
        late += "line\n";
    EXPECT_EQ(Kinds(TBodySections(late + "begin 644 x\nend\n")), std::vector<K>{K::PlainText});
    EXPECT_EQ(Kinds(TBodySections(late.substr(5) + "begin 644 x\nend\n")),
              (std::vector<K>{K::PlainText, K::UUEncoded}));
}

TEST(TBodySections, MimeParts) {
    std::string body =
        "This is a multi-part message in MIME format.\r\n"
        "--=_bound\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "caf=E9 =3D soft=\r\nline\r\n"
        "--=_bound\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"
        "--=_bound\r\nContent-Type: application/zip\r\nContent-Transfer-Encoding: 8bit\r\n\r\nskipped\r\n"
        "--=_bound\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lG\r\nODlh\r\n"
        "--=_bound\r\nContent-Type: application/x-empty\r\n\r\n \r\n"
        "--=_bound--\r\nepilogue\r\n\r\n";
    TBodySections s(body);
    ASSERT_EQ(Kinds(s), (std::vector<K>{K::MimeText, K::MimeHtml, K::MimeBase64}));
    EXPECT_EQ(s[0].Text, "caf\xE9 = soft\r\nline");
    EXPECT_EQ(s[1].Text, "<p>x</p>");
    EXPECT_EQ(s[2].Text, "R0lG\r\nODlh");
}

TEST(TBodySections, MimeQuirks) {
    // A clear-signed message marker opens a "part"; its header block runs to the next blank line.
    TBodySections signedMsg("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n\nsigned text\n-----BEGIN PGP "
                            "SIGNATURE-----\nabc\n");
    EXPECT_EQ(Kinds(signedMsg), std::vector<K>{K::MimeText});
    // Only an 8bit part: nothing found, the whole body is plain text.
    std::string only8bit = "--boundary\nContent-Transfer-Encoding: 8bit\n\ntext\n--boundary--\n";
    TBodySections s8(only8bit);
    ASSERT_EQ(Kinds(s8), std::vector<K>{K::PlainText});
    EXPECT_EQ(s8[0].Text, only8bit);
    // Mixed-case "Base64" is not recognised; a header block without an end stops the scan.
    EXPECT_EQ(Kinds(TBodySections("--boundary\nContent-Transfer-Encoding: Base64\n\nQUJD\n--boundary--\n")),
              std::vector<K>{K::PlainText});
    EXPECT_EQ(
        Kinds(TBodySections("--boundary\nContent-Type: text/plain\n\nA\n--boundary\nContent-Type: x\n")),
        std::vector<K>{K::MimeText});
}

TEST(TBodySections, YEncBlocks) {
    TBodySections s(
        "text\n=ybegin line=128 size=1 name=a\nk\n\n=yend size=1\n=ybegin line=1 size=1 name=b\nl\n");
    ASSERT_EQ(Kinds(s), (std::vector<K>{K::PlainText, K::YEncoded, K::YEncoded}));
    EXPECT_EQ(s[1].Text, "=ybegin line=128 size=1 name=a\r\nk\r\n=yend size=1");
    EXPECT_EQ(Kinds(TBodySections("just text\n")), std::vector<K>{K::PlainText});
}

TEST(TBodySections, MimeLinesGoToTheLog) {
    test::TTestHome home;
    SetDebugRun(true);
    OpenLog();
    TBodySections s("--boundary1\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
                    "7bit\r\n\r\nx\r\n--boundary1--\r\n");
    CloseLog();
    SetDebugRun(false);
    std::string log = test::ReadAll(LogFileName());
    for (const char* line :
         {" - MimeTerminater: --boundary1\r\n", " - Content: Content-Transfer-Encoding: 7bit\r\n",
          " - ContentType: Content-Type: text/plain; charset=UTF-8\r\n",
          " - CharSetText: Content-Type: text/plain; charset=UTF-8\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(AttachmentTests, CorpusArticles) {
    struct Case {
        const char* file;
        bool uu, base64, yenc;
    } cases[] = {
        {"uu/newsreap_tax_jpg_article.msg", true, false, false},
        {"uu/hunnysoft_m0018_plain_3x_uu.txt", true, false, false},
        {"mime/mimetools_multi-2evil.msg", false, true, false},
        {"mime/hunnysoft_m1005_attachments.txt", false, true, false},
        {"yenc/newsreap_yenc_inside_text_reply.msg", false, false, true},
        {"yenc/yenc13_00000005.ntx", false, false, true},
        {"mime/enmime_unk-encoding-part.raw", false, false, false},
    };
    for (auto& c : cases) {
        std::string a = test::ReadAll(test::DataFile(c.file));
        EXPECT_EQ(HasUUAttachment(a), c.uu) << c.file;
        EXPECT_EQ(HasBase64Attachment(a), c.base64) << c.file;
        EXPECT_EQ(HasYEncAttachment(a), c.yenc) << c.file;
    }
}

TEST(ArticleBody, CutsAtTheFirstBlankLine) {
    EXPECT_EQ(ArticleBody("A: 1\r\nB: 2\r\n\r\nbody\r\n"), "body\r\n");
    EXPECT_EQ(ArticleBody("A: 1\n \nbody"), "body");
    EXPECT_EQ(ArticleBody("no blank line"), "no blank line");
}
