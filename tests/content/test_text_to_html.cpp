#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/HTMLText.h"
#include "content/OwnLinks.h"
#include "content/Rot13.h"
#include "content/TextToHTML.h"
#include "support/TestHome.h"

#include "HtmlCheck.h"

#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::CheckFragment;
using tarnel::test::TTestHome;

namespace {

// Returns a fresh string from AppendTextAsHTML. links chooses whether addresses become anchors.
std::string TextHTML(std::string_view text, bool links) {
    std::string out;
    AppendTextAsHTML(out, text, links);
    return out;
}

// The parts of a message document, found by the program's own markup around them.
struct TParts {
    std::string Headers, Body, Signature, Tail;
};
// All four parts stay empty when a marker is missing or the signature marker lies before the body
// marker. The signature marker is searched from the end of the document.
TParts Split(const std::string& doc) {
    TParts p;
    const std::string h = "<span class=\"header\">\r\n", b = "\r\n</span>\r\n<span>\r\n",
                      s = "\r\n</span>\r\n<span class=\"signature\">\r\n", e = "\r\n</span>\r\n";
    size_t h0 = doc.find(h), b0 = doc.find(b), s0 = doc.rfind(s);
    if (h0 == std::string::npos || b0 == std::string::npos || s0 == std::string::npos || s0 < b0) return p;
    p.Headers = doc.substr(h0 + h.size(), b0 - h0 - h.size());
    p.Body = doc.substr(b0 + b.size(), s0 - b0 - b.size());
    size_t e0 = doc.find(e, s0 + s.size());
    p.Signature = doc.substr(s0 + s.size(), e0 - s0 - s.size());
    p.Tail = doc.substr(e0 + e.size());
    return p;
}

// The search resumes one byte after each hit, so overlapping hits count: "aaa" holds "aa" twice.
size_t Count(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Home is built before the constructor resets the settings, and the destructor resets them again
// before Home goes. Font and colour changes therefore never carry into another test.
struct THome {
    TTestHome Home;
    THome() { ResetSettings(); }
    ~THome() { ResetSettings(); }
};

} // namespace

// Each pair is a text and its expected HTML. Two blanks give two &nbsp;, three give "&nbsp;&nbsp;
// " and a TAB gives four. CR, LF and CRLF each give one <BR>, NUL and BEL are dropped, and UTF-8
// passes unchanged.
TEST(TextToHTML, PlainTextEscapingLineBreaksAndBlanks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a < b > c & d \"q\"", "a &lt; b &gt; c &amp; d &quot;q&quot;"},
        {"&lt;script&gt;", "&amp;lt;script&amp;gt;"}, // shown as typed, never as markup
        {"a  b   c\td", "a&nbsp;&nbsp;b&nbsp;&nbsp; c&nbsp;&nbsp;&nbsp;&nbsp;d"},
        {"one\r\ntwo\nthree\rfour\r\n", "one<BR>two<BR>three<BR>four<BR>"},
        {std::string("nul\0bell\a end", 13), "nulbell end"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& [text, html] : cases)
        EXPECT_EQ(TextHTML(text, false), html) << text;
}

