// Outgoing articles: wrapping, header values, charsets and transfer encodings, attachments and
// part articles.
#include "CodecTestUtil.h"
#include "app/Charset.h"
#include "app/Rfc2047.h"
#include "app/TextUtils.h"
#include "content/CancelLock.h"
#include "content/SplitString.h"
#include "content/UUCode.h"
#include "model/ArticleBuilder.h"
#include "model/OutgoingHeaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace tarnel;
using Lines = std::vector<std::string>;

namespace {

// The fixed Message-ID is the base the attachment test expects later parts to derive theirs from.
TOutgoingMessage Message(const std::string& subject, const std::string& body) {
    TOutgoingMessage m;
    m.Subject = subject;
    m.Newsgroups = "alt.test";
    m.Body = body;
    m.MessageID = "<abc@example.com>";
    return m;
}

// The third field is the signature; empty here, so bodies carry no signature block.
TSender Sender() {
    return {"Ann Example", "ann@example.com", ""};
}

// The header lines of an article (up to the first empty line) and its body.
struct TSplitArticle {
    Lines Headers, Body;
};
// Everything before the first empty line is headers; without an empty line all lines are headers
// and the body is empty.
TSplitArticle Split(const Lines& lines) {
    auto blank = std::find(lines.begin(), lines.end(), "");
    return {Lines(lines.begin(), blank), blank == lines.end() ? Lines() : Lines(blank + 1, lines.end())};
}

// The value of a header, its continuation lines joined (unfolded); empty when absent.
std::string Header(const Lines& headers, const std::string& name) {
    // Continuation lines are appended with their leading blank kept. The "Name: " match is
    // case-sensitive, and if a header appears twice the later one wins, since value is reset.
    std::string value;
    bool in = false;
    for (const std::string& h : headers) {
        if (in && !h.empty() && (h[0] == ' ' || h[0] == '\t')) {
            value += h;
            continue;
        }
        in = false;
        if (h.size() > name.size() && h.compare(0, name.size() + 2, name + ": ") == 0) {
            value = h.substr(name.size() + 2);
            in = true;
        }
    }
    return value;
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// index picks one article of a post that spans several, as with split attachments.
TSplitArticle Build(const TOutgoingMessage& m, TBuildOptions o = {}, size_t index = 0) {
    TArticleBuilder b(m, Sender(), o);
    return Split(b.ArticleLines(index));
}

} // namespace

// Width is counted in characters. A blank stays at the end of the piece before the break, and a
// word longer than the width is cut at the width.
TEST(SplitString, WrapsAsTheEditorTextIsSent) {
    struct TCase {
        std::string Line;
        int Width;
        Lines Expected;
    };
    // 80 two-byte characters: 160 bytes but exactly one 80-character piece.
    const std::string e80 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i)
            s += "\xC3\xA9"; // é
        return s;
    }();
    const TCase cases[] = {
        {std::string(100, 'a'), 80, {std::string(80, 'a'), std::string(20, 'a')}},
        {"abc def ghi", 10, {"abc def ", "ghi"}},
        {"", 80, {""}},
        // A first word that with its blank is exactly the width forms a piece of its own.
        {"abcdefghi jk", 10, {"abcdefghi ", "jk"}},
        {"ab cd", 10, {"ab cd"}},
        // Characters, not bytes, are counted, and none is cut in two.
        {e80 + "\xC3\xA9xyz", 80, {e80, "\xC3\xA9xyz"}},
        // Two blanks: the second is a word of its own, which starts the next piece.
        {"aaaa  bbbb", 6, {"aaaa ", " bbbb"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // Takes a list of lines and a width, and wraps each line on its own.
        TSplitString s({c.Line}, c.Width);
        EXPECT_EQ(s.Lines(), c.Expected);
    }
}

TEST(OutgoingHeaders, ValuesNeverStartAHeaderLineAndStayShort) {
    struct TCase {
        std::string Name, Value;
        bool Encode;
        Lines Expected; // empty: only the rules below are checked
    };
    const std::string longWords = [] {
        std::string s;
        for (int i = 0; i < 30; ++i)
            s += "word" + std::to_string(i) + " ";
        return s + "end";
    }();
    // CRLF becomes two blanks and a bare LF one blank, so the injected text stays inside the
    // Subject value. Without encoding, UTF-8 passes through raw.
    const TCase cases[] = {
        {"Subject", "Hello", true, {"Subject: Hello"}},
        {"Subject", "a\r\nBcc: victim@example.com", true, {"Subject: a  Bcc: victim@example.com"}},
        {"Subject", "a\nNewsgroups: other", false, {"Subject: a Newsgroups: other"}},
        {"Subject",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         false,
         {"Subject: Gr\xC3\xBC\xC3\x9F"
          "e"}},
        {"Subject",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\nX: y",
         true,
         {}},
        {"Subject", longWords, true, {}},
        {"Subject", std::string(3000, 'x'), true, {}},
        {"Subject", std::string(3000, 'x'), false, {}},
        {"X-Long", std::string(500, '\xC3') + "end", true, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value.substr(0, 40));
        // Every case must hold the same rules: the first line starts "Name: ", no line holds CR or
        // LF or exceeds kMaxLineOctets, and each continuation line starts with a blank or tab.
        Lines lines = HeaderLines(c.Name, c.Value, c.Encode);
        if (!c.Expected.empty()) {
            EXPECT_EQ(lines, c.Expected);
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind(c.Name + ": ", 0), 0u);
        std::string unfolded;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos);
            EXPECT_LE(lines[i].size(), kMaxLineOctets);
            if (i > 0) {
                EXPECT_TRUE(lines[i][0] == ' ' || lines[i][0] == '\t') << lines[i];
            }
            unfolded += lines[i];
        }
        // When encoding applies, decoding the unfolded value must give back the sanitised text, so
        // folding must never split an encoded word wrongly.
        if (c.Encode && NeedsHeaderEncoding(SanitiseHeaderValue(c.Value))) {
            EXPECT_EQ(DecodeHeader(unfolded.substr(c.Name.size() + 2)),
                      SanitiseUtf8(SanitiseHeaderValue(c.Value)));
        }
        // Thirty short words must fold at blanks into several lines of at most 78 octets, not just
        // under kMaxLineOctets.
        if (c.Value == longWords) {
            EXPECT_GT(lines.size(), 1u);
            for (const std::string& l : lines)
                EXPECT_LE(l.size(), 78u);
        }
    }
}

