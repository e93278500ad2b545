#pragma once

#include "app/Worker.h"

#include "organise/IndexWords.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnel {

class TConnection;
class TNewsMessage;
class TQuery;
class TServers;

// Writes documents into the full-text index: a documents row per message (server, group,
// message row ID) under the message's newest document number, and the document's words in the
// word index and in documentwords under the same number. Belongs to one thread; the caller holds
// the transaction.
class TIndexer {
  public:
    explicit TIndexer(TConnection& connection);
    ~TIndexer();

    // Indexes the subject and body as one document, replacing what was indexed for it before.
    void IndexDocument(int32_t serverID, int32_t groupID, std::string_view body, std::string_view subject,
                       int32_t messageID);
    // The message's decoded subject and its body (empty when not downloaded).
    void IndexMessage(int32_t serverID, int32_t groupID, const TNewsMessage& message);
    // The steps of IndexDocument: the document's words as the word index takes them; storing
    // them (in index.db), the message's older document taken out when its words are kept; and
    // noting the older documents whose words are not kept as left out of searches (in the
    // message store, which a header download writes: a caller may write this in a transaction
    // of its own after the documents).
    std::string DocumentWords(std::string_view subject, std::string_view body);
    void Store(int32_t serverID, int32_t groupID, int32_t messageID, const std::string& words);
    void WriteUnindexed();
    // Takes a deleted message's documents out of the word index (in index.db): true when none is
    // left there, false when some were written before their words were kept (the search goes on
    // leaving those out).
    bool TakeOutMessage(int32_t messageID);

  private:
    // Takes one document out of the word index when its words are kept: false when they are not.
    // clean tells whether the message's older documents are all out.
    bool TakeOutDocument(int64_t document, bool& clean);

    TConnection& Connection_;
    TWordList Words_;
    std::unique_ptr<TQuery> Find_, InsertDocument_, RenumberDocument_, DeleteDocument_, Unindex_,
        InsertWords_, DeleteWords_, KeptWords_, KeepWords_, ForgetWords_;
    std::vector<std::pair<int32_t, int64_t>> Unindexed_; // message, its documents below this go
};

// Takes the documents of up to maxMessages deleted messages out of the word index, oldest queued
// first, on this thread's connection: in index.db first, then their queue entries and unindexed
// rows go from the message store. A message waits while work entries queued before it went are not
// indexed yet. Returns the number of messages taken.
size_t TakeOutDeletedDocuments(size_t maxMessages = 2000);

// Indexes up to maxRows entries of the work queue, oldest first, on this thread's connection: the
// words are taken out first, then in one transaction the entries are stored and their rows
// deleted, so that the header download waits for no more than the writing. A batch also ends once
// its words pass maxBytes (article bodies), so its memory stays bounded. An entry that cannot be
// indexed is logged and dropped. An entry with a Through column stands for the header rows of its
// group from MessageID to Through (a header download queues one such entry a batch): their
// subjects are read from the rows and decoded. Returns the number of entries taken.
size_t IndexQueuedWork(size_t maxRows = 10000, size_t maxBytes = 16u << 20);

// The incremental indexer: a thread below normal priority that drains the work queue in batches,
// then takes the documents of deleted messages out of the word index in batches, looking again
// 2 ms after a batch while there is work and every 100 ms when idle; while a header
// download runs, it takes one batch every 2 s at most. What it has not taken when the program
// stops stays queued for the next start.
class TIndexSelectedThread : public TWorker {
  public:
    TIndexSelectedThread() = default;
    ~TIndexSelectedThread() override; // stops and waits
    // Entries indexed since the start (any thread).
    uint64_t Indexed() const { return Indexed_.load(); }

  private:
    static constexpr std::chrono::milliseconds kGiveWay{2000};
    void Run() override;
    void Interrupt() override;

    std::mutex Lock_;
    std::condition_variable Wake_;
    std::atomic<uint64_t> Indexed_{0};
};

// A subscribed group, as the full reindex walks them.
struct TReindexGroup {
    int32_t ServerID = 0, GroupID = 0;
    std::string ServerName, GroupName, DisplayName;
};
// Every subscribed group of every account, in the accounts' order and each account's group order.
std::vector<TReindexGroup> SubscribedGroups(const TServers& servers);

// What the full reindex reports, as it goes. Each callback may be empty.
struct TReindexProgress {
    // A new row of the action list ("Deleting old indexes", "<group> (<n> messages)") with its
    // progress text ("Processing...").
    std::function<void(const std::string& action, const std::string& progress)> Action;
    // The last row's progress text changed ("Complete").
    std::function<void(const std::string& progress)> ActionProgress;
    // One group is done.
    std::function<void()> Step;
    // The final status: "Indexing complete" or "Indexing cancelled".
    std::function<void(const std::string& status)> Status;
};

// The full reindex on the calling thread: the index tables and the work queue are emptied, then
// every message of every group is indexed (a group's messages committed in batches). stop is
// looked at after each message. Returns false when stopped. A failure raises.
bool Reindex(const std::vector<TReindexGroup>& groups, const TReindexProgress& progress,
             const std::atomic<bool>& stop);

// The full reindex as a job. The callbacks run on the main thread (posted), the last being done
// (the job's completion). RequestStop stops it after the current message; ErrorText() holds its
// failure, when it ended with one. The incremental indexer must not run meanwhile.
class TIndexThread : public TWorker {
  public:
    TIndexThread(std::vector<TReindexGroup> groups, TReindexProgress progress, std::function<void()> done);
    ~TIndexThread() override; // asks to stop and waits
    bool Running() const { return Started() && !Ran(); }

  private:
    void Run() override;
    void Interrupt() override { Stop_ = true; }

    std::vector<TReindexGroup> Groups_;
    TReindexProgress Progress_;
    std::atomic<bool> Stop_{false};
};

} // namespace tarnel
