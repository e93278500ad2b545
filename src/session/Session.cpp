/*
 * Builds and tears down one session's objects in dependency order. First come the My Threads and
 * Found lists, then the context over them, the servers over that context, and the online queue
 * over the servers, which the context then takes as its event target. Folders and blocked senders
 * are created on first use.
 */
#include "session/Session.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "model/DownloadMarks.h"
#include "model/Folder.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "organise/BlockedSenders.h"
#include "organise/MyThreads.h"
#include "organise/Search.h"

namespace tarnel {

TSession::TSession(TOnlineEvents* listener)
    : MyThreads_(std::make_unique<TMyThreads>()), Found_(std::make_unique<TFoundMessages>()),
      Context_(MyThreads_.get(), Found_.get()) {
    Servers_ = std::make_unique<TServers>(Context_);
    Queue_ = std::make_unique<TOnlineQueue>(*Servers_);
    Queue_->SetListener(listener);
    Context_.SetEvents(Queue_.get());
    // A failure while loading download marks is logged, and the session still starts.
    try {
        LoadDownloadMarks(*Servers_);
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
}

TSession::~TSession() {
    try {
        // The queue is stopped before the event target is cleared and the objects are destroyed.
        Queue_->StopOnline();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    // Reports still on their way reach nobody from here on.
    Context_.SetEvents(nullptr);
    // The queue goes before the servers because it was built over them.
    Queue_.reset();
    Servers_.reset();
}

TFolders& TSession::Folders() {
    if (!Folders_) Folders_ = std::make_unique<TFolders>();
    return *Folders_;
}

TBlockedSenders& TSession::BlockedSenders() {
    if (!Blocked_) Blocked_ = std::make_unique<TBlockedSenders>();
    return *Blocked_;
}

void TSession::StopOnline() {
    Queue_->StopOnline();
}

void TSession::SaveDownloadMarks() {
    tarnel::SaveDownloadMarks(*Servers_);
}

} // namespace tarnel
