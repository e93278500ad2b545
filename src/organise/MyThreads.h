#pragma once

#include "app/LifeToken.h"

#include "model/BaseClasses.h"

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnel {

class TNewsgroup;
class TServers;

// The threads the user follows across all groups: the MyThreads table (one row per followed
// message: its newsmessages ID, server and group) and, in memory, copies of those messages
// threaded by their references. One object for the program, on the main thread; the filter pass
// follows new replies from its own thread through FollowThreads and the followed set, which are
// safe from any thread.
class TMyThreads : public TBaseNewsMessages {
  public:
    TMyThreads() = default;
    ~TMyThreads() override;

    // Adds the rows stored since the last load (in MessageID order), skipping rows whose message
    // no longer exists, and threads them. The first load also reads the followed set.
    void Load() override;
    void Clear() override;

    // Follows each message and everything below it in its list's threads: a row for every message
    // not yet followed. The rows appear in the list at the next Load.
    void FollowThreads(const std::vector<TNewsMessage>& messages, int32_t serverID, int32_t groupID);
    void FollowThread(const TNewsMessage& message, int32_t serverID, int32_t groupID);
    // Stops following each message and everything below it (in the My Threads copy when the
    // message is loaded here, else in the list the handle came from): rows deleted, copies
    // taken out of the list.
    void UnfollowThreads(const std::vector<TNewsMessage>& messages);
    void UnfollowThread(const TNewsMessage& message);

    // The loaded copy of a message (by its row ID), or an empty handle.
    TNewsMessage Find(const TNewsMessage& message) const;
    TNewsMessage FindByID(int32_t id) const;
    // Whether a newsmessages row is followed (loaded or not). Any thread.
    bool IsFollowed(int32_t id) const;
    // The group and server a loaded message was followed from; -1 when it is not loaded.
    int32_t GroupOf(int32_t id) const;
    int32_t ServerOf(int32_t id) const;
    // The group of a followed row, loaded or not; -1 when it is not followed.
    int32_t FollowedGroupOf(int32_t id) const;

    void Rethread();
    // The loaded copy's Downloaded flag (memory only), after its article arrived.
    void SetDownloaded(const TNewsMessage& message);

    // Follows the new replies of followed threads in a list of one group that is threaded by
    // references: for each thread whose top-level message is followed, every message of the
    // thread. Returns the IDs of the followed threads' messages that are not downloaded (for
    // marking, when MTWatched is set).
    std::vector<int32_t> SyncList(const TBaseNewsMessages& list, int32_t serverID, int32_t groupID);
    // The filter pass's step after a header download (filter thread): the group's followed
    // messages and the rows of the download are threaded privately and synchronised; the main
    // thread then marks the articles to fetch (MTWatched) and asks for their retrieval.
    void SyncAfterDownload(TNewsgroup& group);
    // "Synchronise threads" (main thread): every subscribed group of every account is loaded,
    // synchronised, marked (MTWatched) and unloaded again when PurgeHeaders is set. Returns the
    // number of messages newly followed.
    int SyncAccountThreads(TServers& servers);
    int SyncGroup(TNewsgroup& group);

    // Articles that arrived (main thread): the copies loaded here become downloaded.
    void ArticlesDownloaded(const std::vector<int32_t>& ids);

    // Main thread: the followed set changed from the filter pass (rows to load).
    std::function<void()> OnChanged;

  private:
    void EnsureFollowedSet() const;
    void FollowRecursive(const TNewsMessage& m, int32_t serverID, int32_t groupID, class TQuery& insert,
                         int& added);
    void CollectThread(const TNewsMessage& m, std::vector<int32_t>& ids) const;

    std::unordered_map<int32_t, uint32_t> Loaded_; // message ID -> record
    mutable std::mutex FollowedLock_;
    mutable std::unordered_set<int32_t> Followed_;
    mutable bool FollowedKnown_ = false;
    // Reports posted to the main thread run only while the object lives (main thread).
    TLifeToken Life_;
};

} // namespace tarnel
