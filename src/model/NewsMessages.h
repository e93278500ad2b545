#pragma once

#include "app/Outcome.h"
#include "model/BaseClasses.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

class TNewsgroup;
class TWorker;
class TServer;
class TWholeListLoad;
struct TLoadedList;

// How an article retrieval ended: the copies it was given (the worker set Downloaded on those
// that arrived), which of them are settled (their article stored, or the server's answer about it
// final), the counts, one text per failed article, and the conversation's own failure.
struct TRetrievalOutcome {
    std::shared_ptr<TListData> Fetch;
    std::vector<uint8_t> Settled;
    int Downloaded = 0, Failed = 0;
    std::vector<TOutcome> Failures;
    TOutcome Failure;
    bool IsSettled(uint32_t record) const { return record < Settled.size() && Settled[record]; }
};

// A newsgroup's message list, owned by its TNewsgroup. Loads incrementally: each Load adds the
// rows stored since the last one (purging by age when the group says so) and threads them onto
// the existing threads.
class TNewsMessages : public TBaseNewsMessages {
  public:
    explicit TNewsMessages(TNewsgroup& group);
    ~TNewsMessages() override;

    int32_t GroupID() const;
    TNewsgroup& Newsgroup() const { return Group_; }

    void Load() override;
    // Reads at most `rows` of the rows stored since the last load, without threading them: they
    // join the threads (and the roots) at the next Load. True when more rows may wait. A window
    // takes a large arrival in such slices and keeps answering in between.
    bool LoadSome(size_t rows);
    // Rows were stored since the last Load (a header download), or read by LoadSome and not yet
    // threaded: the loaded list is behind the store, and counts are taken from the store until
    // the next Load.
    void NoteStoredRows() { Behind_ = true; }
    bool Behind() const { return Behind_; }
    // Opening a large group without holding up the window: the whole list is read and threaded
    // by a job of its own, and taken in one piece when it ends (main thread); done runs then,
    // with true when the list took it. Nothing starts when the list is loaded already or a load
    // runs. A Load meanwhile makes the list leave the job's result aside.
    void StartWholeLoad(std::function<void(bool taken)> done);
    const TWholeListLoad* WholeLoad() const { return WholeLoad_.get(); }
    void StopWholeLoad();
    // Takes a list read whole (in place of nothing loaded) and loads what was stored since.
    // False, and nothing taken, when the list was loaded meanwhile.
    bool AdoptLoaded(TLoadedList loaded);

    // Marks the message with this row ID for download (the loaded one too, when loaded); false
    // when there is no such row or it is already marked or downloaded.
    bool MarkForDownloadID(int32_t id);
    // Rows deleted elsewhere (the filter pass) leave the loaded list.
    void ForgetDeleted(const std::vector<int32_t>& ids);
    // Watch states stored elsewhere (the filter pass) reach the loaded messages.
    void NoteWatchState(const std::vector<int32_t>& ids, int watch);
    // Read flags and highlights stored elsewhere (the filter pass) reach the loaded messages.
    void NoteRead(const std::vector<int32_t>& ids);
    void NoteHighlights(const std::vector<std::pair<int32_t, int32_t>>& idColours);
    // Every loaded message's Read flag, in memory only.
    void SetAllRead(bool read);

    // The article retrieval, started by the protocol layer: TakeFetchList hands out the marked
    // copies still to fetch (in mark order, copies already downloaded unmarked) and starts the
    // next mark list; the list owns the job from AdoptRetrieveJob until RetrievalDone.
    std::shared_ptr<TListData> TakeFetchList();
    void AdoptRetrieveJob(std::unique_ptr<TWorker> job);
    // The end of the retrieval (main thread): arrived articles are noted, marks of articles that
    // never arrived are kept, and the job is released.
    void RetrievalDone(TRetrievalOutcome outcome);
    void StopRetrieval();
    bool Retrieving() const { return RetrieveJob_ != nullptr; }
    // Copies handed to the running worker (their IDs keep their marks across a reload).
    const std::shared_ptr<TListData>& RetrievingList() const { return RetrievingList_; }

    // What the last retrieval brought: articles stored, articles that failed, marks kept because
    // their articles were never asked for.
    struct TRetrievalCounts {
        int Downloaded = 0, Failed = 0, Kept = 0;
    } LastRetrieval;

    // Set by filters while they run over the list.
    bool DeleteRequested = false;
    bool DownloadRequested = false;

  protected:
    int32_t OwnerGroupID() const override;
    TThreads::TMode ThreadMode() const override;

  private:
    // Reads the new rows, at most `limit` (0: all); true when the limit was reached.
    bool ReadNewRows(size_t limit);
    void PropagateHighlights(size_t from);

    TNewsgroup& Group_;
    bool Behind_ = false;
    std::shared_ptr<TListData> RetrievingList_;
    std::unique_ptr<TWorker> RetrieveJob_;
    std::unique_ptr<TWholeListLoad> WholeLoad_;
};

// The group's watched (Watch = 1) or ignored (Watch = 2) messages, threaded by references; the
// filter pass uses them to spread watching and ignoring to new replies.
class TWatchStateMessages : public TBaseNewsMessages {
  public:
    TWatchStateMessages(int32_t groupID, int watch) : GroupID_(groupID), Watch_(watch) {}
    void Load() override;
    // Adds the row with this ID (the watched list skips an ID it holds already).
    void AddByID(int32_t id);
    void Thread() { BuildThreads(); }

  protected:
    int32_t OwnerGroupID() const override { return GroupID_; }

  private:
    int32_t GroupID_;
    int Watch_;
};

class TWatchedMessages : public TWatchStateMessages {
  public:
    explicit TWatchedMessages(int32_t groupID) : TWatchStateMessages(groupID, 1) {}
};

class TIgnoredMessages : public TWatchStateMessages {
  public:
    explicit TIgnoredMessages(int32_t groupID) : TWatchStateMessages(groupID, 2) {}
};

// The download-sync list: IDs of messages whose articles arrived, for the search results to
// take note of. One for the program.
class TSync {
  public:
    static TSync& Instance();
    void Add(int32_t id);
    std::vector<int32_t> Take();
    void Clear();

  private:
    std::mutex Lock_;
    std::vector<int32_t> IDs_;
};

// Highlighted messages pass their colour to everything below them (storing it), from the
// messages at order[from] on.
void PassHighlightsDown(const std::shared_ptr<TListData>& data, const TLargeVector<uint32_t>& order,
                        size_t from);

// True when the store holds at least one news message of any group (this thread's connection).
bool AnyNewsMessageStored();

} // namespace tarnel
