#pragma once

#include "nntp/NntpSession.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

struct TListData;
class TNewsgroup;

// The article worker: fetches the marked articles of one group on its own thread and stores each
// one in its row, queueing its text for the full-text index. Several ARTICLE commands are kept in
// flight (Window) so that a distant server's round trips overlap; each article still has its own
// result: a failed one is recorded and the others are fetched. When the thread ends, the group
// list's RetrievalDone runs on the main thread.
class TRetrieveMarked {
  public:
    // fetch: the copies to fetch, in mark order (the worker sets Downloaded on those that arrive).
    TRetrieveMarked(TNewsgroup& group, TConnectionSettings settings, std::shared_ptr<TListData> fetch);
    ~TRetrieveMarked();
    TRetrieveMarked(const TRetrieveMarked&) = delete;
    TRetrieveMarked& operator=(const TRetrieveMarked&) = delete;

    void Start();
    // From the main thread: sets the terminate flag and every copy's Cancelled flag.
    void Stop();
    void Join();

    // After the thread has ended.
    const std::string& ErrorText() const { return ErrorText_; }
    const std::shared_ptr<TListData>& Fetch() const { return Fetch_; }
    // Whether the copy's (record of the fetch list) download is settled: its article stored, or
    // the server's answer about it final. Copies never asked for (a failed connection, a stop), cut
    // off (a stop, a broken connection, a time-out) or received and not stored keep their marks.
    bool Settled(uint32_t record) const { return record < Settled_.size() && Settled_[record]; }
    int Downloaded() const { return Downloaded_; }
    // One text per article that failed (the error text with the server's reason), then the
    // conversation's own failure if it broke.
    std::vector<std::string> Failures() const { return Failures_; }
    int Failed() const { return Failed_; }

    // ARTICLE commands kept in flight.
    static int Window;

  private:
    void Execute();
    void Conversation();
    void Fail(uint32_t record, const std::string& why);

    TNewsgroup& Group_;
    int32_t GroupID_, ServerID_;
    std::string GroupName_;
    TNntpSession Session_;
    std::shared_ptr<TListData> Fetch_;
    std::vector<uint8_t> Settled_;
    std::thread Thread_;
    std::string ErrorText_;
    std::vector<std::string> Failures_;
    int Downloaded_ = 0, Failed_ = 0;
};

} // namespace tarnel
