/*
 * Tests TBodySections, which splits an article body, with its headers when given, into typed
 * sections and picks one to show through Shown. The section kinds are plain text, uuencoded or
 * yEnc blocks, and MIME text, HTML, Base64 or other attachment parts. Section texts come back with
 * "\n" line ends turned into "\r\n" and block end lines kept, as the expected strings show. The
 * quick tests HasUUAttachment, HasBase64Attachment and HasYEncAttachment read only part of an
 * article and must agree with a full section parse. One test turns on the debug log to check which
 * MIME header lines it records. ArticleBody and ArticleHeaders split an article at its first blank
 * line.
 */
#include "CodecTestUtil.h"
#include "app/Log.h"
#include "content/BodySections.h"

#include <gtest/gtest.h>

using namespace tarnel;
using K = TSectionKind;

namespace {

// Collects each section's kind in order, so a test can check the whole layout in one comparison.
std::vector<K> Kinds(const TBodySections& s) {
    std::vector<K> k;
    for (auto& sec : s.Sections())
        k.push_back(sec.Kind);
    return k;
}

} // namespace

TEST(TBodySections, UuencodedBlocks) {
    // The blank line inside the block is left out of s[1].Text. "endless trailing text" starts
    // with "end" and ends the block, and the text after it still yields four sections in all.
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
    // The older layout (no multipart Content-Type): the first text part is the message's text,
    // the other text parts are not shown, every other part is a file, whatever its transfer
    // encoding; quoted-printable soft line breaks join lines.
    std::string body =
        "This is a multi-part message in MIME format.\r\n"
        "--=_bound\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "caf=E9 =3D soft=\r\nline\r\n"
        "--=_bound\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"
        "--=_bound\r\nContent-Type: application/zip\r\nContent-Transfer-Encoding: 8bit\r\n\r\nzip\r\n"
        "--=_bound\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lG\r\nODlh\r\n"
        "--=_bound\r\nContent-Type: application/x-empty\r\n\r\n \r\n"
        "--=_bound--\r\nepilogue\r\n\r\n";
    // The quoted-printable part becomes s[0] and the HTML part yields no section. The 8bit zip
    // part is a MimeAttachment and the GIF part keeps its encoded lines as MimeBase64. The x-empty
    // part holding one space is still an attachment. The preamble and epilogue give nothing.
    TBodySections s(body);
    ASSERT_EQ(Kinds(s), (std::vector<K>{K::MimeText, K::MimeAttachment, K::MimeBase64, K::MimeAttachment}));
    // "=E9" becomes the raw byte 0xE9 and "=3D" becomes "=", with no charset change; the soft
    // break "=\r\n" joins "soft" and "line".
    EXPECT_EQ(s[0].Text, "caf\xE9 = softline");
    EXPECT_EQ(s[1].Text, "zip");
    EXPECT_EQ(s[2].Text, "R0lG\r\nODlh");
    EXPECT_EQ(s[3].Text, " ");
    // Shown returns a pointer into the parsed sections, here the first one.
    EXPECT_EQ(s.Shown(true), &s[0]);
}

