#include "store/Compaction.h"

#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/Log.h"
#include "store/Connection.h"

#include <cstdio>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace tarnel {

namespace {

int64_t SizeWithLog(const std::string& path) {
    int64_t size = 0;
    for (const std::string& p : {path, path + "-wal"}) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) size += st.st_size;
    }
    return size;
}

// The rows of a single-column pragma (quick_check, wal_checkpoint's first column), or the
// engine's error.
int Rows(sqlite3* db, const std::string& sql, std::vector<std::string>& out) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            const unsigned char* t = sqlite3_column_text(s, i);
            row += (i ? " " : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
        }
        out.push_back(row);
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The progress handler: a stop ends the statement in hand (the rebuild rolls back).
int StopCheck(void* flag) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

} // namespace

std::optional<long> OtherLockHolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    std::ifstream locks("/proc/locks");
    if (!locks) return std::nullopt;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    const long self = static_cast<long>(::getpid());
    std::string line;
    // "1: POSIX  ADVISORY  READ 26391 fe:00:10953264 1073741826 1073742335"; a waiting request
    // is listed as "1: -> POSIX ..." and holds nothing.
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access, pid, where;
        in >> number >> kind;
        if (kind == "->") continue;
        in >> mode >> access >> pid >> where;
        if (where != device) continue;
        char* end = nullptr;
        long holder = std::strtol(pid.c_str(), &end, 10);
        if (holder != self) return holder;
    }
    return std::nullopt;
}

std::string HumanSize(int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* units[] = {"kB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int unit = -1;
    while (v >= 1000 && unit < 3) {
        v /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, v < 10 ? "%.2f %s" : v < 100 ? "%.1f %s" : "%.0f %s", v, units[unit]);
    return text;
}

TCompaction::TCompaction(std::string homeDir) : HomeDir_(WithTrailingSlash(homeDir)) {}

TCompaction::~TCompaction() = default;

const std::vector<std::string>& TCompaction::DatabaseNames() {
    static const std::vector<std::string> names = {"tarnel.db", "index.db"};
    return names;
}

bool TCompaction::AllCompacted(const std::vector<TCompactResult>& results) {
    if (results.empty()) return false;
    for (const TCompactResult& r : results)
        if (r.State != TCompactState::Compacted) return false;
    return true;
}

void TCompaction::RequestStop() {
    Stop_ = true;
    std::lock_guard lock(HandleLock_);
    // Only the rebuild is interrupted: the check after it must run to its end.
    if (Handle_ && Rebuilding_) sqlite3_interrupt(Handle_);
}

bool TCompaction::WaitForOthers(const std::string& path, std::string& holder) {
    const auto until = std::chrono::steady_clock::now() + InUseWait;
    for (;;) {
        std::optional<long> other = OtherLockHolder(path);
        if (!other) return true;
        holder = std::to_string(*other);
        if (Stop_ || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<TCompactResult> TCompaction::Run() {
    // A connection of its own: tarnel.db as "main", index.db as "idx", both in WAL mode.
    TConnection connection(HomeDir_);
    sqlite3* db = connection.Handle();
    // The rebuild reads every page once: through the file cache, not a memory map that would make
    // the whole store resident in this process.
    connection.Exec("PRAGMA main.mmap_size=0");
    connection.Exec("PRAGMA idx.mmap_size=0");
    sqlite3_progress_handler(db, 1000, StopCheck, &Stop_);
    {
        std::lock_guard lock(HandleLock_);
        Handle_ = db;
    }
    std::vector<TCompactResult> results;
    const std::vector<std::string>& names = DatabaseNames();
    bool ended = false;
    for (size_t i = 0; i < names.size(); ++i) {
        TCompactResult r;
        if (ended || Stop_) {
            r.Name = names[i];
            r.Before = r.After = SizeWithLog(HomeDir_ + names[i]);
            r.State = ended ? TCompactState::NotDone : TCompactState::Cancelled;
            r.Reason = ended ? "stopped after " + names[i - 1] : "cancelled";
        } else {
            if (OnStart) OnStart(names[i]);
            r = Compact(names[i], i == 0 ? "main" : "idx", db);
            // The same other program holds every database: one refusal is enough.
            if (r.State == TCompactState::InUse || r.State == TCompactState::Failed) ended = true;
        }
        WriteLog("Compacting " + r.Name + ": " + std::to_string(r.Before) + " -> " + std::to_string(r.After) +
                 (r.Reason.empty() ? "" : " (" + r.Reason + ")"));
        if (OnDone) OnDone(r);
        results.push_back(std::move(r));
    }
    {
        std::lock_guard lock(HandleLock_);
        Handle_ = nullptr;
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return results;
}

TCompactResult TCompaction::Compact(const std::string& name, const std::string& schema, sqlite3* db) {
    TCompactResult r;
    r.Name = name;
    const std::string path = HomeDir_ + name;
    r.Before = r.After = SizeWithLog(path);
    std::string holder;
    if (!WaitForOthers(path, holder)) {
        if (Stop_) {
            r.State = TCompactState::Cancelled;
            r.Reason = "cancelled";
        } else {
            r.State = TCompactState::InUse;
            r.Reason = "in use by another program (process " + holder + ")";
        }
        return r;
    }
    char* error = nullptr;
    {
        std::lock_guard lock(HandleLock_);
        Rebuilding_ = true;
    }
    int rc = sqlite3_exec(db, ("VACUUM " + schema).c_str(), nullptr, nullptr, &error);
    {
        std::lock_guard lock(HandleLock_);
        Rebuilding_ = false;
    }
    const std::string why = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    if (rc != SQLITE_OK) {
        r.After = SizeWithLog(path);
        const int primary = rc & 0xff;
        if (primary == SQLITE_INTERRUPT) {
            r.State = TCompactState::Cancelled;
            r.Reason = "cancelled";
        } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            r.State = TCompactState::InUse;
            r.Reason = "in use by another program (" + why + ")";
        } else {
            r.State = TCompactState::Failed;
            r.Reason = why;
        }
        return r;
    }
    // The rebuilt pages sit in the log until it is folded back; truncating it gives the space back.
    // A reader of this process still on the old pages keeps the log for now: the file then shrinks
    // at a later checkpoint, and nothing is lost meanwhile.
    std::vector<std::string> rows;
    Rows(db, "PRAGMA " + schema + ".wal_checkpoint(TRUNCATE)", rows);
    rows.clear();
    // The check must not be cut short by a stop that came after the rebuild committed.
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    rc = Rows(db, "PRAGMA " + schema + ".quick_check", rows);
    sqlite3_progress_handler(db, 1000, StopCheck, &Stop_);
    r.After = SizeWithLog(path);
    if (rc != SQLITE_OK) {
        r.State = TCompactState::Failed;
        r.Reason = std::string("the check could not run: ") + sqlite3_errmsg(db);
    } else if (rows.size() != 1 || rows[0] != "ok") {
        r.State = TCompactState::Failed;
        r.Reason = "the check found faults: " + (rows.empty() ? std::string("no answer") : rows[0]);
    } else {
        r.State = TCompactState::Compacted;
    }
    return r;
}

} // namespace tarnel
