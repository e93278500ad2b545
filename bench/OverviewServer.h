#pragma once

// A fast news server on loopback for the header benchmarks: it holds one group of generated
// overview lines in memory and answers GROUP and XOVER/OVER from them, so that what is measured is
// the client, not a server's own overview database. Each connection is served on its own thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::bench {

// The overview line of article n (numbered from 1) as a busy text group has it: threads of six,
// subjects of thirty to fifty characters, a thousand posters, and a Message-ID whose leading part
// looks random (as real ones do), so that it sorts nowhere near its neighbours; with ordered the
// article's number leads its Message-ID instead (IDs that sort in the order they come).
inline std::string OverviewLine(int64_t n, uint64_t seed = 0, bool ordered = false) {
    auto mix = [](uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        return x ^ (x >> 33);
    };
    auto id = [&](int64_t k) {
        char b[64];
        const auto hash = static_cast<unsigned long long>(mix(static_cast<uint64_t>(k) + seed));
        if (ordered)
            std::snprintf(b, sizeof b, "<%012lld.%016llx@news.example.org>", static_cast<long long>(k), hash);
        else
            std::snprintf(b, sizeof b, "<%016llx.%lld@news.example.org>", hash, static_cast<long long>(k));
        return std::string(b);
    };
    const int64_t root = n - (n - 1) % 6;
    std::string line = std::to_string(n) + "\t" + (n == root ? "" : "Re: ") + "A question about thread " +
                       std::to_string(root / 6) + "\tPoster " + std::to_string(n % 997) + " <poster" +
                       std::to_string(n % 997) +
                       "@example.org>\tSat, 12 Dec 2026 10:" + std::to_string(10 + n % 50) + ":00 +0000\t" +
                       id(n) + "\t";
    if (n != root) line += id(root) + (n - 1 > root ? " " + id(n - 1) : "");
    line += "\t" + std::to_string(1500 + n % 700) + "\t" + std::to_string(10 + n % 60);
    return line;
}

class TOverviewServer {
  public:
    // Articles first .. last of the group `name`; seed and ordered as OverviewLine takes them.
    TOverviewServer(std::string name, int64_t first, int64_t last, uint64_t seed = 0, bool ordered = false)
        : Name_(std::move(name)), First_(first), Last_(last) {
        Offsets_.reserve(static_cast<size_t>(last - first + 2));
        for (int64_t n = first; n <= last; ++n) {
            Offsets_.push_back(Lines_.size());
            Lines_ += OverviewLine(n, seed, ordered);
            Lines_ += "\r\n";
        }
        Offsets_.push_back(Lines_.size());
        Listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(Listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(Listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(Listen_, 8);
        socklen_t len = sizeof a;
        getsockname(Listen_, reinterpret_cast<sockaddr*>(&a), &len);
        Port_ = ntohs(a.sin_port);
        Acceptor_ = std::thread([this] { Accept(); });
    }
    ~TOverviewServer() {
        Stopping_ = true;
        shutdown(Listen_, SHUT_RDWR);
        close(Listen_);
        Acceptor_.join();
        std::lock_guard lock(Lock_);
        for (auto& t : Sessions_)
            t.join();
    }
    TOverviewServer(const TOverviewServer&) = delete;
    TOverviewServer& operator=(const TOverviewServer&) = delete;

    int Port() const { return Port_; }
    size_t Bytes() const { return Lines_.size(); }

  private:
    void Accept() {
        while (!Stopping_) {
            int s = accept(Listen_, nullptr, nullptr);
            if (s < 0) return;
            std::lock_guard lock(Lock_);
            Sessions_.emplace_back([this, s] { Serve(s); });
        }
    }
    static bool SendAll(int s, const char* p, size_t n) {
        while (n > 0) {
            ssize_t w = send(s, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    static bool Say(int s, const std::string& line) {
        std::string l = line + "\r\n";
        return SendAll(s, l.data(), l.size());
    }
    void Serve(int s) {
        std::string in;
        char buf[4096];
        bool ok = Say(s, "200 bench server ready");
        while (ok) {
            size_t eol;
            while ((eol = in.find('\n')) == std::string::npos) {
                ssize_t r = recv(s, buf, sizeof buf, 0);
                if (r <= 0) {
                    close(s);
                    return;
                }
                in.append(buf, static_cast<size_t>(r));
            }
            std::string cmd = in.substr(0, eol);
            in.erase(0, eol + 1);
            if (!cmd.empty() && cmd.back() == '\r') cmd.pop_back();
            std::string verb = cmd.substr(0, cmd.find(' '));
            for (char& c : verb)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            if (verb == "MODE") {
                ok = Say(s, "200 reading allowed");
            } else if (verb == "GROUP") {
                ok = Say(s, "211 " + std::to_string(Last_ - First_ + 1) + " " + std::to_string(First_) + " " +
                                std::to_string(Last_) + " " + Name_);
            } else if (verb == "XOVER" || verb == "OVER") {
                int64_t a = First_, b = Last_;
                size_t sp = cmd.find(' ');
                if (sp != std::string::npos) {
                    std::string r = cmd.substr(sp + 1);
                    size_t dash = r.find('-');
                    a = std::stoll(r.substr(0, dash));
                    b = dash == std::string::npos ? a
                        : dash + 1 < r.size()     ? std::stoll(r.substr(dash + 1))
                                                  : Last_;
                }
                a = std::max(a, First_);
                b = std::min(b, Last_);
                if (a > b) {
                    ok = Say(s, "423 no articles in that range");
                    continue;
                }
                ok = Say(s, "224 overview follows");
                const size_t from = Offsets_[static_cast<size_t>(a - First_)];
                const size_t to = Offsets_[static_cast<size_t>(b - First_ + 1)];
                ok = ok && SendAll(s, Lines_.data() + from, to - from) && Say(s, ".");
            } else if (verb == "QUIT") {
                Say(s, "205 bye");
                break;
            } else {
                ok = Say(s, "500 what?");
            }
        }
        close(s);
    }

    std::string Name_;
    int64_t First_, Last_;
    std::string Lines_;
    std::vector<size_t> Offsets_;
    int Listen_ = -1;
    int Port_ = 0;
    std::atomic<bool> Stopping_{false};
    std::thread Acceptor_;
    std::mutex Lock_;
    std::vector<std::thread> Sessions_;
};

} // namespace tarnel::bench