TEST(TextToHTML, WebAndMailAddressesBecomeLinks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"see http://www.example.com/path/a.html.", "see <a href=\"http://www.example.com/path/a.html\">"
                                                    "http://www.example.com/path/a.html</a>."},
        {"HTTPS://Example.com/x?y=1&z=2, then", "<a href=\"HTTPS://Example.com/x?y=1&amp;z=2\">"
                                                "HTTPS://Example.com/x?y=1&amp;z=2</a>, then"},
        {"www.example.com", "<a href=\"http://www.example.com\">www.example.com</a>"},
        {"ftp.example.org/pub/file.tar.gz", "<a href=\"ftp://ftp.example.org/pub/file.tar.gz\">"
                                            "ftp.example.org/pub/file.tar.gz</a>"},
        {"ftp://ftp.example.org", "<a href=\"ftp://ftp.example.org\">ftp://ftp.example.org</a>"},
        {"mail: user.name@example.co.uk.", "mail: <a href=\"mailto:user.name@example.co.uk\">"
                                           "user.name@example.co.uk</a>."},
        {"From: Someone <s@example.com>",
         "From: Someone &lt;<a href=\"mailto:s@example.com\">s@example.com</a>&gt;"},
        {"<http://example.com/>", "&lt;<a href=\"http://example.com/\">http://example.com/</a>&gt;"},
        // Port, path, query and fragment stay with the address; the full stop after it does not.
        {"http://127.0.0.1:18931/plain-a03", "<a href=\"http://127.0.0.1:18931/plain-a03\">"
                                             "http://127.0.0.1:18931/plain-a03</a>"},
        {"See https://example.com:8443/a/b;v=1?x=1&y=@2#top.",
         "See <a href=\"https://example.com:8443/a/b;v=1?x=1&amp;y=@2#top\">"
         "https://example.com:8443/a/b;v=1?x=1&amp;y=@2#top</a>."},
        {"www.example.com:8080?q=1 and www.example.com#part", "<a href=\"http://www.example.com:8080?q=1\">"
                                                              "www.example.com:8080?q=1</a> and <a "
                                                              "href=\"http://www.example.com#part\">"
                                                              "www.example.com#part</a>"},
        {"(see http://en.example.org/wiki/Set_(maths))!",
         "(see <a href=\"http://en.example.org/wiki/Set_(maths)\">"
         "http://en.example.org/wiki/Set_(maths)</a>)!"},
        // Not a port: a colon ending the sentence, or digits running into letters.
        {"at www.example.com: and www.example.com:80x",
         "at <a href=\"http://www.example.com\">www.example.com</a>: "
         "and <a href=\"http://www.example.com\">www.example.com</a>"
         ":80x"},
        // Not addresses: one label, a quote after www, a mailbox without a domain.
        {"www.example and http://localhost/ and www\"x.y and a@b", "www.example and http://localhost/ and "
                                                                   "www&quot;x.y and a@b"},
        // A mail address inside a web address stays part of the web link.
        {"http://user.example.com/~a@b.example.com", "<a href=\"http://user.example.com/~a@b.example.com\">"
                                                     "http://user.example.com/~a@b.example.com</a>"},
        {"javascript:alert(1) data:text/html,x tarnel://decodebinary",
         "javascript:alert(1) data:text/html,x tarnel://decodebinary"},
    };
    for (const auto& [text, html] : cases) {
        std::string out = TextHTML(text, true);
        EXPECT_EQ(out, html) << text;
        // CheckFragment returns "" for well-formed markup, so every generated link must also close
        // properly.
        EXPECT_EQ(CheckFragment(out), "") << out;
    }
}

// The separator is a line of "--", optionally with blanks around it; "--- " and "-- x" do not
// count. With two separators the last one wins. The signature section must equal the signature
// text rendered with links on.
TEST(TextToHTML, SignatureSplitsAtTheLastSeparator) {
    THome home;
    struct Case {
        std::string Body, KeptBody, Signature;
    };
    const std::vector<Case> cases = {
        {"text\r\n-- \r\nName\r\nhttp://x.example\r\n", "text\r\n", "-- \r\nName\r\nhttp://x.example\r\n"},
        {"a\r\n-- \r\nfirst\r\n--\r\nsecond", "a\r\n-- \r\nfirst\r\n", "--\r\nsecond"},
        {"a\n  --  \nsig", "a\n", "  --  \nsig"},
        {"-- \r\nall signature", "", "-- \r\nall signature"},
        {"no separator\r\n--- \r\n-- x\r\n", "no separator\r\n--- \r\n-- x\r\n", ""},
    };
    for (const Case& c : cases) {
        TTextToHTML html;
        html.SetBody(c.Body);
        std::string doc = html.GetHTML();
        EXPECT_EQ(html.Body(), c.KeptBody) << c.Body;
        EXPECT_EQ(html.Signature(), c.Signature) << c.Body;
        EXPECT_EQ(Split(doc).Signature, TextHTML(c.Signature, true)) << c.Body;
    }
    // The raw view and an HTML body keep their text whole.
    TTextToHTML raw;
    raw.FormatArticle = false;
    raw.SetBody("a\r\n-- \r\nb http://x.example");
    std::string doc = raw.GetHTML();
    EXPECT_EQ(raw.Signature(), "");
    EXPECT_EQ(Split(doc).Body, "a<BR>-- <BR>b http://x.example");
    TTextToHTML htmlBody;
    // An HTML body is never split, even though "--" stands alone on a line.
    htmlBody.BodyIsHTML = true;
    htmlBody.SetBody("<p>a</p>\n--\n<p>b</p>");
    htmlBody.GetHTML();
    EXPECT_EQ(htmlBody.Signature(), "");
}

