// Organising and finding news at scale: the quick search over a large index (beside the engine's
// bare match, with none, a tenth and half of the messages deleted), the full reindex
// against a bare full-text build of the same text, the index thread keeping up with a header
// download, and the filter pass over new headers. Prints its figures.
//
//   bench_organise [messages] [with bodies] [filter headers]   (1000000 100000 100000)

#include "app/FileUtils.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessage.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/FilterPass.h"
#include "organise/Filters.h"
#include "organise/IndexQueue.h"
#include "organise/IndexWords.h"
#include "organise/Indexer.h"
#include "organise/Search.h"
#include "store/Connection.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sqlite3.h>
#include <string>
#include <thread>

using namespace tarnel;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A vocabulary with word frequencies as in text (Zipf): a few very common words, many rare ones,
// some with accents.
struct TVocabulary {
    std::vector<std::string> Words;
    std::vector<double> Cumulative;
    explicit TVocabulary(std::mt19937& rng, size_t n = 30000) {
        static const char* syllables[] = {"ka", "lo",    "mi",  "ne",  "ru",  "ta",  "ve",
                                          "so", "pi",    "dre", "gan", "tor", "mel", "ün",
                                          "é",  "ström", "qui", "bar", "fen", "zo"};
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            std::string w;
            int parts = 2 + static_cast<int>(rng() % 3);
            for (int p = 0; p < parts; ++p)
                w += syllables[rng() % 20];
            Words.push_back(w);
            sum += 1.0 / static_cast<double>(i + 1);
            Cumulative.push_back(sum);
        }
        for (double& c : Cumulative)
            c /= sum;
    }
    const std::string& Pick(std::mt19937& rng) const {
        double x = std::uniform_real_distribution<double>(0, 1)(rng);
        size_t i = static_cast<size_t>(std::lower_bound(Cumulative.begin(), Cumulative.end(), x) -
                                       Cumulative.begin());
        return Words[std::min(i, Words.size() - 1)];
    }
    std::string Text(std::mt19937& rng, int words) const {
        std::string s;
        for (int i = 0; i < words; ++i) {
            s += (i ? (i % 12 == 0 ? ".\r\n" : " ") : "") + Pick(rng);
        }
        return s;
    }
};

// Stores messages: subjects of five to nine words, a body for every tenth up to withBodies.
void Fill(TConnection& c, int32_t groupID, int first, int count, int withBodies, const TVocabulary& v,
          std::mt19937& rng, bool queue = false, int32_t serverID = 0) {
    TTransaction tx(c);
    sqlite3_stmt* s = nullptr;
    c.Check(sqlite3_prepare_v2(
                c.Handle(),
                "insert into newsmessages(GroupID, ServerID, DownloadMessageID, MessageID, Subject, "
                "\"From\", Date, Lines, \"References\", Read, Downloaded, Watch, CustomHighlight, "
                "CustomColour, Body, Headers, SavedRaw) values(?1, ?2, ?2, ?3, ?4, ?5, "
                "'Sat, 14 Nov 2026 10:00:00 +0100', 20, '', 0, ?6, 0, 0, 0, ?7, ?8, 0)",
                -1, &s, nullptr),
            "prepare");
    sqlite3_stmt* w = nullptr;
    c.Check(sqlite3_prepare_v2(
                c.Handle(),
                "insert into work(ServerID, GroupID, MessageID, Subject, Body) values(?1, ?2, ?3, ?4, '')",
                -1, &w, nullptr),
            "prepare");
    int bodies = 0;
    for (int i = first; i < first + count; ++i) {
        std::string subject = v.Text(rng, 5 + static_cast<int>(rng() % 5));
        std::string from =
            "Poster " + std::to_string(rng() % 5000) + " <p" + std::to_string(rng() % 5000) + "@example.org>";
        std::string id = "<" + std::to_string(i) + "@bench.example>";
        bool body = bodies < withBodies && i % 10 == 0;
        std::string headers, article;
        if (body) {
            ++bodies;
            headers = "From: " + from + "\r\nSubject: " + subject + "\r\nMessage-ID: " + id +
                      "\r\nContent-Type: text/plain; charset=utf-8";
            article = headers + "\r\n\r\n" + v.Text(rng, 150 + static_cast<int>(rng() % 150)) + "\r\n";
        }
        sqlite3_bind_int64(s, 1, groupID);
        sqlite3_bind_int64(s, 2, i);
        sqlite3_bind_text(s, 3, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, subject.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 5, from.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 6, body ? 1 : 0);
        sqlite3_bind_text(s, 7, article.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 8, headers.c_str(), -1, SQLITE_TRANSIENT);
        c.Check(sqlite3_step(s), "insert");
        sqlite3_reset(s);
        if (queue) {
            sqlite3_bind_int64(w, 1, serverID);
            sqlite3_bind_int64(w, 2, groupID);
            sqlite3_bind_int64(w, 3, sqlite3_last_insert_rowid(c.Handle()));
            sqlite3_bind_text(w, 4, subject.c_str(), -1, SQLITE_TRANSIENT);
            c.Check(sqlite3_step(w), "queue");
            sqlite3_reset(w);
        }
    }
    sqlite3_finalize(s);
    sqlite3_finalize(w);
    tx.Commit();
}

