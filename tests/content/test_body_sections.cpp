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
    // Encoding names are matched in any letter case; an unknown encoding is skipped.
    for (const char* encoding : {"base64", "BASE64", "Base64", "bAsE64"})
        EXPECT_EQ(Kinds(TBodySections(std::string("--boundary\nContent-Transfer-Encoding: ") + encoding +
                                      "\n\nQUJD\n--boundary--\n")),
                  std::vector<K>{K::MimeBase64})
            << encoding;
    EXPECT_EQ(Kinds(TBodySections(
                        "--boundary\nContent-Transfer-Encoding: Quoted-Printable\n\na=3Db\n--boundary--\n"))
                  .size(),
              1u);
    // A header block without an end stops the scan.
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

TEST(AttachmentTests, AgreeWithTheSectionParser) {
    // The attachment tests read only as far as they need; what they answer must be what parsing
    // the whole article into sections gives.
    std::string late, yencLines;
    for (int i = 0; i < 151; ++i)
        late += "line\r\n";
    for (int i = 0; i < 200; ++i)
        yencLines += "yenc data line\r\n";
    const std::string head = "Subject: s\r\n\r\n";
    std::vector<std::string> articles = {
        head + "begin 644 a\r\n#0V%T\r\n`\r\nend\r\n",
        head + late + "begin 644 a\r\nend\r\n",                             // too late for the uuencode test
        "begin 644 in.header\r\n\r\n=ybegin line=1 size=1 name=a\r\nk\r\n", // found in the whole text only
        head + "=ybegin line=128 size=1 name=a\r\nk\r\n=yend size=1\r\n",
        head + late + "=ybegin line=128 size=1 name=a\r\n",
        head + late.substr(0, 900) + "=ybegin line=128 size=1 name=a\r\n",
        // A begin line further down wins over the yEnc block above it.
        head + "=ybegin line=1 size=1 name=a\r\nk\r\n" + late.substr(0, 900) + "begin 644 a\r\nend\r\n",
        // yEnc data lines that look like MIME: a "--" line among the first four and a blank line
        // later make a text part, so the yEnc test says no.
        head + "=ybegin line=128 size=3 name=a\r\n--abcdefgh\r\nqq\r\n\r\n=yend size=3\r\n",
        head + "=ybegin line=128 size=3 name=a\r\n--abcdefgh\r\n" + yencLines + "=yend size=3\r\n",
        head + "--b1234567\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b1234567\r\n"
               "Content-Transfer-Encoding: BASE64\r\n\r\nQUJD\r\n--b1234567--\r\n",
        head + "This is a multi-part message in MIME format.\r\n\r\n--b1234567\r\n"
               "Content-Transfer-Encoding: Base64\r\n\r\nQUJD\r\n",
        head + "--b1234567\r\nContent-Transfer-Encoding: base64\r\n", // header block never ends
        head + "--b1234567\r\n\r\n",                                  // boundary on the last lines
        head + "--b1234567\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=20\r\n--b1234567--\r\n"
               "=ybegin line=1 size=1 name=a\r\n",
        head + "--b1234567\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=41\r\n--b1234567--\r\n"
               "=ybegin line=1 size=1 name=a\r\n",
        head +
            "--b1234567\r\nContent-Transfer-Encoding: 8bit\r\n\r\n--b7654321\r\nContent-Transfer-Encoding: "
            "base64\r\n\r\nQUJD\r\n",
        // Only the first four body lines can make a body MIME.
        head +
            "a\r\nb\r\nc\r\n--b1234567\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b1234567--\r\n",
        head + "a\r\nb\r\nc\r\nd\r\n--b1234567\r\nContent-Transfer-Encoding: "
               "base64\r\n\r\nQUJD\r\n--b1234567--\r\n",
        "no blank line\r\n=ybegin line=1 size=1 name=a\r\nk\r\n",
        "",
    };
    for (const char* f :
         {"uu/newsreap_tax_jpg_article.msg", "uu/hunnysoft_m0018_plain_3x_uu.txt", "uu/mimetools_uu-junk.msg",
          "mime/mimetools_multi-2evil.msg", "mime/hunnysoft_m1005_attachments.txt",
          "mime/enmime_bad-header-wrap.raw", "mime/enmime_unk-encoding-part.raw", "mime/cpython_msg_07.txt",
          "mime/mimetools_badbound.msg", "yenc/newsreap_yenc_inside_text_reply.msg",
          "yenc/yenc13_00000020.ntx", "yenc/sabyenc_partial_truncated.txt"})
        articles.push_back(test::ReadAll(test::DataFile(f)));
    for (const std::string& a : articles) {
        SCOPED_TRACE(a.substr(0, 120));
        EXPECT_EQ(HasUUAttachment(a), TBodySections(a).Has(K::UUEncoded));
        EXPECT_EQ(HasBase64Attachment(a), TBodySections(ArticleBody(a)).Has(K::MimeBase64));
        EXPECT_EQ(HasYEncAttachment(a), TBodySections(ArticleBody(a)).Has(K::YEncoded));
    }
}

TEST(ArticleBody, CutsAtTheFirstBlankLine) {
    EXPECT_EQ(ArticleBody("A: 1\r\nB: 2\r\n\r\nbody\r\n"), "body\r\n");
    EXPECT_EQ(ArticleBody("A: 1\n \nbody"), "body");
    EXPECT_EQ(ArticleBody("no blank line"), "no blank line");
}