TEST(OutgoingHeaders, FromLines) {
    // The display name is quoted, with quotes and backslashes escaped. An empty name gives the
    // bare address, and a line break in the name becomes blanks inside the quotes.
    EXPECT_EQ(FromLines("Ann Example", "ann@example.com", true),
              Lines{"From: \"Ann Example\" <ann@example.com>"});
    EXPECT_EQ(FromLines("Ann \"The\" \\Ex", "ann@example.com", true),
              Lines{"From: \"Ann \\\"The\\\" \\\\Ex\" <ann@example.com>"});
    EXPECT_EQ(FromLines("", "ann@example.com", true), Lines{"From: ann@example.com"});
    EXPECT_EQ(FromLines("Ann\r\nBcc: x@y.z", "ann@example.com", true),
              Lines{"From: \"Ann  Bcc: x@y.z\" <ann@example.com>"});
    // A non-ASCII name is sent as an encoded word. The decoded text after "From: " (6 characters)
    // includes the address, so the whole value is encoded.
    Lines encoded = FromLines("J\xC3\xBCrgen", "j@example.com", true);
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded[0].rfind("From: =?", 0), 0u);
    EXPECT_EQ(DecodeHeader(encoded[0].substr(6)), "J\xC3\xBCrgen <j@example.com>");
}

