#pragma once

#include "app/Worker.h"
#include "nntp/NntpSession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

class TNewsContext;
class TNewsgroup;

// The header worker: one conversation on its own thread that asks the server for the overview
// lines of the articles not stored yet ("group", then "XOVER" over the range) and stores one
// newsmessages row per line, queued for the full-text index. Rows, their index entry and the
// group's LastMessage are committed together in batches (BatchRows rows or BatchMilliseconds),
// so an interruption keeps everything committed and LastMessage is never ahead of the stored
// rows. StartHeaderDownload starts one and runs what follows it.
class TGetHeaders : public TWorker {
  public:
    TGetHeaders(TNewsgroup& group, TConnectionSettings settings);
    ~TGetHeaders() override;

    // Read on the main thread after the thread has ended.
    // The server's first article number from its reply to "group" (-1 when none came).
    int64_t ServerFirstArticle() const { return ServerFirst_; }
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

    // The group's unread rows are marked read first (set by the queue, when the option says so).
    bool MarkReadFirst = false;

  private:
    void Run() override;
    // Closes the socket and sets the terminate flag.
    void Interrupt() override { Session_.Abort(); }
    void Conversation();
    void ReadOverview(const struct THeaderRange& range);
    static std::vector<std::string> OverviewCommands(const struct THeaderRange& range);

    TNewsgroup& Group_;
    TNewsContext& Context_;
    int32_t GroupID_, ServerID_;
    std::string GroupName_, DisplayName_;
    TNntpSession Session_;
    int64_t ServerFirst_ = -1;
    int64_t FirstArticle_ = 0, LastArticle_ = 0;
    int64_t ArticleCount_ = 0;
    int32_t FirstNewID_ = 0, LastNewID_ = 0;
    int64_t NewCount_ = 0;
    int64_t Skipped_ = 0;
    int64_t Stored_ = 0;
};

// Starts the group's header download (main thread); nothing when the group is busy. With
// markReadFirst the download first marks the group's stored unread rows read. When the download
// ends, the group's LastMessage is read back from the store and the filter pass runs over the new
// rows (it also applies the group's purge rules); the group is free again when that pass ends.
void StartHeaderDownload(TNewsgroup& group, bool markReadFirst = false);

} // namespace tarnel
