#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tarnel {

// What came of compacting one database file of the home folder.
enum class TCompactState {
    Compacted, // rebuilt and checked
    Cancelled, // a stop arrived first or interrupted the rebuild: the file is as it was
    InUse,     // another program holds the store: nothing was done
    Failed,    // the engine refused or the check found a fault (Reason says which)
    NotDone    // an earlier database ended the run
};

struct TCompactResult {
    std::string Name; // "tarnel.db", "index.db"
    TCompactState State = TCompactState::NotDone;
    // The file with its write-ahead log, in bytes, before and after (After equals Before when
    // nothing was done).
    int64_t Before = 0;
    int64_t After = 0;
    std::string Reason;
};

// Packs the store's databases one after the other: each is rebuilt by the engine (VACUUM, which
// writes every row into fresh pages and builds every index again), its log folded back into the
// file, and the result checked. The rebuild is one transaction: a stop, a failure or a killed
// process leaves the database as it was before, never half packed. The other databases are
// untouched by a stop, which takes effect between databases or interrupts the one in hand.
//
// The rebuild wants the store to itself: another program with it open (the window while the
// command line compacts, or the other way round) is waited for a while, then the compaction is
// refused. Connections of this process may stay open; they read the old pages until the rebuild
// commits and the new ones after it.
class TCompaction {
  public:
    // homeDir ends in "/".
    explicit TCompaction(std::string homeDir);
    ~TCompaction();
    TCompaction(const TCompaction&) = delete;
    TCompaction& operator=(const TCompaction&) = delete;

    // The databases in the order they are packed.
    static const std::vector<std::string>& DatabaseNames();

    // Called on the compacting thread as each database begins and ends.
    std::function<void(const std::string& name)> OnStart;
    std::function<void(const TCompactResult& result)> OnDone;
    // How long another program's hold on the store is waited for before the compaction is refused.
    std::chrono::milliseconds InUseWait{10000};

    // Packs every database in turn; one result per database, in order. Raises only when the store
    // cannot be opened at all.
    std::vector<TCompactResult> Run();
    // From any thread: the database in hand is interrupted (rolled back), the rest left alone.
    void RequestStop();
    // The same from a signal handler: the statement in hand ends at its next progress check.
    void RequestStopSignalSafe() { Stop_ = true; }
    bool StopRequested() const { return Stop_.load(); }

    // True when every database was compacted.
    static bool AllCompacted(const std::vector<TCompactResult>& results);

  private:
    TCompactResult Compact(const std::string& name, const std::string& schema, sqlite3* db);
    // Waits until no other process holds the file; false when the wait ran out or a stop came.
    bool WaitForOthers(const std::string& path, std::string& holder);

    std::string HomeDir_;
    std::atomic<bool> Stop_{false};
    std::mutex HandleLock_;
    sqlite3* Handle_ = nullptr; // while Run() has the store open
    bool Rebuilding_ = false;   // while a VACUUM runs on it
};

// The process (other than this one) holding a lock on the file, from the system's lock table;
// nothing when none does or the table cannot be read.
std::optional<long> OtherLockHolder(const std::string& path);

// A byte count as people read it: "812 bytes", "1.4 MB", "3.02 GB" (units of 1 000).
std::string HumanSize(int64_t bytes);

} // namespace tarnel
