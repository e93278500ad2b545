#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {

// A loopback gate in front of a news server: it counts the connections made through it, turns
// away the ones whose number (1 for the first) is in `refused` with a status line of its own
// (a server with too many readers), relays the others byte for byte, and can cut every relayed
// connection at once (a server that dropped its idle readers).
class TConnectionGate {
  public:
    TConnectionGate(int targetPort, std::set<int> refused = {},
                    std::string refusal = "400 too many connections from your host");
    ~TConnectionGate();
    TConnectionGate(const TConnectionGate&) = delete;
    TConnectionGate& operator=(const TConnectionGate&) = delete;

    int Port() const { return Port_; }
    // Connections accepted so far, refused ones included.
    int Accepted() const { return Accepted_.load(); }
    // Connections relayed and still open.
    int Open() const;
    // Closes every relayed connection on both sides.
    void CutAll();

  private:
    struct TPair {
        int Client = -1, Server = -1;
        bool Closed = false;
    };
    void Accept();
    void Relay(size_t pair);

    int TargetPort_;
    std::set<int> Refused_;
    std::string Refusal_;
    int ListenFd_ = -1;
    int Port_ = 0;
    std::atomic<bool> Stopping_{false};
    std::atomic<int> Accepted_{0};
    std::thread Acceptor_;
    mutable std::mutex Lock_;
    std::vector<TPair> Pairs_;
    std::vector<std::thread> Relays_;
};

} // namespace tarnel::test
