#include "app/Charset.h"
#include "app/FileUtils.h"
#include "content/BodySections.h"
#include "model/MessageBody.h"
#include "model/MessageStore.h"
#include "model/NewsMessage.h"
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
        // Field names only at the start of a line, parameters only as parameters.
        {"Subject: Re: Content-Type: text/plain; charset=koi8-r", -1, "UTF-8"},
        {"X-Original-Content-Type: text/plain; charset=koi8-r", -1, "UTF-8"},
        {"Content-Type: text/plain; name=\"charset=koi8-r.txt\"", -1, "UTF-8"},
        {"Content-Type: text/plain;\r\n charset = \"koi8-r\" (Cyrillic)", -1, "KOI8-R"},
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

TEST(MessageBody, CharsetOfTheContentTypeFieldOnly) {
    // A subject quoting a Content-Type line after the real one: the body is read in the charset
    // the article's own field names.
    const std::string headers = "Content-Type: text/plain; charset=utf-8\r\n"
                                "Subject: Re: Content-Type: text/plain; charset=koi8-r";
    const std::string article = headers + "\r\n\r\nGr\xC3\xBC\xC3\x9F"
                                          "e\r\n";
    EXPECT_EQ(DecodeArticleBody(article, headers, -1, false).Text, "Gr\xC3\xBC\xC3\x9F"
                                                                   "e\r\n");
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
    // A multipart/alternative: its HTML form with ViewHTML, its plain form without.
    const std::string headers = "Subject: x\r\nContent-Type: multipart/alternative; boundary=boundary1";
    const std::string article = headers + "\r\n\r\n"
                                          "This is a multi-part message in MIME format.\r\n"
                                          "--boundary1\r\nContent-Type: text/plain\r\n\r\nplain text\r\n"
                                          "--boundary1\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                                          "--boundary1--\r\n";
    TDecodedBody withHtml = DecodeArticleBody(article, headers, -1, true);
    EXPECT_EQ(withHtml.Text, "<p>html</p>");
    EXPECT_TRUE(withHtml.HasHTML);
    TDecodedBody plain = DecodeArticleBody(article, headers, -1, false);
    EXPECT_EQ(plain.Text, "plain text");
    EXPECT_FALSE(plain.HasHTML);

    // The same parts in a multipart/mixed: the first text part, whatever the option says; the
    // HTML part after it is not the message's text.
    std::string mixed = article;
    mixed.replace(mixed.find("alternative"), 11, "mixed");
    EXPECT_EQ(DecodeArticleBody(mixed, HeadersOf(mixed), -1, true).Text, "plain text");

    // An 8bit part is text like any other.
    const std::string eightBit =
        "Subject: x\r\n\r\n--boundary2\r\nContent-Transfer-Encoding: 8bit\r\n\r\nS\xE9"
        "ance\r\n"
        "--boundary2--\r\n";
    EXPECT_EQ(DecodeArticleBody(eightBit, "Subject: x", 0, true).Text, "S\xC3\xA9"
                                                                       "ance");

    // Raw 8-bit text in an undeclared charset is not shown as replacement characters.
    EXPECT_EQ(DecodeArticleBody("Subject: x\r\n\r\nS\xE9"
                                "ance",
                                "Subject: x", -1, true)
                  .Text,
              "S\xC3\xA9"
              "ance");
}

