/*
 * Tests the MIME header-value parser, the header-block reader, the file-name decoder and the
 * streaming part parser. The Parts helper feeds a body to a TMimeParser one line at a time, with
 * the line end removed, and then calls Finish. TRecorder turns each Begin, Content… End sequence
 * of events into one summary string, so each case compares the whole list of parts at once. The
 * cases cover quoting, RFC 2231 sections, folded headers, boundary matching, text that stops
 * early, nested multiparts and the depth limit.
 */
#include "content/MimeHeader.h"
#include "content/MimeParser.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// Gives each role a short token for the summaries. "?" is returned only for a value outside the
// listed enumerators.
const char* RoleName(TMimeRole r) {
    switch (r) {
    case TMimeRole::Text:
        return "text";
    case TMimeRole::Attachment:
        return "file";
    case TMimeRole::MoreText:
        return "more";
    case TMimeRole::UUEncoded:
        return "uu";
    case TMimeRole::Undecodable:
        return "skip";
    }
    return "?";
}

// Each part as "type role [name] | content lines joined by /", "(open)" when the text ended it.
class TRecorder : public TMimeParser::TEvents {
  public:
    std::vector<std::string> Parts;
    // Starts a new summary. The file name is added in brackets only when it is non-empty, as in
    // "image/gif file [cut.gif] |".
    void Begin(const TMimePart& p) override {
        Current_ =
            p.Type + " " + RoleName(p.Role) + (p.FileName.empty() ? "" : " [" + p.FileName + "]") + " |";
        // The first content line then follows a blank and later ones follow "/", so lines "a" and
        // "b" give " a/b".
        First_ = true;
    }
    // An empty content line still adds its separator. This is why a blank line after "bar" is
    // recorded as "bar/".
    void Content(std::string_view line) override {
        Current_ += First_ ? " " : "/";
        Current_.append(line);
        First_ = false;
    }
    // A part is recorded only here, so a Begin with no End leaves no entry. closed false means the
    // text ran out before a delimiter, and the part is marked " (open)".
    void End(bool closed) override { Parts.push_back(Current_ + (closed ? "" : " (open)")); }

  private:
    std::string Current_;
    bool First_ = true;
};

// Splits the body at LF and feeds each line to the parser. When multipart is given, it receives
// the parser's Multipart() after Finish.
std::vector<std::string> Parts(const std::string& headers, const std::string& body,
                               bool* multipart = nullptr) {
    TRecorder r;
    TMimeParser p(r, TMimeHeaders::Parse(headers));
    size_t start = 0;
    // The `<=` test lets a last line without LF be fed. When the body ends in "\n", start equals
    // size, find returns npos, and the `start < size` test feeds no empty extra line.
    while (start <= body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) {
            if (start < body.size()) p.Line(body.substr(start));
            break;
        }
        std::string line = body.substr(start, end - start);
        // Only one trailing CR is removed, so "x\r\r\n" is fed as "x\r".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        p.Line(line);
        start = end + 1;
    }
    // Finish ends any part still open when the text stops. The "(open)" cases depend on it.
    p.Finish();
    if (multipart) *multipart = p.Multipart();
    return r.Parts;
}

using V = std::vector<std::string>;

} // namespace

