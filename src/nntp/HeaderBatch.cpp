#include "nntp/HeaderBatch.h"

#include "store/Connection.h"
#include "store/GroupCounts.h"
#include "store/Query.h"

#include <sqlite3.h>

namespace tarnel {

namespace {
void BindText(sqlite3_stmt* s, int i, std::string_view v) {
    sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
}
} // namespace

THeaderBatch::THeaderBatch(TConnection& connection, int32_t serverID, int32_t groupID, int batchRows,
                           int batchMilliseconds)
    : Connection_(connection), ServerID_(serverID), GroupID_(groupID), BatchRows_(batchRows),
      BatchTime_(batchMilliseconds) {
    InsertRow_ = std::make_unique<TQuery>(
        connection,
        "insert or ignore into newsmessages(GroupID, ServerID, MessageID, DownloadMessageID, Subject, Date, "
        "\"From\", Lines, \"References\", Read, Downloaded, Watch, SavedRaw, CustomHighlight, "
        "CustomColour) values(?1, ?2, ?3, ?2, ?4, ?5, ?6, ?7, ?8, 0, 0, 0, 0, 0, 32768)");
    InsertWork_ = std::make_unique<TQuery>(
        connection,
        "insert into work(ServerID, GroupID, MessageID, Subject, Body, Through) values(?1, ?2, ?3, "
        "NULL, '', ?4)");
    UpdateLast_ =
        std::make_unique<TQuery>(connection, "update newsgroups set LastMessage = ?1 where ID = ?2");
    RenumberRow_ = std::make_unique<TQuery>(
        connection,
        "update newsmessages set ServerID = ?1, DownloadMessageID = ?1 where ID = ?2 and GroupID = ?3");
    FindMessageID_ = std::make_unique<TQuery>(
        connection, "select ID from newsmessages where GroupID = ?1 and MessageID = ?2 and MessageID <> ''");
    ReleaseNumber_ =
        std::make_unique<TQuery>(connection, "update newsmessages set ServerID = 0, DownloadMessageID = 0 "
                                             "where GroupID = ?1 and ServerID = ?2 and ID <> ?3");
    SavedCheckpoint_ = Pragma("wal_autocheckpoint");
    SavedCache_ = Pragma("cache_size");
    Connection_.Exec("PRAGMA wal_autocheckpoint = " + std::to_string(kCheckpointPages));
    Connection_.Exec("PRAGMA main.cache_size = " + std::to_string(-kCacheKiB));
}

int64_t THeaderBatch::Pragma(const char* name) {
    TQuery q(Connection_, std::string("PRAGMA main.") + name);
    q.Open();
    return q.Eof() ? 0 : sqlite3_column_int64(q.Statement(), 0);
}

THeaderBatch::~THeaderBatch() {
    // Statements go back to the connection before an open batch is rolled back.
    InsertRow_.reset();
    InsertWork_.reset();
    UpdateLast_.reset();
    RenumberRow_.reset();
    FindMessageID_.reset();
    ReleaseNumber_.reset();
    Tx_.reset();
    try {
        Connection_.Exec("PRAGMA wal_autocheckpoint = " + std::to_string(SavedCheckpoint_));
        Connection_.Exec("PRAGMA main.cache_size = " + std::to_string(SavedCache_));
    } catch (const std::exception&) {
        // The connection keeps the download's settings; they only cost memory.
    }
}

void THeaderBatch::Begin() {
    if (Tx_) return;
    Tx_ = std::make_unique<TTransaction>(Connection_);
    Started_ = std::chrono::steady_clock::now();
    Rows_ = 0;
    Added_ = 0;
    FirstAdded_ = LastAdded_ = -1;
}

bool THeaderBatch::InsertRow(const TOverviewFields& f) {
    sqlite3_stmt* s = InsertRow_->Statement();
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, GroupID_);
    sqlite3_bind_int64(s, 2, f.Number);
    BindText(s, 3, f.MessageID);
    BindText(s, 4, f.Subject);
    BindText(s, 5, f.Date);
    BindText(s, 6, f.From);
    sqlite3_bind_int64(s, 7, f.Lines);
    BindText(s, 8, f.References);
    Connection_.Check(sqlite3_step(s), "insert header");
    sqlite3_reset(s);
    return sqlite3_changes(Connection_.Handle()) > 0;
}

