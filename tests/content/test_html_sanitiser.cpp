/*
 * Checks SanitiseHTML, which turns message HTML into a fragment for the reading pane. Each output
 * first goes to CheckFragment, which returns an empty string when the fragment is sound, and is
 * then searched for text it must or must not contain. The second argument turns plain web and mail
 * addresses in the text into links. The optional third collects links whose text shows a different
 * address, and these are also marked in the output. The tests cover active and remote content,
 * broken and deeply nested markup, oversized tables, UrlHost, and HTML parts that
 * DecodeArticleBody decodes from stored sample articles.
 */
#include "app/FileUtils.h"
#include "app/TextUtils.h"
#include "content/HTMLSanitiser.h"
#include "content/MisleadingLinks.h"
#include "model/MessageBody.h"
#include "support/TestHome.h"

#include "HtmlCheck.h"

#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::CheckFragment;
using tarnel::test::DataFile;

namespace {

// Lowercases both sides before searching, so "<SCRIPT" counts as containing "script".
bool ContainsNoCase(std::string_view text, std::string_view what) {
    return LowerCase(text).find(LowerCase(what)) != std::string::npos;
}

// One input plus the strings its sanitised output must lack and must contain; Name labels the
// failures.
struct TAttack {
    const char* Name;
    std::string Html;
    std::vector<std::string> Absent;  // must not appear (letter case ignored)
    std::vector<std::string> Present; // must appear as written
};

} // namespace

