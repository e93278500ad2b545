#pragma once

#include "app/Outcome.h"

#include <cstdint>
#include <string>

namespace tarnel {

class TNewsgroup;

// The two kinds of online work: header downloads and article downloads.
enum class TJobKind { Headers, Articles };

// What a refresh asks the window to redraw.
enum class TRefresh { MessageTree, FolderTree };

// What the online workers report to the program's window (or to the command line), always
// delivered on the main thread through MainThread::Post.
struct TPanelMessage {
    std::string MainText, DetailText;
};

struct TProgressMessage {
    TJobKind ProgressKind = TJobKind::Headers;
    int Percent = 0;
    std::string MainText, DetailText;
    int64_t Current = 0, Total = 0; // the counts behind MainText
};

struct TQueueItemComplete {
    TJobKind CompletedKind = TJobKind::Headers;
    int NewCount = 0;
    std::string GroupDisplayName;
    int32_t GroupID = 0;
    int64_t NewHeaders = 0; // rows the download stored that the filter pass kept
    int64_t Purged = 0;     // rows of the download the group's age rule took
    int32_t PurgeDays = 0;  // that rule's age limit
};

// The receiver of the workers' reports. The main window implements it; the online controller
// (TOnlineQueue's owner) handles the queue's own part first and then passes each report on.
class TOnlineEvents {
  public:
    virtual ~TOnlineEvents() = default;
    virtual void CountMessage(int count) {}
    virtual void PanelMessage(const TPanelMessage& m) {}
    virtual void ProgressMessage(const TProgressMessage& m) {}
    // Redraw the folder tree or the message tree; with a group: the group's list changed (its
    // articles arrived).
    virtual void RefreshMessage(TRefresh what, TNewsgroup* group) {}
    virtual void QueueItemComplete(const TQueueItemComplete& m) {}
    virtual void GroupUpdated(int groupID) {}
    virtual void DownloadMarked(int serverID, int groupID) {}
    virtual void StatusMessage(const TPanelMessage& m) {}
    virtual void DeleteMarked(int serverID, int groupID) {}
    // A failure for the error log window (its user text; the detail goes to the log).
    virtual void AddError(const TOutcome& failure) {}
};

} // namespace tarnel
