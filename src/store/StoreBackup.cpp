#include "store/StoreBackup.h"

#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/IniFile.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "store/DataModule.h"
#include "store/GroupCounts.h"
#include "store/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarnel {

namespace fs = std::filesystem;

const char* const kBackupMarker = "backup.ini";

namespace {

const char* const kMainFile = "tarnel.db";
const char* const kIndexFile = "index.db";
const char* const kSettingsFile = "settings.ini";
const char* const kJournal = "restore.journal";
const char* const kMarkerSection = "Tarnel Backup";
// No entry a deflate writer makes unpacks to more than about 1032 times its size.
constexpr uint64_t kMaxRatio = 1100;
// What the disk keeps free beyond an unpacked backup.
constexpr uint64_t kFreeMargin = 32ull << 20;

std::mutex g_hookLock;
TRestoreStepHook g_hook;

// Held while a restore runs or is recovered, so that a store opened meanwhile by another process
// never takes a restore's work for one cut off.
class TRestoreLock {
  public:
    TRestoreLock(const std::string& homeDir, bool wait) {
        Fd_ = ::open((homeDir + "restore.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (Fd_ < 0) return; // no lock can be had: go on as the only one
        if (::flock(Fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            ::close(Fd_);
            Fd_ = -1;
            Busy_ = true;
        }
    }
    ~TRestoreLock() {
        if (Fd_ >= 0) ::close(Fd_);
    }
    TRestoreLock(const TRestoreLock&) = delete;
    TRestoreLock& operator=(const TRestoreLock&) = delete;
    bool Busy() const { return Busy_; }

  private:
    int Fd_ = -1;
    bool Busy_ = false;
};

void Step(const std::string& name) {
    TRestoreStepHook hook;
    {
        std::lock_guard lock(g_hookLock);
        hook = g_hook;
    }
    if (hook) hook(name);
}

std::string Reason(const std::string& path, int err) {
    return path + ": " + std::strerror(err);
}

void FlushFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A private folder inside the home folder (the same file system, so its files move by rename).
fs::path MakeWorkFolder(const std::string& homeDir, const std::string& prefix) {
    std::string pattern = homeDir + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw EBackupError("Unable to create a folder in " + Reason(homeDir, errno));
    return pattern;
}

void RemoveFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A database file and the companions SQLite keeps beside it.
std::vector<std::string> WithCompanions(const std::string& name) {
    if (name != kMainFile && name != kIndexFile) return {name};
    return {name, name + "-wal", name + "-shm", name + "-journal"};
}

struct TSqlite {
    sqlite3* Db = nullptr;
    ~TSqlite() {
        if (Db) sqlite3_close_v2(Db);
    }
    void Open(const fs::path& path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &Db, flags, nullptr) != SQLITE_OK)
            throw EBackupError("Unable to open " + path.string() + ": " +
                               (Db ? sqlite3_errmsg(Db) : "no memory"));
        sqlite3_extended_result_codes(Db, 1);
        sqlite3_busy_timeout(Db, 10000);
    }
    void Exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(Db);
            sqlite3_free(err);
            throw EBackupError(why);
        }
    }
    // The rows of a query, each as its columns' texts.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw EBackupError(sqlite3_errmsg(Db));
        std::vector<std::vector<std::string>> rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
        }
        std::string why = sqlite3_errmsg(Db);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw EBackupError(why);
        return rows;
    }
};

std::string Literal(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += '\'';
        r += c;
    }
    return r + "'";
}

// ---- backup ----

