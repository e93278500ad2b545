#pragma once

#include "app/LifeToken.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnel {

class TNewsgroup;
class TOnlineEvents;

// What the groups of a reading session reach beyond the model: the receiver of the workers'
// reports, and the organising objects that take part in downloads and purges (the followed
// threads of My Threads and the Found Messages). The session that owns the accounts passes its
// context to them (TServers) and outlives them; every group of those accounts, its message list
// and the jobs running for it use that context and no other.
class TNewsContext {
  public:
    virtual ~TNewsContext() = default;

    // The receiver of the workers' reports (main thread).
    virtual TOnlineEvents& Events() = 0;
    // Any thread: runs f with the receiver on the main thread, unless the session is gone by then.
    void Report(std::function<void(TOnlineEvents&)> f);
    // The message is in My Threads: both purges spare it. Any thread.
    virtual bool InMyThreads(int32_t id) = 0;
    // A purge deleted the message: it leaves the search results (main thread).
    virtual void MessagePurged(int32_t id) = 0;
    // An article retrieval ended: the messages whose articles arrived (main thread).
    virtual void ArticlesDownloaded(const std::vector<int32_t>& ids) = 0;
    // The filter pass after a header download, on its thread: followed threads take their new
    // replies.
    virtual void SyncFollowedThreads(TNewsgroup& group) = 0;

  private:
    TLifeToken Life_;
};

} // namespace tarnel
