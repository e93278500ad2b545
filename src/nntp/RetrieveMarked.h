#pragma once

#include "app/Worker.h"
#include "model/NewsMessages.h"
#include "nntp/NntpSession.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

struct TListData;
class TNewsContext;
class TNewsgroup;
class TServer;

// The article worker: fetches the marked articles of one group on its own thread and stores each
// one in its row, queueing its text for the full-text index. Several ARTICLE commands are kept in
// flight (Window) so that a distant server's round trips overlap; each article still has its own
// result: a failed one is recorded and the others are fetched. StartArticleRetrieval starts one
// and hands its outcome to the group's list when it ends.
class TRetrieveMarked : public TWorker {
  public:
    // fetch: the copies to fetch, in mark order (the worker sets Downloaded on those that arrive).
    TRetrieveMarked(TNewsgroup& group, TConnectionSettings settings, std::shared_ptr<TListData> fetch);
    ~TRetrieveMarked() override;

    // After the thread has ended. A copy is settled when its article was stored or the server's
    // answer about it is final; copies never asked for (a failed connection, a stop), cut off (a
    // stop, a broken connection, a time-out) or received and not stored keep their marks. The
    // failures hold one text per article that failed (the error text with the server's reason),
    // then the conversation's own failure if it broke.
    TRetrievalOutcome Outcome() const;

    // ARTICLE commands kept in flight.
    static int Window;

  private:
    void Run() override;
    // Sets the terminate flag and every copy's Cancelled flag.
    void Interrupt() override;
    void Conversation();
    // Records the failure of one copy's article (why: what went wrong with it).
    void Fail(uint32_t record, const TOutcome& why);

    TNewsgroup& Group_;
    TNewsContext& Context_;
    int32_t GroupID_, ServerID_;
    std::string GroupName_;
    TNntpSession Session_;
    std::shared_ptr<TListData> Fetch_;
    std::vector<uint8_t> Settled_;
    TOutcome Failure_;
    std::vector<TOutcome> Failures_;
    int Downloaded_ = 0, Failed_ = 0;
};

// Starts fetching the group's marked articles on the account (main thread).
void StartArticleRetrieval(TNewsgroup& group, const TServer& server);

} // namespace tarnel
