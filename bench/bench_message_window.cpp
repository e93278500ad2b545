// The main window over a large group, in an offscreen window of 1280 x 800: the first screen of a
// group of 1 000 000 headers after the click (on top of the list's own load), the memory the
// window adds per header, scrolling, sorting by each column, and showing a 100 KB and a 5 MB
// article in the reading pane with the longest stall of the window meanwhile.

#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Table.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"

#include "HeaderFill.h"
#include "WindowBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace tarnel;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

long Rss() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4096;
}

// The longest time the main thread did not come round to a 2 ms timer while f ran its course
// (f returns when its work is done; events are handled meanwhile by whoever waits).
double LongestStall(const std::function<void()>& f) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed(), worst = 0;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    probe.start();
    f();
    worst = std::max(worst, clock.elapsed() - last);
    return static_cast<double>(worst);
}

void Paint(QTreeView* view) {
    view->viewport()->repaint();
    QApplication::processEvents();
}

std::string Body(size_t bytes) {
    std::string body;
    static const char* words[] = {"the",
                                  "reader",
                                  "window",
                                  "shows",
                                  "threads",
                                  "and",
                                  "messages",
                                  "with",
                                  "links",
                                  "like",
                                  "https://example.org/page",
                                  "quoted"};
    size_t w = 0;
    while (body.size() < bytes) {
        for (int i = 0; i < 12 && body.size() < bytes; ++i)
            body += std::string(words[(w++ * 7) % 12]) + " ";
        body += (w % 5 == 0) ? "\r\n> " : "\r\n";
    }
    return body;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    bench::TWindowBench home(argc, argv);
    int32_t groupID = 0;
    {
        TServers servers;
        TNewsgroup& group = servers.Add("news.example.org").Newsgroups().Subscribe("comp.large.group");
        group.SetDoPurge(0);
        groupID = group.ID();
    }
    std::mt19937 rng(2026);
    auto f0 = Clock::now();
    bench::Fill(home.Store().Connection(), groupID, 1, count, rng);
    std::printf("stored %d headers in %.2f s (set-up, not measured)\n", count, Seconds(f0, Clock::now()));
    // Two articles for the pane: 100 KB and 5 MB of text.
    int32_t articleID[2] = {};
    const size_t sizes[2] = {100 * 1024, 5 * 1024 * 1024};
    for (int i = 0; i < 2; ++i) {
        const std::string body = Body(sizes[i]);
        const std::string article = "From: Writer <w@example.org>\r\nSubject: Article " + std::to_string(i) +
                                    "\r\nNewsgroups: comp.large.group\r\n\r\n" + body;
        articleID[i] = bench::StoreArticle(
            groupID, {.Number = count + 1 + i,
                      .MessageID = "<big" + std::to_string(i) + "@example.org>",
                      .Subject = "Article " + std::to_string(i),
                      .Date = "Sat, 28 Nov 2026 23:59:59 +0100",
                      .Lines = int64_t(body.size() / 60),
                      .Headers = "From: Writer <w@example.org>\r\nSubject: Article " + std::to_string(i),
                      .Text = article});
    }
    TQuery("PRAGMA wal_checkpoint(TRUNCATE)").ExecSQL();

    ui::TMain window;
    bench::ShowWindow(window);
    TNewsgroup* group = window.Servers().Item(0).Newsgroups().Find("comp.large.group");
    QTreeView* tree = window.List().Tree();

    // The list's own load (what the message-list benchmark measures), then the click.
    const long rss0 = Rss();
    auto t0 = Clock::now();
    group->Messages().Load();
    auto t1 = Clock::now();
    const long rss1 = Rss();
    window.FolderPanel().SelectGroup(group);
    Paint(tree);
    auto t2 = Clock::now();
    const long rss2 = Rss();
    std::printf("list load (the message list's own):   %8.3f s  (%d messages, %d threads)\n", Seconds(t0, t1),
                group->Messages().Count(), group->Messages().RootCount());
    std::printf("first screen after the click:         %8.3f s  (model, sort by date, view, paint)\n",
                Seconds(t1, t2));
    std::printf(
        "the window's memory beyond the list:  %8.1f bytes per header (model %.1f, view and rest %.1f)\n",
        double(rss2 - rss1) / count, double(window.List().Model()->MemoryUsed()) / count,
        double(rss2 - rss1 - static_cast<long>(window.List().Model()->MemoryUsed())) / count);
    std::printf("(the list itself:                     %8.1f bytes per header)\n",
                double(rss1 - rss0) / count);

    // Scrolling: page by page from the top, then to the end and back.
    {
        QScrollBar* bar = tree->verticalScrollBar();
        double worst = 0;
        for (int i = 0; i < 50; ++i) {
            auto a = Clock::now();
            bar->setValue(bar->value() + bar->pageStep());
            Paint(tree);
            worst = std::max(worst, Seconds(a, Clock::now()));
        }
        auto a = Clock::now();
        tree->scrollToBottom();
        Paint(tree);
        const double toEnd = Seconds(a, Clock::now());
        a = Clock::now();
        tree->scrollToTop();
        Paint(tree);
        std::printf("scrolling: a page at most %.1f ms; to the end %.1f ms, back to the top %.1f ms\n",
                    worst * 1000, toEnd * 1000, Seconds(a, Clock::now()) * 1000);
    }

    // Sorting by each column title (a click; the second click on Sent flips the direction).
    {
        QHeaderView* header = tree->header();
        const char* names[] = {"Subject", "From", "Sent", "Lines", "Sent", "Sent (again)"};
        const int columns[] = {0, 1, 2, 3, 2, 2};
        for (int i = 0; i < 6; ++i) {
            auto a = Clock::now();
            emit header->sectionClicked(columns[i]);
            Paint(tree);
            std::printf("sort by %-13s %8.3f s\n", names[i], Seconds(a, Clock::now()));
        }
    }

    // A thread opened fully.
    {
        const QModelIndex first = window.List().Model()->index(0, 0);
        auto a = Clock::now();
        tree->expandRecursively(first);
        Paint(tree);
        std::printf("expanding the first thread:           %8.2f ms\n", Seconds(a, Clock::now()) * 1000);
    }

    // The reading pane: from the selection to the document shown, and the window's longest stall.
    for (int i = 0; i < 2; ++i) {
        TNewsMessage m = group->Messages().FindByID(articleID[i]);
        double shown = 0;
        const double stall = LongestStall([&] {
            auto a = Clock::now();
            window.List().SelectMessage(m);
            // The window's own event loop shows the document (a wait on the main thread would run
            // only posted tasks, not the pane's filling).
            while (window.Reading().Rendering() && Seconds(a, Clock::now()) < 60)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            QApplication::processEvents();
            shown = Seconds(a, Clock::now());
        });
        std::printf("pane, %s article: shown after %7.1f ms; longest stall of the window %5.1f ms (%zu bytes "
                    "of HTML)\n",
                    i == 0 ? "100 KB" : "5 MB  ", shown * 1000, stall,
                    static_cast<size_t>(window.Reading().Pane()->Html().size()));
    }
    std::printf("goals: first screen at most 1.5 s after the load, at most 100 bytes per header, "
                "a 100 KB article under 50 ms\n");
    window.close();
    return 0;
}