// headers is passed as the article's header block, with empty meaning none; shown is the text
// Shown(true) points to, or "(none)" when it returns null.
TEST(TBodySections, MimeQuirks) {
    struct Case {
        const char* what;
        std::string headers, body;
        std::vector<K> kinds;
        std::string shown;
    } cases[] = {
        {"a clear-signed message is plain text",
         "",
         "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n\nsigned text\n-----BEGIN PGP "
         "SIGNATURE-----\nabc\n",
         {K::PlainText},
         "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1\n\nsigned text\n-----BEGIN PGP "
         "SIGNATURE-----\nabc\n"},
        {"an 8bit text part is shown",
         "",
         "--boundary\nContent-Transfer-Encoding: 8bit\n\ntext\n--boundary--\n",
         {K::MimeText},
         "text"},
        {"encoding names in any letter case",
         "",
         "--boundary\nContent-Transfer-Encoding: bAsE64\n\nQUJD\n--boundary--\n",
         {K::MimeText},
         "ABC"},
        {"a part that claims Base64 but holds words shows as it is",
         "Content-Type: multipart/mixed; boundary=b",
         "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\nHello there,\nplain "
         "words.\n--b--\n",
         {K::MimeText},
         "Hello there,\r\nplain words."},
        {"a header block cut off by the end of the text",
         "",
         "--boundary\nContent-Type: text/plain\n\nA\n--boundary\nContent-Type: x\n",
         {K::MimeText, K::MimeAttachment},
         "A"},
        {"a multipart that never has a delimiter line is one text",
         "Content-Type: multipart/mixed; boundary=\"BOUNDARY_\"",
         "--BOUNDARY\nContent-Type: text/plain\n\nmessage 1\n",
         {K::PlainText},
         "--BOUNDARY\nContent-Type: text/plain\n\nmessage 1\n"},
        {"a single part undone from its transfer encoding",
         "Content-Transfer-Encoding: quoted-printable",
         "Fr=F6sche und =\nKr=C3=B6ten\n",
         {K::PlainText},
         "Fr\xF6sche und Kr\xC3\xB6ten"},
        {"a single part that claims Base64 but holds words",
         "Content-Transfer-Encoding: base64",
         "Just words.\n",
         {K::PlainText},
         "Just words.\n"},
        {"a single HTML part",
         "Content-Type: text/html; charset=utf-8",
         "<p>hi</p>",
         {K::MimeHtml},
         "<p>hi</p>"},
        {"a MIME message without any text",
         "Content-Type: multipart/mixed; boundary=b",
         "--b\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\nR0lG\n--b--\n",
         {K::MimeBase64},
         "(none)"},
    };
    // In the multipart case the declared boundary is BOUNDARY_, but the body only has
    // "--BOUNDARY", so no line matches and the body stays one plain section. The claimed-Base64
    // parts holding words keep their text undecoded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBodySections s(c.body, c.headers);
        EXPECT_EQ(Kinds(s), c.kinds);
        const TBodySection* shown = s.Shown(true);
        EXPECT_EQ(shown ? shown->Text : std::string("(none)"), c.shown);
    }
}

TEST(TBodySections, TheFirstTextPartOrItsChosenForm) {
    const std::string head = "Content-Type: multipart/mixed; boundary=m\r\n";
    const std::string alternative = "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
                                    "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                    "--a\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
                                    "--r\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                                    "--r\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
                                    "base64\r\n\r\niVBO\r\n--r--\r\n--a--\r\n"
                                    "--m\r\nContent-Type: text/plain\r\n\r\nfooter\r\n"
                                    "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
                                    "filename=notes.txt\r\n\r\nnotes\r\n"
                                    "--m\r\nContent-Type: message/rfc822\r\n\r\nSubject: "
                                    "forwarded\r\n\r\nbegin 644 a\r\n#0V%T\r\n`\r\nend\r\n"
                                    "--m--\r\n";
    // Inside multipart/mixed, the alternative's plain part gives MimeText and its related HTML
    // part MimeHtml, and the PNG gives MimeBase64. The footer text part gives nothing, the text
    // part with an attachment disposition is a MimeAttachment, and the message/rfc822 part is
    // searched for its uuencoded block.
    TBodySections s(alternative, head);
    // The footer is not shown; the forwarded message only gives its uuencoded block.
    EXPECT_EQ(Kinds(s),
              (std::vector<K>{K::MimeText, K::MimeHtml, K::MimeBase64, K::MimeAttachment, K::UUEncoded}));
    EXPECT_EQ(s[3].Text, "notes");
    EXPECT_EQ(s[4].Text, "begin 644 a\r\n#0V%T\r\n`\r\nend");
    // Shown(false) takes the plain form of the alternative and Shown(true) the HTML form.
    EXPECT_EQ(s.Shown(false)->Text, "plain");
    EXPECT_EQ(s.Shown(true)->Text, "<p>html</p>");

    // Signed: the signed text, not the signature.
    TBodySections signedText(
        "--s\r\nContent-Type: text/plain\r\n\r\nmine\r\n--s\r\nContent-Type: "
        "application/pgp-signature\r\n\r\n-----BEGIN PGP SIGNATURE-----\r\n--s--\r\n",
        "Content-Type: multipart/signed; boundary=s; protocol=\"application/pgp-signature\"");
    EXPECT_EQ(signedText.Shown(false)->Text, "mine");
    // Only HTML: shown whatever the option says (as HTML or as its source).
    TBodySections onlyHtml("--a\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n--a--\r\n",
                           "Content-Type: multipart/alternative; boundary=a");
    // With HTML as the only text, Shown(false) still returns that part rather than null.
    EXPECT_EQ(onlyHtml.Shown(false)->Kind, K::MimeHtml);
}

