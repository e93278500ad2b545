// Header download from a news server on loopback: overview lines read by a bare client (the
// ceiling), stored end to end by the header worker through the online queue (socket to committed
// rows and index queue entries), and the same rows stored by a plain batched insert into the same
// schema. The server is the fast one of bench/OverviewServer.h (lines held in memory); with --inn
// it is a real news server (INN on loopback, Debian package inn2, root as the INN tests need).
//
//   bench_headers [count=200000] [XOVER part] [parts in flight] [--inn] [--ordered]
//
// The fast server's Message-IDs look random, as real ones do; --ordered gives IDs that sort in the
// order the articles come (as INN's are here), which spares the Message-ID index most of its work.

#include "OverviewServer.h"
#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/Servers.h"
#include "nntp/GetHeaders.h"
#include "nntp/HeaderBatch.h"
#include "nntp/NntpSession.h"
#include "nntp/OnlineQueue.h"
#include "nntp/Overview.h"
#include "organise/ReadingContext.h"
#include "store/Connection.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarnel;
using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

std::string FreshHome(TTempDir& dir, const char* name) {
    std::string home = dir.Path() + name + "/";
    std::filesystem::create_directories(home);
    setenv("TARNEL_HOME", home.c_str(), 1);
    ResetSettings();
    return home;
}

} // namespace

