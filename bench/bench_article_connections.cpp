// Marked articles fetched over one connection and over four, from INN behind a relay that adds
// 50 ms each way and lets each connection carry at most 1 MB a second (a distant server that
// caps each reader): 400 articles of 100 to 300 KB by default. Needs INN (Debian package inn2)
// and root, as the INN tests do. Arguments: the number of articles (400), then the connections
// to compare with one (4).

#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "organise/ReadingContext.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"
#include "support/TcpProxy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed time from a to b, in seconds as a double.
double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// One download run: its time, the articles stored, and the connections the relay saw.
struct TRun {
    double Seconds = 0;
    int Fetched = 0;
    int Connections = 0;
};

// Fetches every article of the group through the relay on up to `connections` connections.
TRun Fetch(TTempDir& dir, const std::string& group, TTcpProxy& proxy, int connections) {
    // Each run gets a home folder named after its connection count. The second run therefore
    // starts from an empty store instead of the articles the first run kept. The variable is set
    // before the settings are reset and the store is opened.
    std::string home = dir.Path() + "c" + std::to_string(connections) + "/";
    std::filesystem::create_directories(home);
    setenv("TARNEL_HOME", home.c_str(), 1);
    ResetSettings();
    TDM dm(home);
    Settings().SetDownloadHeaderCount(-1);
    TReadingContext context(nullptr, nullptr);
    TServers servers(context);
    TServer& server = servers.Add("127.0.0.1");
    server.SetNNTPPort(proxy.Port());
    server.SetNNTPTimeout(120);
    server.SetConnections(connections);
    TNewsgroup& g = server.Newsgroups().Subscribe(group);
    TOnlineQueue queue(servers);
    context.SetEvents(&queue);
    // Drives the queue from this thread, ticking it on each pass until it reports idle, with a
    // limit of 3600 * 1000 passed to WaitUntil.
    auto run = [&] {
        MainThread::WaitUntil(
            [&] {
                queue.Tick();
                return queue.Idle();
            },
            3600 * 1000);
    };
    // Headers are fetched first and are not timed, so there are messages to mark.
    queue.GroupHeaders(g);
    run();
    g.Messages().Load();
    for (int i = 0; i < g.Messages().Count(); ++i)
        g.Messages().MarkForDownload(g.Messages().Message(i));
    // Only connections the relay accepts from here on are counted, so those opened for the headers
    // stay out of r.Connections.
    const int before = proxy.Connections();
    TRun r;
    // The timing covers only the marked download and the wait for the queue to go idle.
    const auto t0 = Clock::now();
    queue.DownloadMarked();
    run();
    r.Seconds = Seconds(t0, Clock::now());
    r.Connections = proxy.Connections() - before;
    // The queue is detached and stopped before the count is read. The store itself stays open
    // until `dm` goes out of scope on return.
    context.SetEvents(nullptr);
    queue.StopOnline();
    // Counts the rows marked downloaded in this run's own store.
    r.Fetched = static_cast<int>(*SelectInteger("select count(*) from newsmessages where Downloaded = 1"));
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 400;
    const int many = argc > 2 ? std::atoi(argv[2]) : 4;
    TInnServer* inn = TInnServer::Instance();
    if (!inn) {
        std::printf("skipped: %s\n", TInnServer::SkipReason().c_str());
        return 0;
    }
    // The process ID in the name gives each run a fresh group on the same INN.
    const std::string group = "bench.connections.p" + std::to_string(getpid());
    inn->NewGroup(group);
    size_t bytes = 0;
    {
        std::vector<std::string> articles;
        std::mt19937 rng(5);
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < count; ++i) {
            // The target size is 102400 plus 0 to 204799 bytes, so 100 KB up to just under 300 KB.
            const size_t size = 100 * 1024 + rng() % (200 * 1024);
            TArticle a;
            a.Group = group;
            a.MessageID = "<" + std::to_string(i) + ".connections@news.example.org>";
            a.Subject = "Part " + std::to_string(i) + " of a large post";
            a.Body.reserve(size + 256);
            // Each pass adds a line of 126 characters and CRLF, 128 bytes in all. The body ends at
            // the first multiple of 128 at or past the target, for example exactly 800 lines for
            // 102400. The reserve of 256 extra bytes covers that overshoot.
            while (a.Body.size() < size) {
                for (int c = 0; c < 126; ++c)
                    a.Body += kChars[rng() % 64];
                a.Body += "\r\n";
            }
            // Only body bytes are summed. This total is the base of both MB/s figures.
            bytes += a.Body.size();
            articles.push_back(a.Text());
        }
        const auto f0 = Clock::now();
        const size_t fed = FeedArticles(inn->FeedPort(), articles);
        std::printf("fed %zu articles (%.1f MB) to INN in %.1f s (set-up)\n", fed, bytes / 1e6,
                    Seconds(f0, Clock::now()));
    }
    sleep(2);
    // Both runs go through this one relay: 50 ms added each way and 1,000,000 bytes a second on
    // each connection.
    TTcpProxy::TOptions far;
    far.DelayMs = 50;
    far.BytesPerSecond = 1000 * 1000;
    TTcpProxy proxy(inn->PlainPort(), far);
    TTempDir dir;
    // One connection runs first, then `many`, against the same group through the same relay.
    const TRun one = Fetch(dir, group, proxy, 1);
    std::printf("1 connection:  %4d articles in %7.2f s (%.2f MB/s), %d connections made\n", one.Fetched,
                one.Seconds, bytes / 1e6 / one.Seconds, one.Connections);
    const TRun several = Fetch(dir, group, proxy, many);
    std::printf("%d connections: %4d articles in %7.2f s (%.2f MB/s), %d connections made\n", many,
                several.Fetched, several.Seconds, bytes / 1e6 / several.Seconds, several.Connections);
    // The speed-up is the one-connection time divided by the several-connection time.
    std::printf("speed-up: %.2fx (goal: at least 3.5x with 4), 50 ms added each way, 1 MB/s a connection\n",
                one.Seconds / several.Seconds);
    // Success only when both runs stored every article that was fed.
    return one.Fetched == count && several.Fetched == count ? 0 : 1;
}
