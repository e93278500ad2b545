#include "app/Charset.h"
#include "app/FileUtils.h"
#include "content/BodySections.h"
#include "content/MessageBody.h"
#include "content/NewsMessage.h"
#include "nntp/MessageStore.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::DataFile;

namespace {
std::string Fixture(const std::string& name) {
    return ReadFileText(DataFile(name));
}
std::string HeadersOf(const std::string& article) {
    size_t end = article.find("\n\n");
    size_t crlf = article.find("\r\n\r\n");
    return article.substr(0, std::min(end, crlf));
}
} // namespace

TEST(MessageBody, CharsetAndTransferEncodingFromTheHeaders) {
    struct Case {
        std::string headers;
        int displayEncoding;
        std::string charset;
    };
    const std::vector<Case> cases = {
        {"Content-Type: text/plain; charset=\"iso-8859-15\"", -1, "ISO-8859-15"},
        {"content-type: text/plain; CHARSET=koi8-r; format=flowed", -1, "KOI8-R"},
        {"Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"", -1, "ISO-8859-1"}, // folded
        {"Content-Type: text/plain; charset=latin1\r\nContent-Type: text/plain; charset=utf-8", -1, "UTF-8"},
        {"Subject: charset=koi8-r", -1, "UTF-8"}, // not a Content-Type line
        {"", 0, "ISO-8859-1"},
        {"", 14, "WINDOWS-1251"},
        {"", 99, "ISO-8859-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArticleCharset(c.headers, c.displayEncoding), c.charset) << c.headers;

    EXPECT_EQ(ArticleTransferEncoding("Content-Transfer-Encoding: Quoted-Printable"),
              TTransferEncoding::QuotedPrintable);
    EXPECT_EQ(ArticleTransferEncoding("X: y\r\ncontent-transfer-encoding: base64"),
              TTransferEncoding::Base64);
    EXPECT_EQ(ArticleTransferEncoding("Content-Transfer-Encoding: 8bit"), TTransferEncoding::None);
    EXPECT_EQ(CleanHeaders("From: a\\b <x@y>\r\nSubject: a\\b"), "From: ab <x@y>\r\nSubject: a\\b");
}

TEST(MessageBody, DecodesCorpusArticlesToUtf8) {
    // Quoted-printable in ISO-8859-15: the euro sign.
    std::string qp = Fixture("charsets/mime4j_qp-body_iso-8859-15.msg");
    TDecodedBody body = DecodeArticleBody(qp, HeadersOf(qp), -1, true);
    EXPECT_EQ(body.Text.substr(0, 33), "7bit content with euro \xE2\x82\xAC symbol");

    // Base64 text whose charset stands on a folded header line.
    std::string b64 = Fixture("mime/hunnysoft_m0003_base64_text.txt");
    body = DecodeArticleBody(b64, HeadersOf(b64), -1, true);
    EXPECT_EQ(body.Text.substr(0, 22), "Die Hasen und die Fr\xC3\xB6");
    EXPECT_FALSE(body.HasAttachments);

    // A multipart article with attachments: the text part is shown, the attachments are known.
    std::string mixed = Fixture("mime/hunnysoft_m1005_attachments.txt");
    body = DecodeArticleBody(mixed, HeadersOf(mixed), -1, true);
    EXPECT_TRUE(body.HasAttachments);
    EXPECT_TRUE(IsValidUtf8(body.Text));
}

TEST(MessageBody, ChoosesTheTextPartToShow) {
    const std::string article = "Subject: x\r\n\r\n"
                                "This is a multi-part message in MIME format.\r\n"
                                "--boundary1\r\nContent-Type: text/plain\r\n\r\nplain text\r\n"
                                "--boundary1\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                                "--boundary1--\r\n";
    TDecodedBody withHtml = DecodeArticleBody(article, "Subject: x", -1, true);
    EXPECT_EQ(withHtml.Text, "<p>html</p>");
    EXPECT_TRUE(withHtml.HasHTML);
    EXPECT_EQ(DecodeArticleBody(article, "Subject: x", -1, false).Text, "plain text");

    // An 8bit part is skipped; alone, it leaves the whole body as plain text.
    const std::string eightBit =
        "Subject: x\r\n\r\n--boundary2\r\nContent-Transfer-Encoding: 8bit\r\n\r\nbody\r\n"
        "--boundary2--\r\n";
    EXPECT_EQ(DecodeArticleBody(eightBit, "Subject: x", -1, true).Text,
              "--boundary2\r\nContent-Transfer-Encoding: 8bit\r\n\r\nbody\r\n--boundary2--\r\n");

    // Raw 8-bit text in an undeclared charset is not shown as replacement characters.
    EXPECT_EQ(DecodeArticleBody("Subject: x\r\n\r\nS\xE9"
                                "ance",
                                "Subject: x", -1, true)
                  .Text,
              "S\xC3\xA9"
              "ance");
}

TEST(MessageBody, ValidUtf8StaysUtf8AndOnlyOtherBytesAreReadAsWindows1252) {
    const std::string gruesse = "Gr\xC3\xBC\xC3\x9F"
                                "e aus M\xC3\xBCnchen";
    struct Case {
        const char* name;
        std::string headers, body, text;
    };
    const std::vector<Case> cases = {
        {"no charset named", "Subject: x", gruesse, gruesse},
        {"UTF-8 named", "Content-Type: text/plain; charset=UTF-8", gruesse, gruesse},
        {"UTF-8, quoted-printable",
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable",
         "Gr=C3=BC=C3=9Fe aus M=C3=BCnchen", gruesse},
        {"UTF-8, Base64", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64",
         "R3LDvMOfZSBhdXMgTcO8bmNoZW4=", gruesse},
        // Bytes that are not UTF-8, whatever the article says: windows-1252.
        {"no charset, 8-bit", "Subject: x",
         "S\xE9"
         "ance",
         "S\xC3\xA9"
         "ance"},
        {"UTF-8 named, 8-bit", "Content-Type: text/plain; charset=utf-8", "\x93quoted\x94",
         "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"ISO-8859-1 named", "Content-Type: text/plain; charset=iso-8859-1", "caf\xE9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const std::string article = c.headers + "\r\n\r\n" + c.body;
        EXPECT_EQ(DecodeArticleBody(article, c.headers, -1, true).Text, c.text) << c.name;
    }
}

TEST(MessageBody, DatesAndReferences) {
    struct Case {
        const char* text;
        std::time_t utc; // -1: unreadable
    };
    const std::vector<Case> cases = {
        {"Sat, 12 Dec 2026 18:39:05 +0000", 1797100745},
        {"12 Dec 2026 19:39:05 +0100", 1797100745},
        {"Sat, 12 Dec 26 18:39:05 GMT", 1797100745},
        {"Sat, 12 Dec 2026 13:39:05 EST", 1797100745},
        {"Sat, 12 Dec 2026 18:39 +0000 (UTC)", 1797100740},
        {"12-Dec-2026 18:39:05 +0000", 1797100745},
        {"Sat Dec 12 18:39:05 2026", 1797100745},
        {"yesterday", -1},
        {"", -1},
        {"Sat, 99 Dec 2026 18:39:05 +0000", -1},
        {"Sat, 12 Foo 2026 18:39:05 +0000", -1},
    };
    for (const Case& c : cases) {
        TDateTime d = ParseArticleDate(c.text);
        if (c.utc < 0)
            EXPECT_EQ(d, kNever) << c.text;
        else
            EXPECT_EQ(ToTimeT(d), c.utc) << c.text;
    }

    using V = std::vector<std::string_view>;
    EXPECT_EQ(SplitReferences("<a@x> <b@x>"), (V{"<a@x>", "<b@x>"}));
    EXPECT_EQ(SplitReferences("  <a@x>\t<b@x>  "), (V{"<a@x>", "<b@x>"}));
    EXPECT_EQ(SplitReferences("no brackets at all"), (V{"no brackets at all"}));
    EXPECT_EQ(SplitReferences(""), V{});
}
