// Header download over a slow link, with and without COMPRESS DEFLATE: a real news server (INN on
// loopback) behind a relay that carries at most 2 MB/s each way; 200 000 overview lines (OVER)
// read by the session, timed, with the bytes that crossed the relay. The two ways are measured
// alternately, three times each, and the better time of each is compared.
// Needs INN (Debian package inn2) and root, as the INN tests do.
//
//   bench_compress [LINES [BYTES_PER_SECOND]]

#include "nntp/NntpSession.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"
#include "support/TcpProxy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

namespace {

struct TRun {
    double Seconds = 0;
    size_t Lines = 0;
    size_t TextBytes = 0;   // the lines as the session hands them over
    uint64_t WireBytes = 0; // what the server sent through the relay
};

TRun Download(int port, const std::string& group, int count, bool compress, TTcpProxy& relay) {
    TConnectionSettings s;
    s.Host = "127.0.0.1";
    s.Port = port;
    s.TimeoutSeconds = 120;
    s.Compress = compress;
    s.DisplayName = "bench";
    TNntpSession session(s, TWorkerKind::Headers);
    session.Open();
    if (session.Socket().Compressing() != compress) {
        std::printf("the server did not agree to compression\n");
        std::exit(1);
    }
    session.Command("group " + group);
    const uint64_t before = relay.ServerBytes();
    TRun run;
    auto t0 = Clock::now();
    session.Command(session.OverviewVerb() + " 1-" + std::to_string(count));
    session.ReadMultiLine(TDotRule::None, [&](std::string_view l) {
        ++run.Lines;
        run.TextBytes += l.size() + 2;
    });
    run.Seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run.WireBytes = relay.ServerBytes() - before;
    session.Close();
    return run;
}

void Print(const char* name, const TRun& r) {
    std::printf("%-22s %8.2f s  %9.0f lines/s  %7.1f MB on the wire  (%zu lines, %.1f MB of text)\n", name,
                r.Seconds, r.Lines / r.Seconds, r.WireBytes / 1e6, r.Lines, r.TextBytes / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200'000;
    const size_t rate = argc > 2 ? static_cast<size_t>(std::atoll(argv[2])) : 2'000'000;
    TInnServer* inn = TInnServer::Instance();
    if (!inn) {
        std::printf("skipped: %s\n", TInnServer::SkipReason().c_str());
        return 0;
    }
    const std::string group = "bench.compress.p" + std::to_string(getpid());
    inn->NewGroup(group);
    std::vector<std::string> articles;
    articles.reserve(static_cast<size_t>(count));
    std::string previous;
    for (int i = 0; i < count; ++i) {
        TArticle a;
        a.Group = group;
        a.MessageID =
            "<" + std::to_string(i) + "." + std::to_string(i * 7919 % 100003) + "@news.example.org>";
        a.Subject = (i % 6 ? "Re: " : "") + std::string("A question about thread ") + std::to_string(i / 6);
        a.From = "Poster " + std::to_string(i % 997) + " <poster" + std::to_string(i % 997) + "@example.org>";
        a.References = i % 6 ? previous : "";
        a.Body = "Some text.";
        previous = a.MessageID;
        articles.push_back(a.Text());
    }
    auto f0 = Clock::now();
    size_t fed = FeedArticles(inn->FeedPort(), articles);
    articles.clear();
    articles.shrink_to_fit();
    std::printf("fed %zu articles to INN in %.1f s (set-up)\n", fed,
                std::chrono::duration<double>(Clock::now() - f0).count());
    // The server files what it was fed in the background for a while: let it settle.
    sleep(8);

    TTcpProxy::TOptions options;
    options.BytesPerSecond = rate;
    TTcpProxy relay(inn->PlainPort(), options);
    std::printf("relay: at most %.1f MB/s each way\n", rate / 1e6);
    TRun best[2];
    for (int round = 0; round < 3; ++round)
        for (int compress = 0; compress < 2; ++compress) {
            TRun r = Download(relay.Port(), group, count, compress == 1, relay);
            if (best[compress].Seconds == 0 || r.Seconds < best[compress].Seconds) best[compress] = r;
        }
    Print("without COMPRESS:", best[0]);
    Print("with COMPRESS DEFLATE:", best[1]);
    std::printf(
        "bytes on the wire: %.2fx fewer (goal: at least 3x); time: %.2fx faster (goal: at least 2.5x)\n",
        double(best[0].WireBytes) / double(best[1].WireBytes), best[0].Seconds / best[1].Seconds);
    return 0;
}
