#pragma once

#include "app/Worker.h"
#include "model/NewsMessage.h"
#include "model/Threading.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnel {

class TNewsgroup;

// A group's whole message list read and threaded away from the main thread: what the list takes
// in one piece with TNewsMessages::AdoptLoaded.
struct TLoadedList {
    std::shared_ptr<TListData> Data = std::make_shared<TListData>();
    TLargeVector<uint32_t> Order;
    int32_t LastLoadedID = -1;
    // Rows past the group's age limit that the load deleted (for the session to forget).
    std::vector<int32_t> Purged;
};

// Opens a large group on a thread of its own: every row of the group read into a new list (rows
// past the age limit, neither watched nor in My Threads, deleted as a load on the main thread
// deletes them) and threaded. The window shows how far it has come and keeps answering; the
// group's list takes the result when the job has finished (see TNewsMessages::StartWholeLoad).
class TWholeListLoad : public TWorker {
  public:
    explicit TWholeListLoad(const TNewsgroup& group);
    ~TWholeListLoad() override;

    // Rows read so far and rows the group held when the job began (any thread).
    int64_t RowsRead() const { return RowsRead_.load(); }
    int64_t RowsTotal() const { return RowsTotal_.load(); }
    // After the job ended (main thread): the list, or null when it was stopped or failed.
    std::unique_ptr<TLoadedList> TakeResult() { return std::move(Result_); }

  protected:
    void Run() override;

  private:
    int32_t GroupID_;
    TThreads::TMode Mode_;
    bool PurgeByAge_;
    int32_t PurgeDays_;
    std::atomic<int64_t> RowsRead_{0}, RowsTotal_{0};
    std::unique_ptr<TLoadedList> Result_;
};

} // namespace tarnel
