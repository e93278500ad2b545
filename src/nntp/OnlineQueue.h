#pragma once

#include "app/LifeToken.h"

#include "app/DateTime.h"
#include "model/OnlineEvents.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

class TNewsgroup;
class TServer;
class TServers;

// One piece of queued online work: a group's marked articles or its new headers.
struct TQueueItem {
    std::string Caption;
    std::string Description;
    TJobKind Kind = TJobKind::Headers;
    TNewsgroup* Newsgroup = nullptr; // not owned
    bool Active = false;
};

// What changed in the online queue.
enum class TQueueChange { Added, Removed, Cleared, Started };

// The online queue: commands add items, and each tick starts queued items so that at most one
// header download and one article job (on up to its account's Connections) run at a time. An item
// goes when its completion report arrives. The queue receives the workers' reports first (it is the
// events receiver of the reading session's context), does
// its own part (finishing items, queueing marked articles, deleting marked messages) and passes
// every report on to the listener (the window, or the command line).
class TOnlineQueue : public TOnlineEvents {
  public:
    explicit TOnlineQueue(TServers& servers);
    ~TOnlineQueue() override;
    TOnlineQueue(const TOnlineQueue&) = delete;
    TOnlineQueue& operator=(const TOnlineQueue&) = delete;

    void SetListener(TOnlineEvents* listener) { Listener_ = listener; }

    TQueueItem& Add(const std::string& caption, const std::string& description, TNewsgroup& group,
                    TJobKind kind);
    void Remove(TQueueItem* item);
    void Clear();
    // Items of a group that is going away.
    void RemoveGroup(const TNewsgroup* group);
    int Count() const { return static_cast<int>(Items_.size()); }
    TQueueItem& Item(int index) const { return *Items_.at(static_cast<size_t>(index)); }
    int ActiveHeaderCount() const;
    int ActiveArticleCount() const;
    int HeaderCount() const;
    int ArticleCount() const;
    void FinishHeaders();
    void FinishArticles();
    void Schedule();
    void Start(TQueueItem& item);

    // What changed in the queue (main thread).
    std::function<void(TQueueChange change)> OnChange;

    // ---- Commands that feed the queue
    void GroupHeaders(TNewsgroup& group);
    void ServerHeaders(TServer& server);
    void AllHeaders();
    // Queues every group with download marks; false when nothing is marked anywhere.
    bool DownloadMarked();

    // The timer's work (every 500 ms): automatic header downloads when their time has come, then
    // Schedule, then kept connections idle too long are closed.
    void Tick();
    // Empties the queue and stops every worker of every account, waiting for each; closes the
    // kept connections.
    void StopOnline();
    // Nothing queued and nothing running.
    bool Idle() const;

    // Search results and My Threads take note of articles that arrived.
    std::function<void(const std::vector<int32_t>& ids)> OnArticlesSynced;

    // ---- Reports from the workers
    void CountMessage(int count) override;
    void PanelMessage(const TPanelMessage& m) override;
    void ProgressMessage(const TProgressMessage& m) override;
    void RefreshMessage(TRefresh what, TNewsgroup* group) override;
    void QueueItemComplete(const TQueueItemComplete& m) override;
    void GroupUpdated(int groupID) override;
    void DownloadMarked(int serverID, int groupID) override;
    void StatusMessage(const TPanelMessage& m) override;
    void DeleteMarked(int serverID, int groupID) override;
    void AddError(const TOutcome& failure) override;

  private:
    TNewsgroup* FindGroup(int serverID, int groupID) const;
    void Changed(TQueueChange change) {
        if (OnChange) OnChange(change);
    }

    TServers& Servers_;
    std::vector<std::unique_ptr<TQueueItem>> Items_;
    TOnlineEvents* Listener_ = nullptr;
    TDateTime LastAutoRun_;
    // The queue's own reports, posted to itself, are dropped once it is gone.
    TLifeToken Life_;
};

} // namespace tarnel