TEST(HTMLSanitiser, HostileMarkupIsNeutralised) {
    // Each entry pairs markup with what must vanish and what must survive. Several Present strings
    // fix the exact rewriting. A remote image becomes its alt text in brackets. A style attribute
    // keeps only allowed declarations, reformatted as "color: red". A font with a bad face and
    // colour keeps neither attribute. Quotes and spaces inside a single-quoted href are
    // percent-encoded as %22 and %20, so they cannot end the attribute. A title's quote and angle
    // bracket become &quot; and &lt;. Entities stay escaped text.
    const std::vector<TAttack> attacks = {
        {"script element", "<script>alert(1)</script>hello", {"script", "alert"}, {"hello"}},
        {"script with odd spacing", "<SCRIPT\n>alert(1)</SCRIPT >x", {"script", "alert"}, {"x"}},
        {"event handler",
         "<img src=x onerror=alert(1)><b onmouseover='alert(2)'>b</b>",
         {"onerror", "onmouseover", "alert", "<img"},
         {"<b>b</b>"}},
        {"javascript link", "<a href=\"javascript:alert(1)\">click</a>", {"javascript", "<a"}, {"click"}},
        {"javascript link, disguised",
         "<a href=\"  JaVaScRiPt:alert(1)\">1</a><a href=\"java&#x09;script:alert(2)\">2</a>"
         "<a href=\"&#106;avascript:alert(3)\">3</a><a href=\"vbscript:msgbox\">4</a>",
         {"script", "<a"},
         {"1", "2", "3", "4"}},
        {"remote image",
         "<img src=\"http://tracker.example/p.gif\" alt=\"logo\">",
         {"tracker", "<img"},
         {"[logo]"}},
        {"local image", "<img src=\"file:///etc/passwd\" alt=\"\">", {"passwd", "file:", "<img"}, {}},
        {"remote style sheet",
         "<link rel=stylesheet href=\"http://evil.example/s.css\">ok",
         {"evil", "<link"},
         {"ok"}},
        {"style element with import",
         "<style>@import url(http://evil.example/x.css); "
         "body{background:url(http://evil.example/b.png)}</style>ok",
         {"evil", "@import", "<style"},
         {"ok"}},
        {"remote url in a style attribute",
         "<div style=\"background-image:url(http://evil.example/b.png); color:red\">x</div>",
         {"evil", "url("},
         {"<div style=\"color: red\">x</div>"}},
        {"css expression and bindings",
         "<p style=\"color: expression(alert(1)); behavior:url(x.htc); -moz-binding:url(x.xml#y)\">p</p>",
         {"expression", "url(", "behavior", "binding"},
         {"<p>p</p>"}},
        {"background attribute",
         "<table background=\"http://evil.example/t.png\"><tr><td>x</td></tr></table>",
         {"evil", "background"},
         {"<td>x</td>"}},
        {"data URLs",
         "<img src=\"data:image/png;base64,iVBORw0KGgo=\"><a "
         "href=\"data:text/html;base64,PHNjcmlwdD4=\">d</a>",
         {"data:", "<img", "<a"},
         {"d"}},
        {"own link in markup",
         "<a href=\"tarnel://decodebinary?key=0123456789abcdef0123456789abcdef\">x</a>",
         {"tarnel", "<a"},
         {"x"}},
        {"frames and objects",
         "<iframe src=\"http://evil.example/\">in</iframe><object "
         "data=\"http://evil.example/x.swf\">o</object>"
         "<embed src=\"http://evil.example/y\"><applet code=x>a</applet>after",
         {"evil", "iframe", "object", "embed", "applet"},
         {"after"}},
        {"forms",
         "<form action=\"http://evil.example/\"><input name=a value=v><button>go</button>"
         "<select><option>o</option></select><textarea>t</textarea>text</form>",
         {"evil", "<form", "<input", "<button", "<select", "<textarea"},
         {"text"}},
        {"meta refresh and base",
         "<meta http-equiv=\"refresh\" content=\"0;url=http://evil.example/\">"
         "<base href=\"http://evil.example/\">ok",
         {"evil", "refresh", "<meta", "<base"},
         {"ok"}},
        {"svg and math",
         "<svg><script>alert(1)</script><a xlink:href=\"javascript:x\">s</a></svg>"
         "<math><mtext><script>alert(2)</script></mtext></math>ok",
         {"alert", "svg", "math", "javascript"},
         {"ok"}},
        {"noscript",
         "<noscript><img src=x onerror=alert(1)>n</noscript>",
         {"onerror", "alert", "<img"},
         {"n"}},
        {"raw text elements",
         "<xmp><script>alert(1)</script></xmp><title>t</title>",
         {"<script", "<xmp", "<title"},
         {}},
        {"class, id and positioning",
         "<p onclick=\"alert(1)\" class=\"header\" id=\"x\" "
         "style=\"position:absolute;top:0;display:none\">t</p>",
         {"onclick", "class", "id=", "position", "display"},
         {"<p>t</p>"}},
        {"font attributes",
         "<font color=\"red\" face=\"Arial\" size=\"+2\">f</font>"
         "<font face=\"x;}</style><script>\" color=\"javascript:x\">g</font>",
         {"script", "javascript", "style"},
         {"<font color=\"red\" face=\"Arial\" size=\"+2\">f</font>", "<font>g</font>"}},
        {"attribute quoting",
         "<a href='http://x.example/\" onmouseover=\"alert(1)'>q</a><p title='a\"b<c'>t</p>",
         {"onmouseover=\""},
         {"<a href=\"http://x.example/%22%20onmouseover=%22alert(1)\">q</a>",
          "<p title=\"a&quot;b&lt;c\">t</p>"}},
        {"entities stay text",
         "&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp;",
         {"<script"},
         {"&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp;"}},
        {"nested links",
         "<a href=\"http://a.example/\">one<a href=\"http://b.example/\">two</a></a>",
         {},
         {"one"}},
        {"table parts outside a table",
         "<td>cell</td><tr><th>h</th></tr>",
         {"<td", "<tr", "<th"},
         {"cell", "h"}},
    };
    // Every case runs with link making on, so linking does not bring back anything the Absent
    // lists forbid, including the program's own tarnel scheme.
    for (const TAttack& a : attacks) {
        std::string out = SanitiseHTML(a.Html, true);
        EXPECT_EQ(CheckFragment(out), "") << a.Name << ": " << out;
        for (const std::string& s : a.Absent)
            EXPECT_FALSE(ContainsNoCase(out, s)) << a.Name << ": found " << s << " in " << out;
        for (const std::string& s : a.Present)
            EXPECT_NE(out.find(s), std::string::npos) << a.Name << ": no " << s << " in " << out;
    }
    // Links never nest: a link opened inside another ends the first.
    std::string nested =
        SanitiseHTML("<a href=\"http://a.example/\">one<a href=\"http://b.example/\">two</a></a>", true);
    // For each opening "<a ", the next "</a>" must come before the next "<a ". For the last link
    // that next "<a " is npos, the largest size_t, so the check only needs its "</a>" to exist.
    for (size_t at = nested.find("<a "); at != std::string::npos; at = nested.find("<a ", at + 1))
        EXPECT_LT(nested.find("</a>", at), nested.find("<a ", at + 1)) << nested;
}