// The charset, the Content-Type and Content-Transfer-Encoding lines and the body text as sent.
TEST(ArticleBuilder, CharsetAndTransferEncodingOfTheBody) {
    struct TCase {
        std::string Body;
        bool UseQP;
        int DefaultEncoding;
        std::string Charset, Encoding; // empty: no MIME headers
        Lines Sent;
    };
    // Plain ASCII gets no MIME headers at all, while a tab forces quoted-printable. In the third
    // case '=' becomes =3D, a trailing blank becomes =20, and ü and ß are sent as their ISO-8859-1
    // codes.
    const TCase cases[] = {
        {"Plain text.", true, -1, "", "", {"Plain text."}},
        {"a\tb", true, -1, "ISO-8859-1", "quoted-printable", {"a=09b"}},
        {"Gr\xC3\xBC\xC3\x9F"
         "e a=b ",
         true,
         -1,
         "ISO-8859-1",
         "quoted-printable",
         {"Gr=FC=DFe a=3Db=20"}},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         false,
         -1,
         "ISO-8859-1",
         "8bit",
         {"Gr\xFC\xDF"
          "e"}},
        // Cyrillic: the first of ISO-8859-1 to -10 that holds it.
        {"\xD0\x9F\xD1\x80\xD0\xB8", true, -1, "ISO-8859-5", "quoted-printable", {"=BF=E0=D8"}},
        // A set that cannot hold the text gives way to UTF-8 instead of losing characters.
        {"\xD0\x9F", false, 0, "UTF-8", "8bit", {"\xD0\x9F"}},
        {"\xE4\xB8\xAD", true, -1, "UTF-8", "quoted-printable", {"=E4=B8=AD"}},
        {"caf\xC3\xA9", true, 15, "windows-1252", "quoted-printable", {"caf=E9"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Body);
        TBuildOptions o;
        o.UseQuotedPrintable = c.UseQP;
        o.DefaultEncoding = c.DefaultEncoding;
        TSplitArticle a = Build(Message("Test", c.Body), o);
        if (c.Encoding.empty()) {
            EXPECT_EQ(Header(a.Headers, "Content-Type"), "");
            EXPECT_EQ(Header(a.Headers, "MIME-Version"), "");
        } else {
            EXPECT_EQ(Header(a.Headers, "Content-Type"), "text/plain; charset=" + c.Charset);
            EXPECT_EQ(Header(a.Headers, "Content-Transfer-Encoding"), c.Encoding);
            EXPECT_EQ(Header(a.Headers, "MIME-Version"), "1.0");
        }
        EXPECT_EQ(a.Body, c.Sent);
    }
}

// 70 '=' signs each become "=3D", 210 characters, so soft breaks are needed. Each physical line
// must stay within 76 characters.
TEST(ArticleBuilder, QuotedPrintableLinesStayWithinSeventySix) {
    std::string e60;
    for (int i = 0; i < 60; ++i)
        e60 += "\xC3\xA9"; // é
    TSplitArticle a = Build(Message("Test", std::string(70, '=') + "\n" + e60));
    // Rebuilds logical lines: a line ending in '=' continues the current one, any other ends it.
    // The trailing empty line is dropped after the loop.
    Lines logical{""};
    for (const std::string& l : a.Body) {
        EXPECT_LE(l.size(), 76u) << l;
        if (!l.empty() && l.back() == '=') {
            logical.back() += l.substr(0, l.size() - 1); // a soft line break
        } else {
            logical.back() += l;
            logical.emplace_back();
        }
    }
    logical.pop_back();
    std::string eq, e;
    for (int i = 0; i < 70; ++i)
        eq += "=3D";
    for (int i = 0; i < 60; ++i)
        e += "=E9";
    EXPECT_EQ(logical, (Lines{eq, e}));
}

