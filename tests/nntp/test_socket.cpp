/*
 * Tests TTCPBlockSocket against a local fake news server, checking the lines it receives and the
 * error code and text it leaves behind. Each test queues the server's script (Send, SendRaw,
 * Pause, Expect, Drop) before Start, then connects a socket to the server's host and port. The
 * cases cover line splitting, IPv4 and IPv6, failed connects, timeouts, closing from another
 * thread, the line length limit and TLS certificate checks. The TLS tests choose the trusted CA
 * through the SSL_CERT_FILE environment variable.
 */
#include "nntp/Socket.h"

#include "app/FileUtils.h"
#include "support/FakeNewsServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarnel {
namespace {

using test::TFakeNewsServer;
using test::TTestPki;

// Points OpenSSL's default trust store at a file for the life of the object.
class TCertFileEnv {
  public:
    explicit TCertFileEnv(const std::string& file) {
        // Old_ and Had_ record the previous state, so the destructor can put back the old value,
        // or remove the variable if it was absent before.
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

// Reads lines until RecvLine fails, whether by peer close, a 5000 ms silence or an error; callers
// read LastError to learn which of these ended the loop.
std::vector<std::string> ReadAllLines(TTCPBlockSocket& s) {
    std::vector<std::string> lines;
    std::string line;
    while (s.RecvLine(line, 5000))
        lines.push_back(line);
    return lines;
}

// Each Pause makes the chunks arrive as separate reads, so the "split" case checks that a CR
// ending one read and an LF starting the next still count as one CR LF. In "cr\r\r\nlone\r" only
// the final CR LF is stripped, giving "cr\r", and "lone\r" never ends.
TEST(TCPBlockSocket, SplitsLinesAtCrLfAndLoneLf) {
    struct TCase {
        std::vector<std::string> Chunks; // written by the server with a pause between them
        std::vector<std::string> Lines;
    };
    const TCase cases[] = {
        {{"200 hello\r\n"}, {"200 hello"}},
        {{"a\r\nb\nc\r\n"}, {"a", "b", "c"}},
        {{"\r\n\r\n"}, {"", ""}},
        {{"x\ry\r\n"}, {"x\ry"}},                         // a CR inside a line is data
        {{"cr\r\r\nlone\r"}, {"cr\r"}},                   // only the CR of CR LF goes
        {{"spl", "it\r", "\nnext\n"}, {"split", "next"}}, // CR LF split across packets
        {{"last line without end"}, {}},                  // incomplete when the server closes
    };
    for (const TCase& c : cases) {
        TFakeNewsServer server;
        for (const auto& chunk : c.Chunks)
            server.SendRaw(chunk).Pause(20);
        // Drop closes the connection after the script, so each read loop ends with ErrPeerClosed
        // rather than a timeout.
        server.Drop();
        server.Start();
        TTCPBlockSocket s;
        s.SetTimeout(5000);
        ASSERT_TRUE(s.Connect(server.Host(), std::to_string(server.Port()))) << s.LastErrorText();
        // The first chunk labels a failure with its case.
        EXPECT_EQ(ReadAllLines(s), c.Lines) << c.Chunks[0];
        EXPECT_EQ(s.LastError(), TTCPBlockSocket::ErrPeerClosed);
    }
}

TEST(TCPBlockSocket, TalksOverIPv4AndIPv6) {
    for (bool v6 : {false, true}) {
        TFakeNewsServer::TOptions options;
        options.IPv6 = v6;
        TFakeNewsServer server(options);
        // Expect makes the server wait for the client's QUIT before it sends "205 bye"; Received()
        // later lists that line without its CR LF.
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

TEST(TCPBlockSocket, ConnectFailuresLeaveAReadableError) {
    // A port nobody listens on: bind one, note it, release it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A zeroed address binds port 0, so the kernel picks a free port, and getsockname reads it
    // back. Once the socket is closed nothing listens on that port, so Connect gets ECONNREFUSED.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);

    TTCPBlockSocket refused;
    EXPECT_FALSE(refused.Connect("127.0.0.1", std::to_string(ntohs(a.sin_port))));
    EXPECT_EQ(refused.LastError(), ECONNREFUSED);
    EXPECT_NE(refused.LastErrorText().find("Connection refused"), std::string::npos)
        << refused.LastErrorText();
    // After a failed connect, RecvString returns an empty string at once.
    EXPECT_EQ(refused.RecvString(1000), "");

    TTCPBlockSocket unknown;
    // The .invalid top-level domain never resolves, so the failure comes from name lookup and is
    // reported as ErrResolve with the host name in the text.
    EXPECT_FALSE(unknown.Connect("no-such-host.invalid", "119"));
    EXPECT_EQ(unknown.LastError(), TTCPBlockSocket::ErrResolve);
    EXPECT_NE(unknown.LastErrorText().find("no-such-host.invalid"), std::string::npos);
}

TEST(TCPBlockSocket, SilentServerTimesOut) {
    TFakeNewsServer server; // says nothing
    server.Start();
    TTCPBlockSocket s;
    ASSERT_TRUE(s.Connect(server.Host(), std::to_string(server.Port())));
    // The line is preset so the test can show that RecvLine clears its output on a timeout.
    std::string line = "stale";
    EXPECT_FALSE(s.RecvLine(line, 200));
    EXPECT_EQ(line, "");
    EXPECT_EQ(s.LastError(), TTCPBlockSocket::ErrTimeout);
}

TEST(TCPBlockSocket, CloseFromAnotherThreadEndsABlockedRead) {
    TFakeNewsServer server;
    server.Send("200 ready"); // then silent
    server.Start();
    TTCPBlockSocket s;
    ASSERT_TRUE(s.Connect(server.Host(), std::to_string(server.Port())));
    ASSERT_EQ(s.RecvString(5000), "200 ready");
    // ok starts true, so a reader that never assigned it would fail the check below.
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

TEST(TCPBlockSocket, EndlessLineIsCutOffAtTheLimit) {
    TFakeNewsServer server;
    // SendEndless streams data with no line end; RecvLine must give up with ErrLineTooLong instead
    // of waiting for a terminator.
    server.SendRaw("200 ok\r\n").SendEndless();
    server.Start();
    TTCPBlockSocket s;
    ASSERT_TRUE(s.Connect(server.Host(), std::to_string(server.Port())));
    EXPECT_EQ(s.RecvString(5000), "200 ok");
    std::string line;
    EXPECT_FALSE(s.RecvLine(line, 30000));
    EXPECT_EQ(s.LastError(), TTCPBlockSocket::ErrLineTooLong) << s.LastErrorText();
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(s.RecvLine(line, 1000)); // the rest is never taken for a line
}

TEST(TCPBlockSocket, LineOfExactlyTheLimitIsAccepted) {
    TFakeNewsServer server;
    // Exactly MaxLineLength bytes before CR LF is the boundary, so the limit counts the content
    // without its terminator. The "." read afterwards shows the stream stays in step.
    server.SendRaw(std::string(TTCPBlockSocket::MaxLineLength, 'a') + "\r\n.\r\n");
    server.Start();
    TTCPBlockSocket s;
    ASSERT_TRUE(s.Connect(server.Host(), std::to_string(server.Port())));
    std::string line;
    ASSERT_TRUE(s.RecvLine(line, 30000)) << s.LastErrorText();
    EXPECT_EQ(line.size(), TTCPBlockSocket::MaxLineLength);
    EXPECT_EQ(s.RecvString(5000), ".");
}

TEST(TCPBlockSocket, TlsVerifiesChainHostAndDates) {
    TTempDir dir;
    TTempDir other;
    TTempDir old;
    // The three PKIs have separate CAs, so trusting stranger's CA cannot validate good's
    // certificate. Only good lists ::1, and the last argument true gives the certificate used by
    // the "expired" case.
    TTestPki good = TTestPki::Make(dir.Path(), {"localhost"}, {"127.0.0.1", "::1"});
    TTestPki stranger = TTestPki::Make(other.Path(), {"localhost"}, {"127.0.0.1"});
    TTestPki expired = TTestPki::Make(old.Path(), {"localhost"}, {"127.0.0.1"}, true);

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
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeNewsServer::TOptions options;
        options.CertFile = c.Server.CertFile;
        options.KeyFile = c.Server.KeyFile;
        // The server listens on IPv6 only for the case that connects to ::1.
        options.IPv6 = c.Host == "::1";
        TFakeNewsServer server(options);
        server.Send("200 secure hello");
        server.Start();
        // The trusted CA is set after the server starts and lasts only for this iteration,
        // covering the Connect that checks the chain.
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
            // A refused handshake leaves no usable connection, so sending fails.
            EXPECT_FALSE(s.SendString("QUIT\r\n"));
        }
        s.CloseSocket();
    }
}

TEST(TCPBlockSocket, TlsHostNameMismatchIsRefused) {
    TTempDir dir;
    // The certificate names only news.example and no addresses, so connecting as localhost fails
    // the host name check.
    TTestPki pki = TTestPki::Make(dir.Path(), {"news.example"}, {});
    TFakeNewsServer::TOptions options;
    options.CertFile = pki.CertFile;
    options.KeyFile = pki.KeyFile;
    TFakeNewsServer server(options);
    server.Start();
    TCertFileEnv trust(pki.CaFile);
    TTCPBlockSocket s;
    s.SetSSLEnabled(true);
    EXPECT_FALSE(s.Connect("localhost", std::to_string(server.Port())));
    EXPECT_NE(s.LastErrorText().find("hostname mismatch"), std::string::npos) << s.LastErrorText();
}

} // namespace
} // namespace tarnel
