// Mail copies: recipients of a CC field, the mail server setting, the mail text, and sending to a
// real SMTP server (aiosmtpd) in the clear, with STARTTLS and with a login.
#include "app/Rfc2047.h"
#include "app/TextUtils.h"
#include "content/UUCode.h"
#include "nntp/MailCopy.h"
#include "support/FakeNewsServer.h"
#include "support/SmtpPeer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <sstream>

using namespace tarnel;
using namespace tarnel::test;
using Strings = std::vector<std::string>;

namespace {

// The header block and the body of a mail as stored.
struct TParsedMail {
    Strings Headers;
    std::string Body;
};
// The header block ends at the first blank line. A line that begins with a space or tab is
// appended, whitespace included, to the header before it. If there is no blank line, the whole
// mail is treated as headers and the body is empty.
TParsedMail Parse(const std::string& mail) {
    TParsedMail p;
    size_t end = mail.find("\n\n");
    for (const std::string& l : SplitLines(mail.substr(0, end)))
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !p.Headers.empty())
            p.Headers.back() += l;
        else
            p.Headers.push_back(l);
    p.Body = end == std::string::npos ? "" : mail.substr(end + 2);
    return p;
}

// Returns the first header with the given name, with its value trimmed, or an empty string if
// there is none. An absent header and an empty one therefore look the same.
std::string Header(const TParsedMail& m, const std::string& name) {
    for (const std::string& h : m.Headers)
        if (StartsText(name + ":", h)) return Trim(h.substr(name.size() + 1));
    return "";
}