// The same text into a full-text table with the engine's own tokeniser, nothing else: subjects
// and decoded bodies read beforehand.
double BareBuild(TConnection& c, int32_t groupID) {
    std::vector<std::string> texts;
    {
        TQuery q(c, "select ID, Subject, Downloaded from newsmessages where GroupID = :G order by ID");
        q.SetInteger("G", groupID);
        for (q.Open(); !q.Eof(); q.Next()) {
            std::string t = q.AsString("Subject");
            if (q.AsBoolean("Downloaded"))
                t += " " + TNewsMessage::Load(int32_t(q.AsInteger("ID"))).GetBody();
            texts.push_back(std::move(t));
        }
    }
    c.Exec("drop table if exists idx.barefts");
    c.Exec("create virtual table idx.barefts using fts5(t)");
    auto t0 = Clock::now();
    TTransaction tx(c);
    TQuery ins(c, "insert into barefts(rowid, t) values(:R, :T)");
    int64_t r = 0;
    for (const std::string& t : texts) {
        ins.SetInteger("R", ++r).SetString("T", t);
        ins.ExecSQL();
    }
    tx.Commit();
    double s = Seconds(t0, Clock::now());
    c.Exec("drop table idx.barefts");
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int withBodies = argc > 2 ? std::atoi(argv[2]) : 100'000;
    const int filterCount = argc > 3 ? std::atoi(argv[3]) : 100'000;
    TTempDir dir;
    std::string home = dir.Path() + "home/";
    std::filesystem::create_directories(home);
    setenv("TARNEL_HOME", home.c_str(), 1);
    TDM dm(home);
    TConnection& c = dm.Connection();
    TServers servers;
    TServer& server = servers.Add("news.example.org");
    TNewsgroup& group = server.Newsgroups().Subscribe("comp.large.group");
    std::mt19937 rng(2026);
    TVocabulary vocabulary(rng);
    auto t0 = Clock::now();
    for (int done = 0; done < count; done += 100'000)
        Fill(c, group.ID(), done + 1, std::min(100'000, count - done), withBodies - done / 10, vocabulary,
             rng);
    std::printf("stored %d messages, %d with bodies, in %.1f s (set-up)\n", count,
                int(*SelectInteger("select count(*) from newsmessages where Downloaded = 1")),
                Seconds(t0, Clock::now()));

    // ---- Full reindex against the bare build of the same text, in the same run.
    double bare = BareBuild(c, group.ID());
    std::atomic<bool> stop{false};
    auto r0 = Clock::now();
    Reindex(SubscribedGroups(servers), {}, stop);
    double reindex = Seconds(r0, Clock::now());
    std::printf(
        "full reindex:             %8.2f s   bare full-text build of the same text %.2f s  ratio %.2f "
        "(goal at most 1.5)\n",
        reindex, bare, reindex / bare);
    {
        // What keeping each document's words (to take it out again) costs in the index file.
        c.Exec("PRAGMA idx.wal_checkpoint(TRUNCATE)");
        auto pages = static_cast<double>(std::filesystem::file_size(home + "index.db"));
        int64_t words = *SelectInteger("select coalesce(sum(length(Words)), 0) from documentwords");
        std::printf("index.db %.1f MB, of which the kept words of the documents %.1f MB\n", pages / 1e6,
                    words / 1e6);
    }

    // ---- Quick search: two words from the query to the list of message IDs, then the whole
    // quick search (the Found Messages rows written), then the same after a tenth and then half of
    // the messages were deleted.
    {
        // Words of middling frequency, and a common pair.
        std::vector<std::pair<std::string, std::string>> pairs = {
            {vocabulary.Words[40], vocabulary.Words[90]},
            {vocabulary.Words[300], vocabulary.Words[700]},
            {vocabulary.Words[20], vocabulary.Words[30]},
            {vocabulary.Words[5], vocabulary.Words[9]},
        };
        TFoundMessages found;
        auto measure = [&](const char* when) {
            for (const auto& [a, b] : pairs) {
                std::string text = a + " " + b;
                SearchMessageIDs(SearchWords(text)); // warm
                // Ours and the engine's own match of the same words (its rows read and nothing
                // else) run by run in turn, so that both see the same state of a shared machine;
                // the best of each.
                const int runs = 20;
                size_t hits = 0, rows = 0;
                double ms = 1e30, bareMs = 1e30;
                for (int i = 0; i < runs; ++i) {
                    auto q0 = Clock::now();
                    hits = SearchMessageIDs(SearchWords(text)).size();
                    ms = std::min(ms, Seconds(q0, Clock::now()) * 1000);
                    auto b0 = Clock::now();
                    TQuery bare(c, "select rowid from wordindex where wordindex match :Q");
                    bare.SetString("Q", "\"" + SearchWords(a)[0] + "\" AND \"" + SearchWords(b)[0] + "\"");
                    std::vector<int64_t> ids;
                    for (bare.Open(); !bare.Eof(); bare.Next())
                        ids.push_back(sqlite3_column_int64(bare.Statement(), 0));
                    rows = ids.size();
                    bareMs = std::min(bareMs, Seconds(b0, Clock::now()) * 1000);
                }
                auto f0 = Clock::now();
                QuickSearch(found, text);
                double whole = Seconds(f0, Clock::now()) * 1000;
                std::printf(
                    "quick search (2 words)%s: %7.2f ms  %6zu hits  (goal at most 3 ms); the engine's "
                    "bare match %.2f ms (%zu rows), ratio %.2f (goal at most 1.5); with the Found Messages "
                    "rows written %.1f ms\n",
                    when, ms, hits, bareMs, rows, ms / bareMs, whole);
            }
        };
        measure("");
        // Deleting, and the index thread's work of taking the deleted messages' documents out of
        // the word index, done here at once.
        auto deleteWhere = [&](const char* share, const char* where) {
            auto d0 = Clock::now();
            c.Exec(std::string("delete from newsmessages where ") + where);
            std::printf("deleted %s of the messages in %.2f s\n", share, Seconds(d0, Clock::now()));
        };
        auto takeOut = [&] {
            auto o0 = Clock::now();
            size_t out = 0;
            while (size_t n = TakeOutDeletedDocuments())
                out += n;
            double s = Seconds(o0, Clock::now());
            std::printf("their documents taken out of the word index in %.2f s (%.0f messages/s)\n", s,
                        static_cast<double>(out) / s);
        };
        // Every tenth message has a body, so whole runs of ten go, bodies among them. Measured
        // once right after the deletion, before the documents are out (the search leaves them out
        // itself meanwhile).
        deleteWhere("a tenth", "(ID / 10) % 10 = 3");
        measure(", a tenth deleted, documents not yet out");
        takeOut();
        measure(", a tenth deleted");
        deleteWhere("another four tenths", "(ID / 10) % 10 in (4, 5, 6, 7)");
        takeOut();
        measure(", half deleted");
    }

    // ---- The index thread beside a header download: the download's rate alone and with the
    // indexer running, and how far the indexer is behind when the download ends.
    {
        const int headers = 300'000;
        TNewsgroup& fresh = server.Newsgroups().Subscribe("comp.fresh.group");
        std::mt19937 r1(7);
        auto d0 = Clock::now();
        for (int done = 0; done < headers; done += 1000)
            Fill(c, fresh.ID(), 2'000'000 + done, 1000, 0, vocabulary, r1, true, server.ID());
        double alone = Seconds(d0, Clock::now());
        auto i0 = Clock::now();
        while (IndexQueuedWork() > 0) {
        }
        double drain = Seconds(i0, Clock::now());
        std::printf(
            "header download alone:    %8.0f headers/s; the indexer drains its queue at %.0f headers/s "
            "(goal at least 150000)\n",
            headers / alone, headers / drain);
        TNewsgroup& fresh2 = server.Newsgroups().Subscribe("comp.fresh.group2");
        TIndexSelectedThread indexer;
        indexer.Start();
        auto d1 = Clock::now();
        {
            // The rows are stored as the header download's worker stores them, and say so.
            THeaderDownloadRunning running;
            for (int done = 0; done < headers; done += 1000)
                Fill(c, fresh2.ID(), 3'000'000 + done, 1000, 0, vocabulary, r1, true, server.ID());
        }
        double with = Seconds(d1, Clock::now());
        int64_t behind = *SelectInteger("select count(*) from work");
        auto w0 = Clock::now();
        while (*SelectInteger("select count(*) from work") > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double tail = Seconds(w0, Clock::now());
        indexer.RequestStop();
        indexer.Join();
        std::printf("header download + indexer: %7.0f headers/s (%.0f%% of alone); %lld queued at the end, "
                    "taken %.2f s later\n",
                    headers / with, 100 * alone / with, static_cast<long long>(behind), tail);
    }

    // ---- The filter pass over new headers with 50 filters.
    {
        TNewsgroup& g = server.Newsgroups().Subscribe("comp.filtered.group");
        std::mt19937 r2(11);
        Fill(c, g.ID(), 5'000'000, filterCount, 0, vocabulary, r2);
        TFilters filters;
        for (int i = 0; i < 50; ++i) {
            TFilter& f = filters.Add("filter " + std::to_string(i));
            f.SetPriority(1 + i % 7);
            std::string word = vocabulary.Words[50 + 37 * static_cast<size_t>(i)];
            switch (i % 5) {
            case 0:
                f.SetQueryString(JoinQueryString({"", word, ""}));
                break;
            case 1:
                f.SetQueryString(JoinQueryString({"Poster " + std::to_string(i * 97), "", ""}));
                break;
            case 2:
                f.SetQueryString(JoinQueryString({"", "^" + word + "\\b", ""}));
                f.SetSubjectRegex(true);
                break;
            case 3:
                f.SetQueryString(JoinQueryString({"p" + std::to_string(i) + "?@", "*" + word + "*", ""}));
                break;
            default:
                f.SetQueryString(JoinQueryString({"(?i)poster 1[0-9]{3} ", "", ""}));
                f.SetFromRegex(true);
                break;
            }
            f.SetActionHighlight(i % 2 == 0);
            f.SetActionMarkRead(i % 3 == 0);
            f.SetActionWatch(i % 4 == 1);
        }
        const auto first = static_cast<int32_t>(
            *SelectInteger("select min(ID) from newsmessages where GroupID = " + std::to_string(g.ID())));
        const auto last = static_cast<int32_t>(
            *SelectInteger("select max(ID) from newsmessages where GroupID = " + std::to_string(g.ID())));
        auto f0 = Clock::now();
        ApplyGroupFilters(g, first, last);
        double pass = Seconds(f0, Clock::now());
        int64_t touched =
            *SelectInteger("select count(*) from newsmessages where GroupID = " + std::to_string(g.ID()) +
                           " and (Read = 1 or Watch = 1 or CustomHighlight = 1)");
        std::printf(
            "filter pass:              %8.3f s  %d headers, 50 filters, %lld messages acted on (goal at "
            "most 1 s)\n",
            pass, filterCount, static_cast<long long>(touched));
    }
    return 0;
}
