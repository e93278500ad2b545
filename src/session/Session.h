#pragma once

#include "organise/ReadingContext.h"

#include <memory>

namespace tarnel {

class TBlockedSenders;
class TFolders;
class TFoundMessages;
class TMyThreads;
class TOnlineEvents;
class TOnlineQueue;
class TServers;

// A reading session over the open store, the same for the window and for tarnel-cli: the accounts
// with their groups, the online queue that runs their downloads, and the organising objects that
// take part in every download and purge (My Threads, the Found Messages); the local folders and
// the blocked senders on first use. The queue receives the workers' reports first and passes them
// on to the listener. Members are made and freed in an order that keeps every pointer valid: the
// queue and the accounts (whose groups stop their jobs) go before the reading objects they use.
//
// REQUIRES: made, used and freed on the main thread, with the store open there (DM()).
class TSession {
  public:
    // Loads the accounts and their download marks (a failure to read the marks is logged and the
    // session starts without them). listener: the receiver of the reports (may be null).
    explicit TSession(TOnlineEvents* listener);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    TServers& Servers() { return *Servers_; }
    TOnlineQueue& Queue() { return *Queue_; }
    // The followed threads the header downloads synchronise and the purges spare.
    TMyThreads& MyThreads() { return *MyThreads_; }
    // The search results, which purged messages leave.
    TFoundMessages& Found() { return *Found_; }
    TNewsContext& Context() { return Context_; }
    TFolders& Folders();
    TBlockedSenders& BlockedSenders();

    // Empties the queue and stops every download, waiting for each.
    void StopOnline();
    // Writes the download marks of every loaded group back to the store (raises on failure).
    void SaveDownloadMarks();

  private:
    std::unique_ptr<TMyThreads> MyThreads_;
    std::unique_ptr<TFoundMessages> Found_;
    TReadingContext Context_;
    std::unique_ptr<TFolders> Folders_;
    std::unique_ptr<TBlockedSenders> Blocked_;
    std::unique_ptr<TServers> Servers_;
    std::unique_ptr<TOnlineQueue> Queue_;
};

} // namespace tarnel
