/*
 * Tests backing up and restoring the store. BackupStore writes a zip of tarnel.db, index.db and
 * backup.ini, plus settings.ini when asked, and RestoreStore swaps that archive into a home
 * folder. Each test gets a fresh home and scratch folder with settings reset before and after.
 * MakeStore fills every table and the settings and returns a dump of the store, and the tests
 * compare that dump and the settings text with what a restore leaves behind. The tests cover the
 * plain round trip, refused archives, a backup taken while another thread writes, a restore killed
 * at each step, and a stale WAL.
 */
#include "app/FileUtils.h"
#include "app/Settings.h"
#include "app/ZipArchive.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/StoreBackup.h"
#include "support/StoreDump.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarnel;
using tarnel::test::DumpStore;
using tarnel::test::FillEveryTable;
using tarnel::test::TTestHome;
using tarnel::test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Sorted, so the result can be compared with fixed lists whatever order the directory iteration
// gives.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Empties the folder but keeps it, so a restore still has a home folder to write into.
void WipeFolder(const fs::path& folder) {
    for (auto& e : fs::directory_iterator(folder))
        fs::remove_all(e.path());
}

class StoreBackupTest : public ::testing::Test {
  protected:
    TTestHome Home;
    // Set up from Home, which is declared above it and so is built first. Paths are formed by
    // plain appending, as in HomeDir + "settings.ini".
    std::string HomeDir = Home.Path();
    fs::path Scratch{Home.Scratch()};

    // Resetting the settings here and in TearDown keeps values one test writes from reaching the
    // next.
    void SetUp() override {
        fs::create_directories(HomeDir);
        fs::create_directories(Scratch);
        ResetSettings();
    }
    void TearDown() override { ResetSettings(); }

    // Opens the store, fills it (and the settings) and returns its dump.
    std::string MakeStore(int seed) {
        // The dump is taken before dm is destroyed. The seed changes both rows and settings, so
        // seeds 1 and 2 give different dumps.
        TDM dm(HomeDir);
        FillEveryTable(dm.Connection(), 5, seed);
        Settings().SetString("SMTP", "mail" + std::to_string(seed) + ".example.org");
        Settings().SetInteger("MainFormLeft", seed);
        return DumpStore(dm.Connection());
    }
    // Opens a new TDM on each call, so whatever opening a store does (recovery, upgrade) has
    // happened before the dump.
    std::string Dump() {
        TDM dm(HomeDir);
        return DumpStore(dm.Connection());
    }
    std::string SettingsText() { return ReadFileText(HomeDir + "settings.ini"); }
};

} // namespace

TEST_F(StoreBackupTest, BackupWipeRestoreGivesBackEveryRowAndTheSettings) {
    const std::string before = MakeStore(1);
    const std::string settings = SettingsText();
    const fs::path archive = Scratch / "backup.zip";
    std::vector<int> seen;
    // The callback receives a percentage and returns true to let the backup go on.
    BackupStore(HomeDir, archive, true, [&](int p) {
        seen.push_back(p);
        return true;
    });
    // The reports may repeat but must never fall, and the last one must be 100.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(ZipEntryNames(archive),
              (std::vector<std::string>{"tarnel.db", "index.db", "backup.ini", "settings.ini"}));
    EXPECT_EQ(Listing(HomeDir), (std::vector<std::string>{"index.db", "settings.ini", "tarnel.db"}))
        << "no work files left in the home folder";

    // Both the files and the in-memory settings are cleared, so only the archive can bring them
    // back.
    WipeFolder(HomeDir);
    ResetSettings();
    TRestoreResult result = RestoreStore(HomeDir, archive);
    EXPECT_TRUE(result.Settings);
    EXPECT_EQ(SettingsText(), settings);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Settings().GetString("SMTP"), "mail1.example.org");
    // A name starting with '.' would be a work file the restore left behind.
    for (const std::string& name : Listing(HomeDir))
        EXPECT_NE(name[0], '.') << name << " left behind";
}

