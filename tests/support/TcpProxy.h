#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel::test {

// A loopback TCP relay to a target port, for putting distance or trouble between a client and a
// real server: every chunk is delivered DelayMs after it arrived (in each direction, so a round
// trip costs twice that), and the server's bytes can be held back after a given count (the
// server seems to stall). Each accepted connection gets its own connection to the target.
class TTcpProxy {
  public:
    struct TOptions {
        int DelayMs = 0;
        size_t StallAfterServerBytes = 0; // 0: never
    };
    TTcpProxy(int targetPort, TOptions options);
    ~TTcpProxy();
    TTcpProxy(const TTcpProxy&) = delete;
    TTcpProxy& operator=(const TTcpProxy&) = delete;

    int Port() const { return Port_; }
    // Bytes the server sent so far (delivered or held).
    size_t ServerBytes() const { return ServerBytes_.load(); }

  private:
    struct TPipe;
    void Accept();
    void Relay(int from, int to, bool fromServer);

    int TargetPort_;
    TOptions Options_;
    int ListenFd_ = -1;
    int Port_ = 0;
    std::atomic<bool> Stopping_{false};
    std::atomic<size_t> ServerBytes_{0};
    std::thread Acceptor_;
    std::mutex Lock_;
    std::vector<std::thread> Relays_;
    std::vector<int> Fds_;
};

} // namespace tarnel::test
