#pragma once

#include "model/NewsContext.h"
#include "model/OnlineEvents.h"

namespace tarnel {

class TFoundMessages;
class TMyThreads;

// The context of a reading session's groups, made of its organising objects: My Threads (followed
// messages are spared by both purges, followed threads take their new replies after every header
// download, arrived articles reach the copies) and the Found Messages (purged messages leave
// them). A session without one of them passes null for it (a test of the queue alone, say). The
// objects given must outlive every group that uses the context.
class TReadingContext : public TNewsContext {
  public:
    TReadingContext(TMyThreads* myThreads, TFoundMessages* found);

    // The receiver of the reports (the online queue, which passes them on); until one is given,
    // reports reach nobody.
    void SetEvents(TOnlineEvents* events) { Events_ = events; }
    // The organising objects, for a session that makes them after its accounts.
    void SetMyThreads(TMyThreads* myThreads) { MyThreads_ = myThreads; }
    void SetFound(TFoundMessages* found) { Found_ = found; }

    TOnlineEvents& Events() override { return Events_ ? *Events_ : NoReceiver_; }
    bool InMyThreads(int32_t id) override;
    void MessagePurged(int32_t id) override;
    void ArticlesDownloaded(const std::vector<int32_t>& ids) override;
    void SyncFollowedThreads(TNewsgroup& group) override;

  private:
    TMyThreads* MyThreads_;
    TFoundMessages* Found_;
    TOnlineEvents* Events_ = nullptr;
    TOnlineEvents NoReceiver_;
};

} // namespace tarnel