// Each case names a field, a parameter to look up, the expected value (nullptr when it is absent)
// and whether the value came from the RFC 2231 asterisk form. The cases show the following rules:
// names match in any letter case; backslash escapes are removed inside quotes; an unclosed quote
// keeps the rest of the field; sections are joined by number and stop at a gap (section 2 after
// section 0 is lost); the extended form wins over a plain one; of two plain duplicates, the first
// is kept.
TEST(MimeValue, ParametersQuotedBareAndInRfc2231Form) {
    struct Case {
        const char* field;
        const char* param;
        const char* value; // nullptr: no such parameter
        bool extended;
    } cases[] = {
        {"multipart/mixed; boundary=\"a b;c\"", "boundary", "a b;c", false},
        {"Multipart/Mixed; BOUNDARY=simple", "boundary", "simple", false},
        {"text/plain ; charset=\"us-ascii\" ; format=\"flowed\"", "format", "flowed", false},
        {"attachment; filename=\"a\\\"b\\\\c\"", "filename", "a\"b\\c", false},
        {"inline; filename=\"C:\\TEMP\\nsmail.png\"", "filename", "C:\\TEMP\\nsmail.png", false},
        {"application/pdf; name=Invoice_(302232133150612).pdf", "name", "Invoice_(302232133150612).pdf",
         false},
        {"attachment; filename=\"unclosed name.txt", "filename", "unclosed name.txt", false},
        {"text/plain; charset=\"utf-8\"", "name", nullptr, false},
        // RFC 2231: charset, language, percent escapes, sections in any order.
        {"attachment; filename*=iso-8859-1'de'Fr%F6sche.txt", "filename", "Fr\xC3\xB6sche.txt", true},
        {"attachment; filename*0*=UTF-8''%E6%97%A5; filename*1*=%E6%9C%AC.txt", "filename",
         "\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
        {"attachment; filename*1=\"name.txt\"; filename*0=\"long \"", "filename", "long name.txt", false},
        {"attachment; filename*0*=us-ascii''a%20b; filename*2=\"lost\"", "filename", "a b", true},
        {"attachment; filename=\"plain.txt\"; filename*=UTF-8''better.txt", "filename", "better.txt", true},
        {"multipart/signed; boundary*=\"ansi-x3.4-1968''EeQfGwPcQSOJBaQU\"", "boundary", "EeQfGwPcQSOJBaQU",
         true},
        {"multipart/mixed; boundary=\"bar\"; boundary=\"foo\"", "boundary", "bar", false},
    };
    // The field text is streamed into every failure message so the failing case can be told apart.
    for (const Case& c : cases) {
        TMimeValue v(c.field);
        const TMimeParam* p = v.Param(c.param);
        if (!c.value) {
            EXPECT_EQ(p, nullptr) << c.field;
            continue;
        }
        // ASSERT rather than EXPECT, so that a null p is never dereferenced on the next line.
        ASSERT_NE(p, nullptr) << c.field;
        EXPECT_EQ(p->Value, c.value) << c.field;
        EXPECT_EQ(p->Extended, c.extended) << c.field;
    }
    // Value() gives only the main value, in lower case, without its parameters.
    EXPECT_EQ(TMimeValue("Multipart/Mixed; Boundary=x").Value(), "multipart/mixed");
}

// Field names count only at the start of a line, so the "Content-Type:" inside the X-Note value is
// ignored. Names match in any case, a folded line joins its field, a blank before the colon is
// accepted, and the first Content-Type is kept.
TEST(MimeHeaders, FieldsUnfoldedNamesAtTheStartOfALine) {
    TMimeHeaders h =
        TMimeHeaders::Parse("X-Note: Content-Type: text/html\r\n"
                            "content-TYPE: multipart/mixed;\r\n"
                            "\tboundary=\"folded\"\r\n"
                            "Content-Transfer-Encoding : BASE64 (obsolete blank before the colon)\r\n"
                            "Content-Type: text/plain\r\n"); // a second one is passed over
    EXPECT_EQ(TMimeValue(h.ContentType()).Value(), "multipart/mixed");
    EXPECT_EQ(TMimeValue(h.ContentType()).Param("boundary")->Value, "folded");
    // The encoding is reported by its lower-case name, and the parenthesised comment after the
    // value is ignored.
    EXPECT_EQ(MimeEncodingName(h.TransferEncoding()), "base64");

    // A parameter list some programs go on with in a line without the leading blank.
    TMimeHeaders wrapped;
    // Line returns true while the line still belongs to the header block.
    EXPECT_TRUE(wrapped.Line("Content-Type: application/zip; x-unix-mode=0600;"));
    // Accepted as part of the preceding Content-Type whose value ended with ";". The parameter it
    // carries is then found by Param.
    EXPECT_TRUE(wrapped.Line("name=\"joined.zip\""));
    EXPECT_EQ(TMimeValue(wrapped.ContentType()).Param("name")->Value, "joined.zip");
    // Any other line that is not a field ends the block.
    EXPECT_FALSE(wrapped.Line("plain words"));
}

// MimeFileName takes the Content-Type and Content-Disposition values and returns a UTF-8 name. It
// handles encoded words in either header, RFC 2231 values with a charset, and raw 8-bit bytes read
// in the part's charset or in windows-1252 when none is named; bytes already valid as UTF-8 are
// kept. A disposition filename is preferred to the type's name, and no name gives "".
TEST(MimeFileName, DecodedToUtf8) {
    struct Case {
        const char* type;
        const char* disposition;
        const char* name;
    } cases[] = {
        {"image/jpeg; name=\"=?ks_c_5601-1987?B?u+fB+C5KUEc=?=\"", "attachment",
         "\xEC\x82\xAC\xEC\xA7\x84.JPG"},
        {"text/plain", "attachment; filename==?koi8-r?B?89DJ08/LLmRvYw==?=",
         "\xD0\xA1\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA.doc"},
        // ISO-2022-JP in an encoded word: "テスト.txt".
        {"application/octet-stream", "attachment; filename=\"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhCLnR4dA==?=\"",
         "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"},
        {"application/octet-stream", "attachment; filename*=ISO-2022-JP''%1B%24B%25F%259%25H%1B%28B.txt",
         "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"},
        // Raw 8-bit names: the part's charset, windows-1252 when it names none, UTF-8 as it is.
        {"text/plain; charset=koi8-r; name=\"\xF3\xD0\xC9\xD3\xCF\xCB.txt\"", "",
         "\xD0\xA1\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA.txt"},
        {"application/octet-stream; name=\"Fr\xF6sche.txt\"", "", "Fr\xC3\xB6sche.txt"},
        {"application/octet-stream; name=\"Fr\xC3\xB6sche.txt\"", "", "Fr\xC3\xB6sche.txt"},
        // The disposition's name first; a charset is never a name.
        {"image/gif; name=\"type.gif\"", "inline; filename=\"disposition.gif\"", "disposition.gif"},
        {"text/plain; charset=\"utf-8\"", "inline", ""},
    };
    // Both header values are streamed into the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(MimeFileName(TMimeValue(c.type), TMimeValue(c.disposition)), c.name)
            << c.type << c.disposition;
}

// Each case gives the top-level headers, a body and the expected summaries. An empty list means no
// part events at all, that is, the body was not read as MIME. A delimiter is "--" plus the
// boundary at the start of a line, followed only by blanks. Preamble and epilogue produce no
// parts. The first text part has role "text", later ones "more", and named or attachment parts
// "file". The first line that is not a field ends a part's header block. A multipart/digest part
// defaults to message/rfc822. Without a multipart type, a "--" line within the first four lines
// starts MIME.
TEST(MimeParser, BoundariesAsRfc2046SaysEvenInHostileTexts) {
    // The shared top-level header for every case whose boundary is "b".
    const std::string mixed = "Content-Type: multipart/mixed; boundary=\"b\"";
    struct Case {
        const char* what;
        std::string headers, body;
        V parts;
    } cases[] = {
        {"preamble, epilogue, delimiters with trailing blanks",
         mixed,
         "preamble\r\n--b \t\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--  "
         "\r\nepilogue\r\n",
         {"text/plain text | one", "text/plain more | two"}},
        {"lines that only look like delimiters stay content",
         mixed,
         "--b\r\n\r\n --b\r\n--bx\r\n--b x\r\n--b--x\r\n-b\r\n--b\r\n\r\nend\r\n--b--\r\n",
         {"text/plain text |  --b/--bx/--b x/--b--x/-b", "text/plain more | end"}},
        {"a boundary that itself ends in --",
         "Content-Type: multipart/mixed; boundary=x--",
         "--x--\r\n\r\na\r\n--x----\r\n",
         {"text/plain text | a"}},
        {"missing close delimiter: the last part ends with the text",
         mixed,
         "--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\nContent-Type: image/gif\r\n\r\nR0lG",
         {"text/plain text | one", "image/gif file | R0lG (open)"}},
        {"cut off inside a part's header block",
         mixed,
         "--b\r\n\r\none\r\n--b\r\nContent-Type: image/gif;\r\n name=\"cut.gif\"",
         {"text/plain text | one", "image/gif file [cut.gif] | (open)"}},
        {"inner boundary extends the outer one",
         mixed,
         "--b\r\nContent-Type: multipart/alternative; boundary=b_alt\r\n\r\n--b_alt\r\n\r\nplain\r\n"
         "--b_alt\r\nContent-Type: text/html\r\n\r\nhtml\r\n--b_alt--\r\n--b\r\n\r\nafter\r\n--b--\r\n",
         {"text/plain text | plain", "text/html text | html", "text/plain more | after"}},
        {"inner boundary is a prefix of the outer one",
         "Content-Type: multipart/mixed; boundary=b_outer",
         "--b_outer\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nplain\r\n--b--\r\n"
         "--b_outer\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\niVBO\r\n--b_outer--\r\n",
         {"text/plain text | plain", "image/png file | iVBO"}},
        {"inner multipart with the same boundary as the outer one",
         mixed,
         "--b\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nplain\r\n--b\r\n"
         "Content-Type: text/html\r\n\r\nhtml\r\n--b--\r\n\r\n--b\r\nContent-Type: "
         "image/gif\r\n\r\nGIF\r\n--b--\r\n",
         {"text/plain text | plain", "text/html text | html", "image/gif file | GIF"}},
        {"an outer delimiter ends an inner multipart that never closed",
         mixed,
         "--b\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n--inner\r\n\r\nplain\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nouter\r\n--b--\r\n",
         {"text/plain text | plain", "text/plain more | outer"}},
        {"headers followed by the content without a blank line",
         mixed,
         "--b\r\nContent-Type: text/plain\r\nbar\r\n\r\n--b\r\nContent-Type: "
         "text/html\r\n<p>baz</p>\r\n--b--",
         {"text/plain text | bar/", "text/html more | <p>baz</p>"}},
        {"a multipart without a boundary is one text",
         "Content-Type: multipart/alternative;",
         "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n",
         {}},
        {"a text/html leaf with a boundary parameter stays a leaf",
         "Content-Type: text/html; boundary=\"--x\"",
         "----x\r\nContent-Type: text/html;\r\n\r\n<html></html>\r\n----x--\r\n",
         {}},
        {"parts: signed text and its signature, a named text, encodings not known",
         "Content-Type: multipart/signed; boundary=s; protocol=\"application/pgp-signature\"",
         "--s\r\nContent-Type: text/plain\r\n\r\nsigned\r\n--s\r\nContent-Type: application/pgp-signature; "
         "name=signature.asc\r\n\r\nSIG\r\n--s\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Disposition: inline; filename=notes.txt\r\n\r\nnotes\r\n--s\r\nContent-Type: text/plain\r\n"
         "Content-Disposition: attachment\r\n\r\nattached\r\n--s\r\nContent-Transfer-Encoding: "
         "x-uuencode\r\n\r\n"
         "begin 644 a\r\n--s\r\nContent-Transfer-Encoding: base9000\r\n\r\n???\r\n--s--\r\n",
         {"text/plain text | signed", "application/pgp-signature file [signature.asc] | SIG",
          "text/plain file [notes.txt] | notes", "text/plain file | attached", "text/plain uu | begin 644 a",
          "text/plain skip | ???"}},
        {"a multipart/digest's parts are messages",
         "Content-Type: multipart/digest; boundary=d",
         "--d\r\n\r\nSubject: one\r\n--d--\r\n",
         {"message/rfc822 more | Subject: one"}},
        {"the older layout without a multipart Content-Type",
         "",
         "This is a multi-part message in MIME format\r\n\r\n---=0001234\r\nContent-Type: "
         "text/plain\r\n\r\nhi\r\n"
         "---=0001234\r\nContent-Type: application/octet-stream; "
         "name=\"a.bin\"\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\nQUJD\r\n---=0001234--\r\n",
         {"text/plain text | hi", "application/octet-stream file [a.bin] | QUJD"}},
        {"a clear-signed message is not MIME",
         "Content-Type: text/plain",
         "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA1\r\n\r\nsigned text\r\n-----BEGIN PGP "
         "SIGNATURE-----\r\nabc\r\n",
         {}},
        {"a \"--\" line past the first four lines does not make MIME",
         "",
         "a\r\nb\r\nc\r\nd\r\n--b1234567\r\nContent-Type: text/plain\r\n\r\nx\r\n",
         {}},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parts(c.headers, c.body), c.parts);
    }
}

// Each round opens a part of the previous multipart whose own boundary is the next number: "--b0"
// starts a part with boundary b1, and so on. Only the outer levels are parsed. The expected single
// "skip" part is the multipart/mixed at the level where reading stops, and it takes all the
// remaining lines.
TEST(MimeParser, NestingIsBounded) {
    // 200 multiparts in one another: the 32 outer ones are read, the rest is one part neither
    // shown nor decoded.
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                std::to_string(i + 1) + "\r\n\r\n";
    // A leaf inside the innermost level. It never becomes a part of its own because that level
    // lies past the limit.
    body += "--b200\r\n\r\ndeep\r\n";
    bool multipart = false;
    // The top-level boundary b0 matches the first delimiter built by the loop.
    V parts = Parts("Content-Type: multipart/mixed; boundary=b0", body, &multipart);
    EXPECT_TRUE(multipart);
    ASSERT_EQ(parts.size(), 1u);
    // Only the prefix is checked, since the recorded content is the long run of lines past the
    // limit.
    EXPECT_TRUE(parts[0].starts_with("multipart/mixed skip |")) << parts[0];
}
