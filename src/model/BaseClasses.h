#pragma once

#include "model/NewsMessage.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnel {

class TQuery;

// The actions ApplyAction knows.
enum TMessageAction : int {
    maClearWatchIgnore = -1,
    maMarkForDownload = 0,
    maUnmarkForDownload = 1,
    maIgnore = 2,
    maWatch = 3,
    maMarkForDeletion = 4,
    maUnmarkForDeletion = 5,
};

// The base of every message list: the messages in load order (MessageList), their threads
// (ThreadRoots and each message's children), and the user's pending download and deletion marks.
// Lists live on the main thread.
class TBaseNewsMessages {
  public:
    TBaseNewsMessages();
    virtual ~TBaseNewsMessages();
    TBaseNewsMessages(const TBaseNewsMessages&) = delete;
    TBaseNewsMessages& operator=(const TBaseNewsMessages&) = delete;

    // MessageList.
    int Count() const;
    TNewsMessage Message(int index) const;
    // ThreadRoots (built again first when messages were deleted since the last build).
    int RootCount() const;
    TNewsMessage Root(int index) const;
    int32_t LastLoadedID() const { return LastLoadedID_; }
    // The loaded message with this row ID, or an empty handle.
    TNewsMessage FindByID(int32_t id) const;
    // Loaded messages with all the flags of `set` and none of `clear` (a walk over the records,
    // without handles: cheap enough for every repaint of a large group's counts).
    int CountWithFlags(uint32_t set, uint32_t clear) const;
    // The message-list order's handles.
    void CopyMessages(std::vector<TNewsMessage>& out) const;

    // Download marks: private copies of the marked messages, in mark order.
    int MarkedCount() const;
    std::vector<int32_t> DownloadMarkIDs() const;
    bool IsMarkedForDownload(const TNewsMessage& m) const { return m.MarkedForDownload(); }
    const std::vector<int32_t>& DeletionMarks() const { return DeletionMarks_; }

    void ApplyAction(const TNewsMessage& m, int action);

    virtual void ClearDownloadMarks();
    virtual void Clear();
    virtual void Load() = 0;
    virtual void ApplyToThread(const TNewsMessage& m, int action);
    virtual void MarkForDownload(const TNewsMessage& m);
    virtual void UnmarkForDownload(const TNewsMessage& m);
    virtual void MarkForDeletion(const TNewsMessage& m);
    virtual void UnmarkForDeletion(const TNewsMessage& m);
    virtual void DeleteMarked();
    virtual void DeleteMessage(int32_t id);

    const std::shared_ptr<TListData>& Data() const { return Data_; }
    const TMessageStore& Store() const { return *Data_->Store; }
    // Bytes held by the list (records, texts, threads, marks).
    size_t MemoryUsed() const;

  protected:
    // The group whose rows DeleteMessage removes (-1: by ID alone).
    virtual int32_t OwnerGroupID() const { return -1; }
    virtual TThreads::TMode ThreadMode() const { return TThreads::TMode::References; }
    // Adds a row to the list (records and order).
    uint32_t AddRow(const TMessageRow& row);
    // Opens q (a select of kMessageListColumns, in ID order), adds every row it returns, notes the
    // last as loaded and threads what was added.
    void AddRowsAndThread(TQuery& q);
    // Threads what was added since the last build (everything after deletions).
    void BuildThreads();
    void EnsureThreads() const;
    // Adds a copy of the row with this ID to the download marks; false when there is no row.
    bool AddDownloadMark(int32_t id);
    void RemoveDownloadMark(int32_t id);

    std::shared_ptr<TListData> Data_;
    mutable TLargeVector<uint32_t> Order_; // records of MessageList, in load order
    mutable bool OrderHasDeleted_ = false;
    size_t Threaded_ = 0; // Order_ entries threaded so far
    mutable bool ThreadsStale_ = false;
    int32_t LastLoadedID_ = -1;
    std::shared_ptr<TListData> Marks_; // DownloadMarks
    std::vector<int32_t> DeletionMarks_;
    mutable std::recursive_mutex LoadLock_;

  private:
    void CompactOrder() const;
};

} // namespace tarnel
