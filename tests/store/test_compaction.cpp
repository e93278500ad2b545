/*
 * Tests TCompaction on stores that the program creates and FillCompactStore fills. A full run must
 * shrink both databases. A stop requested from OnDone or from another thread must leave files
 * either untouched or rolled back and marked Cancelled. A store another process holds must be
 * reported InUse after InUseWait, and a process killed mid-run must leave a whole store. StoreRows
 * snapshots every table's rows, so comparing before and after catches any lost or changed row. The
 * helpers fork children that hold the store open or run the compaction, and use a pipe and SIGKILL
 * to order the processes.
 */
#include "store/Compaction.h"
#include "store/DataModule.h"
#include "support/CompactStore.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

int64_t FileSize(const std::string& path) {
    struct stat st {};
    // A failed stat gives -1, so an absent file passes a "≤ 0" check like the WAL check in the
    // first test.
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A store made by the program (every table and index), filled, with every third message deleted.
void MakeStore(const std::string& home, int count, int bodyBytes, int deleteEvery = 3) {
    { TDM dm(home); }
    // The TDM scope above has already closed, so filling starts from a store holding every table
    // and index.
    FillCompactStore(home, count, bodyBytes, deleteEvery);
}

// A child process that holds the store open (as the window does) until killed; returns once the
// child has its locks.
pid_t HoldStoreOpen(const std::string& home) {
    // The pipe lets the parent block until the child has really taken its locks, instead of
    // sleeping for a guess.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // The child opens its own connection after the fork and runs a query so that it holds the
        // store the way a running window does.
        TConnection c(home);
        c.Exec("select count(*) from newsmessages");
        (void)!write(ready[1], "x", 1);
        // The child only waits for signals, so it keeps its locks until Kill.
        for (;;)
            pause();
    }
    close(ready[1]);
    char x;
    // The read returns only after the child has written its byte.
    EXPECT_EQ(read(ready[0], &x, 1), 1);
    close(ready[0]);
    return pid;
}

// True when the process was still running (and so was killed).
bool Kill(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // True only when SIGKILL ended the child; a child that had already called _exit(0) reports a
    // normal exit and gives false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

TEST(Compaction, ShrinksAStoreWithDeletedMessagesAndKeepsEveryRow) {
    TTestHome home;
    MakeStore(home.Path(), 3000, 2000);
    const auto before = StoreRows(home.Path());
    // Deleting every third of 3000 rows leaves about 2000, so more than 1500 shows the fill
    // worked.
    ASSERT_GT(before.at("main.\"newsmessages\"").size(), 1500u);
    const int64_t mainBefore = FileSize(home.Path() + "tarnel.db");
    const int64_t indexBefore = FileSize(home.Path() + "index.db");

    std::vector<std::string> started;
    TCompaction compaction(home.Path());
    // OnStart records the order in which the two databases are compacted.
    compaction.OnStart = [&](const std::string& name) { started.push_back(name); };
    std::vector<TCompactResult> results = compaction.Run();

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(started, (std::vector<std::string>{"tarnel.db", "index.db"}));
    EXPECT_TRUE(TCompaction::AllCompacted(results));
    EXPECT_EQ(results[0].Before, mainBefore);
    EXPECT_EQ(results[0].After, FileSize(home.Path() + "tarnel.db"));
    // The main file must lose more than a quarter: a 9,000,000-byte file must end below 6,750,000.
    EXPECT_LT(results[0].After, mainBefore * 3 / 4) << "a third of the messages was deleted";
    EXPECT_LT(results[1].After, indexBefore);
    // A WAL of size 0, or none at all (-1), shows the log was checkpointed back into the database.
    EXPECT_LE(FileSize(home.Path() + "tarnel.db-wal"), 0) << "the log is folded back";
    EXPECT_EQ(StoreRows(home.Path()), before);
    EXPECT_EQ(IntegrityCheck(home.Path()), "main: ok\nidx: ok\n");

    // Nothing deleted since: a second run completes and changes nothing.
    results = TCompaction(home.Path()).Run();
    // A second run over an already compact store must still report success and change no row.
    EXPECT_TRUE(TCompaction::AllCompacted(results));
    EXPECT_EQ(StoreRows(home.Path()), before);

    // The program opens the compacted store and finds its tables in order.
    TDM dm(home.Path());
    // The compacted store must still pass the program's own table check.
    EXPECT_TRUE(dm.CheckError().Ok()) << dm.CheckError().UserText();
    EXPECT_EQ(dm.RowCount("newsmessages"), static_cast<int64_t>(before.at("main.\"newsmessages\"").size()));
}

TEST(Compaction, AStopAfterTheFirstDatabaseLeavesTheOtherUntouched) {
    TTestHome home;
    MakeStore(home.Path(), 1500, 1500);
    const auto before = StoreRows(home.Path());
    const int64_t indexBefore = FileSize(home.Path() + "index.db");
    TCompaction compaction(home.Path());
    // The stop is requested as soon as the first database finishes, so the second is never
    // started.
    compaction.OnDone = [&](const TCompactResult&) { compaction.RequestStop(); };
    std::vector<TCompactResult> results = compaction.Run();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].State, TCompactState::Compacted);
    EXPECT_LT(results[0].After, results[0].Before);
    EXPECT_EQ(results[1].State, TCompactState::Cancelled);
    // A cancelled result keeps After equal to Before, as the unchanged file size below confirms.
    EXPECT_EQ(results[1].After, results[1].Before);
    EXPECT_EQ(FileSize(home.Path() + "index.db"), indexBefore);
    EXPECT_FALSE(TCompaction::AllCompacted(results));
    EXPECT_EQ(StoreRows(home.Path()), before);
}