TEST_F(StoreBackupTest, RestoreReplacesTheStoreAndKeepsSettingsWhenTheBackupHasNone) {
    const std::string first = MakeStore(1);
    const fs::path archive = Scratch / "nosettings.zip";
    // false leaves settings.ini out, as the entry list below shows.
    BackupStore(HomeDir, archive, false);
    EXPECT_EQ(ZipEntryNames(archive), (std::vector<std::string>{"tarnel.db", "index.db", "backup.ini"}));

    const std::string second = MakeStore(2); // more rows and other settings
    const std::string settings = SettingsText();
    ASSERT_NE(first, second);
    TRestoreResult result = RestoreStore(HomeDir, archive);
    // With no settings.ini in the archive, the settings of the second store stay as they were
    // while its rows go back to the first.
    EXPECT_FALSE(result.Settings);
    EXPECT_EQ(Dump(), first);
    EXPECT_EQ(SettingsText(), settings);
}

// Archives that are no backup, or whose databases this program must not take: refused with the
// reason, and the home folder exactly as it was.
TEST_F(StoreBackupTest, ArchivesThatAreNoSoundBackupChangeNothing) {
    const std::string before = MakeStore(3);
    const std::string settings = SettingsText();
    const fs::path good = Scratch / "good.zip";
    BackupStore(HomeDir, good, true);
    const fs::path parts = Scratch / "parts";
    fs::create_directories(parts);
    // The genuine parts of a good backup, reused below to build each bad archive.
    ExtractZip(good, parts, {});

    // A copy of the backed-up store changed by SQL, as a database of another program could be.
    int altered = 0;
    // Each call copies tarnel.db to a new numbered file and runs its SQL there, so every case gets
    // its own altered database.
    auto alteredStore = [&](const std::string& sql) {
        const fs::path path = parts / ("altered" + std::to_string(++altered) + ".db");
        fs::copy_file(parts / "tarnel.db", path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
        return path;
    };
    const std::string marker = (parts / "backup.ini").string();
    // A marker of version 0 is refused just like a missing one.
    const std::string zeroMarker =
        WriteFile((Scratch / "zero/backup.ini").string(), "[Tarnel Backup]\r\nVersion=0\r\n");
    std::string damaged = ReadFileText((parts / "tarnel.db").string());
    // Overwrites 8 bytes every 4096 bytes from offset 4096 on, stopping 100 bytes before the end.
    // The start of the file stays intact while later parts are damaged.
    for (size_t at = 4096; at + 100 < damaged.size(); at += 4096)
        damaged.replace(at, 8, "\xff\xff\xff\xff\xff\xff\xff\xff");
    const std::string damagedPath = WriteFile((Scratch / "damaged/tarnel.db").string(), damaged);

    // What names the case in the trace, Entries maps each name in the zip to its source file, and
    // Reason must appear in the error text.
    struct TCase {
        const char* What;
        std::vector<TZipEntry> Entries;
        const char* Reason;
    };
    const std::vector<TCase> cases = {
        {"no marker",
         {{"tarnel.db", parts / "tarnel.db"}, {"settings.ini", parts / "settings.ini"}},
         "no backup marker"},
        {"marker version 0",
         {{"tarnel.db", parts / "tarnel.db"}, {"backup.ini", zeroMarker}},
         "no backup marker"},
        {"no store", {{"backup.ini", marker}, {"settings.ini", parts / "settings.ini"}}, "holds no store"},
        {"a file the program does not keep",
         {{"tarnel.db", parts / "tarnel.db"}, {"backup.ini", marker}, {"evil.so", marker}},
         "\"evil.so\""},
        {"not a database",
         {{"tarnel.db", marker}, {"backup.ini", marker}},
         "tarnel.db is not a sound database"},
        {"damaged pages", {{"tarnel.db", damagedPath}, {"backup.ini", marker}}, "tarnel.db"},
        {"unknown table",
         {{"tarnel.db", alteredStore("create table payload(x)")}, {"backup.ini", marker}},
         "does not know (payload)"},
        {"unknown column",
         {{"tarnel.db", alteredStore("alter table servers add column Extra text")}, {"backup.ini", marker}},
         "servers.extra"},
        {"generated column",
         {{"tarnel.db",
           alteredStore("alter table servers add column Hidden integer generated always as (1) virtual")},
          {"backup.ini", marker}},
         "servers.hidden"},
        {"foreign trigger",
         {{"tarnel.db",
           alteredStore("create trigger wipe after insert on servers begin delete from messages; end")},
          {"backup.ini", marker}},
         "trigger"},
        {"view", {{"tarnel.db", alteredStore("create view v as select 1")}, {"backup.ini", marker}}, "view"},
        {"index file as the store",
         {{"tarnel.db", parts / "index.db"}, {"backup.ini", marker}},
         "does not know"},
    };
    // The same bad.zip is rewritten for every case. The restore must throw EBackupError whose text
    // has both the general refusal and the case's reason.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const fs::path archive = Scratch / "bad.zip";
        WriteZip(archive, c.Entries);
        try {
            RestoreStore(HomeDir, archive);
            ADD_FAILURE() << "restored";
        } catch (const EBackupError& e) {
            EXPECT_NE(std::string(e.what()).find("does not appear to be a valid Tarnel backup"),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
        // Besides the three store files, restore.lock is expected after a refused restore.
        // Everything else, settings text included, must be untouched.
        EXPECT_EQ(Listing(HomeDir),
                  (std::vector<std::string>{"index.db", "restore.lock", "settings.ini", "tarnel.db"}));
        EXPECT_EQ(SettingsText(), settings);
    }
    // After every refusal, the rows are exactly as they were.
    EXPECT_EQ(Dump(), before);
    // An older store (without the columns the upgrade adds) is taken, and upgraded when opened.
    const fs::path older = Scratch / "older.zip";
    // A store without identities.Filename stands for an older store. It is accepted, and opening
    // it adds the column back while keeping all 5 rows FillEveryTable wrote.
    WriteZip(older, {{"tarnel.db", alteredStore("alter table identities drop column Filename")},
                     {"backup.ini", marker}});
    RestoreStore(HomeDir, older);
    TDM dm(HomeDir);
    EXPECT_TRUE(dm.ColumnExists("identities", "Filename"));
    EXPECT_EQ(dm.RowCount("identities"), 5);
}

// A backup taken while another connection writes holds the rows of one moment of the writer.
TEST_F(StoreBackupTest, BackupWhileAWriterCommitsIsConsistent) {
    {
        // Filled and closed before the writer starts, giving 2000 rows the count check below
        // starts from.
        TDM dm(HomeDir);
        FillEveryTable(dm.Connection(), 2000, 4);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> batches{0};
    // The writer has its own TDM and commits 100 rows per transaction. batches counts the commits.
    std::thread writer([&] {
        TDM dm(HomeDir);
        while (!stop) {
            TTransaction tx(dm.Connection());
            TQuery q(dm.Connection(), "insert into blockedsenders(Sender) values(:N)");
            for (int i = 0; i < 100; ++i)
                q.SetString("N", "sender " + std::to_string(i)).ExecSQL();
            tx.Commit();
            ++batches;
        }
    });
    // Waits for at least three commits, so the backup must hold 2000 + 300 rows or more.
    while (batches < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const fs::path archive = Scratch / "live.zip";
    // While the copy holds its snapshot (the first progress report comes from inside it), the
    // writer commits at least once more.
    const int before = batches;
    // The first progress report comes from inside the snapshot copy. Blocking it for up to 10
    // seconds until batches moves past before proves a commit landed during the copy.
    BackupStore(HomeDir, archive, false, [&](int) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (batches == before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    const int during = batches;
    stop = true;
    writer.join();
    ASSERT_GT(during, before) << "the writer went on while the backup ran";

    // Restores into a separate home, so the live folder the writer used is left alone.
    TTestHome other;
    fs::create_directories(other.Path());
    RestoreStore(other.Path(), archive);
    TDM dm(other.Path());
    TQuery check(dm.Connection(), "pragma integrity_check");
    check.Open();
    EXPECT_EQ(check.AsString("integrity_check"), "ok");
    TQuery count(dm.Connection(), "select count(*) as N from blockedsenders");
    count.Open();
    // Whole batches give counts such as 2300. A count of 2350 would mean the snapshot caught half
    // a batch.
    EXPECT_EQ(count.AsInteger("N") % 100, 2000 % 100) << "a batch split by the snapshot";
    EXPECT_GE(count.AsInteger("N"), 2000 + 300);
}

// A restore whose process dies at any step of its swap leaves, at the next open, the old store or
// the new one, whole, and no work files.
TEST_F(StoreBackupTest, RestoreKilledAtEachStepLeavesOneWholeStore) {
    const std::string newStore = MakeStore(5);
    const std::string newSettings = SettingsText();
    const fs::path archive = Scratch / "new.zip";
    BackupStore(HomeDir, archive, true);
    WipeFolder(HomeDir);
    ResetSettings();
    const std::string oldStore = MakeStore(6);
    const std::string oldSettings = SettingsText();
    ResetSettings();

    std::set<std::string> outcomes;
    // Each run kills the child at restore step killAt, counted through the step hook. The loop
    // ends with the first run that finishes before the hook reaches killAt, and it fails past 40
    // steps.
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        // Back to the old store for every run.
        if (outcomes.count("new")) {
            WipeFolder(HomeDir);
            ResetSettings();
            ASSERT_EQ(MakeStore(6), oldStore);
            ResetSettings();
        }
        // Forking makes SIGKILL end only the child. _exit skips the test framework's exit
        // handlers, and exit code 3 for a thrown error fails the status check below.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int steps = 0;
            SetRestoreStepHook([&](const std::string&) {
                if (++steps == killAt) ::kill(::getpid(), SIGKILL);
            });
            try {
                RestoreStore(HomeDir, archive);
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Exited rather than killed means the restore ran all its steps without reaching killAt.
        const bool finished = WIFEXITED(status);
        if (finished)
            EXPECT_EQ(WEXITSTATUS(status), 0);
        else
            EXPECT_EQ(WTERMSIG(status), SIGKILL);

        // The dump must equal one store whole, and the settings must come from that same store.
        const std::string after = Dump(); // opening the store recovers
        const std::string settings = SettingsText();
        if (after == newStore) {
            EXPECT_EQ(settings, newSettings);
            outcomes.insert("new");
        } else {
            EXPECT_EQ(after, oldStore) << "a mix of the two stores";
            EXPECT_EQ(settings, oldSettings);
            outcomes.insert("old");
        }
        EXPECT_FALSE(fs::exists(HomeDir + "restore.journal"));
        for (const std::string& name : Listing(HomeDir))
            EXPECT_NE(name[0], '.') << name << " left behind";
        if (finished) break;
        ASSERT_LT(killAt, 40);
    }
    // Both outcomes must occur: early kills keep the old store and late ones leave the new.
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

// The store a process left with its WAL unmerged (it was killed): that WAL goes aside with the old
// database and never meets the restored one.
TEST_F(StoreBackupTest, AStaleWalDoesNotMeetTheRestoredStore) {
    const std::string newStore = MakeStore(7);
    const fs::path archive = Scratch / "new.zip";
    BackupStore(HomeDir, archive, false);
    WipeFolder(HomeDir);
    ResetSettings();
    MakeStore(8);
    // With autocheckpoint off, the child's insert stays only in tarnel.db-wal when SIGKILL ends
    // it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TConnection c(HomeDir);
        c.Exec("PRAGMA wal_autocheckpoint=0");
        c.Exec("insert into blockedsenders(Sender) values('written by a process that died')");
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Confirms the stale WAL is really there before the restore.
    ASSERT_TRUE(fs::exists(HomeDir + "tarnel.db-wal"));
    ASSERT_GT(fs::file_size(HomeDir + "tarnel.db-wal"), 0u);

    RestoreStore(HomeDir, archive);
    // Both WAL files are gone from the home folder, and the dump matching newStore shows the dead
    // process's row was not applied to the restored store.
    EXPECT_FALSE(fs::exists(HomeDir + "tarnel.db-wal"));
    EXPECT_FALSE(fs::exists(HomeDir + "tarnel.db-shm"));
    EXPECT_EQ(Dump(), newStore);
}
