// Whether a header download costs more in a bigger group: the same new headers from a fast news
// server on loopback (bench/OverviewServer.h, in a child process) downloaded through the online
// queue into an empty group and into a group that already holds many headers, with a filter, a
// blocked sender and purge by age on. Prints both times (to the end of the list, and with the
// filter pass after it), their ratio, and the largest anonymous memory (RssAnon) of the program
// while the download and its filter pass ran.
//
//   bench_header_growth [stored=2000000] [new=200000] [ordered]
//   bench_header_growth 10000000 1000000      # the memory figure of a large group (slow to fill)
//
// Message-IDs look random by default, as real ones do; with "ordered" they sort in the order the
// articles come (as a store filled by a test script has them).

#include "OverviewServer.h"
#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/OnlineEvents.h"
#include "model/PurgeRule.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "nntp/Overview.h"
#include "organise/BlockedSenders.h"
#include "organise/Filters.h"
#include "organise/MessageCriteria.h"
#include "organise/ReadingContext.h"
#include "store/Connection.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarnel;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kGroup = "bench.growth";

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

long RssAnonKB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    return 0;
}

// The server runs in a child process, so that its lines are not counted in this one's memory.
// Returns its port; the child ends when this process closes the pipe (at exit).
bool g_ordered = false;

int StartServer(int64_t first, int64_t last) {
    std::fflush(stdout);
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) std::exit(2);
    pid_t pid = fork();
    if (pid == 0) {
        close(toChild[1]);
        close(toParent[0]);
        bench::TOverviewServer server(kGroup, first, last, 0, g_ordered);
        int port = server.Port();
        if (write(toParent[1], &port, sizeof port) != sizeof port) _exit(2);
        char c;
        while (read(toChild[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    int port = 0;
    if (read(toParent[0], &port, sizeof port) != sizeof port) std::exit(2);
    return port;
}

void UseHome(const std::string& home) {
    setenv("TARNEL_HOME", home.c_str(), 1);
    ResetSettings();
}

std::string FreshHome(const std::string& root, const std::string& name) {
    std::string home = root + name + "/";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("TARNEL_HOME", home.c_str(), 1);
    ResetSettings();
    return home;
}

// An account, the group (its LastMessage at `last`), a filter that highlights one thread, a
// blocked sender and purge by age.
void SetUp(int port, int64_t last) {
    TReadingContext context(nullptr, nullptr);
    TServers servers(context);
    TServer& server = servers.Add("127.0.0.1");
    server.SetNNTPPort(port);
    server.SetNNTPTimeout(60);
    TNewsgroup& g = server.Newsgroups().Subscribe(kGroup);
    g.SetLastMessage(static_cast<int32_t>(last));
    g.SetDoPurge(pmByAge);
    g.SetPurgeDays(kMaxPurgeDays);
    TFilters filters;
    TFilter& f = filters.Add("one thread");
    f.SetQueryString(JoinQueryString({"", "thread 1234", ""}));
    f.SetActionHighlight(true);
    TBlockedSenders blocked;
    blocked.Add("Poster 13 <poster13@example.org>");
}

// Stored headers 1 .. count of the group, written straight into the store in a child process (its
// page cache and buffers gone before the download starts). They are read, as the headers of earlier
// downloads are once the next one starts (a download first marks what was unread read).
void Fill(const std::string& home, int64_t count) {
    if (count <= 0) return;
    auto t0 = Clock::now();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        TDM dm(home);
        TConnection& c = dm.Connection();
        c.Exec("PRAGMA cache_size = -1000000");
        const int64_t group = *SelectInteger("select ID from newsgroups");
        sqlite3_stmt* s = nullptr;
        c.Check(
            sqlite3_prepare_v2(
                c.Handle(),
                "insert into newsmessages(GroupID, ServerID, DownloadMessageID, MessageID, Subject, "
                "\"From\", Date, Lines, \"References\", Read, Downloaded, Watch, SavedRaw, CustomHighlight, "
                "CustomColour) values(?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 0, 0, 0, 0, 32768)",
                -1, &s, nullptr),
            "prepare");
        for (int64_t n = 1; n <= count;) {
            TTransaction tx(c);
            for (int k = 0; k < 100000 && n <= count; ++k, ++n) {
                // Other Message-IDs than the server's (seed 1): the stored articles are older ones.
                std::string line = bench::OverviewLine(n, 1, g_ordered);
                TOverviewFields f = SplitOverviewLine(line);
                sqlite3_bind_int64(s, 1, group);
                sqlite3_bind_int64(s, 2, n);
                sqlite3_bind_text(s, 3, f.MessageID.data(), static_cast<int>(f.MessageID.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_text(s, 4, f.Subject.data(), static_cast<int>(f.Subject.size()), SQLITE_STATIC);
                sqlite3_bind_text(s, 5, f.From.data(), static_cast<int>(f.From.size()), SQLITE_STATIC);
                sqlite3_bind_text(s, 6, f.Date.data(), static_cast<int>(f.Date.size()), SQLITE_STATIC);
                sqlite3_bind_int64(s, 7, f.Lines);
                sqlite3_bind_text(s, 8, f.References.data(), static_cast<int>(f.References.size()),
                                  SQLITE_STATIC);
                c.Check(sqlite3_step(s), "insert");
                sqlite3_reset(s);
            }
            tx.Commit();
        }
        sqlite3_finalize(s);
        c.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("filling the store failed\n");
        std::exit(1);
    }
    std::printf("filled %lld stored headers in %.1f s (set-up)\n", static_cast<long long>(count),
                Seconds(t0, Clock::now()));
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TRun {
    double List = 0, Total = 0, Cpu = 0;
    long PeakAnonKB = 0;
    int64_t Rows = 0;
};

TRun Download(const std::string& home) {
    TDM dm(home);
    Settings().SetDownloadHeaderCount(-1);
    TReadingContext context(nullptr, nullptr);
    TServers servers(context);
    TNewsgroup& g = *servers.Item(0).Newsgroups().Find(kGroup);
    TOnlineQueue queue(servers);
    struct TListener : TOnlineEvents {
        Clock::time_point ListDone{};
        void ProgressMessage(const TProgressMessage& m) override {
            if (m.ProgressKind == TJobKind::Headers && m.Percent == 0 && m.MainText.empty())
                ListDone = Clock::now();
        }
    } listener;
    queue.SetListener(&listener);
    context.SetEvents(&queue);
    std::atomic<bool> sampling{true};
    std::atomic<long> peak{RssAnonKB()};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), RssAnonKB());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    queue.GroupHeaders(g);
    MainThread::WaitUntil([&] {
        queue.Tick();
        return queue.Idle();
    });
    TRun r;
    r.Total = Seconds(t0, Clock::now());
    r.Cpu = CpuSeconds() - cpu0;
    sampling = false;
    sampler.join();
    context.SetEvents(nullptr);
    r.List = Seconds(t0, listener.ListDone);
    r.PeakAnonKB = peak;
    r.Rows = *SelectInteger("select count(*) from newsmessages");
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const int64_t stored = argc > 1 ? std::atoll(argv[1]) : 2'000'000;
    const int64_t fresh = argc > 2 ? std::atoll(argv[2]) : 200'000;
    g_ordered = argc > 3 && std::string(argv[3]) == "ordered";
    const int port = StartServer(stored + 1, stored + fresh);
    TTempDir dir;
    std::printf("%lld new headers from a fast loopback server (Message-IDs %s); filter, blocked sender and "
                "purge by age on\n",
                static_cast<long long>(fresh), g_ordered ? "in order" : "random");

    std::string empty = FreshHome(dir.Path(), "empty");
    {
        TDM dm(empty);
        SetUp(port, stored);
    }
    std::string big = FreshHome(dir.Path(), "big");
    {
        TDM dm(big);
        SetUp(port, stored);
    }
    Fill(big, stored);

    // Into the empty group first, then the big one, then the empty one again (a fresh copy): the
    // better of the two empty runs is the reference.
    UseHome(empty);
    TRun a = Download(empty);
    std::printf("into an empty group:        %.3f s to the end of the list (%.0f a second), %.3f s with the "
                "filter pass (%.3f s of processor time); RssAnon at most %ld MB\n",
                a.List, fresh / a.List, a.Total, a.Cpu, a.PeakAnonKB / 1024);
    UseHome(big);
    TRun b = Download(big);
    std::printf("into a group of %9lld:  %.3f s to the end of the list (%.0f a second), %.3f s with the "
                "filter pass (%.3f s of processor time); RssAnon at most %ld MB (%lld rows after)\n",
                static_cast<long long>(stored), b.List, fresh / b.List, b.Total, b.Cpu, b.PeakAnonKB / 1024,
                static_cast<long long>(b.Rows));
    std::string again = FreshHome(dir.Path(), "again");
    {
        TDM dm(again);
        SetUp(port, stored);
    }
    TRun c = Download(again);
    std::printf("into an empty group again:  %.3f s to the end of the list, %.3f s with the filter pass\n",
                c.List, c.Total);
    const double refList = std::min(a.List, c.List), refTotal = std::min(a.Total, c.Total);
    std::printf("big group against empty: %.2f to the end of the list, %.2f with the filter pass "
                "(goal: at most 1.2); largest RssAnon %ld MB (goal: at most 150 MB); load average %s\n",
                b.List / refList, b.Total / refTotal, std::max(a.PeakAnonKB, b.PeakAnonKB) / 1024,
                LoadAverage().c_str());
    return 0;
}