TEST(ArticleBuilder, HeaderLinesOfAFollowUp) {
    TOutgoingMessage m = Message("Re: Gr\xC3\xBC\xC3\x9F"
                                 "e",
                                 "Text");
    // The bogus token between the two IDs must be dropped from References. Blanks and the trailing
    // comma must be removed from Followup-to and Newsgroups.
    m.References = "<a@x> bogus <b@y>";
    m.FollowUpTo = " alt.one , alt.two,";
    m.Newsgroups = "alt.test, alt.other";
    // The extra header lines are passed on, except that the From among them must not make a second
    // From line.
    m.Headers = "X-Face: abc\nFrom: evil@example.com\nNot a header\nOrganization: Home";
    TBuildOptions o;
    o.Date = 1700000000;
    TArticleBuilder b(m, TSender{"Ann", "ann@example.com", "Sig line"}, o);
    Lines lines = b.ArticleLines(0);
    TSplitArticle a = Split(lines);
    EXPECT_EQ(a.Headers.front(), "From: \"Ann\" <ann@example.com>");
    EXPECT_EQ(Header(a.Headers, "Date"), RfcDate(1700000000));
    EXPECT_EQ(Header(a.Headers, "Message-ID"), "<abc@example.com>");
    EXPECT_EQ(Header(a.Headers, "Newsgroups"), "alt.test,alt.other");
    EXPECT_EQ(DecodeHeader(Header(a.Headers, "Subject")), "Re: Gr\xC3\xBC\xC3\x9F"
                                                          "e");
    EXPECT_EQ(Header(a.Headers, "References"), "<a@x> <b@y>");
    EXPECT_EQ(Header(a.Headers, "Followup-to"), "alt.one,alt.two");
    EXPECT_EQ(Header(a.Headers, "X-Face"), "abc");
    EXPECT_EQ(Header(a.Headers, "Organization"), "Home");
    EXPECT_EQ(std::count_if(a.Headers.begin(), a.Headers.end(),
                            [](const std::string& h) { return h.rfind("From:", 0) == 0; }),
              1);
    EXPECT_TRUE(Has(a.Headers, "User-Agent: Quarlstad Tarnel 2.1"));
    // The signature follows an empty line and a "--" line.
    EXPECT_EQ(a.Body, (Lines{"Text", "", "--", "Sig line"}));
    // The date in RFC 5322 form with English names.
    EXPECT_TRUE(RfcDate(1700000000).find("Nov 2023") != std::string::npos) << RfcDate(1700000000);
}

TEST(ArticleBuilder, RefusesValuesThatCannotStandInAHeader) {
    struct TCase {
        std::function<void(TOutgoingMessage&, TSender&)> Change;
        std::string Why;
    };
    // Each change must make the constructor throw EArticleBuild whose text contains Why. A line
    // break in an address, group list, Message-ID or cancel target would otherwise start a header
    // of its own.
    const TCase cases[] = {
        {[](TOutgoingMessage&, TSender& s) { s.EMail = "ann@example.com\r\nBcc: x@y.z"; }, "e-mail address"},
        {[](TOutgoingMessage&, TSender& s) { s.EMail = ""; }, "e-mail address"},
        {[](TOutgoingMessage& m, TSender&) { m.Newsgroups = "alt.test\r\nControl: rmgroup alt.test"; },
         "newsgroups"},
        {[](TOutgoingMessage& m, TSender&) { m.Newsgroups = " , "; }, "no newsgroup"},
        {[](TOutgoingMessage& m, TSender&) { m.MessageID = "<a@b>\r\nX: y"; }, "Message-ID"},
        // A line break inside the brackets would start a header line of its own.
        {[](TOutgoingMessage& m, TSender&) { m.MessageID = "<a\r\nBcc: x@y.z@b>"; }, "Message-ID"},
        {[](TOutgoingMessage& m, TSender&) {
             m.IsCancel = true;
             m.CancelTarget = "not an id";
         },
         "cancel"},
        {[](TOutgoingMessage& m, TSender&) {
             m.IsCancel = true;
             m.CancelTarget = "<gone@example.com\r\nControl: rmgroup alt.test>";
         },
         "cancel"},
        {[](TOutgoingMessage& m, TSender&) { m.Attachments = {"/nonexistent/file.bin"}; },
         "/nonexistent/file.bin"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        TOutgoingMessage m = Message("Test", "Body");
        TSender s = Sender();
        c.Change(m, s);
        try {
            TArticleBuilder b(m, s, {});
            ADD_FAILURE() << "built";
        } catch (const EArticleBuild& e) {
            EXPECT_NE(std::string(e.what()).find(c.Why), std::string::npos) << e.what();
        }
    }
}

TEST(OutgoingHeaders, AMessageIDIsOneTokenInBrackets) {
    using namespace std::string_literals;
    // Valid IDs are a local part, '@' and a domain in angle brackets with no blank, control
    // character or extra bracket.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<abc@example.com>", true},
        {"<a.b-c$d@[127.0.0.1]>", true},
        // Control characters and blanks inside the brackets, where they would split a header.
        {"<a\r\nb@example.com>", false},
        {"<a@example.com\r\nX: y>", false},
        {"<a@exa\nmple.com>", false},
        {"<a\r@example.com>", false},
        {"<a\tb@example.com>", false},
        {"<a b@example.com>", false},
        {"<a\x7F@example.com>", false},
        {"<a\0b@example.com>"s, false},
        // And outside them.
        {"<abc@example.com>\r\n", false},
        {" <abc@example.com>", false},
        {"<abc@example.com", false},
        {"<@example.com>", false},
        {"<abc@>", false},
        {"<abc>", false},
        {"<a<b@example.com>", false},
    };
    for (const auto& [id, valid] : cases)
        EXPECT_EQ(IsValidMessageID(id), valid) << EscapeControls(id);
}

