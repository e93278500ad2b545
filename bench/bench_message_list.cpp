// Opening a large group: loading 1 000 000 stored headers, threading them, and a second load
// after new headers arrive. Prints time and resident memory per header.

#include "app/FileUtils.h"
#include "app/Settings.h"
#include "content/ListText.h"
#include "model/Groups.h"
#include "model/NewsMessage.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "store/Connection.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include "HeaderFill.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sqlite3.h>
#include <string>

using namespace tarnel;
using Clock = std::chrono::steady_clock;

namespace {
using tarnel::bench::Fill;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Resident memory of this process, in bytes.
long Rss() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4096;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    TTempDir dir;
    std::string home = dir.Path() + "home/";
    std::filesystem::create_directories(home);
    setenv("TARNEL_HOME", home.c_str(), 1);
    TDM dm(home);
    Settings().SetMarkReadOnDownload(false);
    TServers servers;
    TNewsgroup& group = servers.Add("news.example.org").Newsgroups().Subscribe("comp.large.group");
    group.SetDoPurge(0);
    std::mt19937 rng(2026);
    auto t0 = Clock::now();
    Fill(dm.Connection(), group.ID(), 1, count, rng);
    std::printf("stored %d headers in %.2f s (set-up, not measured)\n", count, Seconds(t0, Clock::now()));
    TQuery("PRAGMA wal_checkpoint(TRUNCATE)").ExecSQL();

    // What reading the rows alone costs (the floor under opening the group).
    {
        auto r0 = Clock::now();
        TQuery q(std::string("select ") + kMessageListColumns +
                 " from newsmessages where GroupID = :G and ID > -1 "
                 "order by ID");
        q.SetInteger("G", group.ID());
        size_t bytes = 0;
        TMessageRow row;
        for (q.Open(); !q.Eof(); q.Next()) {
            ReadMessageRow(q.Statement(), row);
            bytes += row.Subject.size();
        }
        std::printf("reading the rows alone:       %8.3f s  (%zu subject bytes)\n", Seconds(r0, Clock::now()),
                    bytes);
    }
    long before = Rss();
    auto t1 = Clock::now();
    group.Messages().Load();
    auto t2 = Clock::now();
    long after = Rss();
    TNewsMessages& list = group.Messages();
    std::printf("open group (load and thread): %8.3f s  %d messages, %d threads\n", Seconds(t1, t2),
                list.Count(), list.RootCount());
    std::printf(
        "resident memory:              %8.1f bytes per header (%.1f MB; the list itself holds %.1f MB)\n",
        double(after - before) / count, (after - before) / 1e6, list.MemoryUsed() / 1e6);

    // Threading alone, from nothing.
    TThreads threads;
    TLargeVector<uint32_t> order(list.Store().Size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    TListTextDecoder decoder;
    auto t3 = Clock::now();
    threads.Build(list.Store(), order, 0, TThreads::TMode::References, decoder);
    auto t4 = Clock::now();
    std::printf("threading by references:      %8.3f s  (%zu roots)\n", Seconds(t3, t4),
                threads.Roots().size());

    // New headers: the second load reads and threads only them.
    Fill(dm.Connection(), group.ID(), count + 1, 1000, rng);
    auto t5 = Clock::now();
    list.Load();
    auto t6 = Clock::now();
    std::printf("second load, 1 000 new:       %8.4f s  (%d messages)\n", Seconds(t5, t6), list.Count());
    Fill(dm.Connection(), group.ID(), count + 1001, 10000, rng);
    auto t7 = Clock::now();
    list.Load();
    auto t8 = Clock::now();
    std::printf("third load, 10 000 new:       %8.4f s  (%d messages)\n", Seconds(t7, t8), list.Count());
    std::printf("goals: open at most 1.5 s and 300 bytes per header; threading at most 0.4 s\n");
    return 0;
}
