#pragma once

#include "nntp/Overview.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tarnel {

class TConnection;
class TListTextDecoder;
class TQuery;
class TTransaction;

// Writes header rows in batches: each batch is one transaction holding the newsmessages rows,
// one full-text index queue entry for all of its new rows and the group's LastMessage, so what is
// committed always agrees with itself. A batch is committed after BatchRows rows or
// BatchMilliseconds, and by Commit; the destructor rolls back an open batch. While it lives, the
// connection keeps a larger page cache and folds its log back into the store less often (a long
// download writes each busy index page back once, not once a batch).
class THeaderBatch {
  public:
    THeaderBatch(TConnection& connection, int32_t serverID, int32_t groupID, int batchRows,
                 int batchMilliseconds);
    ~THeaderBatch();
    THeaderBatch(const THeaderBatch&) = delete;
    THeaderBatch& operator=(const THeaderBatch&) = delete;

    // Inserts a row for the line (number n); returns the row's ID, or -1 when the group holds the
    // line's Message-ID already (nothing is stored then). A row holding the number under another
    // Message-ID gives the number up (it becomes 0). The fields are bound as they are, without
    // copies: they need only last until Insert returns.
    int32_t Insert(const TOverviewFields& f);
    // Gives a stored row (found by Message-ID) the server's new number; another row holding that
    // number gives it up.
    void Renumber(int32_t id, int64_t n);
    // The group's LastMessage to store with the batch.
    void SetLastMessage(int64_t n) { LastMessage_ = n; }
    // Commits when the batch is full or old enough; true when it committed.
    bool MaybeCommit();
    // Commits the open batch (if any). Returns the LastMessage committed, or -2 when none was.
    int64_t Commit();
    // LastMessage as last committed (-2: nothing committed yet).
    int64_t CommittedLastMessage() const { return Committed_; }

    // What the connection keeps while a batch writer lives.
    static constexpr int kCheckpointPages = 16384; // 64 MB of log with 4 KB pages
    static constexpr int kCacheKiB = 32768;

  private:
    void Begin();
    int64_t Pragma(const char* name);              // a number pragma of the message store
    bool InsertRow(const TOverviewFields& f);      // false when a unique key refused it
    int64_t StoredMessageID(std::string_view id);  // the row holding the Message-ID, or -1
    void ReleaseNumber(int64_t n, int64_t keeper); // rows other than keeper holding n get 0

    TConnection& Connection_;
    int32_t ServerID_, GroupID_;
    int BatchRows_;
    std::chrono::milliseconds BatchTime_;
    std::unique_ptr<TTransaction> Tx_;
    std::unique_ptr<TQuery> InsertRow_, InsertWork_, UpdateLast_, RenumberRow_, FindMessageID_,
        ReleaseNumber_;
    std::chrono::steady_clock::time_point Started_;
    int Rows_ = 0;                             // rows written by the open batch (new or renumbered)
    int64_t FirstAdded_ = -1, LastAdded_ = -1; // the IDs of the open batch's new rows
    int64_t Added_ = 0;                        // how many new rows the open batch holds (unread, not watched)
    int64_t SavedCheckpoint_ = -1, SavedCache_ = 0;
    int64_t LastMessage_ = -2;
    int64_t Committed_ = -2;
};

} // namespace tarnel
