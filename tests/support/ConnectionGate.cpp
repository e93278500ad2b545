/*
 * Sits between a client and a loopback server. The constructor listens on a loopback port and
 * starts the acceptor thread, which numbers each connection and turns away the numbers in Refused_
 * with the refusal line. Otherwise it connects to the target and starts one relay thread per pair.
 * Pairs_ and Relays_ are shared under Lock_. The destructor stops the acceptor first, then cuts
 * and joins the relays, then closes every descriptor.
 */
#include "support/ConnectionGate.h"

#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel::test {

namespace {
// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
// Returns false on an error or on a send of zero bytes.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

TConnectionGate::TConnectionGate(int targetPort, std::set<int> refused, std::string refusal)
    : TargetPort_(targetPort), Refused_(std::move(refused)), Refusal_(std::move(refusal) + "\r\n") {
    ListenFd_ = ListenLoopback(64, Port_, "the connection gate");
    // Caps the gate at 1024 relayed pairs: once the vector is full, the capacity check in Accept
    // closes new connections at once.
    Pairs_.reserve(1024);
    Acceptor_ = std::thread([this] { Accept(); });
}

TConnectionGate::~TConnectionGate() {
    Stopping_.store(true);
    // Wakes the acceptor out of accept4; it then sees Stopping_ and returns, so the join cannot
    // hang.
    shutdown(ListenFd_, SHUT_RDWR);
    Acceptor_.join();
    close(ListenFd_);
    CutAll();
    for (auto& t : Relays_)
        t.join();
    for (TPair& p : Pairs_) {
        close(p.Client);
        close(p.Server);
    }
}

void TConnectionGate::Accept() {
    for (;;) {
        int client = accept4(ListenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0 || Stopping_.load()) {
            if (client >= 0) close(client);
            return;
        }
        // Pre-increment numbers connections from 1, refused ones included, so Refused_ = {2} turns
        // away only the second connection.
        const int number = ++Accepted_;
        if (Refused_.count(number)) {
            SendAll(client, Refusal_.data(), Refusal_.size());
            shutdown(client, SHUT_RDWR);
            close(client);
            continue;
        }
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int server = ConnectLoopback(TargetPort_);
        if (server < 0) {
            close(client);
            continue;
        }
        std::lock_guard lock(Lock_);
        if (Pairs_.size() == Pairs_.capacity()) {
            close(client);
            close(server);
            continue;
        }
        Pairs_.push_back({client, server, false});
        const size_t index = Pairs_.size() - 1;
        Relays_.emplace_back([this, index] { Relay(index); });
    }
}

void TConnectionGate::Relay(size_t index) {
    int client, server;
    {
        std::lock_guard lock(Lock_);
        client = Pairs_[index].Client;
        server = Pairs_[index].Server;
    }
    char buffer[65536];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    for (;;) {
        // The 200 ms limit lets the loop notice Stopping_ even on an idle pair.
        if (poll(fds, 2, 200) < 0) break;
        if (Stopping_.load()) break;
        bool over = false;
        for (int i = 0; i < 2 && !over; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            // End of data or a failed send on either side ends the relay in both directions.
            if (n <= 0 || !SendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n))) over = true;
        }
        if (over) break;
    }
    std::lock_guard lock(Lock_);
    Pairs_[index].Closed = true;
    // Descriptors are only shut down here and closed in the destructor, so CutAll never touches a
    // number the system has handed out again.
    shutdown(client, SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
}

int TConnectionGate::Open() const {
    std::lock_guard lock(Lock_);
    int open = 0;
    for (const TPair& p : Pairs_)
        if (!p.Closed) ++open;
    return open;
}

void TConnectionGate::CutAll() {
    std::lock_guard lock(Lock_);
    for (TPair& p : Pairs_)
        if (!p.Closed) {
            shutdown(p.Client, SHUT_RDWR);
            shutdown(p.Server, SHUT_RDWR);
        }
}

} // namespace tarnel::test
