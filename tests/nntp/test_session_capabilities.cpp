// What the client says to servers that list their capabilities, and to those that do not: the
// reader mode, the overview command, STARTTLS, COMPRESS DEFLATE and the SASL login.

#include "nntp/NntpSession.h"

#include "app/FileUtils.h"
#include "support/FakeNewsServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <openssl/evp.h>

namespace tarnel {
namespace {

using test::TFakeNewsServer;
using Lines = std::vector<std::string>;

// Appears in the expected login lines and in the PLAIN login message.
const std::string kPassword = "s3cret-pw";

// EVP_EncodeBlock writes 4 characters for every 3 input bytes (rounded up) plus a closing NUL, so
// the buffer has one extra byte. Resizing to the returned count drops the NUL. For example, 5
// bytes need 8 characters plus 1.
std::string Base64(const std::string& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// EVP_DecodeBlock returns -1 on bad input, which becomes "". Otherwise it counts the zero bytes
// that padding decodes to, always giving a multiple of 3. So each trailing "=" (at most two) is
// subtracted: a 4-character group ending in "==" reports 3 bytes, of which 1 is real.
std::string Unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return "";
    size_t padding = 0;
    for (size_t k = text.size(); k > 0 && text[k - 1] == '=' && padding < 2; --k)
        ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

// A SCRAM server that answers the client's first message properly but proves nothing: its final
// message holds a signature made without the password.
struct TScramImpostor {
    // The decoded first client message, kept from the first Reply for inspection.
    std::string ClientFirst;
    // Takes the base64 after the last space and decodes it. Everything after "r=" is treated as
    // the client nonce. The reply is 383 with that nonce extended by "server", a base64 salt and
    // 4096 iterations.
    std::string ServerFirst(const std::string& line) {
        // "AUTHINFO SASL SCRAM-SHA-256 <base64 of n,,n=user,r=nonce>"
        ClientFirst = Unbase64(line.substr(line.rfind(' ') + 1));
        std::string nonce = ClientFirst.substr(ClientFirst.find("r=") + 2);
        return "383 " + Base64("r=" + nonce + "server,s=" + Base64("salt-salt-salt") + ",i=4096");
    }
    // Ignores the client's final message and returns a verifier of 32 'x' bytes, which no password
    // could produce.
    std::string ServerFinal(const std::string&) {
        return "283 " + Base64("v=" + Base64(std::string(32, 'x')));
    }
};

// One conversation: how the account differs from the defaults, what the server does, and what is
// expected. Verb is the overview command the session must choose after Open.
struct TCase {
    const char* Name;
    std::function<void(TConnectionSettings&)> Adjust;
    // The script after the greeting; a case that opens is then asked for DATE and QUIT.
    std::function<void(TFakeNewsServer&)> Script;
    Lines Sent;        // every line the client sent; "X*" matches lines that begin with X
    std::string Error; // part of the error Open raises; empty: Open succeeds
    std::string Verb = "XOVER";
    std::string Refusal = ""; // part of the kept login refusal
};

// Expects CAPABILITIES and answers with a 101 multi-line block; returning the server lets scripts
// chain further steps.
TFakeNewsServer& Caps(TFakeNewsServer& f, const Lines& caps) {
    return f.Expect("CAPABILITIES").SendBlock("101 Capability list:", caps);
}

class CapabilitiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Pki_ = test::TTestPki::Make(Dir_.Path(), {"localhost"}, {"127.0.0.1"});
        setenv("SSL_CERT_FILE", Pki_.CaFile.c_str(), 1);
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
    test::TTestHome Home_;
    // Declared before Pki_, whose files are written into it during SetUp.
    TTempDir Dir_;
    test::TTestPki Pki_;
};

// Lines must match one for one. An entry ending in "*" matches by prefix through rfind(prefix, 0)
// == 0, so "AUTHINFO SASL SCRAM-SHA-256 *" accepts any payload and a lone "*" accepts any line.
bool Matches(const Lines& expected, const Lines& got) {
    if (expected.size() != got.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& e = expected[i];
        if (!e.empty() && e.back() == '*') {
            if (got[i].rfind(e.substr(0, e.size() - 1), 0) != 0) return false;
        } else if (e != got[i]) {
            return false;
        }
    }
    return true;
}

// Puts each line in brackets so empty lines stay visible in failure messages.
std::string Joined(const Lines& lines) {
    std::string s;
    for (const auto& l : lines)
        s += "[" + l + "] ";
    return s;
}

// Each case scripts what the server lists and how it answers. Cases that open must then answer
// DATE and be closed with QUIT; cases with an Error must fail in Open with a closed socket.
TEST_F(CapabilitiesTest, TheConversationFollowsWhatTheServerListsAndWhatTheAccountAsks) {
    auto startTls = [](TConnectionSettings& s) { s.StartTLS = true; };
    auto forceLogin = [](TConnectionSettings& s) { s.LoginMode = TLoginMode::ForceLogin; };
    auto startTlsAndLogin = [](TConnectionSettings& s) {
        s.StartTLS = true;
        s.LoginMode = TLoginMode::ForceLogin;
    };
    const Lines reader = {"VERSION 2", "READER", "OVER", "HDR"};
    // The PLAIN message is a NUL, the user name, a NUL and the password; the explicit length of 8
    // keeps both NULs in the string.
    const std::string plainLogin = "AUTHINFO SASL PLAIN " + Base64(std::string("\0reader\0", 8) + kPassword);
    // Shared by both Reply callbacks, so the state from the first reply is still there for the
    // second.
    auto impostor = std::make_shared<TScramImpostor>();

    const TCase cases[] = {
        {"server without CAPABILITIES (500)",
         {},
         [](TFakeNewsServer& f) {
             // A server that rejects CAPABILITIES (500 or 501) gets MODE READER instead, and a 201
             // answer to it is accepted as well.
             f.Expect("CAPABILITIES").Send("500 What?").Expect("MODE READER").Send("200 ok");
         },
         {"CAPABILITIES", "MODE READER", "DATE", "QUIT"},
         ""},
        {"server without CAPABILITIES (501)",
         {},
         [](TFakeNewsServer& f) {
             f.Expect("CAPABILITIES").Send("501 syntax").Expect("MODE READER").Send("201 ok");
         },
         {"CAPABILITIES", "MODE READER", "DATE", "QUIT"},
         ""},
        {"reader listed: no MODE READER, OVER",
         {},
         [&](TFakeNewsServer& f) { Caps(f, reader); },
         {"CAPABILITIES", "DATE", "QUIT"},
         "",
         "OVER"},
        {"mode-switching server: MODE READER, then the list again",
         {},
         [](TFakeNewsServer& f) {
             // MODE-READER in the list makes the session switch modes and then ask for the
             // capabilities again.
             Caps(f, {"VERSION 2", "MODE-READER"}).Expect("MODE READER").Send("200 reader");
             Caps(f, {"VERSION 2", "READER"});
         },
         {"CAPABILITIES", "MODE READER", "CAPABILITIES", "DATE", "QUIT"},
         ""},
        {"STARTTLS, then the list again, then the login inside TLS",
         startTlsAndLogin,
         [&](TFakeNewsServer& f) {
             // After 382 the handshake starts, and the capabilities are read again inside TLS. The
             // login follows, and after it the list is read once more.
             Caps(f, {"VERSION 2", "READER", "STARTTLS", "AUTHINFO USER"})
                 .Expect("STARTTLS")
                 .Send("382 go")
                 .StartTls();
             Caps(f, {"VERSION 2", "READER", "OVER", "AUTHINFO USER"})
                 .Expect("authinfo user reader")
                 .Send("381 more")
                 .Expect("authinfo pass " + kPassword)
                 .Send("281 ok");
             Caps(f, reader);
         },
         {"CAPABILITIES", "STARTTLS", "CAPABILITIES", "authinfo user reader", "authinfo pass " + kPassword,
          "CAPABILITIES", "DATE", "QUIT"},
         "",
         "OVER"},
        {"STARTTLS not offered (or stripped): nothing more is sent",
         startTlsAndLogin,
         [](TFakeNewsServer& f) {
             // The account asks for STARTTLS but the list lacks it, so Open fails after
             // CAPABILITIES and no login goes out.
             Caps(f, {"VERSION 2", "READER", "AUTHINFO USER"});
         },
         {"CAPABILITIES"},
         "does not offer STARTTLS"},
        {"STARTTLS answered 580",
         startTlsAndLogin,
         [](TFakeNewsServer& f) {
             Caps(f, {"VERSION 2", "READER", "STARTTLS"}).Expect("STARTTLS").Send("580 no TLS today");
         },
         {"CAPABILITIES", "STARTTLS"},
         "could not start TLS: it answered 580 no TLS today"},
        {"STARTTLS asked of a server without CAPABILITIES",
         startTls,
         [](TFakeNewsServer& f) { f.Expect("CAPABILITIES").Send("500 What?"); },
         {"CAPABILITIES"},
         "does not list its capabilities"},
        {"bytes in clear after 382 are refused",
         startTls,
         [](TFakeNewsServer& f) {
             // The 382 and a second line arrive in one clear write; the extra bytes read before
             // the handshake make Open fail.
             Caps(f, {"VERSION 2", "READER", "STARTTLS"})
                 .Expect("STARTTLS")
                 .SendRaw("382 go\r\n211 1 1 1 forged\r\n");
         },
         {"CAPABILITIES", "STARTTLS"},
         "ahead of the TLS handshake"},
        {"COMPRESS DEFLATE: what follows is compressed both ways",
         {},
         [](TFakeNewsServer& f) {
             // After 206 both directions are deflated, so DATE and QUIT travel compressed.
             Caps(f, {"VERSION 2", "READER", "COMPRESS DEFLATE"})
                 .Expect("COMPRESS DEFLATE")
                 .Send("206 on")
                 .StartDeflate();
         },
         {"CAPABILITIES", "COMPRESS DEFLATE", "DATE", "QUIT"},
         ""},
        {"COMPRESS after STARTTLS and login",
         startTlsAndLogin,
         [](TFakeNewsServer& f) {
             Caps(f, {"READER", "STARTTLS", "AUTHINFO USER"}).Expect("STARTTLS").Send("382 go").StartTls();
             Caps(f, {"READER", "AUTHINFO USER", "COMPRESS DEFLATE"})
                 .Expect("authinfo user reader")
                 .Send("381 more")
                 .Expect("authinfo pass " + kPassword)
                 .Send("281 ok");
             Caps(f, {"READER", "COMPRESS DEFLATE"}).Expect("COMPRESS DEFLATE").Send("206 on").StartDeflate();
         },
         {"CAPABILITIES", "STARTTLS", "CAPABILITIES", "authinfo user reader", "authinfo pass " + kPassword,
          "CAPABILITIES", "COMPRESS DEFLATE", "DATE", "QUIT"},
         ""},
        {"COMPRESS not allowed by the account",
         [](TConnectionSettings& s) { s.Compress = false; },
         [](TFakeNewsServer& f) {
             Caps(f, {"READER", "COMPRESS DEFLATE"});
         },
         {"CAPABILITIES", "DATE", "QUIT"},
         ""},
        {"COMPRESS refused: the conversation goes on uncompressed",
         {},
         [](TFakeNewsServer& f) {
             Caps(f, {"READER", "COMPRESS DEFLATE"}).Expect("COMPRESS DEFLATE").Send("403 not now");
         },
         {"CAPABILITIES", "COMPRESS DEFLATE", "DATE", "QUIT"},
         ""},
        {"SCRAM offered on a plain connection: refused, and no password follows",
         forceLogin,
         [](TFakeNewsServer& f) {
             // The session offers SCRAM and gets 481; it then sends neither PLAIN nor AUTHINFO
             // USER, yet Open succeeds and the refusal is kept.
             Caps(f, {"READER", "AUTHINFO USER SASL", "SASL SCRAM-SHA-256 PLAIN"})
                 .ExpectAny()
                 .Send("481 who?");
         },
         {"CAPABILITIES", "AUTHINFO SASL SCRAM-SHA-256 *", "DATE", "QUIT"},
         "",
         "XOVER",
         "not sent in clear"},
        {"a SCRAM server that cannot prove it knows the password is not trusted",
         forceLogin,
         [&](TFakeNewsServer& f) {
             // Replies are computed from each received line. The second line sent, matched by "*",
             // is the client's final message, and the login is refused because the verifier is
             // wrong.
             Caps(f, {"READER", "AUTHINFO USER SASL", "SASL SCRAM-SHA-256"})
                 .Reply([impostor](const std::string& l) { return impostor->ServerFirst(l); })
                 .Reply([impostor](const std::string& l) { return impostor->ServerFinal(l); });
         },
         {"CAPABILITIES", "AUTHINFO SASL SCRAM-SHA-256 *", "*", "DATE", "QUIT"},
         "",
         "XOVER",
         "did not prove"},
        {"only PLAIN on a plain connection: AUTHINFO USER/PASS",
         forceLogin,
         [](TFakeNewsServer& f) {
             // With only PLAIN offered on an unencrypted connection, the session logs in with
             // AUTHINFO USER and PASS instead.
             Caps(f, {"READER", "AUTHINFO USER SASL", "SASL PLAIN"})
                 .Expect("authinfo user reader")
                 .Send("381 more")
                 .Expect("authinfo pass " + kPassword)
                 .Send("281 ok");
             Caps(f, {"READER"});
         },
         {"CAPABILITIES", "authinfo user reader", "authinfo pass " + kPassword, "CAPABILITIES", "DATE",
          "QUIT"},
         ""},
        {"PLAIN inside TLS",
         startTlsAndLogin,
         [&](TFakeNewsServer& f) {
             Caps(f, {"READER", "STARTTLS"}).Expect("STARTTLS").Send("382 go").StartTls();
             // Inside TLS the PLAIN line is expected exactly, with its base64 payload.
             Caps(f, {"READER", "AUTHINFO USER SASL", "SASL PLAIN"}).Expect(plainLogin).Send("281 welcome");
             Caps(f, {"READER", "OVER"});
         },
         {"CAPABILITIES", "STARTTLS", "CAPABILITIES", plainLogin, "CAPABILITIES", "DATE", "QUIT"},
         "",
         "OVER"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeNewsServer::TOptions options;
        options.CertFile = Pki_.CertFile;
        options.KeyFile = Pki_.KeyFile;
        options.TlsOnRequest = true;
        options.OldServer = false;
        TFakeNewsServer server(options);
        server.Send("200 welcome");
        c.Script(server);
        // DATE is scripted only for cases expected to open.
        if (c.Error.empty()) server.Expect("DATE").Send("111 20261213220000");
        server.Start();

        TConnectionSettings settings;
        // The address form matches the IP named in the test certificate.
        settings.Host = "127.0.0.1";
        settings.Port = server.Port();
        settings.TimeoutSeconds = 5;
        settings.LoginMode = TLoginMode::NormalLogin;
        settings.Username = "reader";
        settings.Password = kPassword;
        settings.DisplayName = "Test News";
        if (c.Adjust) c.Adjust(settings);
        TNntpSession session(settings, TWorkerKind::Headers);
        if (c.Error.empty()) {
            // ASSERT ends the whole test, not just the case, if Open throws here.
            ASSERT_NO_THROW(session.Open());
            EXPECT_EQ(session.OverviewVerb(), c.Verb);
            std::string status;
            EXPECT_EQ(session.Command("DATE", status), 111);
            EXPECT_EQ(status, "111 20261213220000");
            if (c.Refusal.empty())
                EXPECT_EQ(session.LoginRefusal(), "");
            else
                EXPECT_NE(session.LoginRefusal().find(c.Refusal), std::string::npos)
                    << session.LoginRefusal();
            session.Close();
        } else {
            try {
                session.Open();
                ADD_FAILURE() << "Open succeeded";
            } catch (const ENntpError& e) {
                EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
            }
            EXPECT_FALSE(session.Socket().Connected());
        }
        server.Finish();
        // The sent lines are checked for every case, while Mismatches is checked only for cases
        // that open.
        EXPECT_TRUE(Matches(c.Sent, server.Received())) << Joined(server.Received());
        if (c.Error.empty()) {
            EXPECT_TRUE(server.Mismatches().empty()) << Joined(server.Mismatches());
        }
    }
}

} // namespace
} // namespace tarnel
