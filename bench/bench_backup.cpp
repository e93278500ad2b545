// Backup and restore of a large store: time and peak memory of our backup and restore, each run in
// a child process of its own, side by side with `sqlite3 FILE ".backup X"` + `zip -6` of the same
// files (and `unzip` + `PRAGMA integrity_check` for the way back).
//
// usage: bench_backup [HEADERS [BODIES]]   (default 1000000 headers, 100000 of them with bodies)

#include "HeaderFill.h"

#include "app/FileUtils.h"
#include "store/DataModule.h"
#include "store/StoreBackup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tarnel;
namespace fs = std::filesystem;

namespace {

// One measured child: wall time, peak resident size, and whether it exited with 0.
struct TRun {
    double Seconds = 0;
    // Taken from ru_maxrss, which Linux reports in kilobytes.
    long PeakKB = 0;
    bool Ok = true;
};

// Runs f in a child process: its wall time and its own peak resident size.
TRun InChild(const std::function<int()>& f) {
    // The clock starts before fork, so the time includes the fork and the wait.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    // In the child, an exception is reported and leaves rc at 1. _exit ends the child without
    // flushing stdio buffers copied from the parent, so earlier output is not printed twice.
    if (pid == 0) {
        int rc = 1;
        try {
            rc = f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
        }
        _exit(rc);
    }
    int status = 0;
    struct rusage ru {};
    // wait4 gives both the exit status and this child's own resource usage.
    wait4(pid, &status, 0, &ru);
    TRun r;
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.PeakKB = ru.ru_maxrss;
    // A child killed by a signal, or one exiting non-zero, counts as failed.
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Runs the programs one after another, each in its own child: their summed time and largest peak.
TRun Programs(const std::vector<std::vector<std::string>>& commands) {
    // Times add up and the peak is the largest of the steps. One failing step marks the whole
    // sequence failed.
    TRun total;
    for (const auto& command : commands) {
        TRun r = InChild([&] {
            std::vector<char*> argv;
            for (const std::string& a : command)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Standard output goes to /dev/null so the programs' output does not mix with the
            // table. Standard error still shows. The 127 is returned only when execvp fails.
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execvp(argv[0], argv.data());
            return 127;
        });
        total.Seconds += r.Seconds;
        total.PeakKB = std::max(total.PeakKB, r.PeakKB);
        total.Ok = total.Ok && r.Ok;
    }
    return total;
}

std::string Body(std::mt19937& rng) {
    static const char* words[] = {"the",     "kernel", "driver", "works", "fine",   "after", "patch",  "but",
                                  "printer", "fails",  "again",  "when",  "queue",  "full",  "thanks", "for",
                                  "reply",   "see",    "log",    "below", "error:", "0x1f",  "line",   "42"};
    std::string body;
    // Bodies aim for 1500 to 5499 bytes. A line break follows about one word in twelve.
    const size_t size = 1500 + rng() % 4000;
    while (body.size() < size) {
        body += words[rng() % 24];
        body += rng() % 12 == 0 ? "\r\n" : " ";
    }
    return body;
}

void Print(const char* what, const TRun& r) {
    std::printf("  %-44s %8.2f s  peak %7.1f MB%s\n", what, r.Seconds, r.PeakKB / 1024.0,
                r.Ok ? "" : "  (FAILED)");
}

} // namespace

int main(int argc, char** argv) {
    // When BODIES is not given, it defaults to the smaller of HEADERS and 100000. A BODIES given
    // explicitly is not capped.
    const int headers = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int bodies = argc > 2 ? std::atoi(argv[2]) : std::min(headers, 100000);
    TTempDir temp;
    const std::string home = temp.Path() + "home/", restored = temp.Path() + "restored/",
                      work = temp.Path() + "work/";
    for (const std::string& d : {home, restored, work})
        fs::create_directories(d);
    setenv("TARNEL_HOME", home.c_str(), 1);

    std::printf("Building a store of %d headers, %d with bodies ...\n", headers, bodies);
    {
        TDM dm(home);
        TConnection& c = dm.Connection();
        c.Exec("insert into servers(NNTP) values('news.example.org')");
        c.Exec("insert into newsgroups(ServerID, GroupName) values(1, 'alt.bench')");
        std::mt19937 rng(7);
        // Batches of 50000, each in its own transaction. The last one is shorter: for 120000
        // headers it covers 100001 to 120000. The same rng continues across batches.
        for (int first = 1; first <= headers; first += 50000)
            bench::Fill(c, 1, first, std::min(50000, headers - first + 1), rng);
        TTransaction tx(c);
        sqlite3_stmt* s = nullptr;
        c.Check(sqlite3_prepare_v2(c.Handle(),
                                   "update newsmessages set Body = ?1, Downloaded = 1 where ID = ?2", -1, &s,
                                   nullptr),
                "prepare");
        // Rows with ID 1 to `bodies` get a body and Downloaded = 1, in one transaction.
        for (int id = 1; id <= bodies; ++id) {
            const std::string body = Body(rng);
            sqlite3_bind_text(s, 1, body.c_str(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 2, id);
            c.Check(sqlite3_step(s), "update");
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        tx.Commit();
        // TRUNCATE checkpoints move both write-ahead logs into their database files and empty
        // them. The printed sizes and every copy then hold all the data.
        c.Exec("PRAGMA main.wal_checkpoint(TRUNCATE)");
        c.Exec("PRAGMA idx.wal_checkpoint(TRUNCATE)");
    }
    // settings.ini gives both backups a third file to archive next to the two databases.
    WriteFileAtomic(home + "settings.ini", "[Settings]\r\nSMTP=mail.example.org\r\n");
    std::printf("tarnel.db %.1f MB, index.db %.1f MB\n\n", fs::file_size(home + "tarnel.db") / 1048576.0,
                fs::file_size(home + "index.db") / 1048576.0);

    const std::string ours = work + "ours.zip", theirs = work + "theirs.zip";
    // Restore reads the archive the backup child wrote, so the two must run in this order.
    const TRun backup = InChild([&] {
        BackupStore(home, ours, true);
        return 0;
    });
    const TRun restore = InChild([&] {
        RestoreStore(restored, ours);
        return 0;
    });
    const std::string copies = work + "copies/", unpacked = work + "unpacked/";
    fs::create_directories(copies);
    fs::create_directories(unpacked);
    // The side-by-side backup copies each database with sqlite3, copies the settings, then zips
    // all three.
    const TRun plainBackup = Programs({{"sqlite3", home + "tarnel.db", ".backup " + copies + "tarnel.db"},
                                       {"sqlite3", home + "index.db", ".backup " + copies + "index.db"},
                                       {"cp", home + "settings.ini", copies + "settings.ini"},
                                       {"zip", "-6", "-q", "-j", theirs, copies + "tarnel.db",
                                        copies + "index.db", copies + "settings.ini"}});
    const TRun plainRestore = Programs({{"unzip", "-q", "-o", theirs, "-d", unpacked},
                                        {"sqlite3", unpacked + "tarnel.db", "PRAGMA integrity_check"},
                                        {"sqlite3", unpacked + "index.db", "PRAGMA integrity_check"}});

    std::printf("Backup (archive %.1f MB; side by side %.1f MB)\n", fs::file_size(ours) / 1048576.0,
                fs::file_size(theirs) / 1048576.0);
    Print("ours: snapshot + zip", backup);
    Print("sqlite3 .backup + zip -6", plainBackup);
    // A ratio below 1 means ours took less time.
    std::printf("  time ratio ours / side by side: %.2f\n\n", backup.Seconds / plainBackup.Seconds);
    std::printf("Restore\n");
    Print("ours: unpack + checks + swap", restore);
    Print("unzip + sqlite3 integrity_check", plainRestore);
    std::printf("  time ratio ours / side by side: %.2f\n", restore.Seconds / plainRestore.Seconds);
    // Exits 1 if any of the four ways failed.
    return backup.Ok && restore.Ok && plainBackup.Ok && plainRestore.Ok ? 0 : 1;
}