TEST(HTMLSanitiser, BrokenMarkupCannotSwallowWhatFollows) {
    // Whatever the article leaves open, the result closes it, so the program's markup after it
    // stays the program's.
    const std::vector<std::string> broken = {
        "before<!-- never closed <b>x</b>",
        "<!-- a --!> b --> c <!--",
        "<div><table><tr><td>unclosed <b><i>",
        "</span></span></div></td></table><a href=\"tarnel://x\">",
        "<p title=\"unclosed attribute><b>bold</b>",
        "<a href=\"http://x.example/",
        "<plaintext><b>rest is text",
        "<![CDATA[ <script>alert(1)</script> ]]>",
        "<?php echo 1; ?><!DOCTYPE html><html><head><style>",
        "<textarea>",
        "<<<>>>< a>< /a></ p><p<p>",
        std::string("a\0b\xFF\xFE<b>\x01\x7F</b>", 12),
    };
    // The last input is built with an explicit length of 12 because it holds a NUL byte that would
    // otherwise end the literal. It keeps the bytes up to the unfinished "</".
    for (const std::string& html : broken) {
        std::string out = SanitiseHTML(html, true);
        EXPECT_EQ(CheckFragment(out), "") << html << " gave " << out;
        EXPECT_FALSE(ContainsNoCase(out, "<!--")) << out;
        EXPECT_FALSE(ContainsNoCase(out, "tarnel")) << out;
        EXPECT_FALSE(ContainsNoCase(out, "alert")) << out;
    }
    // With link making off, text before an unterminated comment is still kept.
    EXPECT_NE(SanitiseHTML("before<!-- never closed", false).find("before"), std::string::npos);
    // Text outside any element gets a paragraph; bad bytes become replacement characters.
    EXPECT_EQ(SanitiseHTML(std::string("a\0b\xFF", 4), false), "<p>ab\xEF\xBF\xBD</p>");
}

