#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {

// A loopback TCP relay to a target port, for putting distance or trouble between a client and a
// real server: every chunk is delivered DelayMs after it arrived (in each direction, so a round
// trip costs twice that), each direction of each connection can be held to a rate (a slow link),
// the server's bytes can be held back after a given count (the server seems to stall), and the
// server's text can be rewritten line by line (a meddling middlebox). Each accepted connection
// gets its own connection to the target. The bytes of both directions are counted (as they
// arrive, before any rewriting) and, when asked, kept per connection.
class TTcpProxy {
  public:
    struct TOptions {
        int DelayMs = 0;
        size_t StallAfterServerBytes = 0; // 0: never
        size_t BytesPerSecond = 0;        // each direction of each connection; 0: no limit
        bool Capture = false;             // keep every connection's bytes (ClientStream, ServerStream)
        // Called with each line the server sends (ending "\n", or a last piece without one) while
        // set; what it returns is sent instead (empty: the line is dropped).
        std::function<std::string(const std::string& line)> RewriteServerLine{};
    };
    TTcpProxy(int targetPort, TOptions options);
    ~TTcpProxy();
    TTcpProxy(const TTcpProxy&) = delete;
    TTcpProxy& operator=(const TTcpProxy&) = delete;

    int Port() const { return Port_; }
    // Bytes the server sent so far (delivered or held), and the client.
    size_t ServerBytes() const { return ServerBytes_.load(); }
    size_t ClientBytes() const { return ClientBytes_.load(); }
    // Connections accepted and passed on to the target so far.
    int Connections() const { return Connections_.load(); }
    // With Capture: what the client (the server) of the n-th connection sent so far, from 0.
    std::string ClientStream(size_t n) const;
    std::string ServerStream(size_t n) const;

  private:
    struct TPipe;
    void Accept();
    void Relay(int from, int to, bool fromServer, size_t connection);

    int TargetPort_;
    TOptions Options_;
    int ListenFd_ = -1;
    int Port_ = 0;
    std::atomic<bool> Stopping_{false};
    std::atomic<size_t> ServerBytes_{0};
    std::atomic<size_t> ClientBytes_{0};
    std::atomic<int> Connections_{0};
    mutable std::mutex CaptureLock_;
    std::vector<std::string> ClientStreams_, ServerStreams_;
    std::thread Acceptor_;
    std::mutex Lock_;
    std::vector<std::thread> Relays_;
    std::vector<int> Fds_;
};

} // namespace tarnel::test
