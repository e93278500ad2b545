// Compaction of a large store: headers of a busy group (as bench_group_list's neighbours store
// them), some of them with their bodies and full-text index rows, a tenth of the messages deleted
// again; then the store compacted as "tarnel-cli compact" does it (every database packed, then the
// store opened and its tables checked). Prints the time, each database's size before and after,
// and the peak resident memory of the compaction.
//
//   bench_compact                      1 000 000 headers, 100 000 of them with bodies
//   bench_compact HEADERS BODIES       a smaller (or larger) store

#include "HeaderFill.h"

#include "app/FileUtils.h"
#include "store/Compaction.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

using namespace tarnel;

namespace {

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// Starts a new peak for VmHWM.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Bodies of about two kilobytes for every (headers / bodies)-th header, each with a document and
// its six most frequent words in the index.
void AddBodies(TConnection& c, int headers, int bodies, std::mt19937& rng) {
    static const char* words[] = {"kernel", "driver", "printer", "linux",   "release", "question",
                                  "answer", "patch",  "module",  "network", "socket",  "thread"};
    const int every = std::max(1, headers / std::max(1, bodies));
    TTransaction tx(c);
    sqlite3_stmt* body = c.Acquire("update newsmessages set Body = ?2, Downloaded = 1 where ID = ?1");
    sqlite3_stmt* doc =
        c.Acquire("insert into documents(ID, ServerID, GroupID, MessageID) values(?2, 1, 1, ?1)");
    sqlite3_stmt* word = c.Acquire("insert into wordlist(Document, Word, WordCount) values(?1, ?2, ?3)");
    std::string text;
    for (int id = every; id <= headers; id += every) {
        text.clear();
        while (text.size() < 2000)
            text += std::string(words[rng() % 12]) + (rng() % 9 ? " " : ".\r\n");
        sqlite3_bind_int(body, 1, id);
        sqlite3_bind_text(body, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        c.Check(sqlite3_step(body), "body");
        sqlite3_reset(body);
        sqlite3_bind_int(doc, 1, id);
        sqlite3_bind_int64(doc, 2, FirstDocumentNumber(id));
        c.Check(sqlite3_step(doc), "document");
        sqlite3_reset(doc);
        for (int k = 0; k < 6; ++k) {
            sqlite3_bind_int64(word, 1, FirstDocumentNumber(id));
            sqlite3_bind_text(word, 2, words[(id + k) % 12], -1, SQLITE_STATIC);
            sqlite3_bind_int(word, 3, 1 + k);
            c.Check(sqlite3_step(word), "word");
            sqlite3_reset(word);
        }
    }
    for (sqlite3_stmt* s : {body, doc, word})
        sqlite3_finalize(s);
    tx.Commit();
}

} // namespace

int main(int argc, char** argv) {
    const int headers = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int bodies = argc > 2 ? std::atoi(argv[2]) : 100000;
    if (headers <= 0 || bodies < 0 || bodies > headers) {
        std::fprintf(stderr, "usage: bench_compact [HEADERS BODIES]\n");
        return 2;
    }
    TTempDir dir;
    const std::string home = dir.Path();
    { TDM dm(home); }

    auto start = std::chrono::steady_clock::now();
    {
        TConnection c(home);
        std::mt19937 rng(42);
        for (int first = 1; first <= headers; first += 50000)
            bench::Fill(c, 1, first, std::min(50000, headers - first + 1), rng);
        AddBodies(c, headers, bodies, rng);
        // A tenth of the messages deleted again, with their index rows.
        TTransaction tx(c);
        c.Exec("delete from wordlist where Document in (select ID from documents where MessageID % 10 = 5)");
        c.Exec("delete from documents where MessageID % 10 = 5");
        c.Exec("delete from newsmessages where ID % 10 = 5");
        tx.Commit();
        c.Exec("PRAGMA main.wal_checkpoint(TRUNCATE)");
        c.Exec("PRAGMA idx.wal_checkpoint(TRUNCATE)");
    }
    std::printf("store: %d headers, %d with bodies, a tenth deleted (%.1f s to build)\n", headers, bodies,
                Seconds(start));

    ResetPeak();
    const long before = StatusKb("VmHWM:");
    start = std::chrono::steady_clock::now();
    TCompaction compaction(home);
    const std::vector<TCompactResult> results = compaction.Run();
    const double packed = Seconds(start);
    bool checked;
    {
        TDM dm(home);
        checked = dm.CheckError().Ok();
    }
    const double total = Seconds(start);
    for (const TCompactResult& r : results)
        std::printf("  %-10s %12lld -> %12lld bytes  (%s -> %s)%s%s\n", r.Name.c_str(),
                    static_cast<long long>(r.Before), static_cast<long long>(r.After),
                    HumanSize(r.Before).c_str(), HumanSize(r.After).c_str(), r.Reason.empty() ? "" : "  ",
                    r.Reason.c_str());
    std::printf("compact: %.2f s (packing %.2f s, opening and checking the tables %.2f s), %s\n", total,
                packed, total - packed,
                TCompaction::AllCompacted(results) && checked ? "all compacted and checked"
                                                              : "NOT all compacted");
    std::printf("peak resident memory: %ld kB (%ld kB before)\n", StatusKb("VmHWM:"), before);
    return TCompaction::AllCompacted(results) && checked ? 0 : 1;
}
