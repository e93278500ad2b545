// The main window while it downloads from a real news server (INN on loopback), in an offscreen
// window of 1280 x 800 with the group open: new headers through the window's Get Headers action,
// then the bodies of marked messages through its Download action. For each, the time to the end
// and how the main thread kept up meanwhile (the longest time it did not come round to a 2 ms
// timer, and how often that took longer than 100 ms). Needs INN (Debian package inn2) and root, as
// the INN tests do.

#include "WindowBench.h"
#include "WindowStalls.h"
#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessageTreeModel.h"
#include "ui/QtDispatcher.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarnel;
using namespace tarnel::test;
using Clock = std::chrono::steady_clock;
using bench::TStalls;
using bench::WatchMainThread;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int bodies = argc > 2 ? std::atoi(argv[2]) : 2'000;
    TInnServer* inn = TInnServer::Instance();
    if (!inn) {
        std::printf("skipped: %s\n", TInnServer::SkipReason().c_str());
        return 0;
    }
    const std::string group = "bench.window.p" + std::to_string(getpid());
    inn->NewGroup(group);
    {
        std::vector<std::string> articles;
        articles.reserve(static_cast<size_t>(count));
        std::string previous;
        std::string body;
        for (int line = 0; line < 40; ++line)
            body +=
                "A line of text of a message as people write them, line " + std::to_string(line) + ".\r\n";
        for (int i = 0; i < count; ++i) {
            TArticle a;
            a.Group = group;
            a.MessageID = "<" + std::to_string(i) + ".window@news.example.org>";
            a.Subject =
                (i % 6 ? "Re: " : "") + std::string("A question about thread ") + std::to_string(i / 6);
            a.From =
                "Poster " + std::to_string(i % 997) + " <poster" + std::to_string(i % 997) + "@example.org>";
            a.References = i % 6 ? previous : "";
            a.Body = body;
            previous = a.MessageID;
            articles.push_back(a.Text());
        }
        const auto f0 = Clock::now();
        const size_t fed = FeedArticles(inn->FeedPort(), articles);
        std::printf("fed %zu articles to INN in %.1f s (set-up)\n", fed, Seconds(f0, Clock::now()));
    }
    // The server files what it was fed in the background for a while: let it settle.
    sleep(8);

    bench::TWindowBench home(argc, argv);
    TSettings& s = Settings();
    s.SetDownloadHeaderCount(-1);
    s.SetBodyDownload(0);
    s.SetPopupWhenMinimized(false);
    {
        TServers servers;
        TServer& server = servers.Add("127.0.0.1");
        server.SetNNTPPort(inn->PlainPort());
        server.SetNNTPTimeout(60);
        server.Newsgroups().Subscribe(group);
    }

    ui::TMain window;
    bench::ShowWindow(window);
    TNewsgroup* g = window.Servers().Item(0).Newsgroups().Find(group);
    window.FolderPanel().SelectGroup(g);

    // New headers with the group open: the list grows in the window as they are stored.
    window.Action("GroupHeaders")->trigger();
    const TStalls h = WatchMainThread([&] { return window.Queue().Idle() && !window.List().Reloading(); });
    const int64_t rows = *SelectInteger("select count(*) from newsmessages");
    std::printf("headers in the open group:  %8lld in %.2f s (%.0f a second); the window's longest stall "
                "%.0f ms, stalls over 100 ms: %d; %d threads in the tree\n",
                static_cast<long long>(rows), h.Seconds, rows / h.Seconds, h.Longest, h.Over100,
                window.List().Model()->rowCount());

    // Bodies: the first threads of the tree marked and downloaded by the window's action.
    for (int row = 0; row < window.List().Model()->rowCount() && g->Messages().MarkedCount() < bodies; ++row)
        g->Messages().ApplyToThread(window.List().Model()->Message(window.List().Model()->index(row, 0)),
                                    maMarkForDownload);
    const int marked = g->Messages().MarkedCount();
    window.Action("DownloadMarked")->trigger();
    const TStalls b = WatchMainThread([&] { return window.Queue().Idle(); });
    const int64_t downloaded = *SelectInteger("select count(*) from newsmessages where Downloaded = 1");
    std::printf("bodies of marked messages: %8lld in %.2f s (%.0f a second); the window's longest stall "
                "%.0f ms, stalls over 100 ms: %d\n",
                static_cast<long long>(downloaded), b.Seconds, downloaded / b.Seconds, b.Longest, b.Over100);
    std::printf("goal: the window answers within 100 ms all along\n");
    window.close();
    return downloaded == marked && rows == count ? 0 : 1;
}
