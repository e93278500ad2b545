#include "store/DataModule.h"

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "store/MessageKeys.h"
#include "store/Query.h"
#include "store/Schema.h"
#include "store/StoreBackup.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tarnel {

namespace {

std::atomic<uint64_t> g_nextGeneration{1};
std::mutex g_dmLock;
TDM* g_dm = nullptr;
TStoreProgress g_upgradeProgress;

// Each thread keeps its connections, by data-module generation, until it ends.
thread_local std::unordered_map<uint64_t, std::unique_ptr<TConnection>> t_connections;

} // namespace

TDM::TDM(const std::string& homeDir) : HomeDir_(WithTrailingSlash(homeDir)), Generation_(g_nextGeneration++) {
    RecoverRestore(HomeDir_); // a restore cut off leaves the old or the new store, never a mix
    Connection();             // connect now: a store that cannot be opened fails here
    {
        std::lock_guard lock(g_dmLock);
        g_dm = this;
    }
    try {
        CheckTables();
    } catch (const std::exception& e) {
        // Already logged; the tables not yet checked are created at the next start.
        CheckError_ = FailureOf(e, "check the tables of the store");
    }
}

TDM::~TDM() {
    t_connections.erase(Generation_);
    std::lock_guard lock(g_dmLock);
    if (g_dm == this) g_dm = nullptr;
}

TConnection& TDM::Connection() {
    auto it = t_connections.find(Generation_);
    if (it == t_connections.end())
        it = t_connections.emplace(Generation_, std::make_unique<TConnection>(HomeDir_)).first;
    return *it->second;
}

void TDM::Disconnect() {
    t_connections.erase(Generation_);
    Generation_ = g_nextGeneration++;
    Connected_ = false;
}

void TDM::Reconnect() {
    RecoverRestore(HomeDir_);
    Connected_ = true;
    Connection();
    CheckError_ = TOutcome();
    try {
        CheckTables();
    } catch (const std::exception& e) {
        CheckError_ = FailureOf(e, "check the tables of the store");
    }
}

void TDM::SetUpgradeProgress(TStoreProgress progress) {
    std::lock_guard lock(g_dmLock);
    g_upgradeProgress = std::move(progress);
}

TDM& DM() {
    std::lock_guard lock(g_dmLock);
    if (!g_dm) throw EAssertionFailed("The store is not open");
    return *g_dm;
}

bool HasDM() {
    std::lock_guard lock(g_dmLock);
    return g_dm != nullptr;
}

bool TDM::TableExists(const std::string& table) {
    const TTableDef* def = FindTableDef(table);
    std::string schema = def ? def->Database : "main";
    TQuery q(Connection(), "select count(*) as N from " + schema +
                               ".sqlite_master where type = 'table' and name = :Name collate nocase");
    q.SetString("Name", def ? def->Name : table);
    q.Open();
    return q.AsInteger("N") > 0;
}

bool TDM::ColumnExists(const std::string& table, const std::string& column) {
    TQuery q(Connection(),
             "select count(*) as N from pragma_table_info(:Table) where name = :Column collate nocase");
    q.SetString("Table", table).SetString("Column", column);
    q.Open();
    return q.AsInteger("N") > 0;
}

int64_t TDM::RowCount(const std::string& table) {
    TQuery q(Connection(), "select count(*) as N from \"" + table + "\"");
    q.Open();
    return q.AsInteger("N");
}

void TDM::AddColumn(const std::string& table, const std::string& column, const std::string& typeText) {
    TQuery q(Connection(), "alter table " + table + " add column " + column + " " + typeText);
    q.ExecSQL();
}

void TDM::CreateTable(const std::string& name) {
    const TTableDef& def = *FindTableDef(name);
    // A table comes with its indexes and default rows or not at all: a table that exists is
    // never seeded again, so one left half made by a failure would stay so.
    TTransaction tx(Connection());
    Connection().Exec(CreateTableSql(def));
    for (auto& sql : CreateIndexSql(def))
        Connection().Exec(sql);
    if (def.Name == "folders") SeedFolders();
    if (def.Name == "shortcuts") SeedShortcuts();
    tx.Commit();
}

void TDM::SeedFolders() {
    static const std::pair<const char*, const char*> rows[] = {{"Sent Items", "Sent Items"},
                                                               {"Outbox", "Outbox"},
                                                               {"Drafts", "Drafts"},
                                                               {"Deleted", "Deleted Items"}};
    TQuery q(Connection(), "insert into folders(FolderName, DisplayName) values(:FolderName, :DisplayName)");
    for (auto& [folder, display] : rows) {
        q.SetString("FolderName", folder).SetString("DisplayName", display);
        q.ExecSQL();
    }
}