TEST(Compaction, AStopDuringTheRebuildRollsItBack) {
    TTestHome home;
    // 20000 messages make the rebuild last well past the 30 ms delay, so the stop lands while it
    // is running.
    MakeStore(home.Path(), 20000, 2000);
    const auto before = StoreRows(home.Path());
    const int64_t mainBefore = FileSize(home.Path() + "tarnel.db");
    TCompaction compaction(home.Path());
    std::thread stopper;
    compaction.OnStart = [&](const std::string&) {
        // The stop comes from another thread, as it would from a window, while Run is still busy.
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            compaction.RequestStop();
        });
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<TCompactResult> results = compaction.Run();
    // The stopper thread must be joined before it goes out of scope.
    stopper.join();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].State, TCompactState::Cancelled) << results[0].Reason;
    EXPECT_EQ(results[1].State, TCompactState::Cancelled);
    // A stop must cut the work short rather than let the run finish, so the run must end within 5
    // seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A stopped rebuild leaves the main file at exactly its earlier size, so nothing was
    // half-written.
    EXPECT_EQ(FileSize(home.Path() + "tarnel.db"), mainBefore);
    EXPECT_EQ(StoreRows(home.Path()), before);
    EXPECT_EQ(IntegrityCheck(home.Path()), "main: ok\nidx: ok\n");
}

TEST(Compaction, AStoreAnotherProgramHoldsIsRefusedAfterAWait) {
    TTestHome home;
    MakeStore(home.Path(), 600, 1000);
    const auto before = StoreRows(home.Path());
    const int64_t mainBefore = FileSize(home.Path() + "tarnel.db");
    {
        // This process's own connections do not count.
        TDM dm(home.Path());
        // This process's own connections must not count as another holder.
        EXPECT_FALSE(OtherLockHolder(home.Path() + "tarnel.db"));
    }
    // (The child opens the store before this process does again: connections never cross a fork.)
    const pid_t other = HoldStoreOpen(home.Path());
    TDM dm(home.Path());
    // The child's pid is reported because it holds a lock on the file.
    EXPECT_EQ(OtherLockHolder(home.Path() + "tarnel.db"), std::optional<long>(other));
    TCompaction compaction(home.Path());
    // A short wait keeps the test fast, and the checks below require Run to wait at least this
    // long.
    compaction.InUseWait = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    std::vector<TCompactResult> results = compaction.Run();
    const auto waited = std::chrono::steady_clock::now() - start;
    // The child is killed before any ASSERT can return early, so it never outlives the test.
    Kill(other);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].State, TCompactState::InUse);
    EXPECT_NE(results[0].Reason.find("in use by another program"), std::string::npos) << results[0].Reason;
    EXPECT_NE(results[0].Reason.find(std::to_string(other)), std::string::npos) << results[0].Reason;
    // The second database is not attempted after the first is refused.
    EXPECT_EQ(results[1].State, TCompactState::NotDone);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(FileSize(home.Path() + "tarnel.db"), mainBefore);
    EXPECT_EQ(StoreRows(home.Path()), before);

    // Once the other program has let go, the same compaction goes through beside this process's
    // open store.
    results = TCompaction(home.Path()).Run();
    // Only the other process's hold blocked the run; the TDM still open here does not.
    EXPECT_TRUE(TCompaction::AllCompacted(results)) << results[0].Reason;
    EXPECT_EQ(StoreRows(home.Path()), before);
}

// A compacting process killed at any moment leaves a store that opens, checks and holds every row.
TEST(Compaction, AKilledCompactionLeavesAWholeStore) {
    TTestHome home;
    MakeStore(home.Path(), 20000, 2000);
    // Roughly how long a whole run takes here, to spread the kills over it.
    std::chrono::milliseconds whole;
    {
        // A separate store is timed, so the store under test still has deleted rows for the killed
        // runs.
        TTestHome copy;
        MakeStore(copy.Path(), 20000, 2000);
        const auto start = std::chrono::steady_clock::now();
        TCompaction(copy.Path()).Run();
        whole =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
    int killedRunning = 0;
    // The kills are spread from near the start to near the end of a full run.
    for (int percent : {2, 15, 35, 55, 75, 90, 98}) {
        SCOPED_TRACE("killed at " + std::to_string(percent) + "% of " + std::to_string(whole.count()) +
                     " ms");
        // Deleted rows again each round, so that every run has work to do.
        {
            TConnection c(home.Path());
            // A 2 MB row is added and then deleted, which leaves free space so every killed run
            // has real work to interrupt.
            c.Exec("insert into newsmessages(GroupID, ServerID, Subject, Body) values(2, 1, 'extra', "
                   "zeroblob(2000000))");
            c.Exec("delete from newsmessages where GroupID = 2");
        }
        const auto before = StoreRows(home.Path());
        const pid_t child = fork();
        // The compaction runs in a child, and _exit skips the test framework's exit handling in
        // the copied process.
        if (child == 0) {
            TCompaction(home.Path()).Run();
            _exit(0);
        }
        // For example, a 2000 ms full run and 35 percent means the kill comes after 700 ms.
        std::this_thread::sleep_for(whole * percent / 100);
        // Only kills that found the child still running count toward the check at the end.
        if (Kill(child)) ++killedRunning;
        // Each kill must leave both databases passing the integrity check with the same rows.
        EXPECT_EQ(IntegrityCheck(home.Path()), "main: ok\nidx: ok\n");
        EXPECT_EQ(StoreRows(home.Path()), before);
        TDM dm(home.Path());
        EXPECT_TRUE(dm.CheckError().Ok()) << dm.CheckError().UserText();
    }
    // At least four of the seven kills must land while the child is running, or the test proved
    // little.
    EXPECT_GE(killedRunning, 4) << "most kills must land while the compaction runs";
}
