// STARTTLS, COMPRESS DEFLATE and the SASL login against a real news server (INN on loopback).
#include "nntp/NntpSession.h"

#include "app/FileUtils.h"
#include "support/FakeNewsServer.h"
#include "support/InnServer.h"
#include "support/TcpProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tarnel {
namespace {

using test::TInnServer;
using test::TTcpProxy;
using Lines = std::vector<std::string>;

#define REQUIRE_INN(inn)                                                                                     \
    TInnServer* inn = TInnServer::Instance();                                                                \
    if (!inn) GTEST_SKIP() << TInnServer::SkipReason()

TConnectionSettings Account(TInnServer& inn, int port, TLoginMode mode = TLoginMode::NoLogin) {
    TConnectionSettings s;
    s.Host = "127.0.0.1";
    s.Port = port;
    s.TimeoutSeconds = 10;
    s.LoginMode = mode;
    if (mode != TLoginMode::NoLogin) {
        s.Username = inn.Username();
        s.Password = inn.Password();
    }
    s.DisplayName = "Local INN";
    return s;
}

// The CA of the server's certificate trusted while it lives.
struct TTrust {
    explicit TTrust(const std::string& ca) { setenv("SSL_CERT_FILE", ca.c_str(), 1); }
    ~TTrust() { unsetenv("SSL_CERT_FILE"); }
};

Lines Block(TNntpSession& session) {
    Lines lines;
    EXPECT_EQ(session.ReadMultiLine(TDotRule::None, [&](std::string_view l) { lines.emplace_back(l); }),
              TReadResult::Complete);
    return lines;
}

TEST(InnProtocol, StartTlsThenCompressionOnThePlainPortWithTheCertificateChecked) {
    REQUIRE_INN(inn);
    {
        TTrust trust(inn->CaFile());
        TConnectionSettings settings = Account(*inn, inn->PlainPort());
        settings.StartTLS = true;
        TNntpSession session(settings, TWorkerKind::Headers);
        session.Open();
        EXPECT_TRUE(session.Socket().TLSActive());
        EXPECT_TRUE(session.Socket().Compressing());
        EXPECT_EQ(session.OverviewVerb(), "OVER");
        // No second STARTTLS is offered inside TLS.
        EXPECT_FALSE(session.Capabilities().Has("STARTTLS"));
        std::string status;
        ASSERT_EQ(session.Command("group tarnel.test.one", status), 211);
        ASSERT_EQ(session.Command("OVER 1-3"), 224);
        Lines over = Block(session);
        ASSERT_EQ(over.size(), 3u);
        EXPECT_TRUE(over[0].starts_with("1\tTest article 1\t")) << over[0];
        session.Close();
    }
    // A certificate this computer does not trust ends it before anything else is said.
    TTempDir other;
    test::TTestPki stranger = test::TTestPki::Make(other.Path(), {"localhost"}, {"127.0.0.1"});
    TTrust trust(stranger.CaFile);
    TConnectionSettings settings = Account(*inn, inn->LoginPort(), TLoginMode::ForceLogin);
    settings.StartTLS = true;
    TNntpSession session(settings, TWorkerKind::Articles);
    try {
        session.Open();
        ADD_FAILURE() << "connected";
    } catch (const ENntpError& e) {
        EXPECT_NE(std::string(e.what()).find("self-signed certificate in certificate chain"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(session.Socket().Connected());
}

// INN refuses AUTHINFO inside compression: a forced login comes before it; an account that logs in
// when asked does not compress while the server offers a login.
TEST(InnProtocol, LoginInsideStartTlsAndCompressionOnlyAfterIt) {
    REQUIRE_INN(inn);
    TTrust trust(inn->CaFile());
    for (TLoginMode mode : {TLoginMode::ForceLogin, TLoginMode::NormalLogin}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TConnectionSettings settings = Account(*inn, inn->LoginPort(), mode);
        settings.StartTLS = true;
        TNntpSession session(settings, TWorkerKind::Articles);
        session.Open();
        EXPECT_TRUE(session.Socket().TLSActive());
        EXPECT_EQ(session.Socket().Compressing(), mode == TLoginMode::ForceLogin);
        EXPECT_EQ(session.Command("group tarnel.test.two"), 211);
        EXPECT_EQ(session.LoginRefusal(), "");
        session.Close();
    }
}

// What crosses a relay once STARTTLS was agreed: TLS records from both sides, nothing in clear.
TEST(InnProtocol, AfterStartTlsTheRelaySeesOnlyTlsRecords) {
    REQUIRE_INN(inn);
    TTrust trust(inn->CaFile());
    TTcpProxy::TOptions options;
    options.Capture = true;
    TTcpProxy relay(inn->LoginPort(), options);
    TConnectionSettings settings = Account(*inn, relay.Port(), TLoginMode::ForceLogin);
    settings.StartTLS = true;
    TNntpSession session(settings, TWorkerKind::Articles);
    session.Open();
    ASSERT_EQ(session.Command("group tarnel.test.one"), 211);
    session.Close();

    const std::string client = relay.ClientStream(0);
    const std::string server = relay.ServerStream(0);
    const std::string ask = "CAPABILITIES\r\nSTARTTLS\r\n";
    ASSERT_TRUE(client.starts_with(ask)) << client.substr(0, 40);
    // 0x16 0x03: a TLS handshake record.
    EXPECT_EQ(client.substr(ask.size(), 2), std::string("\x16\x03"));
    const size_t agreed = server.find("\r\n382 ");
    ASSERT_NE(agreed, std::string::npos);
    const size_t afterAgreed = server.find("\r\n", agreed + 2) + 2;
    EXPECT_EQ(server.substr(afterAgreed, 2), std::string("\x16\x03"));
    for (const char* secret : {"authinfo", "tarnel.test.one", inn->Password().c_str()})
        EXPECT_EQ(client.find(secret), std::string::npos) << secret;
    EXPECT_EQ(server.find("211 "), std::string::npos);
}

// A relay that removes STARTTLS from the server's list: the account that asks for it gets an error
// and nothing after CAPABILITIES (no login) is sent.
TEST(InnProtocol, AStrippedStartTlsEndsTheConnectionBeforeTheLogin) {
    REQUIRE_INN(inn);
    TTrust trust(inn->CaFile());
    TTcpProxy::TOptions options;
    options.Capture = true;
    options.RewriteServerLine = [](const std::string& line) {
        return line.starts_with("STARTTLS") ? std::string() : line;
    };
    TTcpProxy relay(inn->LoginPort(), options);
    TConnectionSettings settings = Account(*inn, relay.Port(), TLoginMode::ForceLogin);
    settings.StartTLS = true;
    TNntpSession session(settings, TWorkerKind::Headers);
    try {
        session.Open();
        ADD_FAILURE() << "went on without TLS";
    } catch (const ENntpError& e) {
        EXPECT_NE(std::string(e.what()).find("does not offer STARTTLS"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(session.Socket().Connected());
    for (int i = 0; i < 100 && relay.ClientStream(0).empty(); ++i)
        usleep(10'000);
    EXPECT_EQ(relay.ClientStream(0), "CAPABILITIES\r\n");
}

// The same lines with and without COMPRESS DEFLATE, counted on the wire by a relay.
TEST(InnProtocol, CompressionCarriesTheSameLinesInFewerBytesOnTheWire) {
    REQUIRE_INN(inn);
    size_t bytes[2] = {0, 0};
    Lines lists[2];
    for (int compress = 0; compress < 2; ++compress) {
        TTcpProxy::TOptions options;
        options.Capture = true;
        TTcpProxy relay(inn->PlainPort(), options);
        TConnectionSettings settings = Account(*inn, relay.Port());
        settings.Compress = compress == 1;
        TNntpSession session(settings, TWorkerKind::GroupList);
        session.Open();
        EXPECT_EQ(session.Socket().Compressing(), compress == 1);
        const size_t before = relay.ServerBytes();
        for (int round = 0; round < 20; ++round) {
            ASSERT_EQ(session.Command("LIST ACTIVE"), 215);
            Lines l = Block(session);
            lists[compress].insert(lists[compress].end(), l.begin(), l.end());
            ASSERT_EQ(session.Command("group tarnel.test.one"), 211);
            ASSERT_EQ(session.Command("OVER 1-3"), 224);
            l = Block(session);
            lists[compress].insert(lists[compress].end(), l.begin(), l.end());
        }
        bytes[compress] = relay.ServerBytes() - before;
        session.Close();
        const std::string server = relay.ServerStream(0);
        EXPECT_EQ(relay.ClientStream(0).find("COMPRESS DEFLATE\r\n") != std::string::npos, compress == 1);
        EXPECT_EQ(server.find("\r\n206 ") != std::string::npos, compress == 1);
        // Compressed, no command or group name crosses in clear.
        if (compress == 1) {
            EXPECT_EQ(server.find("tarnel.test.one"), std::string::npos);
        }
    }
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_LT(bytes[1] * 3, bytes[0]) << bytes[1] << " compressed, " << bytes[0] << " plain";
}

// INN's SASL port knows the test account in its SASL user database (SCRAM-SHA-256 and PLAIN).
// INN 2.7.1 answers reading commands after a SASL login with 502 whatever readers.conf says, so
// the login itself is what is checked here.
TEST(InnProtocol, ScramLoginOnAPlainConnectionAndNoPasswordInClearAfterARefusal) {
    REQUIRE_INN(inn);
    if (inn->SaslPort() == 0) GTEST_SKIP() << "saslpasswd2 (sasl2-bin) is not installed";
    {
        TNntpSession session(Account(*inn, inn->SaslPort(), TLoginMode::ForceLogin), TWorkerKind::Articles);
        session.Open();
        EXPECT_EQ(session.LoginRefusal(), "");
        // Logged in: the server stops offering AUTHINFO.
        EXPECT_TRUE(session.Capabilities().Known());
        EXPECT_FALSE(session.Capabilities().Has("AUTHINFO"));
        session.Close();
    }
    TConnectionSettings wrong = Account(*inn, inn->SaslPort(), TLoginMode::ForceLogin);
    wrong.Password = "not-the-password";
    TNntpSession session(wrong, TWorkerKind::Articles);
    session.Open();
    EXPECT_NE(session.LoginRefusal().find("The server refused the SCRAM-SHA-256 login: 481"),
              std::string::npos)
        << session.LoginRefusal();
    EXPECT_NE(session.LoginRefusal().find("not sent in clear"), std::string::npos);
    // Still not logged in: no other login was tried behind the refusal.
    EXPECT_EQ(session.Command("group tarnel.test.two"), 0);
    session.Close();
}

} // namespace
} // namespace tarnel
