#include "nntp/Socket.h"

#include "app/FileUtils.h"
#include "support/AddressBook.h"
#include "support/ClosedPort.h"
#include "support/FakeNewsServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace tarnel {
namespace {

using test::TFakeNewsServer;
using test::TTestPki;

// Points OpenSSL's default trust store at a file for the life of the object.
class TCertFileEnv {
  public:
    explicit TCertFileEnv(const std::string& file) {
        if (const char* old = std::getenv("SSL_CERT_FILE")) Old_ = old, Had_ = true;
        setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    ~TCertFileEnv() {
        if (Had_)
            setenv("SSL_CERT_FILE", Old_.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }

  private:
    std::string Old_;
    bool Had_ = false;
};

// The lines a socket reads until a read fails, long lines shown by their size.
std::vector<std::string> ReadAllLines(TTCPBlockSocket& s, int timeoutMs) {
    std::vector<std::string> lines;
    std::string line;
    while (s.RecvLine(line, timeoutMs))
        lines.push_back(line.size() > 100 ? std::to_string(line.size()) + " bytes" : line);
    return lines;
}

TEST(TCPBlockSocket, ReadsLinesUntilTheServerClosesFallsSilentOrSendsTooMuch) {
    using Script = std::function<void(TFakeNewsServer&)>;
    // Written by the server with a pause between them, then the connection is closed.
    auto chunks = [](std::vector<std::string> parts) {
        return [parts](TFakeNewsServer& server) {
            for (const auto& part : parts)
                server.SendRaw(part).Pause(20);
            server.Drop();
        };
    };
    struct TCase {
        const char* Name;
        Script Server;
        std::vector<std::string> Lines;
        int Error; // of the read after the last line
        int TimeoutMs = 5000;
    };
    const std::string limit(TTCPBlockSocket::MaxLineLength, 'a');
    const TCase cases[] = {
        {"one line", chunks({"200 hello\r\n"}), {"200 hello"}, TTCPBlockSocket::ErrPeerClosed},
        {"CR LF and lone LF", chunks({"a\r\nb\nc\r\n"}), {"a", "b", "c"}, TTCPBlockSocket::ErrPeerClosed},
        {"empty lines", chunks({"\r\n\r\n"}), {"", ""}, TTCPBlockSocket::ErrPeerClosed},
        {"CR inside a line is data", chunks({"x\ry\r\n"}), {"x\ry"}, TTCPBlockSocket::ErrPeerClosed},
        {"only the CR of CR LF goes", chunks({"cr\r\r\nlone\r"}), {"cr\r"}, TTCPBlockSocket::ErrPeerClosed},
        {"CR LF split across packets",
         chunks({"spl", "it\r", "\nnext\n"}),
         {"split", "next"},
         TTCPBlockSocket::ErrPeerClosed},
        {"last line without end", chunks({"last line without end"}), {}, TTCPBlockSocket::ErrPeerClosed},
        {"a line of exactly the limit",
         chunks({limit + "\r\n.\r\n"}),
         {std::to_string(limit.size()) + " bytes", "."},
         TTCPBlockSocket::ErrPeerClosed,
         30000},
        {"endless line",
         [](TFakeNewsServer& s) { s.SendRaw("200 ok\r\n").SendEndless(); },
         {"200 ok"},
         TTCPBlockSocket::ErrLineTooLong,
         30000},
        {"silent server",
         [](TFakeNewsServer& s) { s.Send("200 ready"); },
         {"200 ready"},
         TTCPBlockSocket::ErrTimeout,
         200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeNewsServer server;
        c.Server(server);
        server.Start();
        TTCPBlockSocket s;
        s.SetTimeout(5000);
        ASSERT_TRUE(s.Connect(server.Host(), std::to_string(server.Port()))) << s.LastErrorText();
        EXPECT_EQ(ReadAllLines(s, c.TimeoutMs), c.Lines);
        EXPECT_EQ(s.LastError(), c.Error) << s.LastErrorText();
        // Once a read failed no later one gives a line (after a line too long the rest of it is
        // never taken for the next line).
        std::string line = "stale";
        EXPECT_FALSE(s.RecvLine(line, 100));
        EXPECT_EQ(line, "");
        s.CloseSocket();
    }
}

TEST(TCPBlockSocket, ConnectTriesEachAddressInTurnAndSaysWhyNoneAnswered) {
    test::TClosedPort closed;
    const std::string refused = "(127.0.0.1) port " + std::to_string(closed.Port()) + ": Connection refused";
    TFakeNewsServer server;
    server.Send("200 ready");
    server.Start();
    test::TAddressBook names;
    names.Add("closed.test", "127.0.0.1", closed.Port());
    names.Add("second.test", "127.0.0.1", closed.Port());
    names.Add("second.test", "127.0.0.1", server.Port());
    struct TCase {
        std::string Host;
        std::string Port;
        int Error; // ErrNone: connected
        std::string Text;
    };
    const TCase cases[] = {
        {"127.0.0.1", std::to_string(closed.Port()), ECONNREFUSED, "Cannot connect to 127.0.0.1 " + refused},
        {"closed.test", "119", ECONNREFUSED, "Cannot connect to closed.test " + refused},
        {"no-such-host.test", "119", TTCPBlockSocket::ErrResolve,
         "Cannot resolve no-such-host.test port 119: Name or service not known"},
        {"second.test", "119", TTCPBlockSocket::ErrNone, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Host);
        TTCPBlockSocket s;
        s.SetTimeout(5000);
        EXPECT_EQ(s.Connect(c.Host, c.Port), c.Error == TTCPBlockSocket::ErrNone);
        EXPECT_EQ(s.LastError(), c.Error);
        EXPECT_EQ(s.LastErrorText(), c.Text);
        EXPECT_EQ(s.RecvString(5000), c.Error == TTCPBlockSocket::ErrNone ? "200 ready" : "");
    }
    EXPECT_EQ(names.Asked(),
              (std::vector<std::string>{"127.0.0.1", "closed.test", "no-such-host.test", "second.test"}));
}

TEST(TCPBlockSocket, TalksOverIPv4AndIPv6) {
    for (bool v6 : {false, true}) {
        TFakeNewsServer::TOptions options;
        options.IPv6 = v6;
        TFakeNewsServer server(options);
        server.Send("200 ready").Expect("QUIT").Send("205 bye");
        server.Start();
        TTCPBlockSocket s;
        ASSERT_TRUE(s.Connect(server.Host(), std::to_string(server.Port()))) << s.LastErrorText();
        EXPECT_EQ(s.RecvString(5000), "200 ready");
        EXPECT_TRUE(s.SendString("QUIT\r\n"));
        EXPECT_EQ(s.RecvString(5000), "205 bye");
        s.CloseSocket();
        server.Finish();
        EXPECT_EQ(server.Received(), std::vector<std::string>{"QUIT"});
    }
}

TEST(TCPBlockSocket, CloseFromAnotherThreadEndsABlockedRead) {
    TFakeNewsServer server;
    server.Send("200 ready"); // then silent
    server.Start();
    TTCPBlockSocket s;
    ASSERT_TRUE(s.Connect(server.Host(), std::to_string(server.Port())));
    ASSERT_EQ(s.RecvString(5000), "200 ready");
    bool ok = true;
    std::thread reader([&] {
        std::string line;
        ok = s.RecvLine(line, 60000);
    });
    s.CloseSocket(); // before or during the read: either way it must end at once, not time out
    reader.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.LastError(), TTCPBlockSocket::ErrClosed);
    EXPECT_FALSE(s.SendString("QUIT\r\n"));
    server.Finish(); // the server saw the connection go
}

TEST(TCPBlockSocket, TlsVerifiesChainHostAndDates) {
    TTempDir dir;
    TTempDir other;
    TTempDir old;
    TTestPki good = TTestPki::Make(dir.Path(), {"localhost"}, {"127.0.0.1", "::1"});
    TTestPki stranger = TTestPki::Make(other.Path(), {"localhost"}, {"127.0.0.1"});
    TTestPki expired = TTestPki::Make(old.Path(), {"localhost"}, {"127.0.0.1"}, true);
    TTempDir elsewhere;
    TTestPki named = TTestPki::Make(elsewhere.Path(), {"news.example"}, {});

    struct TCase {
        const char* Name;
        const TTestPki& Server;
        std::string TrustedCa;
        std::string Host;
        bool Accepted;
        std::string Reason;
    };
    const TCase cases[] = {
        {"by name", good, good.CaFile, "localhost", true, ""},
        {"by address", good, good.CaFile, "127.0.0.1", true, ""},
        {"unknown issuer", good, stranger.CaFile, "localhost", false,
         "unable to get local issuer certificate"},
        {"expired", expired, expired.CaFile, "localhost", false, "certificate has expired"},
        {"address not in certificate", stranger, stranger.CaFile, "::1", false, "IP address mismatch"},
        {"name not in certificate", named, named.CaFile, "localhost", false, "hostname mismatch"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeNewsServer::TOptions options;
        options.CertFile = c.Server.CertFile;
        options.KeyFile = c.Server.KeyFile;
        options.IPv6 = c.Host == "::1";
        TFakeNewsServer server(options);
        server.Send("200 secure hello");
        server.Start();
        TCertFileEnv trust(c.TrustedCa);
        TTCPBlockSocket s;
        s.SetTimeout(5000);
        s.SetSSLEnabled(true);
        bool connected = s.Connect(c.Host, std::to_string(server.Port()));
        EXPECT_EQ(connected, c.Accepted) << s.LastErrorText();
        if (c.Accepted) {
            EXPECT_EQ(s.RecvString(5000), "200 secure hello");
        } else {
            EXPECT_EQ(s.LastError(), TTCPBlockSocket::ErrVerify);
            EXPECT_NE(s.LastErrorText().find(c.Reason), std::string::npos) << s.LastErrorText();
            EXPECT_FALSE(s.SendString("QUIT\r\n"));
        }
        s.CloseSocket();
    }
}

} // namespace
} // namespace tarnel
