#include "support/TcpProxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel::test {

namespace {
using Clock = std::chrono::steady_clock;

int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}
} // namespace

TTcpProxy::TTcpProxy(int targetPort, TOptions options) : TargetPort_(targetPort), Options_(options) {
    ListenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ListenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(ListenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ListenFd_, 16) != 0)
        throw std::runtime_error("the proxy cannot listen");
    socklen_t len = sizeof a;
    getsockname(ListenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    Port_ = ntohs(a.sin_port);
    Acceptor_ = std::thread([this] { Accept(); });
}

TTcpProxy::~TTcpProxy() {
    Stopping_.store(true);
    shutdown(ListenFd_, SHUT_RDWR);
    close(ListenFd_);
    Acceptor_.join();
    {
        std::lock_guard lock(Lock_);
        for (int fd : Fds_)
            shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : Relays_)
        t.join();
    for (int fd : Fds_)
        close(fd);
}

void TTcpProxy::Accept() {
    for (;;) {
        int client = accept(ListenFd_, nullptr, nullptr);
        if (client < 0) return;
        if (Stopping_.load()) {
            close(client);
            return;
        }
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int server = ConnectLoopback(TargetPort_);
        if (server < 0) {
            close(client);
            continue;
        }
        std::lock_guard lock(Lock_);
        Fds_.push_back(client);
        Fds_.push_back(server);
        Relays_.emplace_back([this, client, server] { Relay(client, server, false); });
        Relays_.emplace_back([this, client, server] { Relay(server, client, true); });
    }
}

void TTcpProxy::Relay(int from, int to, bool fromServer) {
    // A reader fills a queue of timed chunks; this thread delivers each when its time comes.
    struct TChunk {
        Clock::time_point Due;
        std::string Data;
    };
    std::mutex m;
    std::condition_variable cv;
    std::deque<TChunk> queue;
    bool ended = false;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            ssize_t n = read(from, buf, sizeof buf);
            if (n <= 0) break;
            if (fromServer) ServerBytes_.fetch_add(static_cast<size_t>(n));
            std::lock_guard lock(m);
            queue.push_back({Clock::now() + std::chrono::milliseconds(Options_.DelayMs),
                             std::string(buf, static_cast<size_t>(n))});
            cv.notify_one();
        }
        std::lock_guard lock(m);
        ended = true;
        cv.notify_one();
    });
    size_t delivered = 0;
    for (;;) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ended || !queue.empty(); });
        if (queue.empty()) break;
        TChunk chunk = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        std::this_thread::sleep_until(chunk.Due);
        if (fromServer && Options_.StallAfterServerBytes) {
            if (delivered >= Options_.StallAfterServerBytes) continue; // held back
            if (delivered + chunk.Data.size() > Options_.StallAfterServerBytes)
                chunk.Data.resize(Options_.StallAfterServerBytes - delivered);
        }
        size_t off = 0;
        while (off < chunk.Data.size()) {
            ssize_t n = send(to, chunk.Data.data() + off, chunk.Data.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        delivered += chunk.Data.size();
    }
    shutdown(to, SHUT_WR);
    reader.join();
}

} // namespace tarnel::test
