// The loopback relay the network tests and benchmarks put between a client and a server: its rate
// limit holds a fast sender back, its rewriting and capture see the server's lines, and its counts
// are of the bytes as they arrived.

#include "support/LoopbackSocket.h"
#include "support/TcpProxy.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarnel::test;

namespace {

// A server that accepts one connection, reads a line, sends `reply`, ends its side and reads until the client
// closes.
class TOneShotServer {
  public:
    explicit TOneShotServer(std::string reply) : Reply_(std::move(reply)) {
        Fd_ = ListenLoopback(1, Port_, "the test server");
        Thread_ = std::thread([this] {
            int c = accept(Fd_, nullptr, nullptr);
            if (c < 0) return;
            // The request's line first, so the relay has seen it before the client has a reply.
            char ch = 0;
            while (ch != '\n' && read(c, &ch, 1) == 1) {
            }
            for (size_t off = 0; off < Reply_.size();) {
                ssize_t n = send(c, Reply_.data() + off, Reply_.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
            shutdown(c, SHUT_WR);
            char buf[4096];
            while (read(c, buf, sizeof buf) > 0) {
            }
            close(c);
        });
    }
    ~TOneShotServer() {
        Thread_.join();
        close(Fd_);
    }
    int Port() const { return Port_; }

  private:
    std::string Reply_;
    int Fd_ = -1, Port_ = 0;
    std::thread Thread_;
};

// Connects to the relay, sends `request`, and reads `want` bytes (or until the end).
std::string Exchange(int port, const std::string& request, size_t want) {
    int fd = ConnectLoopback(port);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string got;
    char buf[65536];
    while (got.size() < want) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return got;
}

} // namespace

TEST(TcpProxy, RateLimitHoldsAFastSenderBack) {
    // 300 000 bytes at 1 000 000 a second cannot arrive in less than 0.3 s (a lower bound only:
    // a loaded machine may take longer, never shorter).
    const std::string reply(300000, 'x');
    TOneShotServer server(reply);
    TTcpProxy::TOptions o;
    o.BytesPerSecond = 1000000;
    TTcpProxy proxy(server.Port(), o);
    auto t0 = std::chrono::steady_clock::now();
    std::string got = Exchange(proxy.Port(), "GO\r\n", reply.size());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(got, reply);
    EXPECT_GE(seconds, 0.29);
    EXPECT_EQ(proxy.ServerBytes(), reply.size());
    EXPECT_EQ(proxy.ClientBytes(), 4u);
    EXPECT_EQ(proxy.Connections(), 1);
}

TEST(TcpProxy, RewritesServerLinesAndCapturesWhatArrived) {
    const std::string caps = "101 Capability list:\r\nVERSION 2\r\nSTARTTLS\r\nREADER\r\n.\r\nlast";
    TOneShotServer server(caps);
    TTcpProxy::TOptions o;
    o.Capture = true;
    o.RewriteServerLine = [](const std::string& line) {
        return line == "STARTTLS\r\n" ? std::string() : line;
    };
    TTcpProxy proxy(server.Port(), o);
    std::string got = Exchange(proxy.Port(), "CAPABILITIES\r\n", SIZE_MAX);
    EXPECT_EQ(got, "101 Capability list:\r\nVERSION 2\r\nREADER\r\n.\r\nlast");
    EXPECT_EQ(proxy.ServerStream(0), caps); // as the server sent it
    EXPECT_EQ(proxy.ClientStream(0), "CAPABILITIES\r\n");
    EXPECT_EQ(proxy.ClientStream(1), "");
}
