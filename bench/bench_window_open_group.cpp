// Opening a large group in the main window (offscreen, 1280 x 800): the group's headers stored
// (1 000 000 by default; the count is the first argument or TARNEL_BENCH_HEADERS), the group
// selected, and the main thread watched until its threads show. Prints the time, the longest
// time the main thread did not come round to a 2 ms timer, and the same for the group loaded on
// the main thread as before (the reference of the same run); then the folder tree's counts.

#include "HeaderFill.h"
#include "WindowBench.h"
#include "WindowStalls.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessageTreeModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace tarnel;
using bench::TStalls;
using bench::WatchMainThread;

int main(int argc, char** argv) {
    const char* env = std::getenv("TARNEL_BENCH_HEADERS");
    const int count = argc > 1 ? std::atoi(argv[1]) : env ? std::atoi(env) : 1'000'000;
    bench::TWindowBench home(argc, argv);
    Settings().SetPurgeHeaders(false);
    int32_t groupID = 0;
    {
        TServers servers;
        TNewsgroup& g = servers.Add("news.example.org").Newsgroups().Subscribe("comp.large.group");
        g.SetDoPurge(0);
        groupID = g.ID();
    }
    std::mt19937 rng(2026);
    const auto t0 = std::chrono::steady_clock::now();
    bench::Fill(home.Store().Connection(), groupID, 1, count, rng);
    TQuery("PRAGMA wal_checkpoint(TRUNCATE)").ExecSQL();
    std::printf("stored %d headers in %.1f s (set-up, not measured)\n", count,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    ui::TMain window;
    bench::ShowWindow(window);
    TNewsgroup* g = window.Servers().Item(0).Newsgroups().FindByID(groupID);
    ui::TMessageTreeModel& model = *window.List().Model();

    // The folder tree's counts with the group in it (read from the kept counts).
    QElapsedTimer counts;
    counts.start();
    for (int i = 0; i < 20; ++i)
        window.FolderPanel().RefreshFolderCounts();
    std::printf("folder tree counts:          %8.2f ms a refresh (%lld unread in the group)\n",
                counts.nsecsElapsed() / 20 / 1e6, static_cast<long long>(g->UnreadCount()));

    auto open = [&](const char* what) {
        window.FolderPanel().SelectAccount(&window.Servers().Item(0));
        QApplication::processEvents();
        g->Unload();
        QElapsedTimer clock;
        clock.start();
        // Selected from the event loop, so that a load on the main thread shows as a stall.
        QTimer::singleShot(0, [&] { window.FolderPanel().SelectGroup(g); });
        // Watched until shown and 50 ms after, so that a probe comes round after a long stall too.
        QElapsedTimer shown;
        const TStalls s = WatchMainThread([&] {
            if (!shown.isValid() && model.List() == &g->Messages() && model.rowCount() > 0 &&
                !g->Messages().WholeLoad())
                shown.start();
            return shown.isValid() && shown.elapsed() >= 50;
        });
        std::printf("%s %8.2f s  longest main-thread stall %6.0f ms, stalls over 100 ms: %d  (%d threads)\n",
                    what, clock.nsecsElapsed() / 1e9, s.Longest, s.Over100, model.rowCount());
    };
    open("open in the window (job):   ");
    ui::TFolderPanel::LargeGroupRows = INT64_MAX;
    open("open on the main thread:    ");
    ui::TFolderPanel::LargeGroupRows = 100000;
    open("open in the window again:   ");
    std::printf("goal: the longest stall while the group opens under 100 ms\n");
    window.close();
    return 0;
}