TEST(ArticleBuilder, CancelMessageAndCancelLock) {
    TBuildOptions o;
    // A non-empty secret makes the builder add both Cancel-Key and Cancel-Lock.
    o.CancelSecret = std::string(32, 's');
    TOutgoingMessage m = Message("cancel <gone@example.com>", "Posted by mistake");
    m.IsCancel = true;
    m.CancelTarget = "<gone@example.com>";
    TSplitArticle a = Build(m, o);
    EXPECT_EQ(Header(a.Headers, "Control"), "cancel <gone@example.com>");
    EXPECT_EQ(Header(a.Headers, "Subject"), "cancel <gone@example.com>");
    EXPECT_EQ(a.Body, Lines{"Posted by mistake"});
    // The key that opens the lock the cancelled article carried, and a lock of its own.
    const std::string key = Header(a.Headers, "Cancel-Key");
    // The key is derived from the secret and the cancelled article's ID, so it opens the lock that
    // article carried. The lock is derived from this article's own ID, and the two differ per ID.
    EXPECT_EQ(key, CancelKey(o.CancelSecret, "<gone@example.com>"));
    EXPECT_EQ(key.rfind("sha256:", 0), 0u);
    EXPECT_EQ(Header(a.Headers, "Cancel-Lock"), CancelLock(o.CancelSecret, "<abc@example.com>"));
    EXPECT_NE(CancelLock(o.CancelSecret, "<gone@example.com>"),
              CancelLock(o.CancelSecret, "<abc@example.com>"));
    // Without a secret, neither.
    TSplitArticle plain = Build(m);
    EXPECT_EQ(Header(plain.Headers, "Cancel-Key"), "");
    EXPECT_EQ(Header(plain.Headers, "Cancel-Lock"), "");
}

