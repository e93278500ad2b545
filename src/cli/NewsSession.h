#pragma once

#include "model/OnlineEvents.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {
class TDM;
class TFoundMessages;
class TMyThreads;
class TNewsgroup;
class TOnlineQueue;
class TServer;
class TServers;
class TSession;
} // namespace tarnel

namespace tarnel::cli {

// Server or article text made safe to print: control characters (C0, DEL and C1) become \xNN
// escapes; keepLineBreaks leaves LF and TAB as they are (for message bodies).
std::string Printable(std::string_view text, bool keepLineBreaks = false);
bool StdoutIsTerminal();

// What the reading verbs share: the store, the accounts with their groups, the download marks
// (saved again at the end), and the online queue run until all its work is done, with a progress
// line on a terminal and the workers' errors collected.
class TNewsSession : public TOnlineEvents {
  public:
    TNewsSession();
    ~TNewsSession() override;

    TServers& Servers();
    TOnlineQueue& Queue();
    // My Threads, taking part in the filter pass after header downloads.
    TMyThreads& MyThreads();
    // Found Messages, which the group lists take purged messages out of.
    TFoundMessages& Found();
    // The account of a host; raises when there is none.
    TServer& Account(const std::string& host);
    // A subscribed group; raises when it is not subscribed.
    TNewsgroup& Group(const std::string& host, const std::string& group);
    // The groups a verb's HOST [GROUP] arguments name (all of them without arguments).
    std::vector<TNewsgroup*> Groups(const std::vector<std::string>& hostAndGroup);

    // Runs the queue until nothing is queued or running. Ctrl+C stops all online work. False when
    // interrupted.
    bool Run();
    const std::vector<std::string>& Errors() const { return Errors_; }
    std::vector<TQueueItemComplete> Completed;

    void ProgressMessage(const TProgressMessage& m) override;
    void QueueItemComplete(const TQueueItemComplete& m) override;
    void AddError(const TOutcome& failure) override;

  private:
    void ClearProgress();

    std::unique_ptr<TDM> Store_;
    std::unique_ptr<TSession> Session_;
    std::vector<std::string> Errors_;
    bool ProgressShown_ = false;
    bool Terminal_ = false;
    double StartedAt_ = 0;
};

} // namespace tarnel::cli