void TDM::SeedShortcuts() {
    SkippedShortcutLines_.clear();
    std::string path = ProgramDir() + "shortcuts.dat";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        WriteLog("Shortcuts file " + path + " not found - no default key bindings");
        return;
    }
    TQuery q(Connection(),
             "insert into shortcuts(ActionID, FormID, Shortcut) values(:ActionID, :FormID, :Shortcut)");
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // ActionID up to the first comma, FormID up to the next, Shortcut the rest of the line.
        size_t c1 = line.find(',');
        size_t c2 = c1 == std::string::npos ? std::string::npos : line.find(',', c1 + 1);
        std::optional<int32_t> action, form, shortcut;
        if (c2 != std::string::npos) {
            action = ParseInt(line.substr(0, c1));
            form = ParseInt(line.substr(c1 + 1, c2 - c1 - 1));
            shortcut = ParseInt(line.substr(c2 + 1));
        }
        if (!action || !form || !shortcut) {
            if (Trim(line).empty()) continue;
            SkippedShortcutLines_.push_back(line);
            WriteLog("Skipping unreadable line " + std::to_string(number) + " of shortcuts.dat: " + line);
            continue;
        }
        q.SetInteger("ActionID", *action).SetInteger("FormID", *form).SetInteger("Shortcut", *shortcut);
        q.ExecSQL();
    }
}

void TDM::UpgradeIdentities() {
    if (!ColumnExists("identities", "ReadFromFile")) AddColumn("identities", "ReadFromFile", "logical");
    if (!ColumnExists("identities", "Filename"))
        AddColumn("identities", "Filename", "char(" + std::to_string(260) + ")");
}

void TDM::UpgradeServers() {
    if (!ColumnExists("servers", "StartTLS")) AddColumn("servers", "StartTLS", "LOGICAL");
    if (!ColumnExists("servers", "Compress")) {
        // Accounts made before the choice existed compress where the server offers it.
        TTransaction tx(Connection());
        AddColumn("servers", "Compress", "LOGICAL");
        Connection().Exec("update servers set Compress = 1");
        tx.Commit();
    }
    // Accounts of an older store download with the default number of connections.
    if (!ColumnExists("servers", "Connections")) AddColumn("servers", "Connections", "integer default 4");
}

void TDM::UpgradeMessages() {
    if (!ColumnExists("messages", "PostedArticles")) AddColumn("messages", "PostedArticles", "TEXT");
}

void TDM::MoveWorkQueue() {
    // Stores made before the queue moved beside the messages keep it in index.db: its entries
    // move over and the old table goes.
    {
        TQuery q(Connection(),
                 "select count(*) as N from idx.sqlite_master where type = 'table' and name = 'work'");
        q.Open();
        if (q.AsInteger("N") == 0) return;
    }
    TTransaction tx(Connection());
    Connection().Exec("insert into main.work(ServerID, GroupID, MessageID, Subject, Body) "
                      "select ServerID, GroupID, MessageID, Subject, Body from idx.work order by ID");
    Connection().Exec("drop table idx.work");
    tx.Commit();
    WriteLog("Moved the index work queue into the message store");
}

void TDM::CheckUnindexed() {
    // The word index cannot take a document out without its words: the documents of deleted
    // messages and those indexed again are kept aside for the search to leave out until the index
    // thread takes them out (those whose words were kept), and for good otherwise.
    TTransaction tx(Connection());
    for (const std::string& sql : CreateUnindexedSql())
        Connection().Exec(sql);
    // Documents numbered one after another, as stores made before the numbers came from the
    // message row IDs have them, cannot be searched: the index starts again empty.
    bool older;
    {
        TQuery old(Connection(), "select ID from documents where ID < :First limit 1");
        old.SetInteger("First", FirstDocumentNumber(1));
        old.Open();
        older = !old.Eof();
    }
    if (older) {
        WriteLog("The word index is of an older form - emptying it; a reindex fills it again");
        Connection().Exec("delete from documents");
        Connection().Exec("delete from documentwords");
        Connection().Exec("drop table if exists idx.wordindex");
        Connection().Exec(CreateWordIndexSql());
        IndexTablesCreated = true;
    }
    tx.Commit();
}

bool TDM::CheckTables() {
    IndexTablesCreated = false;
    WriteLog("Checking for tables");
    try {
        for (const TTableDef& def : StoreTables()) {
            if (!TableExists(def.Name)) {
                WriteLog(def.MissingLogLine);
                CreateTable(def.Name);
                if (def.Name == "wordlist" || def.Name == "documents") IndexTablesCreated = true;
                if (def.Name == "work") MoveWorkQueue();
            }
            if (def.Name == "identities") UpgradeIdentities();
            if (def.Name == "messages") UpgradeMessages();
            if (def.Name == "servers") UpgradeServers();
            if (def.Name == "work" && !ColumnExists("work", "Through")) AddColumn("work", "Through", "INTEGER");
            if (def.Name == "newsmessages") AddMessageKeys(Connection());
        }
        bool haveWordIndex;
        {
            TQuery fts(Connection(), "select count(*) as N from idx.sqlite_master where name = :Name");
            fts.SetString("Name", kWordIndexTable);
            fts.Open();
            haveWordIndex = fts.AsInteger("N") > 0;
        }
        if (!haveWordIndex) {
            WriteLog("Word index table not found - creating");
            Connection().Exec(CreateWordIndexSql());
            IndexTablesCreated = true;
        }
        CheckUnindexed();
        TStoreProgress progress;
        {
            std::lock_guard lock(g_dmLock);
            progress = g_upgradeProgress;
        }
        UpgradeGroupCounts(Connection(), progress);
    } catch (const std::exception& e) {
        WriteLog("Exception while checking tables - " + DescribeException(e));
        throw;
    }
    WriteLog("Finished checking for tables");
    return true;
}

} // namespace tarnel