int64_t THeaderBatch::StoredMessageID(std::string_view messageID) {
    sqlite3_stmt* s = FindMessageID_->Statement();
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, GroupID_);
    BindText(s, 2, messageID);
    int rc = sqlite3_step(s);
    Connection_.Check(rc, "find header");
    int64_t id = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_reset(s);
    return id;
}

void THeaderBatch::ReleaseNumber(int64_t n, int64_t keeper) {
    sqlite3_stmt* s = ReleaseNumber_->Statement();
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, GroupID_);
    sqlite3_bind_int64(s, 2, n);
    sqlite3_bind_int64(s, 3, keeper);
    Connection_.Check(sqlite3_step(s), "release article number");
    sqlite3_reset(s);
}

int32_t THeaderBatch::Insert(const TOverviewFields& f) {
    Begin();
    if (!InsertRow(f)) {
        // The group holds the Message-ID already (another download stored it, or the group was
        // reset): nothing to add. Otherwise the number is held by an article the server has
        // since numbered otherwise: that row gives the number up.
        if (StoredMessageID(f.MessageID) >= 0 || f.Number <= 0) return -1;
        ReleaseNumber(f.Number, -1);
        if (!InsertRow(f)) return -1;
    }
    const int64_t id = sqlite3_last_insert_rowid(Connection_.Handle());
    // The lists keep row IDs in 32 bits: a row past them would be taken for another.
    if (id > INT32_MAX)
        throw EDatabaseError("The message store has run out of row numbers",
                             "The message store has run out of row numbers; compact it or start a new one");
    // Rows of one transaction of this connection: the batch's new rows are the IDs from its
    // first to its last, which the index queue takes as one entry at the commit.
    if (FirstAdded_ < 0) FirstAdded_ = id;
    LastAdded_ = id;
    ++Added_;
    ++Rows_;
    return static_cast<int32_t>(id);
}

void THeaderBatch::Renumber(int32_t id, int64_t n) {
    Begin();
    if (n > 0) ReleaseNumber(n, id);
    sqlite3_stmt* s = RenumberRow_->Statement();
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, n);
    sqlite3_bind_int64(s, 2, id);
    sqlite3_bind_int64(s, 3, GroupID_);
    Connection_.Check(sqlite3_step(s), "renumber header");
    sqlite3_reset(s);
    ++Rows_;
}

bool THeaderBatch::MaybeCommit() {
    if (!Tx_) return false;
    if (Rows_ < BatchRows_ && std::chrono::steady_clock::now() - Started_ < BatchTime_) return false;
    Commit();
    return true;
}

int64_t THeaderBatch::Commit() {
    if (!Tx_) return -2;
    if (LastMessage_ != -2) {
        sqlite3_stmt* s = UpdateLast_->Statement();
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, LastMessage_);
        sqlite3_bind_int64(s, 2, GroupID_);
        Connection_.Check(sqlite3_step(s), "store LastMessage");
        sqlite3_reset(s);
    }
    if (Added_ > 0) {
        sqlite3_stmt* w = InsertWork_->Statement();
        sqlite3_reset(w);
        sqlite3_bind_int64(w, 1, ServerID_);
        sqlite3_bind_int64(w, 2, GroupID_);
        sqlite3_bind_int64(w, 3, FirstAdded_);
        sqlite3_bind_int64(w, 4, LastAdded_);
        Connection_.Check(sqlite3_step(w), "queue headers for the index");
        sqlite3_reset(w);
    }
    // The group's kept counts take the new rows with them, every one of them unread.
    AdjustGroupCounts(Connection_, GroupID_, Added_, Added_, 0);
    Tx_->Commit();
    Tx_.reset();
    if (LastMessage_ != -2) Committed_ = LastMessage_;
    return Committed_;
}

} // namespace tarnel
