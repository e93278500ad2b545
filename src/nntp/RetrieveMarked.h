#pragma once

#include "app/Worker.h"
#include "model/NewsMessages.h"
#include "nntp/NntpSession.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

class TArticleReceiver;
struct TListData;
class TNewsContext;
class TNewsgroup;
class TServer;

// The article worker: fetches the marked articles of one group on its own thread and stores each
// one in its row, queueing its text for the full-text index. It holds up to the account's
// Connections conversations at a time (taken from the connection pool), which share the marked
// articles as one work list; on each, several ARTICLE commands are kept in flight (Window) so that
// a distant server's round trips overlap. Each article has its own result: a failed one is
// recorded and the others are fetched. A conversation the server refuses while another one works
// is dropped and the others carry on; one that breaks hands its unanswered articles back to the
// list. StartArticleRetrieval starts one and hands its outcome to the group's list when it ends.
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

    // Conversations that took part (opened, or taken kept, and in their group).
    int ConnectionsUsed() const { return Used_.load(); }

  private:
    struct TLane;
    void Run() override;
    // Sets the terminate flag of every conversation and every copy's Cancelled flag.
    void Interrupt() override;
    void Conversation();
    // One conversation working through the shared list until it is empty.
    void Lane(TLane& lane);
    void Work(TNntpSession& session);
    // The next article of the shared list, false when it is empty (or stopped).
    bool NextPending(uint32_t& record);
    // Records the failure of one copy's article (why: what went wrong with it).
    void Fail(uint32_t record, const TOutcome& why);
    // Records a failure of a conversation as the job's (once for the same text).
    void ConversationFailed(const TOutcome& failure);
    void Progress(bool force);

    TNewsgroup& Group_;
    TNewsContext& Context_;
    int32_t GroupID_, ServerID_;
    std::string GroupName_;
    TConnectionSettings Settings_;
    std::shared_ptr<TListData> Fetch_;
    std::vector<uint8_t> Settled_;
    std::atomic<bool> Stopping_{false};
    std::atomic<int> Used_{0};
    // Guards what the conversations share: below, and the sessions of the lanes.
    std::mutex Lock_;
    std::deque<uint32_t> Pending_;
    std::vector<TNntpSession*> Sessions_;
    TOutcome Failure_;
    std::vector<TOutcome> Failures_;
    int Downloaded_ = 0, Failed_ = 0, Done_ = 0, Count_ = 0;
};

// Stores an article that arrived into the message's row and queues its text (the subject given
// decoded) for the full-text index, as every download does; false when the row is gone.
bool StoreArrivedArticle(TArticleReceiver& receiver, int32_t serverID, int32_t groupID, int32_t id,
                         const std::string& subject);

// Starts fetching the group's marked articles on the account (main thread).
void StartArticleRetrieval(TNewsgroup& group, const TServer& server);

} // namespace tarnel