TEST(TBodySections, YEncBlocks) {
    TBodySections s(
        "text\n=ybegin line=128 size=1 name=a\nk\n\n=yend size=1\n=ybegin line=1 size=1 name=b\nl\n");
    ASSERT_EQ(Kinds(s), (std::vector<K>{K::PlainText, K::YEncoded, K::YEncoded}));
    // The blank line before =yend is left out and "\n" becomes "\r\n". The second block has no
    // =yend and still counts as YEncoded up to the end of the text.
    EXPECT_EQ(s[1].Text, "=ybegin line=128 size=1 name=a\r\nk\r\n=yend size=1");
    EXPECT_EQ(Kinds(TBodySections("just text\n")), std::vector<K>{K::PlainText});
}

TEST(TBodySections, MimeLinesGoToTheLog) {
    test::TTestHome home;
    // Logging is switched on before the sections are built, and the log file is read only after
    // CloseLog. SetDebugRun is reset so later tests run without it.
    SetDebugRun(true);
    OpenLog();
    // The second part has no charset parameter, only a name that looks like one.
    TBodySections s("--boundary1\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
                    "7bit\r\n\r\nx\r\n--boundary1\r\nContent-Type: text/plain; name=\"charset=x.txt\"\r\n\r\n"
                    "y\r\n--boundary1--\r\n");
    CloseLog();
    SetDebugRun(false);
    std::string log = test::ReadAll(LogFileName());
    // Each entry is a label followed by the raw header line with its CRLF. The second part's
    // CharSetText entry is empty, because its "charset=" sits inside a quoted name.
    for (const char* line :
         {" - MimeTerminater: --boundary1\r\n", " - Content: Content-Transfer-Encoding: 7bit\r\n",
          " - ContentType: Content-Type: text/plain; charset=UTF-8\r\n",
          " - CharSetText: Content-Type: text/plain; charset=UTF-8\r\n",
          " - ContentType: Content-Type: text/plain; name=\"charset=x.txt\"\r\n", " - CharSetText: \r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(AttachmentTests, CorpusArticles) {
    struct Case {
        // Each case gives what the three quick tests must answer for one corpus file.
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
        // Uuencoded MIME parts: found by the uuencode test, not as MIME files.
        {"uu/hunnysoft_m3007_uuencode_cte.txt", true, false, false},
        // Text only, however many of its lines look like delimiters.
        {"mime/mime4j_weird-boundary.msg", false, false, false},
        {"mime/cpython_msg_40.txt", false, false, false},
        // A signed message's second text part is neither shown nor a file.
        {"mime/cpython_msg_33.txt", false, false, false},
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
    // Built texts sit on either side of each quick test's limits: 151 lines before a begin line,
    // the first four body lines for MIME, and a header block that never ends. There is also an
    // empty article.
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
    for (const char* f : {"mime/cpython_msg_15.txt", "mime/cpython_msg_33.txt", "mime/cpython_msg_38.txt",
                          "mime/cpython_msg_40.txt", "mime/enmime_similar-boundary.raw",
                          "mime/mime4j_missing-inner-boundary.msg", "uu/hunnysoft_m3007_uuencode_cte.txt"})
        articles.push_back(test::ReadAll(test::DataFile(f)));
    for (const std::string& a : articles) {
        SCOPED_TRACE(a.substr(0, 120));
        // The Base64 and yEnc answers are compared with a parse of body and headers taken apart.
        // The uuencode answer is compared with a parse of the whole article text, which is why a
        // begin line in the header block counts only for it.
        TBodySections sections(ArticleBody(a), ArticleHeaders(a));
        EXPECT_EQ(HasUUAttachment(a), TBodySections(a).Has(K::UUEncoded));
        EXPECT_EQ(HasBase64Attachment(a), sections.Has(K::MimeBase64) || sections.Has(K::MimeAttachment));
        EXPECT_EQ(HasYEncAttachment(a), sections.Has(K::YEncoded));
    }
}

TEST(ArticleBody, CutsAtTheFirstBlankLine) {
    // A line holding only whitespace counts as blank. Without a blank line, ArticleBody returns
    // the whole text and ArticleHeaders returns an empty string.
    EXPECT_EQ(ArticleBody("A: 1\r\nB: 2\r\n\r\nbody\r\n"), "body\r\n");
    EXPECT_EQ(ArticleBody("A: 1\n \nbody"), "body");
    EXPECT_EQ(ArticleBody("no blank line"), "no blank line");
    EXPECT_EQ(ArticleHeaders("A: 1\r\nB: 2\r\n\r\nbody\r\n"), "A: 1\r\nB: 2\r\n");
    EXPECT_EQ(ArticleHeaders("no blank line"), "");
}