TEST(HTMLSanitiser, KeepsOrdinaryMailMarkupAndLinksItsText) {
    // Typical mail markup: document wrappers, legacy colour and alignment attributes, unquoted
    // values, unclosed list items, preformatted text and bare addresses.
    std::string html =
        "<html><head><title>T</title><meta charset=\"koi8-r\"></head>"
        "<body bgcolor=\"#ffffff\" text=black><p align=center>Hello <b>world</b>, caf\xC3\xA9</p>"
        "<table border=1 width=\"100%\"><tr><td bgcolor=FFEEDD colspan=2>cell</td></tr></table>"
        "<ul><li>one<li>two</ul><pre>a  b\r\nc</pre>"
        "<p>see http://x.example/y and mail a@b.example, or "
        "<a href=\"https://z.example/q?a=1&amp;b=2\">https://z.example/</a></p></body></html>";
    std::string out = SanitiseHTML(html, true);
    EXPECT_EQ(CheckFragment(out), "") << out;
    // The unquoted align=center comes back quoted, and the UTF-8 text passes through unchanged.
    EXPECT_NE(out.find("<p align=\"center\">Hello <b>world</b>, caf\xC3\xA9</p>"), std::string::npos) << out;
    // Table attributes survive quoted, and the bare colour FFEEDD gains a leading #.
    EXPECT_NE(out.find("<table border=\"1\" width=\"100%\"><tr><td bgcolor=\"#FFEEDD\" "
                       "colspan=\"2\">cell</td></tr></table>"),
              std::string::npos)
        << out;
    // Implied end tags are written out, so each <li> is closed before the next one.
    EXPECT_NE(out.find("<li>one</li><li>two</li>"), std::string::npos) << out;
    // Inside pre, the double space and the CRLF are kept as written.
    EXPECT_NE(out.find("<pre>a  b\r\nc</pre>"), std::string::npos) << out;
    // With link making on, a bare web address and a bare mail address become links, the mail one
    // with a mailto: target.
    EXPECT_NE(out.find("<a href=\"http://x.example/y\">http://x.example/y</a>"), std::string::npos) << out;
    EXPECT_NE(out.find("<a href=\"mailto:a@b.example\">a@b.example</a>"), std::string::npos) << out;
    // The link the article made is kept as it is, and its text is not linked again inside it.
    EXPECT_NE(out.find("<a href=\"https://z.example/q?a=1&amp;b=2\">https://z.example/</a>"),
              std::string::npos)
        << out;
    // Head content is dropped: neither the title element nor its text T remains.
    EXPECT_EQ(out.find("<title") == std::string::npos && out.find(">T<") == std::string::npos, true) << out;
    // Without link making the addresses stay text.
    EXPECT_EQ(SanitiseHTML("<p>http://x.example/</p>", false), "<p>http://x.example/</p>");
}

TEST(HTMLSanitiser, LinksWhoseTextShowsAnotherAddressAreMarked) {
    struct TCase {
        const char* Html;
        const char* Shown; // the address the text shows, empty when the link is what it says
        const char* Opens; // where the mark says it leads
    } cases[] = {
        {"<a href=\"https://evil.example/steal\">https://www.bank.example/login</a>",
         "https://www.bank.example/login", "evil.example"},
        {"<a href=\"https://www.bank.example@evil.example:8080/\">www.bank.example</a>", "www.bank.example",
         "evil.example"},
        {"<a href=\"http://evil.example/\"><b>bank.example</b>/login</a>", "bank.example/login",
         "evil.example"},
        {"<a href=\"https://evil.example/\">Your bank: <img alt=\"https://www.bank.example/\" src=x></a>",
         "https://www.bank.example/", "evil.example"},
        {"<a href=\"mailto:thief@evil.example\">support@bank.example</a>", "support@bank.example",
         "mailto:thief@evil.example"},
        {"<a href=\"http://203.0.113.9/\">http://127.0.0.1:18931/x</a>", "http://127.0.0.1:18931/x",
         "203.0.113.9"},
        // What the link says it is: the same host (letter case, a final dot, a port and "www." aside),
        // the same mailbox, or no address at all.
        {"<a href=\"https://www.bank.example/login?session=1\">https://bank.example/login</a>", "", ""},
        {"<a href=\"HTTPS://WWW.Bank.Example.:443/\">www.bank.example</a>", "", ""},
        {"<a href=\"mailto:Support@Bank.example?subject=x\">support@bank.example</a>", "", ""},
        {"<a href=\"https://evil.example/\">Click here</a> or version 1.2", "", ""},
        {"<a href=\"https://evil.example/\">version 1.2</a>", "", ""},
    };
    // Each case runs with a collector, and a sound fragment is required whether or not the link is
    // reported.
    for (const TCase& c : cases) {
        std::vector<TMisleadingLink> links;
        const std::string out = SanitiseHTML(c.Html, true, &links);
        EXPECT_EQ(CheckFragment(out), "") << out;
        // An empty Shown string means the link must be neither collected nor marked.
        if (!*c.Shown) {
            EXPECT_TRUE(links.empty()) << c.Html;
            EXPECT_EQ(out.find("misleading"), std::string::npos) << out;
            continue;
        }
        ASSERT_EQ(links.size(), 1u) << c.Html;
        EXPECT_EQ(links[0].Text, c.Shown);
        // 9 is the length of `<a href="`, so the collected Href must begin right after the first
        // link's opening quote, unchanged from the input.
        EXPECT_EQ(out.find(links[0].Href), out.find("<a href=\"") + 9) << out; // the target as written
        // The mark follows the link in colours and a size of its own, naming where it leads.
        EXPECT_NE(
            out.find("</a><span style=\"color: #ffffff; background-color: #b00000; font-weight: bold; "),
            std::string::npos)
            << out;
        // The mark ends with the target's host, or the full target for mail links, followed by a
        // non-breaking space, e.g. "it opens evil.example&nbsp;" for the first case.
        EXPECT_NE(out.find(std::string("misleading link: it opens ") + c.Opens + "&nbsp;</span>"),
                  std::string::npos)
            << out;
    }
    // A target's host as the mark and the comparison read it.
    EXPECT_EQ(UrlHost("https://user:pw@Bank.Example.:8080/x?y#z"), "bank.example");
    // A backslash ends the host, so the part after @ is not taken as the host.
    EXPECT_EQ(UrlHost("http://evil.example\\@bank.example/"), "evil.example");
    // A bracketed IPv6 host keeps its brackets.
    EXPECT_EQ(UrlHost("http://[::1]:80/"), "[::1]");
    // Schemes without a host, such as mailto and news, give an empty string.
    EXPECT_EQ(UrlHost("mailto:a@b.example"), "");
    EXPECT_EQ(UrlHost("news:alt.test"), "");
}

