#pragma once

#include "nntp/NntpSession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

class TNewsgroup;

// The header worker: one conversation on its own thread that asks the server for the overview
// lines of the articles not stored yet ("group", then "XOVER" over the range) and stores one
// newsmessages row per line, with the subject queued for the full-text index. Rows, their index
// entries and the group's LastMessage are committed together in batches (a thousand rows or a
// quarter of a second), so an interruption keeps everything committed and LastMessage is never
// ahead of the stored rows. When the thread ends, the group's HeadersDone runs on the main thread.
class TGetHeaders {
  public:
    TGetHeaders(TNewsgroup& group, TConnectionSettings settings);
    ~TGetHeaders();
    TGetHeaders(const TGetHeaders&) = delete;
    TGetHeaders& operator=(const TGetHeaders&) = delete;

    void Start();
    // From the main thread: closes the socket and sets the terminate flag.
    void Stop() { Session_.Abort(); }
    bool StopRequested() const { return Session_.Terminated(); }
    void Join();

    // Receives the server's first article number (worker thread).
    std::function<void(int32_t)> OnFirstArticle;

    // Read on the main thread after the thread has ended.
    const std::string& ErrorText() const { return ErrorText_; }
    // The rows this download stored lie in this ID range of the group (0 when none).
    int32_t FirstNewID() const { return FirstNewID_; }
    int32_t LastNewID() const { return LastNewID_; }
    int64_t NewCount() const { return NewCount_; }
    int64_t SkippedLines() const { return Skipped_; }
    // Lines whose Message-ID the group held already (nothing was stored for them).
    int64_t AlreadyStored() const { return Stored_; }

    // Rows per committed batch, and the longest time a batch stays open.
    static int BatchRows;
    static int BatchMilliseconds;
    // Articles asked for by one XOVER command, and commands sent ahead of the reply being read.
    static int XoverPart;
    static int PartsInFlight;

  private:
    void Execute();
    void Conversation();
    void ReadOverview(const struct THeaderRange& range);
    static std::vector<std::string> OverviewCommands(const struct THeaderRange& range);

    TNewsgroup& Group_;
    int32_t GroupID_, ServerID_;
    std::string GroupName_, DisplayName_;
    TNntpSession Session_;
    std::thread Thread_;
    std::string ErrorText_;
    int32_t FirstArticle_ = 0, LastArticle_ = 0;
    int64_t ArticleCount_ = 0;
    int32_t FirstNewID_ = 0, LastNewID_ = 0;
    int64_t NewCount_ = 0;
    int64_t Skipped_ = 0;
    int64_t Stored_ = 0;
};

} // namespace tarnel
