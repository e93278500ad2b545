#include "store/Connection.h"

#include "app/FileUtils.h"
#include "app/Folders.h"

#include <sqlite3.h>
#include <unistd.h>

namespace tarnel {

namespace {

// The store holds account passwords: it is the user's alone. SQLite gives the -wal, -shm and
// -journal files it creates the mode of the database file, so the database file is made private
// as soon as it exists (before its journal is switched to WAL), and companions left by an older
// run are made private too. This works on paths only: opening and closing a descriptor of a
// database file would drop every POSIX lock this process holds on it, SQLite's included, and
// another process would then take the store for unused and checkpoint or remove its WAL.
void KeepStorePrivate(const std::string& path) {
    KeepFilePrivate(path);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        KeepFilePrivate(path + suffix);
}

std::string EscapeLiteral(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += '\'';
        r += c;
    }
    return r + "'";
}

// Another connection of this program (the index thread, a worker) holds the write lock for one
// batch, a few milliseconds: look again every 0.1 ms for the first 0.2 s, then every millisecond,
// giving up after about 10 s. (The stock handler sleeps 1, 2, 5, 10 ms ... in turn, so a wait of
// 3 ms cost 8.)
int WaitForLock(void*, int count) {
    constexpr int kShortWaits = 2000, kLongWaits = 9800;
    if (count < kShortWaits) {
        usleep(100);
        return 1;
    }
    if (count < kShortWaits + kLongWaits) {
        usleep(1000);
        return 1;
    }
    return 0;
}

// No memory statistics: their global lock is taken on every allocation of every connection.
void ConfigureOnce() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

} // namespace

TConnection::TConnection(const std::string& homeDir) {
    ConfigureOnce();
    std::string dir = WithTrailingSlash(homeDir);
    std::string main = dir + "tarnel.db";
    KeepStorePrivate(main);
    int rc = sqlite3_open_v2(main.c_str(), &Db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = Db_ ? sqlite3_errmsg(Db_) : sqlite3_errstr(rc);
        sqlite3_close(Db_);
        Db_ = nullptr;
        throw EDatabaseError("Unable to open the store " + main + ": " + why);
    }
    KeepFilePrivate(main); // SQLite has just created it when it was missing
    sqlite3_busy_handler(Db_, WaitForLock, nullptr);
    sqlite3_extended_result_codes(Db_, 1);
    try {
        // The first real read tells whether the file is a database at all.
        Exec("PRAGMA main.journal_mode=WAL");
        KeepStorePrivate(dir + "index.db");
        Exec("ATTACH DATABASE " + EscapeLiteral(dir + "index.db") + " AS idx");
        KeepFilePrivate(dir + "index.db");
        Exec("PRAGMA idx.journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        // The index file too: it holds what can be built again from the messages.
        Exec("PRAGMA idx.synchronous=NORMAL");
        // Reads through a memory map: the pages of a large store are shared with the system's
        // file cache instead of read a page at a time.
        Exec("PRAGMA main.mmap_size=268435456");
        Exec("PRAGMA idx.mmap_size=268435456");
    } catch (const EDatabaseError& e) {
        sqlite3_close(Db_);
        Db_ = nullptr;
        const std::string what = "Unable to open the store in " + dir + ": ";
        throw EDatabaseError(what + e.what(), what + e.Reason());
    }
}

TConnection::~TConnection() {
    for (auto& [sql, stmt] : Free_)
        sqlite3_finalize(stmt);
    if (Db_) sqlite3_close_v2(Db_);
}

void TConnection::Check(int rc, const std::string& what) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    const std::string reason = sqlite3_errmsg(Db_);
    throw EDatabaseError(what + ": " + reason, reason);
}

void TConnection::Exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string why = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw EDatabaseError(why + " (" + sql + ")", why);
    }
}

sqlite3_stmt* TConnection::Acquire(const std::string& sql) {
    auto it = Free_.find(sql);
    if (it != Free_.end()) {
        sqlite3_stmt* s = it->second;
        Free_.erase(it);
        return s;
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(Db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(Db_);
        throw EDatabaseError(why + " (" + sql + ")", why);
    }
    return stmt;
}

void TConnection::Release(const std::string& sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (Free_.size() < 200)
        Free_.emplace(sql, stmt);
    else
        sqlite3_finalize(stmt);
}

TTransaction::TTransaction(TConnection& connection) : Connection_(connection) {
    Connection_.Exec("BEGIN IMMEDIATE");
}

TTransaction::~TTransaction() {
    if (Open_) {
        try {
            Connection_.Exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void TTransaction::Commit() {
    Connection_.Exec("COMMIT");
    Open_ = false;
}

} // namespace tarnel
