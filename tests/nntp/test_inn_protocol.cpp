// STARTTLS, COMPRESS DEFLATE and the SASL login against a real news server (INN on loopback).
#include "nntp/NntpSession.h"

#include "app/FileUtils.h"
#include "support/FakeNewsServer.h"
#include "support/InnServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnel {
namespace {

using test::TInnServer;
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

TEST(InnProtocol, CompressionCarriesTheSameLinesInFewerBytes) {
    REQUIRE_INN(inn);
    uint64_t bytes[2] = {0, 0};
    Lines lists[2];
    for (int compress = 0; compress < 2; ++compress) {
        TConnectionSettings settings = Account(*inn, inn->PlainPort());
        settings.Compress = compress == 1;
        TNntpSession session(settings, TWorkerKind::GroupList);
        session.Open();
        EXPECT_EQ(session.Socket().Compressing(), compress == 1);
        const uint64_t before = session.Socket().TransportBytesReceived();
        for (int round = 0; round < 20; ++round) {
            ASSERT_EQ(session.Command("LIST ACTIVE"), 215);
            Lines l = Block(session);
            lists[compress].insert(lists[compress].end(), l.begin(), l.end());
            ASSERT_EQ(session.Command("group tarnel.test.one"), 211);
            ASSERT_EQ(session.Command("OVER 1-3"), 224);
            l = Block(session);
            lists[compress].insert(lists[compress].end(), l.begin(), l.end());
        }
        bytes[compress] = session.Socket().TransportBytesReceived() - before;
        session.Close();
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
