#pragma once

#include "app/Worker.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace tarnel {

class TNewsContext;
class TNewsgroup;

// One filter pass at a time, program-wide.
std::mutex& FilterLock();

// The pass that runs after every header download of a group, on its own thread: filters, blocked
// senders (their new messages are deleted), watched threads (new replies become watched and are
// marked for download), ignored threads (new replies are deleted), My Threads, the group's age
// rule over the new rows; then it reports the new headers and the purged ones. Changes to the group's loaded
// list are made on the main thread.
class TFilterThread : public TWorker {
  public:
    // Over the rows of the group's last download (its LastDownload).
    explicit TFilterThread(TNewsgroup& group);
    ~TFilterThread() override;

  private:
    void Run() override;
    void Pass();
    // New rows firstID .. lastID that join watched threads become watched and are fetched; those
    // that join ignored threads are deleted. False when the group has no such threads.
    bool WatchedReplies(int32_t firstID, int32_t lastID);
    bool IgnoredReplies(int32_t firstID, int32_t lastID);
    // Deletes the download's rows past the group's age limit; how many went.
    int64_t PurgeByAge();
    // With the "gone" rule, deletes the stored rows numbered below the server's first article (in
    // batches, through the number index); how many went.
    int64_t PurgeGone();

    TNewsgroup& Group_;
    TNewsContext& Context_;
    int32_t GroupID_, ServerID_;
    int32_t FirstNewID_, LastNewID_;
    int32_t DoPurge_;
    int64_t ServerFirst_;
    static constexpr int kPurgeBatch = 5000;
};

} // namespace tarnel
