// Article downloads from a distant server: INN behind a relay that adds 50 ms each way, 1000
// marked articles fetched with several ARTICLE commands in flight (the article worker's window)
// and one at a time. Needs INN (Debian package inn2) and root, as the INN tests do.

#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "nntp/RetrieveMarked.h"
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
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed time from a to b, in seconds as a double.
double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Fetches every article of the group through the relay with the given window; returns seconds.
double Fetch(TTempDir& dir, const std::string& group, int port, int window, int& fetched) {
    // Each window size gets its own home folder, so the second run downloads into an empty store.
    std::string home = dir.Path() + "w" + std::to_string(window) + "/";
    std::filesystem::create_directories(home);
    setenv("TARNEL_HOME", home.c_str(), 1);
    ResetSettings();
    TDM dm(home);
    Settings().SetDownloadHeaderCount(-1);
    TReadingContext context(nullptr, nullptr);
    TServers servers(context);
    TServer& server = servers.Add("127.0.0.1");
    server.SetNNTPPort(port);
    server.SetNNTPTimeout(60);
    server.SetConnections(1); // the window on one connection is what is measured
    TNewsgroup& g = server.Newsgroups().Subscribe(group);
    TOnlineQueue queue(servers);
    context.SetEvents(&queue);
    // Unlike the connections benchmark, no limit is passed to WaitUntil here.
    auto run = [&] {
        MainThread::WaitUntil([&] {
            queue.Tick();
            return queue.Idle();
        });
    };
    // Headers are fetched and every message marked before timing starts, so only the article
    // download is measured.
    queue.GroupHeaders(g);
    run();
    g.Messages().Load();
    for (int i = 0; i < g.Messages().Count(); ++i)
        g.Messages().MarkForDownload(g.Messages().Message(i));
    // Window is a static on TRetrieveMarked and stays set after this run. Each call sets it again
    // before downloading.
    TRetrieveMarked::Window = window;
    auto t0 = Clock::now();
    queue.DownloadMarked();
    run();
    double t = Seconds(t0, Clock::now());
    context.SetEvents(nullptr);
    // The count of downloaded rows is handed back through `fetched`, and the time as the return
    // value.
    fetched = static_cast<int>(*SelectInteger("select count(*) from newsmessages where Downloaded = 1"));
    return t;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    TInnServer* inn = TInnServer::Instance();
    if (!inn) {
        std::printf("skipped: %s\n", TInnServer::SkipReason().c_str());
        return 0;
    }
    const std::string group = "bench.articles.p" + std::to_string(getpid());
    inn->NewGroup(group);
    std::vector<std::string> articles;
    std::string body;
    // Every article gets the same body of 40 identical lines.
    for (int l = 0; l < 40; ++l)
        body += "A line of an ordinary article, about seventy characters long, more or less.\r\n";
    for (int i = 0; i < count; ++i) {
        TArticle a;
        a.Group = group;
        a.MessageID = "<" + std::to_string(i) + ".pipeline@news.example.org>";
        a.Subject = "Article " + std::to_string(i);
        a.Body = body;
        articles.push_back(a.Text());
    }
    // The number of articles accepted by the feed is not checked here.
    FeedArticles(inn->FeedPort(), articles);
    // Only a delay is set, with no cap on bytes a second, so the round trips dominate.
    TTcpProxy::TOptions far;
    far.DelayMs = 50;
    TTcpProxy proxy(inn->PlainPort(), far);
    TTempDir dir;
    int fetchedPipelined = 0, fetchedSingle = 0;
    // The windowed run goes first, then a window of 1. The speed-up is single divided by
    // pipelined.
    double pipelined = Fetch(dir, group, proxy.Port(), 16, fetchedPipelined);
    std::printf("16 in flight:  %4d articles in %7.2f s  (%.0f a second)\n", fetchedPipelined, pipelined,
                fetchedPipelined / pipelined);
    double single = Fetch(dir, group, proxy.Port(), 1, fetchedSingle);
    std::printf("one at a time: %4d articles in %7.2f s  (%.0f a second)\n", fetchedSingle, single,
                fetchedSingle / single);
    std::printf("speed-up: %.1fx (goal: at least 10x), 50 ms added each way\n", single / pipelined);
    // The exit code is 0 whatever the counts.
    return 0;
}