// Decodes quoted-printable text: "=" followed by a newline is a soft break and is dropped, "="
// followed by two hex digits becomes one byte, and anything else is copied unchanged.
std::string DecodeQP(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (text[i] == '=' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The subject contains CR LF followed by a Bcc line, and the body has a line that starts with a
// dot. The tests use these to check that the subject stays one header and that the body is
// dot-stuffed.
TMailCopy Copy() {
    TMailCopy m;
    m.FromName = "J\xC3\xBCrgen";
    m.FromAddress = "j@example.com";
    m.To = {"bob@example.com", "carol@example.org"};
    m.Subject = "Gr\xC3\xBC\xC3\x9F"
                "e\r\nBcc: victim@example.net";
    m.Body = "Hello B\xC3\xB6"
             "b,\n.a line with a dot\nend";
    return m;
}

} // namespace

TEST(MailCopy, RecipientsOfTheCCField) {
    struct TCase {
        std::string CC;
        Strings Expected;
    };
    // Entries without an at sign, and empty entries, are skipped, and a display name is reduced to
    // its address.
    const TCase cases[] = {
        {"bob@example.com,  no at sign here , carol@example.org", {"bob@example.com", "carol@example.org"}},
        {"  ", {}},
        {"Ann <ann@example.com>, ,", {"ann@example.com"}},
        {"x@localhost", {}}, // a domain needs a dot
        // Only the address is taken: nothing else of the entry reaches the SMTP conversation.
        {"a@b.example\r\nRCPT TO:<x@y.example>", {"a@b.example"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SplitRecipients(c.CC), c.Expected) << c.CC;
}

TEST(MailCopy, TheServerSettingTakesHostOrHostAndPort) {
    struct TCase {
        std::string Host, Url; // empty Url: refused
    };
    // Only port 465 turns into smtps, and a bare host gets port 25. An IPv6 address is put in
    // brackets whether or not it came with them. A port that is not a number, or is above 65535,
    // is refused, as is any path or user part.
    const TCase cases[] = {
        {"mail.example.com", "smtp://mail.example.com:25"},
        {" mail.example.com:587 ", "smtp://mail.example.com:587"},
        {"127.0.0.1:465", "smtps://127.0.0.1:465"},
        {"[::1]:2525", "smtp://[::1]:2525"},
        {"::1", "smtp://[::1]:25"},
        {"mail.example.com:abc", ""},
        {"mail.example.com:70000", ""},
        {"mail.example.com/evil?x", ""},
        {"user@mail.example.com", ""},
        {"", ""},
    };
    for (const TCase& c : cases) {
        TMailServer s;
        s.Host = c.Host;
        std::string problem;
        EXPECT_EQ(s.Url(problem), c.Url) << c.Host;
        // Problem text is expected exactly when no URL comes back.
        EXPECT_EQ(problem.empty(), !c.Url.empty()) << c.Host;
    }
}

TEST(MailCopy, TextWithAnAttachment) {
    TTestHome home;
    std::string data(200000, '\0');
    std::mt19937 rng(5);
    for (char& c : data)
        c = static_cast<char>(rng());
    std::string file = WriteFile(home.Scratch() + "pic t\xC3\xBCre.bin", data);
    TMailCopy m = Copy();
    m.Attachments = {file};
    TMailText text(m);
    std::string all = ReplaceText(text.All(), "\r\n", "\n");
    TParsedMail mail = Parse(all);
    EXPECT_EQ(Header(mail, "To"), "bob@example.com, carol@example.org");
    // Each of CR and LF becomes one space in the decoded subject, and no Bcc header appears.
    EXPECT_EQ(DecodeHeader(Header(mail, "Subject")), "Gr\xC3\xBC\xC3\x9F"
                                                     "e  Bcc: victim@example.net");
    EXPECT_EQ(Header(mail, "Bcc"), "");
    EXPECT_EQ(DecodeHeader(Header(mail, "From")), "J\xC3\xBCrgen <j@example.com>");
    std::string type = Header(mail, "Content-Type");
    ASSERT_EQ(type.rfind("multipart/mixed; boundary=\"", 0), 0u) << type;
    // The prefix "multipart/mixed; boundary=\"" is 27 characters long, so the substring from 27 of
    // length size − 28 drops both the prefix and the closing quote.
    std::string boundary = "--" + type.substr(27, type.size() - 28);
    EXPECT_NE(all.find(boundary + "--\n"), std::string::npos);
    EXPECT_NE(all.find("filename*=UTF-8''pic%20t%C3%BCre.bin"), std::string::npos);
    // The attachment part decodes to the file.
    size_t start = all.find("\n\n", all.find("Content-Transfer-Encoding: base64")) + 2;
    std::string b64 = all.substr(start, all.find(boundary, start) - start);
    std::istringstream in(b64);
    std::ostringstream out;
    Base64Decode(in, out);
    EXPECT_EQ(out.str(), data);
    // Every 57 bytes make a line of 76 characters, across the blocks the file is read in; the
    // last line holds the 44 bytes left, and the boundary follows it directly.
    ASSERT_EQ(b64.size(), 3508u * 77 + 61);
    for (size_t i = 76; i < b64.size(); i += 77)
        EXPECT_EQ(b64[i], '\n') << i;
    EXPECT_TRUE(b64.ends_with("=\n") && !b64.ends_with("==\n"));
    // The test checks that no line of the mail exceeds 78 characters.
    for (const std::string& l : SplitLines(all))
        EXPECT_LE(l.size(), 78u);
}

TEST(MailCopy, ToARealServer) {
    if (!TSmtpPeer::Available()) GTEST_SKIP() << TSmtpPeer::SkipReason();
    TTestHome home;
    TTempDir pkiDir;
    TTestPki pki = TTestPki::Make(pkiDir.Path(), {"localhost"}, {"127.0.0.1"});
    TTempDir otherDir;
    TTestPki stranger = TTestPki::Make(otherDir.Path(), {"localhost"}, {"127.0.0.1"});
    std::string file = WriteFile(home.Scratch() + "notes.txt", "attached text\n");

    struct TCase {
        std::string Name;
        bool Tls;
        // The peer always expects "pw-secret-1", so "pw-wrong-2" is the wrong-password case.
        std::string Login;     // the server asks for this user (password "pw-secret-1")
        std::string Password;  // what the client sends
        std::string TrustedCa; // SSL_CERT_FILE for the client
        std::string Failure;   // empty: the mail arrives
    };
    const TCase cases[] = {
        {"plain", false, "", "", "", ""},
        {"STARTTLS", true, "", "", pki.CaFile, ""},
        {"STARTTLS with a certificate not trusted", true, "", "", stranger.CaFile, "certificate"},
        {"login", true, "tester", "pw-secret-1", pki.CaFile, ""},
        {"wrong password", true, "tester", "pw-wrong-2", pki.CaFile, "not sent"},
        // A login where the server offers no TLS: the password is never sent in clear.
        {"login without TLS", false, "tester", "pw-secret-1", "", "not sent"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSmtpPeer smtp(c.Tls ? TSmtpPeer::TTls{pki.CertFile, pki.KeyFile} : TSmtpPeer::TTls{},
                       c.Login.empty() ? TSmtpPeer::TLogin{} : TSmtpPeer::TLogin{c.Login, "pw-secret-1"});
        // SSL_CERT_FILE is set only when the case has a CA, and it is removed after each send so
        // that the next case does not inherit it.
        if (!c.TrustedCa.empty()) setenv("SSL_CERT_FILE", c.TrustedCa.c_str(), 1);
        TMailServer server;
        server.Host = "127.0.0.1:" + std::to_string(smtp.Port());
        server.Login = !c.Login.empty();
        server.Username = c.Login;
        server.Password = c.Password;
        server.TimeoutSeconds = 10;
        TMailCopy m = Copy();
        m.Attachments = {file};
        std::string error;
        try {
            SendMail(server, m);
        } catch (const EMailError& e) {
            error = e.what();
        }
        unsetenv("SSL_CERT_FILE");
        if (!c.Failure.empty()) {
            EXPECT_NE(error.find(c.Failure), std::string::npos) << error;
            // Neither password may appear in the error text, and a failed case leaves the peer's
            // mailbox empty.
            EXPECT_EQ(error.find("pw-"), std::string::npos) << error;
            EXPECT_TRUE(smtp.Mails().empty());
            continue;
        }
        ASSERT_EQ(error, "") << smtp.Log();
        Strings mails = smtp.WaitForMails(1);
        ASSERT_EQ(mails.size(), 1u);
        TParsedMail mail = Parse(mails[0]);
        // The mail's X-MailFrom and X-RcptTo headers must match the copy's sender and its two
        // recipients.
        EXPECT_EQ(Header(mail, "X-MailFrom"), "j@example.com");
        EXPECT_EQ(Header(mail, "X-RcptTo"), "bob@example.com, carol@example.org");
        EXPECT_EQ(DecodeHeader(Header(mail, "Subject")), "Gr\xC3\xBC\xC3\x9F"
                                                         "e  Bcc: victim@example.net");
        EXPECT_NE(mail.Body.find("YXR0YWNoZWQgdGV4dAo="), std::string::npos); // "attached text\n"
        // The text part, quoted-printable; the line with a dot travelled stuffed and came back whole.
        std::string text = DecodeQP(mail.Body);
        EXPECT_NE(text.find("Hello B\xC3\xB6"
                            "b,\n.a line with a dot\nend"),
                  std::string::npos)
            << text;
    }
}