TEST(MessageBody, TextShownOfRealMessages) {
    // What the reader, the index and the filters see of third-party messages: the first text part
    // (or, in a multipart/alternative, its chosen form), undone from its transfer encoding and
    // read in its own charset; never another part, never the raw MIME structure.
    struct Case {
        const char* file;
        bool viewHTML;
        std::string shown; // the whole text, or (ending in "...") how it starts
        bool html, attachments;
    } cases[] = {
        // Signed: the signed text, not the part after it; the boundary in RFC 2231 form.
        {"mime/cpython_msg_33.txt", false, "part 1\r\n", false, false},
        // Alternative of two text/plain parts (the second HTML source): the first; soft line
        // breaks joined.
        {"mime/flanker_quoted-printable.eml", true,
         "Hello Bob,\r\n\r\nPlease note that this email contains extremely long links:\r\n\r\n"
         "http://translate.google.com/translate?sl=de&tl=en&u=http%3A%2F%2Fwww.horizont.at%2Fhome%2Fdetail%2F"
         "google-ist-geldgeber-von-adblock-plus.html&act=url\r\n...",
         false, false},
        // Mixed > alternative > (QP Latin-1 text, related > HTML + pictures), pictures.
        {"mime/hunnysoft_m1005_attachments.txt", false,
         "[blue ball]\r\n\r\nDie Hasen und die Fr\xC3\xB6sche\r\n\r\nDie Hasen klagten einst \xC3\xBC"
         "ber ihre mi\xC3\x9F"
         "liche Lage; \"wir leben\", sprach ein\r\nRedner, \"in steter Furcht vor Menschen und Tieren, eine "
         "Beute der Hunde,\r\nder Adler, ja fast aller Raubtiere! Unsere stete Angst ist \xC3\xA4rger als "
         "der\r\nTod selbst....",
         false, true},
        {"mime/hunnysoft_m1005_attachments.txt", true,
         "<!doctype html public \"-//w3c//dtd html 4.0 transitional//en\">\r\n<html>\r\n...", true, true},
        // Inner multipart with the same boundary as the outer one (quoted-printable loses the blank
        // a transport may have added at a line's end).
        {"mime/cpython_msg_15.txt", false, "Some removed test.\r\n", false, true},
        {"mime/cpython_msg_15.txt", true,
         "<HTML>\r\n<HEAD>\r\n<TITLE>Some removed HTML</TITLE>\r\n</HEAD>\r\n<BODY>\r\nSome removed "
         "text.\r\n</BODY>\r\n</HTML>\r\n\r\n",
         true, true},
        // Inner boundary extending the outer one: the first text, not the alternative after it.
        {"mime/enmime_similar-boundary.raw", true, "Section one\r\n", false, false},
        // Outer delimiters inside an inner text part end it (and the parts after are text).
        {"mime/cpython_msg_38.txt", false,
         "\r\nUnlike the test test_nested-multiples-with-internal-boundary, this\r\npiece of text not only "
         "contains the outer boundary tags ",
         false, false},
        // An empty multipart/alternative, then the text at the outer level.
        {"mime/mimekit_empty-multipart.txt", false,
         "This part should be on the same level as the multipart/alternative and not a child.\r\n", false,
         false},
        // An inner multipart that never has a delimiter line.
        {"mime/mime4j_missing-inner-boundary.msg", false, "Foo\r\n", false, false},
        // Part headers followed by the text without a blank line.
        {"mime/cpython_msg_47.txt", true, "bar\r\n", false, false},
        // A multipart/mixed whose last part was never closed: the text, and the zip that is a file.
        {"mime/enmime_bad-final-boundary.raw", false, "A text section", false, true},
        // A text/html leaf with a boundary parameter: the whole HTML.
        {"mime/cpython_msg_40.txt", true,
         "----961284236552522269\nContent-Type: text/html;\nContent-Transfer-Encoding: "
         "7Bit\n\n<html></html>\n\n"
         "----961284236552522269--\n",
         true, false},
        // Base64 text parts ending in one stray character, which gives no byte.
        {"mime/enmime_extra-base64-character.raw", false, "Hello World!", false, false},
        {"mime/enmime_extra-base64-character.raw", true, "<p>Hello World</p>", true, false},
        // A multipart without a boundary: one text.
        {"mime/cpython_msg_41.txt", false, "Blah blah blah\n", false, false},
        // The text part of a message whose other parts are uuencoded (one with a raw 8-bit name).
        {"uu/hunnysoft_m3007_uuencode_cte.txt", false,
         "\r\nThe Hare and the Tortoise \r\n  \r\nA HARE one day...", false, true},
        // A Base64 text part in KS C 5601, and a picture whose name is an encoded word.
        {"charsets/pmmp_m0018_ks_c_5601-1987_param.eml", false,
         "My traveling companions!\r\nMy friend, Le Pliage! \r\n\r\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.viewHTML ? " (ViewHTML)" : ""));
        std::string article = Fixture(c.file);
        TDecodedBody body = DecodeArticleBody(article, HeadersOf(article), 0, c.viewHTML);
        if (c.shown.ends_with("..."))
            EXPECT_EQ(body.Text.substr(0, c.shown.size() - 3), c.shown.substr(0, c.shown.size() - 3));
        else
            EXPECT_EQ(body.Text, c.shown);
        EXPECT_EQ(body.HasHTML, c.html);
        EXPECT_EQ(body.HasAttachments, c.attachments);
        EXPECT_TRUE(IsValidUtf8(body.Text));
    }
    // The text parts as the suites the messages come from expect them: delimiter lines with
    // trailing blanks, " --boundary" lines and a line like the boundary but for a blank.
    for (const auto& [file, expected] :
         {std::pair{"mime/mime4j_intermediate-boundaries.msg",
                    "mime/mime4j_intermediate-boundaries_decoded_1_1.txt"},
          std::pair{"mime/mime4j_weird-boundary.msg", "mime/mime4j_weird-boundary_decoded_1_1.txt"}}) {
        std::string article = Fixture(file);
        EXPECT_EQ(DecodeArticleBody(article, HeadersOf(article), 0, true).Text, Fixture(expected)) << file;
    }
}

TEST(MessageBody, QuotedPrintableTextBesideUuencodedData) {
    // A multipart whose text part is quoted-printable and whose file is uuencoded: the text is
    // decoded (its soft line breaks joined), the uuencoded part is an attachment.
    const std::string headers = "Subject: Frogs\r\nContent-Type: multipart/mixed; boundary=\"=_b\"";
    const std::string article = headers + "\r\n\r\n--=_b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                                          "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                          "Die Hasen und die Fr=F6sche, sprach =\r\nein Redner.\r\n"
                                          "--=_b\r\nContent-Type: image/png; name=\"c.png\"\r\n"
                                          "Content-Transfer-Encoding: x-uuencode\r\n\r\n"
                                          "begin 644 c.png\r\n#0V%T\r\n`\r\nend\r\n--=_b--\r\n";
    TDecodedBody body = DecodeArticleBody(article, headers, -1, true);
    EXPECT_EQ(body.Text, "Die Hasen und die Fr\xC3\xB6sche, sprach ein Redner.");
    EXPECT_TRUE(body.HasAttachments);

    // The whole article in quoted-printable with a uuencoded block after its text.
    const std::string qpHeaders = "Subject: Frogs\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                                  "Content-Transfer-Encoding: quoted-printable";
    const std::string qp = qpHeaders + "\r\n\r\nFr=F6sche sprach =\r\nein Redner.\r\n\r\n"
                                       "begin 644 c.png\r\n#0V%T\r\n`\r\nend\r\n";
    body = DecodeArticleBody(qp, qpHeaders, -1, true);
    EXPECT_EQ(body.Text, "Fr\xC3\xB6sche sprach ein Redner.\r\n");
    EXPECT_TRUE(body.HasAttachments);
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