TEST(TextToHTML, DocumentLayoutAndStyleFromTheSettings) {
    THome home;
    TTextToHTML html;
    html.SetHeaderLines({"From: A <a@example.com>", "Subject: Test"});
    html.SetBody("Body text");
    std::string doc = html.GetHTML();
    std::vector<std::string> lines = SplitLines(doc);
    ASSERT_GE(lines.size(), 24u);
    EXPECT_EQ(lines[4], "<STYLE>");
    EXPECT_EQ(lines[9], "</STYLE>");
    EXPECT_EQ(lines[0], "<HTML>");
    EXPECT_EQ(lines[2], "<TITLE>Tarnel News Message</TITLE>");
    EXPECT_EQ(lines[3], "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">");
    EXPECT_EQ(lines[5], "a { font-family:Tahoma; font-style:normal; font-weight:normal;  font-size:8pt; "
                        "color:rgb(0,0,255);text-decoration: underline; }");
    EXPECT_EQ(lines[6], "body { font-family:Tahoma; font-style:normal; font-weight:normal; font-size:8pt; "
                        "color:rgb(0,0,0);text-decoration: none; }");
    EXPECT_EQ(lines[7], ".header { font-family:Tahoma; font-style:normal; font-weight:normal; font-size:8pt; "
                        "color:rgb(0,128,0);text-decoration: none; }");
    EXPECT_EQ(lines[8],
              ".signature { font-family:Tahoma; font-style:normal; font-weight:normal;  font-size:8pt; "
              "color:rgb(128,128,128);text-decoration: none; }");
    EXPECT_EQ(lines[11], "<BODY bgcolor=\"#FFFFFF\">");
    EXPECT_EQ(doc.substr(doc.size() - 16), "</BODY>\r\n</HTML>");
    TParts p = Split(doc);
    EXPECT_EQ(p.Headers,
              "From: A &lt;<a href=\"mailto:a@example.com\">a@example.com</a>&gt;<BR>Subject: Test<br>");
    EXPECT_EQ(p.Body, "Body text");

    // Other fonts and colours, and names that try to leave the style sheet.
    Settings().SetBodyFontName("DejaVu Sans; } body { background: url(http://x/)");
    Settings().SetBodyFontBold(true);
    Settings().SetBodyFontItalic(true);
    Settings().SetBodyFontUnderline(true);
    Settings().SetBodyFontStrikeout(true);
    Settings().SetBodyFontSize(11);
    // The low byte is red: 0x123456 appears as rgb(86,52,18), that is 0x56, 0x34, 0x12.
    Settings().SetBodyFontColour(0x123456);
    Settings().SetBackgroundColour(0x00CCEEFF);
    std::string rules = MessageStyleRules();
    EXPECT_NE(
        rules.find("body { font-family:DejaVu Sans  body  background urlhttpx; font-style:italic; "
                   "font-weight:bold; font-size:11pt; color:rgb(86,52,18);text-decoration: line-through "
                   "underline; }"),
        std::string::npos)
        << rules;
    // A new object reads the current settings, and 0x00CCEEFF is written with its bytes reversed,
    // as #FFEECC.
    EXPECT_NE(TTextToHTML().GetHTML().find("<BODY bgcolor=\"#FFEECC\">"), std::string::npos);
}

TEST(TextToHTML, AttachmentIconAndPicturesAreTheProgramsOwnMarkup) {
    THome home;
    TTextToHTML html;
    html.ShowAttachmentIcon = true;
    html.SetHeaders("Subject: pictures");
    html.SetBody("see tarnel://decodebinary?key=" + html.Token());
    html.SetImages({"/tmp/a b/PIC.JPG", "/tmp/\"quote\".png"});
    std::string doc = html.GetHTML();
    TParts p = Split(doc);
    std::string icon = "<a href=\"" + OwnLink(kDecodeAction, html.Token()) + "\"><img src=\"file://";
    EXPECT_EQ(p.Headers.find("<table width=\"100%\"><tr><td>Subject: pictures</td><td width=\"30\">"), 0u)
        << p.Headers;
    EXPECT_NE(p.Headers.find(icon), std::string::npos) << p.Headers;
    EXPECT_NE(
        p.Headers.find("paperclip.png\" width=\"30\" height=\"30\" border=\"0\"></a></td></tr></table><br>"),
        std::string::npos);
    // The key in the article text is only text: the one link is the icon.
    EXPECT_EQ(Count(doc, "<a "), 1u);
    EXPECT_NE(p.Tail.find("<SPAN><br><img src=\"file:///tmp/a%20b/PIC.JPG\" border=\"0\">"
                          "<img src=\"file:///tmp/%22quote%22.png\" border=\"0\"></SPAN>"),
              std::string::npos)
        << p.Tail;
    EXPECT_TRUE(IsOwnLink(OwnLink(kDecodeAction, html.Token()), html.Token()));
    // Each object makes its own key.
    EXPECT_NE(TTextToHTML().Token(), html.Token());
}

TEST(TextToHTML, LinksInLongBodiesOnlyInTheSignature) {
    THome home;
    std::string body = "http://www.example.com/ " + std::string(80001 - 24, 'x');
    ASSERT_EQ(body.size(), 80001u);
    TTextToHTML html;
    html.SetBody(body + "\r\n-- \r\nhttp://www.example.com/");
    TParts p = Split(html.GetHTML());
    // A body longer than 80000 bytes gets no links, but the signature is still linked.
    EXPECT_EQ(p.Body.find("<a "), std::string::npos);
    EXPECT_EQ(p.Signature, "-- <BR><a href=\"http://www.example.com/\">http://www.example.com/</a>");
    // At the limit the body is linked too.
    TTextToHTML linked;
    linked.SetBody(body.substr(0, 80000));
    EXPECT_EQ(Split(linked.GetHTML()).Body.find("<a href=\"http://www.example.com/\">"), 0u);
}

// Each body tries to leave its span, to fake the program's markup, or to load outside content. The
// body section must stay well-formed, must carry no tarnel link, and "evil" must appear nowhere in
// the document. Exactly two tarnel links may appear, both after the body: the icon and the
// whole-text notice.
TEST(TextToHTML, HostileHtmlBodyStaysInItsSpan) {
    THome home;
    const std::vector<std::string> bodies = {
        "<p>ok</p></span></span><span class=\"signature\">fake</span><a "
        "href=\"tarnel://wholetext?key=x\">w</a>",
        "<table><tr><td><div><!-- swallow everything after",
        "<textarea><plaintext><xmp><title><style><script>",
        "<a href=\"http://x.example/\" title=\"</span><a href='tarnel://decodebinary'>\">x",
        "</BODY></HTML><img src=http://evil.example/ onerror=alert(1)><base href=http://evil.example/>",
    };
    for (const std::string& body : bodies) {
        TTextToHTML html;
        html.BodyIsHTML = true;
        html.ShowAttachmentIcon = true;
        html.RenderLimit = body.size() - 2; // so that the notice and its own link follow the body
        html.SetHeaders("Subject: h");
        html.SetBody(body);
        html.SetImages({"/tmp/x.png"});
        std::string doc = html.GetHTML();
        ASSERT_TRUE(html.Truncated());
        TParts p = Split(doc);
        EXPECT_EQ(CheckFragment(p.Body), "") << body << " gave " << p.Body;
        EXPECT_EQ(p.Body.find("href=\"tarnel"), std::string::npos) << p.Body;
        EXPECT_EQ(LowerCase(doc).find("evil"), std::string::npos);
        // The program's markup after the body is all there and its own.
        EXPECT_EQ(p.Signature, "");
        EXPECT_NE(p.Tail.find("<a href=\"" + OwnLink(kWholeTextAction, html.Token()) + "\">"),
                  std::string::npos);
        EXPECT_NE(p.Tail.find("<SPAN><br><img src=\"file:///tmp/x.png\" border=\"0\"></SPAN>"),
                  std::string::npos);
        EXPECT_EQ(Count(doc, "<STYLE>"), 1u);
        EXPECT_EQ(Count(doc, "href=\"tarnel://"), 2u) << doc;
    }
}

TEST(TextToHTML, HugeTextsAreCappedWithAWayToTheRest) {
    THome home;
    std::string line =
        "Line of text with http://www.example.com/ in it, \xE2\x82\xAC and more words here.\r\n";
    std::string body;
    // Repeats the line until the body reaches 5 MiB, then adds a signature that the cut must drop.
    while (body.size() < 5u * 1024 * 1024)
        body += line;
    body += "-- \r\nsignature\r\n";
    TTextToHTML html;
    html.SetBody(body);
    std::string doc = html.GetHTML();
    EXPECT_TRUE(html.Truncated());
    // The whole document stays within the render limit plus 64 KiB of surrounding markup.
    EXPECT_LT(doc.size(), kRenderLimit + 64 * 1024);
    TParts p = Split(doc);
    EXPECT_EQ(p.Body.substr(p.Body.size() - 4), "<BR>"); // cut at a line break
    EXPECT_EQ(p.Signature, "");
    EXPECT_NE(p.Tail.find("Only the first 512 KB of the 5.0 MB of this message are shown. <a href=\"" +
                          OwnLink(kWholeTextAction, html.Token()) + "\">Show the whole message</a>"),
              std::string::npos)
        << p.Tail.substr(0, 300);

    // A body that fills the limit exactly leaves no room for the signature.
    TTextToHTML exact;
    // "0123456789\r\n" is exactly 12 bytes, so the body fills the limit and the signature is
    // dropped. The document still counts as truncated.
    exact.RenderLimit = 12;
    exact.SetBody("0123456789\r\n-- \r\nsig\r\n");
    std::string exactDoc = exact.GetHTML();
    EXPECT_TRUE(exact.Truncated());
    EXPECT_EQ(Split(exactDoc).Body, "0123456789<BR>");
    EXPECT_EQ(Split(exactDoc).Signature, "");
    // A limit of 3 falls inside the 3-byte sequence that starts at index 2, so the cut moves back
    // to 2.
    EXPECT_EQ(CutPoint("ab\xE2\x82\xAC", 3), 2u); // never inside a character
    EXPECT_EQ(CutPoint("abc", 0), 0u);

    TTextToHTML whole;
    // A limit of 0 means no cap, so there is no notice or whole-text link, and the signature is
    // kept.
    whole.RenderLimit = 0;
    whole.SetBody(body);
    std::string all = whole.GetHTML();
    EXPECT_FALSE(whole.Truncated());
    EXPECT_EQ(Split(all).Signature, "-- <BR>signature<BR>");
    EXPECT_EQ(all.find(kWholeTextAction), std::string::npos);
}

// Keys are 32 characters long and new for each call. IsOwnLink ignores the scheme's letter case
// and surrounding blanks, and can report the action. It rejects a missing or changed key, an empty
// or hyphenated action, a missing "//" and a tarnel URL nested in another. An empty key matches
// nothing, not even an empty key= value.
TEST(TextToHTML, OwnLinksNeedTheDocumentsKey) {
    std::string token = NewLinkToken();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(token, NewLinkToken());
    std::string action;
    EXPECT_TRUE(IsOwnLink("tarnel://decodebinary?key=" + token, token, &action));
    EXPECT_EQ(action, "decodebinary");
    EXPECT_TRUE(IsOwnLink("  TARNEL://addserver?key=" + token + " ", token));
    for (const std::string& url :
         std::vector<std::string>{"tarnel://decodebinary",
                                  "tarnel://decodebinary?key=", "tarnel://decodebinary?key=" + token + "x",
                                  "tarnel://decodebinary?key=" + token.substr(1), "tarnel://?key=" + token,
                                  "tarnel:decodebinary?key=" + token, "tarnel://decode-binary?key=" + token,
                                  "DECODEBINARY", "http://tarnel://decodebinary?key=" + token})
        EXPECT_FALSE(IsOwnLink(url, token)) << url;
    EXPECT_FALSE(IsOwnLink("tarnel://x?key=", ""));

    struct Case {
        std::string Url;
        TLinkKind Kind;
        std::string Target;
    };
    // An own link with the right key becomes an Action carrying the action name, and one with a
    // wrong key is ignored. http, https, ftp, mailto, news and nntp URLs open with their blanks
    // trimmed. Other schemes, scheme-less text, malformed URLs, URLs with blanks or line breaks
    // inside, and an empty mailto are ignored.
    const std::vector<Case> clicks = {
        {"tarnel://wholetext?key=" + token, TLinkKind::Action, "wholetext"},
        {"tarnel://wholetext?key=00000000000000000000000000000000", TLinkKind::Ignore, ""},
        {" http://www.example.com/a?b=c ", TLinkKind::Open, "http://www.example.com/a?b=c"},
        {"HTTPS://example.com", TLinkKind::Open, "HTTPS://example.com"},
        {"ftp://ftp.example.org/pub", TLinkKind::Open, "ftp://ftp.example.org/pub"},
        {"mailto:a@example.com", TLinkKind::Open, "mailto:a@example.com"},
        {"news:comp.lang.c", TLinkKind::Open, "news:comp.lang.c"},
        {"nntp://news.example/alt.test", TLinkKind::Open, "nntp://news.example/alt.test"},
        {"javascript:alert(1)", TLinkKind::Ignore, ""},
        {"file:///etc/passwd", TLinkKind::Ignore, ""},
        {"data:text/html,x", TLinkKind::Ignore, ""},
        {"www.example.com", TLinkKind::Ignore, ""},
        {"http:/x", TLinkKind::Ignore, ""},
        {"http://a b", TLinkKind::Ignore, ""},
        {"http://a\nb", TLinkKind::Ignore, ""},
        {"mailto:", TLinkKind::Ignore, ""},
    };
    for (const Case& c : clicks) {
        TLinkClick click = ClassifyLink(c.Url, token);
        EXPECT_EQ(click.Kind, c.Kind) << c.Url;
        EXPECT_EQ(click.Target, c.Target) << c.Url;
    }

    // The program's own pages get the key on their plain action links, nothing else changes.
    std::string page = "<a href=\"tarnel://addserver\">Add</a> <a href='tarnel://groupheaders'>G</a> "
                       "text tarnel://markread <a href=\"http://x.example/\">x</a>";
    // The key is added only to tarnel action links inside href attributes, with either kind of
    // quote. Plain text and other links are left unchanged.
    std::string tagged = TagOwnLinks(page, token);
    EXPECT_EQ(tagged, "<a href=\"tarnel://addserver?key=" + token +
                          "\">Add</a> <a href='tarnel://groupheaders?key=" + token +
                          "'>G</a> text tarnel://markread <a href=\"http://x.example/\">x</a>");
}

// ROT13 shifts only A–Z and a–z by 13, so Encode and Decode do the same thing, and digits,
// punctuation and UTF-8 bytes pass through unchanged.
TEST(TextToHTML, Rot13TurnsOnlyAsciiLetters) {
    std::string text = "Hello, World! 123 \xC3\xA9 abcxyz ABCXYZ";
    std::string encoded = TRot13(text).Encode();
    EXPECT_EQ(encoded, "Uryyb, Jbeyq! 123 \xC3\xA9 nopklm NOPKLM");
    EXPECT_EQ(TRot13(encoded).Decode(), text);
    EXPECT_EQ(TRot13(text).Decode(), encoded);
}

TEST(TextToHTML, SavedFilesHaveCrLfLines) {
    THome home;
    TTextToHTML html;
    html.BodyIsHTML = true;
    html.SetBody("<pre>a\nb\rc</pre>");
    std::string doc = html.GetHTML();
    std::string path = home.Home.Scratch() + "saved.html";
    // Lone LF and lone CR both become CRLF. The loop then checks that every LF has a CR before it
    // and every CR has an LF after it.
    SaveHTMLFile(path, doc);
    std::string saved = ReadFileText(path);
    EXPECT_NE(saved.find("<pre>a\r\nb\r\nc</pre>"), std::string::npos) << saved;
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\n') EXPECT_TRUE(i > 0 && saved[i - 1] == '\r') << i;
        if (saved[i] == '\r') EXPECT_TRUE(i + 1 < saved.size() && saved[i + 1] == '\n') << i;
    }
    // Saving into a folder that does not exist throws EInOutError.
    EXPECT_THROW(SaveHTMLFile(home.Home.Scratch() + "missing/dir/x.html", doc), EInOutError);
}