// Copies the two databases from one read transaction: a snapshot of the moment it began, however
// the store is written meanwhile (in WAL mode readers and writers do not wait for each other).
void SnapshotDatabases(const std::string& homeDir, const fs::path& folder,
                       const std::function<bool(int)>& progress) {
    TSqlite source;
    source.Open(homeDir + kMainFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    std::vector<std::pair<std::string, std::string>> copies = {{"main", kMainFile}};
    if (fs::exists(homeDir + kIndexFile)) {
        source.Exec("ATTACH DATABASE " + Literal(homeDir + kIndexFile) + " AS idx");
        copies.push_back({"idx", kIndexFile});
    }
    source.Exec("BEGIN");
    // The first read of each database fixes the snapshot.
    for (auto& [schema, name] : copies)
        source.Rows("SELECT count(*) FROM " + schema + ".sqlite_master");
    int64_t total = 0, done = 0;
    for (auto& [schema, name] : copies)
        total += std::stoll(source.Rows("PRAGMA " + schema + ".page_count")[0][0]);
    for (auto& [schema, name] : copies) {
        const fs::path target = folder / name;
        TSqlite dest;
        dest.Open(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
        KeepFilePrivate(target.string());
        dest.Exec("PRAGMA journal_mode=OFF");
        dest.Exec("PRAGMA synchronous=OFF");
        sqlite3_backup* backup = sqlite3_backup_init(dest.Db, "main", source.Db, schema.c_str());
        if (!backup) throw EBackupError("Unable to copy the store: " + std::string(sqlite3_errmsg(dest.Db)));
        int rc;
        bool stopped = false;
        int64_t before = done;
        while ((rc = sqlite3_backup_step(backup, 4096)) == SQLITE_OK || rc == SQLITE_BUSY ||
               rc == SQLITE_LOCKED) {
            done = before + (sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup));
            if (progress && !progress(static_cast<int>(total ? done * 100 / total : 100))) {
                stopped = true;
                break;
            }
            if (rc != SQLITE_OK) sqlite3_sleep(5);
        }
        sqlite3_backup_finish(backup);
        if (stopped) throw EBackupError("stopped");
        if (rc != SQLITE_DONE)
            throw EBackupError("Unable to copy the store: " + std::string(sqlite3_errstr(rc)));
        // The copy is a plain database file: no WAL expected beside it where it is put back.
        dest.Exec("PRAGMA journal_mode=DELETE");
        done = before + std::stoll(dest.Rows("PRAGMA page_count")[0][0]);
    }
    source.Exec("COMMIT");
}

// ---- restore: checks ----

// What a store made by this program holds: each table with its columns, and each trigger with its
// text, per database, built from the program's own definitions in a database in memory.
struct TSchemaShape {
    std::map<std::string, std::set<std::string>> Tables; // lower-case names
    std::map<std::string, std::string> Triggers;
};

std::string Lower(const std::string& s) {
    return LowerCase(s);
}

TSchemaShape ShapeOf(TSqlite& db, const std::string& schema) {
    TSchemaShape shape;
    for (auto& row : db.Rows("SELECT type, name, coalesce(sql, '') FROM " + schema + ".sqlite_master")) {
        const std::string& type = row[0];
        const std::string name = Lower(row[1]);
        if (type == "table") {
            std::set<std::string> columns;
            for (auto& c : db.Rows("SELECT name FROM pragma_table_xinfo(" + Literal(row[1]) + ", " +
                                   Literal(schema) + ")"))
                columns.insert(Lower(c[0]));
            shape.Tables[name] = columns;
        } else if (type == "trigger") {
            shape.Triggers[name] = row[2];
        } else if (type == "view") {
            throw EBackupError("its database holds a view (" + name + "), which this program never makes");
        }
    }
    return shape;
}

const std::map<std::string, TSchemaShape>& ExpectedShapes() {
    static const std::map<std::string, TSchemaShape> shapes = [] {
        TSqlite db;
        db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.Exec("ATTACH DATABASE ':memory:' AS idx");
        for (const TTableDef& def : StoreTables()) {
            db.Exec(CreateTableSql(def));
            for (auto& sql : CreateIndexSql(def))
                db.Exec(sql);
        }
        db.Exec(CreateWordIndexSql());
        for (auto& sql : CreateUnindexedSql())
            db.Exec(sql);
        for (auto& sql : GroupCountsSql())
            db.Exec(sql);
        std::map<std::string, TSchemaShape> r;
        r["main"] = ShapeOf(db, "main");
        r["idx"] = ShapeOf(db, "idx");
        // Stores of earlier releases kept the index work queue in the index file; the upgrade
        // moves it over.
        r["idx"].Tables["work"] = r["main"].Tables["work"];
        return r;
    }();
    return shapes;
}

// Columns the upgrade adds to stores made before them.
bool AddedByUpgrade(const std::string& table, const std::string& column) {
    static const std::set<std::pair<std::string, std::string>> added = {
        {"identities", "readfromfile"}, {"identities", "filename"},    {"messages", "postedarticles"},
        {"newsgroups", "messagecount"}, {"newsgroups", "unreadcount"}, {"newsgroups", "watchedunreadcount"}};
    return added.count({table, column}) > 0;
}

void CheckShape(TSqlite& db, const std::string& schema, const std::string& file) {
    const TSchemaShape& expected = ExpectedShapes().at(schema);
    const TSchemaShape found = ShapeOf(db, "main");
    for (auto& [table, columns] : found.Tables) {
        if (table.rfind("sqlite_", 0) == 0) continue; // the engine's own
        auto it = expected.Tables.find(table);
        if (it == expected.Tables.end())
            throw EBackupError(file + " holds a table this program does not know (" + table + ")");
        for (const std::string& c : columns)
            if (!it->second.count(c))
                throw EBackupError(file + " has a column this program does not know (" + table + "." + c +
                                   ")");
        for (const std::string& c : it->second)
            if (!columns.count(c) && !AddedByUpgrade(table, c))
                throw EBackupError(file + " lacks the column " + table + "." + c);
    }
    for (auto& [name, sql] : found.Triggers) {
        auto it = expected.Triggers.find(name);
        if (it == expected.Triggers.end() || it->second != sql)
            throw EBackupError(file + " holds a trigger this program does not make (" + name + ")");
    }
}

// A staged database file opened read-only: its pages intact and its tables those of this program.
void CheckDatabase(const fs::path& path, const std::string& schema) {
    const std::string file = path.filename().string();
    // A file in WAL mode would need its -shm made beside it to be read: it is turned into the
    // plain mode it has anyway without a WAL (file format bytes 18 and 19; the store sets WAL
    // again when it opens it).
    {
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw EBackupError("Unable to read " + Reason(path.string(), errno));
        unsigned char header[100] = {};
        ssize_t n = ::pread(fd, header, sizeof header, 0);
        if (n == static_cast<ssize_t>(sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0 &&
            header[18] == 2 && header[19] == 2) {
            const unsigned char legacy[2] = {1, 1};
            if (::pwrite(fd, legacy, 2, 18) != 2 || ::fsync(fd) != 0) {
                int err = errno;
                ::close(fd);
                throw EBackupError("Unable to prepare " + Reason(path.string(), err));
            }
        }
        ::close(fd);
    }
    try {
        TSqlite db;
        db.Open("file:" + path.string() + "?mode=ro",
                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
        auto result = db.Rows("PRAGMA integrity_check");
        if (result.empty() || result[0].empty() || result[0][0] != "ok")
            throw EBackupError(
                file + " fails its check: " + (result.empty() || result[0].empty() ? "" : result[0][0]));
        CheckShape(db, schema, file);
    } catch (const EBackupError& e) {
        const std::string what = e.what();
        if (what.rfind(file, 0) == 0) throw;
        throw EBackupError(file + " is not a sound database: " + what);
    }
}

uint64_t FreeBytes(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// ---- restore: the swap ----

struct TSwap {
    std::string Home;
    fs::path Staging, Aside;
    std::vector<std::string> Files; // the files put back (with their companions, when databases)

    void WriteJournal(const std::string& step) const {
        std::string text = "step=" + step + "\nstaging=" + Staging.filename().string() +
                           "\naside=" + Aside.filename().string() + "\n";
        for (const std::string& f : Files)
            text += "file=" + f + "\n";
        WriteFileAtomic(Home + kJournal, text);
        FlushFolder(Home);
    }

    static bool Move(const fs::path& from, const fs::path& to) {
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        if (errno == ENOENT) return false;
        throw EBackupError("Unable to move " + from.string() + " to " + Reason(to.string(), errno));
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const std::string& f : Files)
            for (const std::string& n : WithCompanions(f))
                names.push_back(n);
        return names;
    }

    // The old files back in place of those that came in.
    void Undo(const std::vector<std::string>& movedIn) const {
        for (const std::string& n : movedIn)
            Move(fs::path(Home) / n, Staging / n);
        for (const std::string& n : Names())
            Move(Aside / n, fs::path(Home) / n);
        FlushFolder(Home);
    }

    // The new files in, the old ones gone.
    void Finish() const {
        for (const std::string& n : Names())
            Move(Staging / n, fs::path(Home) / n);
        FlushFolder(Home);
        WriteJournal("done");
        Cleanup();
    }

    void Cleanup() const {
        RemoveFolder(Aside);
        RemoveFolder(Staging);
        ::unlink((Home + kJournal).c_str());
        FlushFolder(Home);
    }
};

} // namespace

namespace {
void RecoverLockedRestore(const std::string& homeDir);
}

const std::vector<std::string>& BackupEntryNames() {
    static const std::vector<std::string> names = {kMainFile, kIndexFile, kBackupMarker, kSettingsFile};
    return names;
}

void SetRestoreStepHook(TRestoreStepHook hook) {
    std::lock_guard lock(g_hookLock);
    g_hook = std::move(hook);
}

void BackupStore(const std::string& homeDirIn, const fs::path& archive, bool includeSettings,
                 const TZipProgress& progress) {
    const std::string homeDir = WithTrailingSlash(homeDirIn);
    if (!fs::exists(homeDir + kMainFile)) throw EBackupError("There is no store to back up in " + homeDir);
    WriteLog("Backing up the store to " + archive.string());
    const fs::path work = MakeWorkFolder(homeDir, ".backup-");
    try {
        // The snapshot takes the first fifth of the progress, the archive the rest.
        auto part = [&](int from, int span) {
            return [&progress, from, span](int percent) {
                return !progress || progress(from + percent * span / 100);
            };
        };
        SnapshotDatabases(homeDir, work, part(0, 20));
        std::vector<TZipEntry> entries = {{kMainFile, work / kMainFile}};
        if (fs::exists(work / kIndexFile)) entries.push_back({kIndexFile, work / kIndexFile});
        TIniDocument marker;
        marker.Write(kMarkerSection, "Version", "1");
        WriteFileAtomic((work / kBackupMarker).string(), marker.Text());
        entries.push_back({kBackupMarker, work / kBackupMarker});
        if (includeSettings && fs::exists(homeDir + kSettingsFile)) {
            // A copy taken at one moment: the settings may be written while the archive grows.
            WriteFileAtomic((work / kSettingsFile).string(), ReadFileText(homeDir + kSettingsFile));
            entries.push_back({kSettingsFile, work / kSettingsFile});
        }
        WriteZip(archive, entries, part(20, 80));
        // Read back: the archive on the disk holds what was put in.
        std::vector<std::string> expected;
        for (const TZipEntry& e : entries)
            expected.push_back(e.Name);
        if (ZipEntryNames(archive) != expected)
            throw EBackupError("The backup " + archive.string() + " reads back wrong");
    } catch (const EZipError& e) {
        RemoveFolder(work);
        throw EBackupError(std::string(e.what()) == "stopped"
                               ? "stopped"
                               : "Unable to write the backup: " + std::string(e.what()));
    } catch (...) {
        RemoveFolder(work);
        throw;
    }
    RemoveFolder(work);
    WriteLog("Backup complete");
}

TRestoreResult RestoreStore(const std::string& homeDirIn, const fs::path& archive,
                            const TZipProgress& progress) {
    const std::string homeDir = WithTrailingSlash(homeDirIn);
    if (HasDM() && DM().HomeDir() == homeDir && DM().Connected())
        throw EAssertionFailed("The store is open: it cannot be restored");
    TRestoreLock lock(homeDir, true);
    RecoverLockedRestore(homeDir);
    WriteLog("Restoring the store from " + archive.string());
    const std::string invalid = "The file does not appear to be a valid Tarnel backup: ";

    TSwap swap;
    swap.Home = homeDir;
    swap.Staging = MakeWorkFolder(homeDir, ".restore-new-");
    try {
        TUnzipRules rules;
        rules.AllowedNames = BackupEntryNames();
        const uint64_t free = FreeBytes(homeDir);
        rules.MaxTotalBytes = free > kFreeMargin + 1 ? free - kFreeMargin : 1;
        rules.MaxRatio = kMaxRatio;
        try {
            ExtractZip(archive, swap.Staging, rules,
                       [&](int p) { return !progress || progress(p * 80 / 100); });
        } catch (const EZipError& e) {
            throw EBackupError(invalid + e.what());
        }
        // The marker: a missing file, section or key reads as 0.
        int version = 0;
        if (fs::exists(swap.Staging / kBackupMarker)) {
            TIniDocument marker(ReadFileText((swap.Staging / kBackupMarker).string()));
            version = ParseInt(marker.Read(kMarkerSection, "Version").value_or("0")).value_or(0);
        }
        if (version <= 0) throw EBackupError(invalid + "it holds no backup marker");
        if (!fs::exists(swap.Staging / kMainFile)) throw EBackupError(invalid + "it holds no store");
        ::unlink((swap.Staging / kBackupMarker).c_str());

        for (const auto& [name, schema] : {std::pair{kMainFile, "main"}, std::pair{kIndexFile, "idx"}}) {
            if (!fs::exists(swap.Staging / name)) continue;
            try {
                CheckDatabase(swap.Staging / name, schema);
            } catch (const EBackupError& e) {
                throw EBackupError(invalid + e.what());
            }
            swap.Files.push_back(name);
        }
        if (progress && !progress(95)) throw EBackupError("stopped");
        for (const char* name : {kMainFile, kIndexFile})
            for (const std::string& n : WithCompanions(name))
                if (n != name) ::unlink((swap.Staging / n).c_str());
        if (fs::exists(swap.Staging / kSettingsFile)) swap.Files.push_back(kSettingsFile);
    } catch (...) {
        RemoveFolder(swap.Staging);
        throw;
    }

    // The swap: the old files aside, the new ones in, the old ones gone; each step in the journal.
    swap.Aside = MakeWorkFolder(homeDir, ".restore-old-");
    try {
        swap.WriteJournal("aside");
        Step("aside");
        for (const std::string& n : swap.Names()) {
            if (TSwap::Move(fs::path(homeDir) / n, swap.Aside / n)) Step("aside " + n);
        }
        FlushFolder(homeDir);
        swap.WriteJournal("in");
        Step("in");
    } catch (...) {
        try {
            swap.Undo({});
            swap.Cleanup();
        } catch (const std::exception& e) {
            WriteLog("Unable to put the store back after a failed restore: " + std::string(e.what()));
        }
        throw;
    }
    std::vector<std::string> movedIn;
    try {
        for (const std::string& n : swap.Names()) {
            if (TSwap::Move(swap.Staging / n, fs::path(homeDir) / n)) {
                movedIn.push_back(n);
                Step("in " + n);
            } else if (std::find(swap.Files.begin(), swap.Files.end(), n) != swap.Files.end()) {
                throw EBackupError("The restored file " + n + " went missing before it was put in place");
            }
        }
        FlushFolder(homeDir);
        swap.WriteJournal("done");
        Step("done");
    } catch (...) {
        try {
            swap.Undo(movedIn);
            swap.Cleanup();
        } catch (const std::exception& e) {
            WriteLog("Unable to put the store back after a failed restore: " + std::string(e.what()));
        }
        throw;
    }
    swap.Cleanup();
    if (progress) progress(100);
    WriteLog("Restore complete");
    TRestoreResult result;
    result.Files = swap.Files;
    result.Settings = std::find(swap.Files.begin(), swap.Files.end(), kSettingsFile) != swap.Files.end();
    return result;
}

void RecoverRestore(const std::string& homeDirIn) {
    const std::string homeDir = WithTrailingSlash(homeDirIn);
    bool work = fs::exists(homeDir + kJournal);
    std::error_code ec;
    for (auto it = fs::directory_iterator(homeDir, ec); !work && !ec && it != fs::directory_iterator();
         it.increment(ec))
        work = it->path().filename().string().rfind(".restore-", 0) == 0 ||
               it->path().filename().string().rfind(".backup-", 0) == 0;
    if (!work) return;
    TRestoreLock lock(homeDir, false);
    if (lock.Busy()) return; // a restore is under way in another process
    RecoverLockedRestore(homeDir);
}

namespace {

void RecoverLockedRestore(const std::string& homeDir) {
    const std::string journal = homeDir + kJournal;
    if (!fs::exists(journal)) {
        // The work folders of a restore killed before its journal was written hold nothing of the
        // store; those of a backup killed long ago neither.
        std::error_code ec;
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(12);
        for (auto& e : fs::directory_iterator(homeDir, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".restore-new-", 0) == 0 || name.rfind(".restore-old-", 0) == 0 ||
                (name.rfind(".backup-", 0) == 0 && fs::last_write_time(e.path(), ec) < old))
                RemoveFolder(e.path());
        }
        return;
    }
    TSwap swap;
    swap.Home = homeDir;
    std::string step;
    for (const std::string& line : SplitLines(ReadFileText(journal))) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Only names of this program's own files and folders are acted on.
        if (key == "step")
            step = value;
        else if (key == "staging" && value.rfind(".restore-new-", 0) == 0 &&
                 value.find('/') == std::string::npos)
            swap.Staging = homeDir + value;
        else if (key == "aside" && value.rfind(".restore-old-", 0) == 0 &&
                 value.find('/') == std::string::npos)
            swap.Aside = homeDir + value;
        else if (key == "file" && (value == kMainFile || value == kIndexFile || value == kSettingsFile))
            swap.Files.push_back(value);
    }
    if (swap.Staging.empty() || swap.Aside.empty()) {
        WriteLog("Removing an unreadable restore journal");
        ::unlink(journal.c_str());
        return;
    }
    if (step == "aside") {
        // Some of the old files may have been moved aside: they go back.
        WriteLog("A restore was cut off before its new files came in - keeping the store as it was");
        swap.Undo({});
        swap.Cleanup();
    } else if (step == "in") {
        // Every old file is aside and every new one checked: the restore is completed.
        WriteLog("A restore was cut off while its files came in - completing it");
        swap.Finish();
    } else {
        swap.Cleanup();
    }
}

} // namespace

} // namespace tarnel