int main(int argc, char** argv) {
    bool useInn = false, ordered = false;
    std::vector<const char*> args;
    for (int i = 0; i < argc; ++i)
        if (std::string(argv[i]) == "--inn")
            useInn = true;
        else if (std::string(argv[i]) == "--ordered")
            ordered = true;
        else
            args.push_back(argv[i]);
    const int count = args.size() > 1 ? std::atoi(args[1]) : 200'000;
    if (args.size() > 2) TGetHeaders::XoverPart = std::atoi(args[2]);
    if (args.size() > 3) TGetHeaders::PartsInFlight = std::atoi(args[3]);
    std::unique_ptr<bench::TOverviewServer> fast;
    std::string group;
    int port = 0;
    size_t fed = static_cast<size_t>(count);
    if (useInn) {
        TInnServer* inn = TInnServer::Instance();
        if (!inn) {
            std::printf("skipped: %s\n", TInnServer::SkipReason().c_str());
            return 0;
        }
        group = "bench.headers.p" + std::to_string(getpid());
        inn->NewGroup(group);
        std::vector<std::string> articles;
        articles.reserve(static_cast<size_t>(count));
        std::string previous;
        for (int i = 0; i < count; ++i) {
            TArticle a;
            a.Group = group;
            a.MessageID = "<" + std::to_string(i) + ".bench@news.example.org>";
            a.Subject =
                (i % 6 ? "Re: " : "") + std::string("A question about thread ") + std::to_string(i / 6);
            a.From =
                "Poster " + std::to_string(i % 997) + " <poster" + std::to_string(i % 997) + "@example.org>";
            a.References = i % 6 ? previous : "";
            a.Body = "Some text.";
            previous = a.MessageID;
            articles.push_back(a.Text());
        }
        auto f0 = Clock::now();
        fed = FeedArticles(inn->FeedPort(), articles);
        std::printf("fed %zu articles to INN in %.1f s (set-up)\n", fed, Seconds(f0, Clock::now()));
        // The server files what it was fed in the background for a while: let it settle.
        sleep(8);
        port = inn->PlainPort();
    } else {
        group = "bench.headers";
        fast = std::make_unique<bench::TOverviewServer>(group, 1, count, 0, ordered);
        port = fast->Port();
        std::printf("the fast loopback server holds %d overview lines (%.1f MB)\n", count,
                    fast->Bytes() / 1e6);
    }

    TTempDir dir;
    // 1. The ceiling: a bare client that only reads the XOVER reply (the better of two).
    std::vector<std::string> lines;
    lines.reserve(fed);
    double bestBare = 1e9;
    for (int round = 0; round < 2; ++round) {
        lines.clear();
        FreshHome(dir, "bare");
        TConnectionSettings s;
        s.Host = "127.0.0.1";
        s.Port = port;
        s.TimeoutSeconds = 60;
        TNntpSession session(s, TWorkerKind::Headers);
        session.Open();
        session.Command("group " + group);
        auto t0 = Clock::now();
        session.Command("XOVER 1-" + std::to_string(fed));
        size_t bytes = 0;
        session.ReadMultiLine(TDotRule::None, [&](std::string_view l) {
            bytes += l.size();
            lines.emplace_back(l);
        });
        double t = Seconds(t0, Clock::now());
        session.Close();
        if (t < bestBare) {
            bestBare = t;
            if (round == 1)
                std::printf("bare client reading XOVER:     %9.0f headers/s  (%zu lines, %.1f MB, %.3f s)\n",
                            lines.size() / t, lines.size(), bytes / 1e6, t);
        } else if (round == 1) {
            std::printf("bare client reading XOVER:     %9.0f headers/s  (%zu lines, %.1f MB, %.3f s)\n",
                        lines.size() / bestBare, lines.size(), bytes / 1e6, bestBare);
        }
    }

    // 2. End to end: the header worker through the online queue, rows and index entries committed
    // (the best of three runs into fresh stores).
    double endToEnd = 0;
    for (int round = 0; round < 3; ++round) {
        std::string home = FreshHome(dir, ("worker" + std::to_string(round)).c_str());
        TDM dm(home);
        Settings().SetDownloadHeaderCount(-1);
        TReadingContext context(nullptr, nullptr);
        TServers servers(context);
        TServer& server = servers.Add("127.0.0.1");
        server.SetNNTPPort(port);
        server.SetNNTPTimeout(60);
        TNewsgroup& g = server.Newsgroups().Subscribe(group);
        TOnlineQueue queue(servers);
        // The worker's last progress report (0 %) marks the end of the list: everything committed.
        struct TListener : TOnlineEvents {
            Clock::time_point ListDone{};
            void ProgressMessage(const TProgressMessage& m) override {
                if (m.ProgressKind == TJobKind::Headers && m.Percent == 0 && m.MainText.empty())
                    ListDone = Clock::now();
            }
        } listener;
        queue.SetListener(&listener);
        context.SetEvents(&queue);
        auto t0 = Clock::now();
        queue.GroupHeaders(g);
        MainThread::WaitUntil([&] {
            queue.Tick();
            return queue.Idle();
        });
        double t = Seconds(t0, Clock::now());
        context.SetEvents(nullptr);
        int64_t rows = *SelectInteger("select count(*) from newsmessages");
        int64_t queued = *SelectInteger("select count(*) from work");
        double listTime = Seconds(t0, listener.ListDone);
        if (rows / listTime <= endToEnd) continue;
        endToEnd = rows / listTime;
        std::printf("header worker, end to end:     %9.0f headers/s  (%lld rows, %lld index queue entries, "
                    "%.3f s; with the filter pass after it %.3f s)%s\n",
                    endToEnd, static_cast<long long>(rows), static_cast<long long>(queued), listTime, t,
                    round ? " (better run)" : "");
    }

    // 3. The same rows by a plain batched insert (the best of three runs into fresh stores): parsed
    // lines, 1000 rows a transaction on the store's own settings, and then as many rows a
    // transaction as the header writer commits, with its page cache and checkpoint settings.
    auto plainInsert = [&](bool asTheWriter) {
        double best = 0;
        const size_t batch = asTheWriter ? static_cast<size_t>(TGetHeaders::BatchRows) : 1000;
        for (int round = 0; round < 3; ++round) {
            std::string home =
                FreshHome(dir, ("plain" + std::to_string(round) + (asTheWriter ? "w" : "")).c_str());
            TDM dm(home);
            TConnection& c = dm.Connection();
            if (asTheWriter) {
                c.Exec("PRAGMA wal_autocheckpoint = " + std::to_string(THeaderBatch::kCheckpointPages));
                c.Exec("PRAGMA main.cache_size = " + std::to_string(-THeaderBatch::kCacheKiB));
            }
            sqlite3_stmt* s = nullptr;
            c.Check(sqlite3_prepare_v2(
                        c.Handle(),
                        "insert into newsmessages(GroupID, ServerID, MessageID, DownloadMessageID, "
                        "Subject, Date, \"From\", Lines, \"References\", Read, Downloaded, Watch, SavedRaw, "
                        "CustomHighlight, CustomColour) values(1, ?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, 0, 0, 0, "
                        "0, 0, 32768)",
                        -1, &s, nullptr),
                    "prepare");
            auto t0 = Clock::now();
            for (size_t i = 0; i < lines.size(); i += batch) {
                TTransaction tx(c);
                for (size_t j = i; j < std::min(lines.size(), i + batch); ++j) {
                    TOverviewFields f = SplitOverviewLine(lines[j]);
                    sqlite3_bind_int64(s, 1, f.Number);
                    sqlite3_bind_text(s, 2, f.MessageID.data(), static_cast<int>(f.MessageID.size()),
                                      SQLITE_STATIC);
                    sqlite3_bind_text(s, 3, f.Subject.data(), static_cast<int>(f.Subject.size()),
                                      SQLITE_STATIC);
                    sqlite3_bind_text(s, 4, f.Date.data(), static_cast<int>(f.Date.size()), SQLITE_STATIC);
                    sqlite3_bind_text(s, 5, f.From.data(), static_cast<int>(f.From.size()), SQLITE_STATIC);
                    sqlite3_bind_int64(s, 6, f.Lines);
                    sqlite3_bind_text(s, 7, f.References.data(), static_cast<int>(f.References.size()),
                                      SQLITE_STATIC);
                    c.Check(sqlite3_step(s), "insert");
                    sqlite3_reset(s);
                }
                tx.Commit();
            }
            double t = Seconds(t0, Clock::now());
            sqlite3_finalize(s);
            best = std::max(best, lines.size() / t);
        }
        return best;
    };
    const double plain = plainInsert(false);
    const double plainAsWriter = plainInsert(true);
    std::printf(
        "plain batched insert:          %9.0f headers/s  (1000 rows a transaction, the store's settings)\n",
        plain);
    std::printf(
        "plain batched insert:          %9.0f headers/s  (%d rows a transaction, the header writer's cache "
        "and checkpoints)\n",
        plainAsWriter, TGetHeaders::BatchRows);
    std::printf(
        "end to end against plain insert: %.2f, against the same with the writer's settings %.2f (goal: at "
        "least 0.8); end to end %.0f headers/s (goal from the fast server: at least 250 000/s); load "
        "average %s\n",
        endToEnd / plain, endToEnd / plainAsWriter, endToEnd, LoadAverage().c_str());
    return 0;
}
