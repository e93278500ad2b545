/*
 * A TCP relay on loopback that passes each accepted connection on to a target port through two
 * threads, one for each direction. The acceptor thread connects to the target, records both
 * sockets and starts the relays. Each relay starts a reader thread that counts, captures and
 * optionally rewrites what arrives, and queues it with a due time; the relay thread then sends it
 * on, after the delay, under the stall limit and the rate. The destructor shuts everything down in
 * an order that lets every thread finish before any socket is closed.
 */
#include "support/TcpProxy.h"

#include "support/LoopbackSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
} // namespace

TTcpProxy::TTcpProxy(int targetPort, TOptions options) : TargetPort_(targetPort), Options_(options) {
    ListenFd_ = ListenLoopback(16, Port_, "the proxy");
    Acceptor_ = std::thread([this] { Accept(); });
}

TTcpProxy::~TTcpProxy() {
    // The flag is set first, so a connection accepted during shutdown is closed. Shutting down the
    // listening socket makes the blocked accept return an error, and joining the acceptor before
    // Relays_ is walked means no thread is added during the joins.
    Stopping_.store(true);
    shutdown(ListenFd_, SHUT_RDWR);
    close(ListenFd_);
    Acceptor_.join();
    {
        std::lock_guard lock(Lock_);
        // Shutting down both directions makes every reader's read return, so each relay ends and
        // can be joined. The sockets are closed only after all joins, so no thread is left using a
        // closed descriptor.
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
        // When the target refuses, the client is dropped and no connection is counted.
        if (server < 0) {
            close(client);
            continue;
        }
        // n indexes this connection's captured streams; both vectors grow under CaptureLock_
        // before its relays start, so the reader's index is valid.
        size_t n = static_cast<size_t>(Connections_.fetch_add(1));
        if (Options_.Capture) {
            std::lock_guard lock(CaptureLock_);
            ClientStreams_.resize(n + 1);
            ServerStreams_.resize(n + 1);
        }
        std::lock_guard lock(Lock_);
        Fds_.push_back(client);
        Fds_.push_back(server);
        Relays_.emplace_back([this, client, server, n] { Relay(client, server, false, n); });
        Relays_.emplace_back([this, client, server, n] { Relay(server, client, true, n); });
    }
}

// Empty for an index not yet reached, or when Capture is off.
std::string TTcpProxy::ClientStream(size_t n) const {
    std::lock_guard lock(CaptureLock_);
    return n < ClientStreams_.size() ? ClientStreams_[n] : std::string();
}

std::string TTcpProxy::ServerStream(size_t n) const {
    std::lock_guard lock(CaptureLock_);
    return n < ServerStreams_.size() ? ServerStreams_[n] : std::string();
}

void TTcpProxy::Relay(int from, int to, bool fromServer, size_t connection) {
    // A reader fills a queue of timed chunks; this thread delivers each when its time comes.
    struct TChunk {
        Clock::time_point Due;
        std::string Data;
    };
    std::mutex m;
    std::condition_variable cv;
    std::deque<TChunk> queue;
    bool ended = false;
    // Lines are rewritten only in the server-to-client direction, and only when a callback is set.
    const bool rewrite = fromServer && Options_.RewriteServerLine != nullptr;
    std::thread reader([&] {
        char buf[65536];
        std::string partial; // a server line not yet ended, when rewriting
        // Each chunk is due DelayMs after it was read; empty data, such as no complete line yet,
        // queues nothing.
        auto push = [&](std::string data) {
            if (data.empty()) return;
            std::lock_guard lock(m);
            queue.push_back({Clock::now() + std::chrono::milliseconds(Options_.DelayMs), std::move(data)});
            cv.notify_one();
        };
        for (;;) {
            ssize_t n = read(from, buf, sizeof buf);
            if (n <= 0) break;
            (fromServer ? ServerBytes_ : ClientBytes_).fetch_add(static_cast<size_t>(n));
            if (Options_.Capture) {
                std::lock_guard lock(CaptureLock_);
                (fromServer ? ServerStreams_ : ClientStreams_)[connection].append(buf,
                                                                                  static_cast<size_t>(n));
            }
            if (!rewrite) {
                push(std::string(buf, static_cast<size_t>(n)));
                continue;
            }
            // Example: "220 hi\r\n25" sends the rewritten "220 hi\r\n" and keeps "25" until its
            // line ends.
            partial.append(buf, static_cast<size_t>(n));
            std::string out;
            size_t start = 0;
            for (size_t eol; (eol = partial.find('\n', start)) != std::string::npos; start = eol + 1)
                out += Options_.RewriteServerLine(partial.substr(start, eol + 1 - start));
            partial.erase(0, start);
            push(std::move(out));
        }
        // At the end of the stream, an unfinished rest goes to the rewriter as a last piece.
        if (rewrite && !partial.empty()) push(Options_.RewriteServerLine(partial));
        // ended is set only after the last push, so the sender empties the queue before it stops.
        std::lock_guard lock(m);
        ended = true;
        cv.notify_one();
    });
    // The rate limit: each slice waits the time the link takes to carry it; an idle link saves
    // no credit for a later burst.
    const size_t rate = Options_.BytesPerSecond;
    // A slice is rate/100 bytes, about 10 ms of link time: at 10000 B/s, 100-byte slices each wait
    // 0.01 s. With no rate, a chunk goes out in one piece.
    const size_t slice = rate ? std::max<size_t>(rate / 100, 1) : SIZE_MAX;
    Clock::time_point rateNext{};
    size_t delivered = 0;
    for (;;) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ended || !queue.empty(); });
        // An empty queue here means the reader has ended.
        if (queue.empty()) break;
        TChunk chunk = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        // Chunks are queued in arrival order with the same delay, so due times never go backwards.
        std::this_thread::sleep_until(chunk.Due);
        if (fromServer && Options_.StallAfterServerBytes) {
            if (delivered >= Options_.StallAfterServerBytes) continue; // held back
            // Example: with a limit of 100, 80 bytes already delivered and a 50-byte chunk, only
            // 20 bytes are sent.
            if (delivered + chunk.Data.size() > Options_.StallAfterServerBytes)
                chunk.Data.resize(Options_.StallAfterServerBytes - delivered);
        }
        size_t off = 0;
        while (off < chunk.Data.size()) {
            size_t want = std::min(chunk.Data.size() - off, slice);
            if (rate) {
                // Taking the later of the last deadline and now means idle time earns no credit;
                // each slice is due want/rate seconds after that.
                rateNext = std::max(rateNext, Clock::now()) +
                           std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(double(want) / double(rate)));
                std::this_thread::sleep_until(rateNext);
            }
            ssize_t n = send(to, chunk.Data.data() + off, want, MSG_NOSIGNAL);
            // When a send fails, the rest of this chunk is dropped, but the loop goes on with the
            // queue.
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        delivered += chunk.Data.size();
    }
    // The half-close passes the end of the stream on to the peer. The reader must be joined before
    // returning, because it uses this function's locals by reference.
    shutdown(to, SHUT_WR);
    reader.join();
}

} // namespace tarnel::test