// Attachments: how many articles, their subjects and Message-IDs, and that the encoded data
// decodes to the file.
TEST(ArticleBuilder, AttachmentsAndPartSubjects) {
    test::TTestHome home;
    // 2497 data lines of 45 bytes: with "begin", "`" and "end", 2500 uuencoded lines.
    const std::string uuFile =
        test::WriteFile(home.Scratch() + "a.bin", test::AsString(test::RandomBytes(2497 * 45, 1)));
    const std::string small =
        test::WriteFile(home.Scratch() + "b.bin", test::AsString(test::RandomBytes(1500 * 45, 2)));
    const std::string big =
        test::WriteFile(home.Scratch() + "c.bin", test::AsString(test::RandomBytes(2500 * 45, 3)));
    struct TCase {
        std::string Name;
        std::vector<std::string> Files;
        int Type;
        bool Split, ZeroPart;
        Lines Subjects;
    };
    // 2500 uuencoded lines in parts of 1000 give 3 articles, and a zero part adds an article
    // numbered 0 before them. The two files are split separately: 1503 lines give 2 parts and 2503
    // give 3, so 5 in all. For yEnc, 2497 × 45 = 112365 bytes against a 100 KiB split size gives 2
    // parts.
    const TCase cases[] = {
        {"uu split", {uuFile}, 1, true, false, {"Pic (1/3)", "Pic (2/3)", "Pic (3/3)"}},
        {"uu zero part", {uuFile}, 1, true, true, {"Pic (0/3)", "Pic (1/3)", "Pic (2/3)", "Pic (3/3)"}},
        {"two files",
         {small, big},
         1,
         true,
         false,
         {"Pic (1/5)", "Pic (2/5)", "Pic (3/5)", "Pic (4/5)", "Pic (5/5)"}},
        {"uu whole", {uuFile}, 1, false, false, {"Pic"}},
        {"yEnc whole", {uuFile}, 3, false, false, {"Pic"}},
        {"yEnc split", {uuFile}, 3, true, false, {"Pic (1/2)", "Pic (2/2)"}},
        {"MIME", {small, big}, 2, false, false, {"Pic"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutgoingMessage m = Message("Pic", "See the pictures");
        m.Attachments = c.Files;
        TBuildOptions o;
        o.AttachmentType = c.Type;
        o.SplitAttachments = c.Split;
        o.SplitSize = c.Type == 3 ? 100 : 1000; // KiB for yEnc, lines otherwise
        o.ZeroPartAttachment = c.ZeroPart;
        TArticleBuilder b(m, Sender(), o);
        ASSERT_EQ(b.ArticleCount(), c.Subjects.size());
        std::string all;
        for (size_t i = 0; i < b.ArticleCount(); ++i) {
            Lines lines = b.ArticleLines(i);
            TSplitArticle a = Split(lines);
            EXPECT_EQ(Header(a.Headers, "Subject"), c.Subjects[i]);
            // Later articles add ".N" before the '@' of the base Message-ID.
            EXPECT_EQ(Header(a.Headers, "Message-ID"),
                      i == 0 ? "<abc@example.com>" : "<abc." + std::to_string(i) + "@example.com>");
            // The body text travels once, in the first article.
            EXPECT_EQ(Has(a.Body, "See the pictures"), i == 0);
            // Every line, headers included, is appended to one text so a file's encoded block can
            // be found across part articles.
            for (const std::string& l : lines) {
                EXPECT_LE(l.size(), kMaxLineOctets);
                all += l + "\n";
            }
        }
        if (c.Type == 1 && c.Split) {
            // Parts of 1000 lines; the first file of the two has 1503 lines (1000 + 503).
            Lines part2 = Split(b.ArticleLines(c.ZeroPart ? 2 : 1)).Body;
            // Index 1 (2 with a zero part) is the second article. It holds 1000 lines of the
            // single file, or the 503-line remainder of the first of the two files.
            EXPECT_EQ(part2.size(), c.Files.size() == 1 ? 1000u : 503u);
        }
        if (c.Type == 3) {
            EXPECT_EQ(std::count(all.begin(), all.end(), '\n') > 0, true);
            EXPECT_NE(all.find("=ybegin"), std::string::npos);
            EXPECT_NE(all.find("=yend"), std::string::npos);
        }
        if (c.Type == 1) {
            // Each file's block decodes to the file.
            for (const std::string& f : c.Files) {
                // The name in the begin line is the file's base name, after the last '/'.
                std::string name = f.substr(f.rfind('/') + 1);
                size_t begin = all.find("begin 644 " + name);
                ASSERT_NE(begin, std::string::npos);
                // The block runs from its begin line through "\nend\n", the 5 characters added to
                // end.
                size_t end = all.find("\nend\n", begin);
                std::string block = all.substr(begin, end + 5 - begin);
                // Header and body lines of later part articles sit between the blocks' lines.
                std::string clean;
                std::istringstream in(block);
                bool inHeaders = false;
                for (std::string l; std::getline(in, l);) {
                    // A From or Subject line starts the headers of a later part article, which are
                    // skipped up to their empty line.
                    if (l.rfind("From: ", 0) == 0 || l.rfind("Subject: ", 0) == 0) inHeaders = true;
                    if (inHeaders) {
                        if (l.empty()) inHeaders = false;
                        continue;
                    }
                    clean += l + "\n";
                }
                std::istringstream uu(clean);
                std::ostringstream out;
                TUUCode().Decode(uu, out);
                EXPECT_EQ(out.str(), ReadFileText(f)) << name;
            }
        }
        if (c.Type == 2) {
            TSplitArticle a = Split(b.ArticleLines(0));
            // The MIME article's boundary starts with "-=", and its body opens with the preamble
            // line.
            EXPECT_EQ(Header(a.Headers, "Content-Type").rfind("multipart/mixed; boundary=\"-=", 0), 0u);
            EXPECT_EQ(a.Body[0], "This is a multi-part message in MIME format");
            EXPECT_NE(all.find("Content-Disposition: attachment; filename=\"c.bin\""), std::string::npos);
        }
    }
}

// The text of an article that carries uuencoded or yEnc data goes 8bit: quoted-printable would
// be decoded over the data too.
TEST(ArticleBuilder, TextBesideEncodedDataIsEightBit) {
    test::TTestHome home;
    const std::string file =
        test::WriteFile(home.Scratch() + "d.bin", test::AsString(test::RandomBytes(5000, 4)));
    // uuencoded and yEnc data: the text must go 8bit, and its first body line is the raw
    // ISO-8859-1 bytes.
    for (int type : {1, 3}) {
        TOutgoingMessage m = Message("Pic", "Gr\xC3\xBC\xC3\x9F"
                                            "e");
        m.Attachments = {file};
        TBuildOptions o;
        o.AttachmentType = type;
        TArticleBuilder b(m, Sender(), o);
        TSplitArticle a = Split(b.ArticleLines(0));
        EXPECT_EQ(Header(a.Headers, "Content-Transfer-Encoding"), "8bit") << type;
        EXPECT_EQ(a.Body[0], "Gr\xFC\xDF"
                             "e");
    }
    // With a zero part the text travels alone and may be quoted-printable.
    TOutgoingMessage m = Message("Pic", "Gr\xC3\xBC\xC3\x9F"
                                        "e");
    m.Attachments = {file};
    TBuildOptions o;
    o.AttachmentType = 3;
    o.SplitAttachments = true;
    o.ZeroPartAttachment = true;
    TArticleBuilder b(m, Sender(), o);
    // With a zero part, article 0 carries only the text, so the charset rules of plain articles
    // apply again.
    EXPECT_EQ(Header(Split(b.ArticleLines(0)).Headers, "Content-Transfer-Encoding"), "quoted-printable");
}

// A file name that holds a quote or a line break cannot end a keyword line or a MIME parameter.
TEST(ArticleBuilder, AttachmentNamesStayOnTheirLine) {
    test::TTestHome home;
    const std::string file = test::WriteFile(home.Scratch() + "a\"b\nc.bin", "some bytes");
    for (int type : {1, 2, 3}) {
        TOutgoingMessage m = Message("Name", "Body");
        m.Attachments = {file};
        TBuildOptions o;
        o.AttachmentType = type;
        TArticleBuilder b(m, Sender(), o);
        Lines lines = b.ArticleLines(0);
        // "a\"b\nc.bin" must become "a_bc.bin": the quote turns into '_' and the line break is
        // dropped. In the yEnc line, size=10 is the length of "some bytes", and a blank follows
        // the name.
        const std::string expected = type == 1   ? "begin 644 a_bc.bin"
                                     : type == 2 ? "Content-Type: application/octet-stream; name=\"a_bc.bin\""
                                                 : "=ybegin line=80 size=10 name=a_bc.bin ";
        EXPECT_TRUE(Has(lines, expected)) << type;
    }
}