TEST(HTMLSanitiser, DeepNestingIsCappedAndQuick) {
    // 20000 repetitions give 80000 open elements, 20000 of them nested tables, none of them
    // closed.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<div><table><tr><td>";
    deep += "bottom";
    std::string out = SanitiseHTML(deep, false);
    EXPECT_EQ(CheckFragment(out, 64), "");
    EXPECT_NE(out.find("bottom"), std::string::npos);
    // Scans every "table". One preceded by '<' opens and raises the running depth, one preceded by
    // '/' closes. The output must balance back to 0 and nest tables exactly 8 deep at most.
    int tables = 0, deepest = 0;
    for (size_t at = out.find("table"); at != std::string::npos; at = out.find("table", at + 1)) {
        if (out[at - 1] == '<') deepest = std::max(deepest, ++tables);
        if (out[at - 1] == '/') --tables;
    }
    EXPECT_EQ(tables, 0);
    EXPECT_EQ(deepest, 8);
    // Markup nested far past what anything writes, then end tags that close nothing: the
    // parser does not look through thousands of open elements for each of them.
    std::string wrongEnds(200000, ' ');
    for (size_t i = 0; i < wrongEnds.size(); i += 4)
        wrongEnds.replace(i, 4, "</b>");
    std::string fonts;
    for (int i = 0; i < 20000; ++i)
        fonts += "<font>";
    // Only soundness and the survival of the text on both sides are checked; no timing is
    // asserted.
    out = SanitiseHTML(fonts + "text" + wrongEnds + "after", false);
    EXPECT_EQ(CheckFragment(out, 64), "");
    EXPECT_NE(out.find("text"), std::string::npos);
    EXPECT_NE(out.find("after"), std::string::npos);
}

