// Opening a large group: loading stored headers (1 000 000 by default; the count is the first
// argument or TARNEL_BENCH_HEADERS), threading them, and a second load after new headers arrive.
// Prints time and memory per header next to SQLite reading the same rows bare, then the group's
// counts as the folder tree and `subscribed` read them next to counting the rows, and marking the
// whole group read and unread with and without the triggers that keep the counts.

#include "app/FileUtils.h"
#include "app/Settings.h"
#include "content/ListText.h"
#include "model/Groups.h"
#include "model/NewsMessage.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "store/Connection.h"
#include "store/DataModule.h"
#include "store/GroupCounts.h"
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

// Anonymous resident memory (the heap and private mappings, not the mapped store), in bytes.
long RssAnon() {
    std::ifstream f("/proc/self/status");
    std::string key;
    long kb = 0;
    while (f >> key) {
        if (key == "RssAnon:") {
            f >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

double Millis(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("TARNEL_BENCH_HEADERS");
    const int count = argc > 1 ? std::atoi(argv[1]) : env ? std::atoi(env) : 1'000'000;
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
    long anonBefore = RssAnon();
    auto t1 = Clock::now();
    group.Messages().Load();
    auto t2 = Clock::now();
    long after = Rss();
    long anonAfter = RssAnon();
    TNewsMessages& list = group.Messages();
    std::printf("open group (load and thread): %8.3f s  %d messages, %d threads\n", Seconds(t1, t2),
                list.Count(), list.RootCount());
    std::printf(
        "resident memory:              %8.1f bytes per header (%.1f MB; the list itself holds %.1f MB)\n",
        double(after - before) / count, (after - before) / 1e6, list.MemoryUsed() / 1e6);
    std::printf("anonymous memory:             %8.1f MB in all (%.1f MB for the open group)\n",
                anonAfter / 1e6, (anonAfter - anonBefore) / 1e6);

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

    // The counts the folder tree and `subscribed` show, next to counting the rows.
    {
        auto c0 = Clock::now();
        int64_t kept = 0;
        for (int i = 0; i < 100; ++i)
            kept += group.MessageCount() + group.UnreadCount() + group.WatchedUnreadCount();
        auto c1 = Clock::now();
        TGroupCounts counted = CountGroupRows(dm.Connection(), group.ID());
        auto c2 = Clock::now();
        std::printf("kept counts (messages, unread, watched unread): %8.3f ms a group  (counting the rows: "
                    "%.1f ms; %lld messages, %lld unread)\n",
                    Millis(c0, c1) / 100, Millis(c1, c2), static_cast<long long>(counted.Messages),
                    static_cast<long long>(counted.Unread));
        if (kept != 100 * (counted.Messages + counted.Unread + counted.WatchedUnread))
            std::printf("THE KEPT COUNTS DIFFER FROM THE ROWS\n");
    }
    // Marking the whole group read and unread: with the triggers that keep the counts, and the
    // same statements without them.
    {
        auto m0 = Clock::now();
        group.MarkAllRead(true);
        auto m1 = Clock::now();
        group.MarkAllRead(false);
        auto m2 = Clock::now();
        // The plain statements, the trigger following each row.
        TQuery("update newsmessages set read = 1 where GroupID = " + std::to_string(group.ID()) +
               " and Read IS NOT 1")
            .ExecSQL();
        auto m2a = Clock::now();
        TQuery("update newsmessages set read = 0 where GroupID = " + std::to_string(group.ID()) +
               " and Read IS NOT 0")
            .ExecSQL();
        auto m2b = Clock::now();
        std::printf("mark all read / unread row by row with the count trigger: %.3f s / %.3f s\n",
                    Seconds(m2, m2a), Seconds(m2a, m2b));
        dm.Connection().Exec("drop trigger newsmessages_counts_update");
        auto m3 = Clock::now();
        TQuery("update newsmessages set read = 1 where GroupID = " + std::to_string(group.ID()) +
               " and Read IS NOT 1")
            .ExecSQL();
        auto m4 = Clock::now();
        TQuery("update newsmessages set read = 0 where GroupID = " + std::to_string(group.ID()) +
               " and Read IS NOT 0")
            .ExecSQL();
        auto m5 = Clock::now();
        for (const std::string& sql : GroupCountsSql())
            if (sql.rfind("CREATE TRIGGER", 0) == 0) dm.Connection().Exec(sql);
        std::printf(
            "mark all read / unread:       %8.3f s / %.3f s  (the statements alone, no trigger: %.3f s / %.3f s)\n",
            Seconds(m0, m1), Seconds(m1, m2), Seconds(m3, m4), Seconds(m4, m5));
        std::printf("unread after marking all unread: %lld (kept) and %lld (counted)\n",
                    static_cast<long long>(group.UnreadCount()),
                    static_cast<long long>(CountGroupRows(dm.Connection(), group.ID()).Unread));
    }
    std::printf("goals: 10 000 000 headers open in at most 12 s and 1.6 GB of anonymous memory; counts under "
                "50 ms\n");
    return 0;
}
