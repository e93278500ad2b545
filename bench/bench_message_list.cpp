// Opening a large group: loading 1 000 000 stored headers, threading them, and a second load
// after new headers arrive. Prints time and resident memory per header.

#include "app/FileUtils.h"
#include "app/Settings.h"
#include "content/ListText.h"
#include "content/NewsMessage.h"
#include "nntp/Groups.h"
#include "nntp/NewsMessages.h"
#include "nntp/Servers.h"
#include "store/Connection.h"
#include "store/DataModule.h"
#include "store/Query.h"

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

// Headers as a busy text group has them: threads of a few to a few dozen replies, each reply
// referring to its ancestors, subjects of thirty to sixty characters, typical senders and dates.
void Fill(TConnection& c, int32_t groupID, int first, int count, std::mt19937& rng) {
    TTransaction tx(c);
    sqlite3_stmt* s = nullptr;
    c.Check(sqlite3_prepare_v2(
                c.Handle(),
                "insert into newsmessages(GroupID, ServerID, DownloadMessageID, MessageID, Subject, "
                "\"From\", Date, Lines, \"References\", Read, Downloaded, Watch, CustomHighlight, "
                "CustomColour) values(?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0, 0, 0, 32768)",
                -1, &s, nullptr),
            "prepare");
    static const char* words[] = {"question", "about",  "the",     "new",  "release",  "of",
                                  "kernel",   "driver", "problem", "with", "printing", "under",
                                  "linux",    "help",   "needed",  "again"};
    std::vector<std::string> threadIds;
    std::string subject;
    for (int i = first; i < first + count; ++i) {
        bool root = threadIds.empty() || rng() % 8 == 0;
        if (root) {
            threadIds.clear();
            subject.clear();
            int n = 4 + static_cast<int>(rng() % 6);
            for (int w = 0; w < n; ++w)
                subject += std::string(w ? " " : "") + words[rng() % 16];
        }
        std::string id =
            "<" + std::to_string(i) + "." + std::to_string(rng() % 100000) + "@news.example.org>";
        std::string refs;
        size_t from = threadIds.size() > 8 ? threadIds.size() - 8 : 0;
        for (size_t k = from; k < threadIds.size(); ++k)
            refs += (refs.empty() ? "" : " ") + threadIds[k];
        std::string subj = root ? subject : "Re: " + subject;
        std::string from_ = "Poster " + std::to_string(rng() % 5000) + " <poster@example.org>";
        char date[64];
        std::snprintf(date, sizeof date, "Sat, %d Nov 2026 %02d:%02d:%02d +0100",
                      1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24),
                      static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
        sqlite3_bind_int64(s, 1, groupID);
        sqlite3_bind_int64(s, 2, i);
        sqlite3_bind_text(s, 3, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, subj.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 5, from_.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 6, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 7, 10 + rng() % 100);
        sqlite3_bind_text(s, 8, refs.c_str(), -1, SQLITE_TRANSIENT);
        c.Check(sqlite3_step(s), "insert");
        sqlite3_reset(s);
        threadIds.push_back(id);
    }
    sqlite3_finalize(s);
    tx.Commit();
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