TEST(HTMLSanitiser, TablesTooHeavyToLayOutBecomeBlocks) {
    // Counts occurrences of what by restarting the search one character past each hit.
    auto count = [](const std::string& out, const std::string& what) {
        size_t n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            ++n;
        return n;
    };
    // A small table stays a table, text and cells in place.
    const std::string small = "<table><tr><td>a</td><td>b</td></tr></table>";
    // With link making off and nothing to change, a small table comes back byte for byte.
    EXPECT_EQ(SanitiseHTML(small, false), small);
    // 200 KB in one cell: a reader would lay the whole table out at once; as blocks the text is
    // all there, one block under the other, and no table is left.
    const std::string text(200 * 1024, 'x');
    std::string out = SanitiseHTML("<table><tr><td>" + text + "</td><td>after</td></tr></table>", false);
    EXPECT_EQ(CheckFragment(out), "");
    EXPECT_EQ(out.find("<table"), std::string::npos);
    // table, tr and td each become a div, so the two cells come out as two sibling divs inside two
    // wrappers.
    EXPECT_EQ(out, "<div><div><div>" + text + "</div><div>after</div></div></div>");
    // A small table inside a heavy one stays a table; the heavy one around it becomes blocks.
    out = SanitiseHTML("<table><tr><td>" + text + small + "</td></tr></table>", false);
    EXPECT_EQ(CheckFragment(out), "");
    // The inner small table keeps its table markup while its heavy parent becomes divs.
    EXPECT_EQ(out, "<div><div><div>" + text + small + "</div></div></div>");
    // A table weighs double for each table around it: 1 000 cells of short text stay a table
    // alone, and stay one inside seven others, which are written as blocks.
    std::string cells;
    for (int i = 0; i < 1000; ++i)
        cells += "<td>c</td>";
    // 1000 cells in one row form the innermost table.
    std::string nested = "<table><tr>" + cells + "</tr></table>";
    EXPECT_EQ(count(SanitiseHTML(nested, false), "<table>"), 1u);
    // Seven wrappers make eight nested tables. Only the innermost stays a table, and all 1000
    // cells are still there.
    for (int level = 0; level < 7; ++level)
        nested = "<table><tr><td>" + nested + "</td></tr></table>";
    out = SanitiseHTML(nested, false);
    EXPECT_EQ(CheckFragment(out), "");
    EXPECT_EQ(count(out, "<table>"), 1u);
    EXPECT_EQ(count(out, "<td>c</td>"), 1000u);
    // Past the 500th table of a text, tables are blocks.
    std::string many;
    for (int i = 0; i < 600; ++i)
        many += small;
    out = SanitiseHTML(many, false);
    EXPECT_EQ(count(out, "<table>"), 500u);
    // The first 500 stay tables, and the remaining 100 come out as nested divs.
    EXPECT_EQ(count(out, "<div><div><div>a</div><div>b</div></div></div>"), 100u);
}

TEST(HTMLSanitiser, CorpusHtmlPartsComeOutSound) {
    // The HTML parts of real messages, decoded as the reading pane gets them.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"charsets/enmime_qp-utf8-header-recursed.raw", "<div>\r\n      <p>\r\n        Lorem ipsum dolor"},
        {"mime/enmime_multimixed-no-closing-boundary.raw", "<p><font color=\"navy\" face=\"Segoe UI\">"},
    };
    // Each sample is a stored article whose header part ends at the first blank line: a CRLF pair
    // first, a bare LF pair as fallback.
    for (const auto& [name, expected] : cases) {
        std::string article = ReadFileText(DataFile(name));
        size_t split = article.find("\r\n\r\n");
        // If neither separator is found, split stays npos and substr(0, npos) passes the whole
        // article as the header text.
        if (split == std::string::npos) split = article.find("\n\n");
        // The whole article and its header text are decoded, and the result must carry an HTML
        // part before it is sanitised.
        TDecodedBody body = DecodeArticleBody(article, article.substr(0, split), -1, true);
        ASSERT_TRUE(body.HasHTML) << name;
        std::string out = SanitiseHTML(body.Text, true);
        EXPECT_EQ(CheckFragment(out), "") << name << ": " << out;
        EXPECT_NE(out.find(expected), std::string::npos) << name << ": " << out;
        // The html, body and meta wrappers must be stripped, and "lipsum" must not appear anywhere
        // in the output.
        EXPECT_FALSE(ContainsNoCase(out, "<html") || ContainsNoCase(out, "<body") ||
                     ContainsNoCase(out, "<meta") || ContainsNoCase(out, "lipsum"))
            << name << ": " << out;
    }
}
