#pragma once

#include "app/Outcome.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

class TNewsContext;
class TNewsMessages;
class TQuery;
class TWorker;

// The rows a group's last header download stored (an ID range of the group, 0 when none) and the
// failure that ended it, for the filter pass after it.
struct TDownloadRows {
    int32_t FirstNewID = 0, LastNewID = 0;
    TOutcome Result;
};

// A subscribed newsgroup: a row of newsgroups and, in memory, its message list. Lives on the main
// thread; the header worker writes LastMessage through its setter from its own thread.
class TNewsgroup {
  public:
    // From a row of "select * from newsgroups" standing on the group; context: the reading session
    // of its account (null for a group read alone).
    TNewsgroup(const TQuery& row, TNewsContext* context);
    ~TNewsgroup();
    TNewsgroup(const TNewsgroup&) = delete;
    TNewsgroup& operator=(const TNewsgroup&) = delete;

    int32_t ID() const { return ID_; }
    int32_t ServerID() const { return ServerID_; }
    const std::string& GroupName() const { return GroupName_; }
    const std::string& DisplayName() const { return DisplayName_; }
    int64_t LastMessage() const { return LastMessage_.load(); }
    int32_t DoPurge() const { return DoPurge_; }
    int32_t PurgeDays() const { return PurgeDays_; }
    bool IsBinaries() const { return IsBinaries_; }
    TNewsMessages& Messages() { return *Messages_; }
    // The reading session the group belongs to; a group of an account made on its own has none,
    // and asking for it raises EAssertionFailed.
    TNewsContext& Context() const;
    bool HasContext() const { return Context_ != nullptr; }
    const TNewsMessages& Messages() const { return *Messages_; }

    // Each setter runs its statement, even for an unchanged value.
    void SetDisplayName(const std::string& value);
    void SetDoPurge(int32_t value);
    void SetPurgeDays(int32_t value);
    void SetLastMessage(int64_t value);
    // The field alone (the header worker stores it with its rows).
    void NoteLastMessage(int64_t value) { LastMessage_.store(value); }

    // The counts the store keeps for the group (never counted row by row).
    int64_t MessageCount() const;
    int64_t UnreadCount() const;
    int64_t WatchedUnreadCount() const;
    int64_t ReadCount() const;
    // The counts are read from the store each time; nothing to forget.
    void ClearCaches() {}

    void MarkAllRead(bool read);

    // The header download and the filter pass after it, started by the protocol layer: the group
    // owns both and is busy from the download's start until the pass has ended (main thread).
    void AdoptHeaderJob(std::unique_ptr<TWorker> job);
    void AdoptFilterJob(std::unique_ptr<TWorker> job);
    bool Busy() const { return HeaderJob_ != nullptr; }
    // Set when a header download ends, for the filter pass and watched threads after it.
    const TDownloadRows& LastDownload() const { return LastDownload_; }
    void SetLastDownload(TDownloadRows rows) { LastDownload_ = std::move(rows); }
    // Called by the filter pass at its end (main thread): the download is over.
    void FilterPassDone();

    void Unload();
    // Stops the header worker (and waits for the filter pass after it) and the article worker.
    void StopWorkers();

    int64_t ServerFirstArticle = -1;

  private:
    TNewsContext* Context_;
    int32_t ID_ = 0;
    int32_t ServerID_ = 0;
    std::string GroupName_;
    std::string DisplayName_;
    std::atomic<int64_t> LastMessage_{-1};
    int32_t DoPurge_ = 2;
    int32_t PurgeDays_ = 30;
    bool IsBinaries_ = false;
    std::unique_ptr<TNewsMessages> Messages_;
    std::unique_ptr<TWorker> HeaderJob_;
    std::unique_ptr<TWorker> FilterJob_;
    TDownloadRows LastDownload_;
};

// The subscribed groups of one account, sorted by display name when loaded.
class TNewsgroups {
  public:
    TNewsgroups(int32_t serverID, TNewsContext* context);
    ~TNewsgroups();
    TNewsgroups(const TNewsgroups&) = delete;
    TNewsgroups& operator=(const TNewsgroups&) = delete;

    int32_t ServerID() const { return ServerID_; }
    int Count() const { return static_cast<int>(Items_.size()); }
    TNewsgroup& Item(int index) const { return *Items_.at(static_cast<size_t>(index)); }
    // By exact name; an empty name raises EAssertionFailed.
    TNewsgroup* Find(const std::string& groupName) const;
    int IndexOf(const std::string& groupName) const;
    bool IsSubscribed(const std::string& groupName) const { return IndexOf(groupName) >= 0; }
    TNewsgroup* FindByID(int32_t id) const;

    TNewsgroup& Subscribe(const std::string& groupName);
    bool Unsubscribe(const std::string& groupName);

    int64_t TotalUnread() const;
    int64_t TotalUnreadWatched() const;

  private:
    int32_t ServerID_;
    TNewsContext* Context_;
    std::vector<std::unique_ptr<TNewsgroup>> Items_;
};

} // namespace tarnel
