#pragma once

#include "app/Outcome.h"
#include "store/Connection.h"
#include "store/GroupCounts.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// The data module: the store in the home folder (tarnel.db with index.db attached). Creating it
// connects and runs CheckTables. Each thread gets its own connection on first use.
class TDM {
public:
    // homeDir ends in "/". A store that cannot be opened raises EDatabaseError (and is left as
    // it is). Becomes the program's data module (DM()) until destroyed.
    explicit TDM(const std::string& homeDir);
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // This thread's connection (opened on first use).
    TConnection& Connection();
    // Closes this thread's connection and retires every connection opened so far (each thread
    // opens a new one at its next use), so that the store's files can be replaced while no worker
    // runs. Connected() is false until Reconnect.
    void Disconnect();
    // Opens the store again (finishing or undoing a restore cut off) and checks the tables; what
    // came of the check is CheckError().
    void Reconnect();
    bool Connected() const { return Connected_; }
    const std::string& HomeDir() const { return HomeDir_; }

    // Creates every missing table with its indexes and default rows and upgrades identities.
    // Always returns true; a failure is logged and raised.
    bool CheckTables();
    // "alter table <table> add column <column> <type>".
    void AddColumn(const std::string& table, const std::string& column, const std::string& typeText);

    bool TableExists(const std::string& table);
    bool ColumnExists(const std::string& table, const std::string& column);
    int64_t RowCount(const std::string& table);

    // Set when the full-text index tables had to be created (the index should be rebuilt).
    std::atomic<bool> IndexTablesCreated{false};

    // What came of the check run at creation. The program shows a failure's user text to the
    // person and goes on with the tables that exist.
    const TOutcome& CheckError() const { return CheckError_; }

    // Where the upgrades of an existing store report their progress (a long one shows it); set
    // before the data module is made. Called on the thread that makes it.
    static void SetUpgradeProgress(TStoreProgress progress);

    // Lines of shortcuts.dat that could not be read at the last creation of the shortcuts table.
    const std::vector<std::string>& SkippedShortcutLines() const { return SkippedShortcutLines_; }

private:
    void CreateTable(const std::string& name);
    void SeedFolders();
    void SeedShortcuts();
    void UpgradeIdentities();
    void UpgradeServers();
    void UpgradeMessages();
    void MoveWorkQueue();
    void CheckUnindexed();

    std::string HomeDir_;
    std::atomic<uint64_t> Generation_;
    bool Connected_ = true;
    std::vector<std::string> SkippedShortcutLines_;
    TOutcome CheckError_;
};

// The program's data module; raises EAssertionFailed when none exists.
TDM& DM();
bool HasDM();

} // namespace tarnel
