/*
 * Holds owned queue items, each a header download or a marked-article retrieval for one newsgroup,
 * and runs at most one active item of each kind. Tick, driven by a timer, may queue headers for
 * every group and then calls Schedule, which starts the first inactive item of a kind that has no
 * active one. Start launches the work or, when nothing can run, posts a completion to itself.
 * QueueItemComplete then removes the first active item of the finished kind and forwards the
 * report. Each add, removal, clear and start fires OnChange, and every worker report goes on to
 * the listener when one is set.
 */
#include "nntp/OnlineQueue.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/ConnectionPool.h"
#include "nntp/GetHeaders.h"
#include "nntp/RetrieveMarked.h"
#include "store/Query.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarnel {

namespace {
// Takes the text under key and puts the group's display name in place of %%GROUPNAME%%.
std::string GroupText(std::string_view key, const TNewsgroup& g) {
    return ReplaceText(MainString(key), "%%GROUPNAME%%", g.DisplayName());
}

// Formats the time since `since` as hours:minutes:seconds.hundredths. For example, 3723456 ms
// gives 01:02:03.45. Hours are not wrapped, so 100 hours print with three digits.
std::string Elapsed(std::chrono::steady_clock::time_point since) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
                  .count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%02lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000 / 10));
    return buf;
}
} // namespace

// LastAutoRun_ starts at construction time, so the first automatic header run waits a full
// AutoHeadersDelay.
TOnlineQueue::TOnlineQueue(TServers& servers) : Servers_(servers), LastAutoRun_(Now()) {}

TOnlineQueue::~TOnlineQueue() = default;

// The queue owns the new item. The returned reference stays valid until the item is removed,
// because the vector holds pointers and growing it does not move the items themselves.
TQueueItem& TOnlineQueue::Add(const std::string& caption, const std::string& description, TNewsgroup& group,
                              TJobKind kind) {
    auto item = std::make_unique<TQueueItem>();
    item->Caption = caption;
    item->Description = description;
    item->Newsgroup = &group;
    item->Kind = kind;
    Items_.push_back(std::move(item));
    Changed(TQueueChange::Added);
    return *Items_.back();
}

// Finds the item by address. A pointer that is not in the queue is ignored and fires no change.
void TOnlineQueue::Remove(TQueueItem* item) {
    auto it = std::find_if(Items_.begin(), Items_.end(), [item](const auto& i) { return i.get() == item; });
    if (it == Items_.end()) return;
    Items_.erase(it);
    Changed(TQueueChange::Removed);
}

void TOnlineQueue::Clear() {
    Items_.clear();
    Changed(TQueueChange::Cleared);
}

// Drops every item of this group and fires a single Removed, and only when at least one item went.
void TOnlineQueue::RemoveGroup(const TNewsgroup* group) {
    auto before = Items_.size();
    std::erase_if(Items_, [group](const auto& i) { return i->Newsgroup == group; });
    if (Items_.size() != before) Changed(TQueueChange::Removed);
}

int TOnlineQueue::ActiveHeaderCount() const {
    return static_cast<int>(std::count_if(Items_.begin(), Items_.end(), [](const auto& i) {
        return i->Kind == TJobKind::Headers && i->Active;
    }));
}
int TOnlineQueue::ActiveArticleCount() const {
    return static_cast<int>(std::count_if(Items_.begin(), Items_.end(), [](const auto& i) {
        return i->Kind == TJobKind::Articles && i->Active;
    }));
}
int TOnlineQueue::HeaderCount() const {
    return static_cast<int>(std::count_if(Items_.begin(), Items_.end(),
                                          [](const auto& i) { return i->Kind == TJobKind::Headers; }));
}
int TOnlineQueue::ArticleCount() const {
    return static_cast<int>(std::count_if(Items_.begin(), Items_.end(),
                                          [](const auto& i) { return i->Kind == TJobKind::Articles; }));
}

// Removes only the first active header item, then returns. When items are started only through
// Schedule, that is the single running one.
void TOnlineQueue::FinishHeaders() {
    for (auto& i : Items_)
        if (i->Kind == TJobKind::Headers && i->Active) return Remove(i.get());
}

void TOnlineQueue::FinishArticles() {
    for (auto& i : Items_)
        if (i->Kind == TJobKind::Articles && i->Active) return Remove(i.get());
}

// For each kind, starts the first queued inactive item in queue order, but only when no item of
// that kind is active. The two kinds run side by side.
void TOnlineQueue::Schedule() {
    auto firstInactive = [&](TJobKind kind) -> TQueueItem* {
        for (auto& i : Items_)
            if (i->Kind == kind && !i->Active) return i.get();
        return nullptr;
    };
    if (ActiveHeaderCount() == 0 && HeaderCount() >= 1)
        if (TQueueItem* i = firstInactive(TJobKind::Headers)) Start(*i);
    if (ActiveArticleCount() == 0 && ArticleCount() >= 1)
        if (TQueueItem* i = firstInactive(TJobKind::Articles)) Start(*i);
}

void TOnlineQueue::Start(TQueueItem& item) {
    // Set before any work, so Schedule never starts this item a second time, even when the launch
    // below fails.
    item.Active = true;
    TNewsgroup& group = *item.Newsgroup;
    try {
        if (item.Kind == TJobKind::Articles) {
            // With nothing marked there is nothing to fetch. The completion is posted rather than
            // called, so the item is removed only after Start and Schedule return, not while Start
            // still refers to it.
            if (group.Messages().MarkedCount() == 0) {
                Life_.Post([this] { QueueItemComplete({TJobKind::Articles, 0, ""}); });
            } else {
                // The group's account row supplies the NNTP value the server object is built from.
                // An empty result throws, with the group's name in the text.
                TQuery q("select NNTP from servers where ID = :ID");
                q.SetInteger("ID", group.ServerID());
                q.Open();
                if (q.Eof()) throw EAssertionFailed("The account of " + group.GroupName() + " is missing");
                TServer server(q.AsString("NNTP"), false);
                StartArticleRetrieval(group, server);
            }
        } else {
            // Marking read is skipped while the group is busy.
            const bool markRead = Settings().MarkReadOnDownload() && !group.Busy();
            if (markRead) {
                // The loaded list at once; the stored rows by the download itself, off this thread.
                group.ClearCaches();
                group.Messages().SetAllRead(true);
                Life_.Post([this] { RefreshMessage(TRefresh::FolderTree, nullptr); });
                Life_.Post([this] { RefreshMessage(TRefresh::MessageTree, nullptr); });
            }
            StartHeaderDownload(group, markRead);
        }
    } catch (const std::exception& e) {
        // The item cannot run: it is reported and goes, so the queue does not stall on it.
        AddError(FailureOf(e));
        // The kind is captured by value because the completion removes the item before the posted
        // report is handled.
        TJobKind kind = item.Kind;
        Life_.Post([this, kind] { QueueItemComplete({kind, 0, ""}); });
    }
    // Fires even when the launch failed, so the listener sees the item started before its
    // completion arrives.
    Changed(TQueueChange::Started);
}

// The logged time covers only queueing the item, not the download, which Schedule starts later.
void TOnlineQueue::GroupHeaders(TNewsgroup& group) {
    auto started = std::chrono::steady_clock::now();
    Add(GroupText("GetHeaders1", group), GroupText("GetHeaders2", group), group, TJobKind::Headers);
    WriteLog("Group headers time taken " + Elapsed(started));
}

// Queues one header item per group of the server, with fixed English captions instead of the texts
// GroupText looks up.
void TOnlineQueue::ServerHeaders(TServer& server) {
    auto started = std::chrono::steady_clock::now();
    TNewsgroups& groups = server.Newsgroups();
    for (int i = 0; i < groups.Count(); ++i) {
        TNewsgroup& g = groups.Item(i);
        Add("Get Headers for " + g.DisplayName(), "Download new headers for the group " + g.DisplayName(), g,
            TJobKind::Headers);
    }
    WriteLog("Server headers time taken " + Elapsed(started));
}

// Queues a header item for every group of every server. A group that is already queued gets a
// second item.
void TOnlineQueue::AllHeaders() {
    auto started = std::chrono::steady_clock::now();
    for (int s = 0; s < Servers_.Count(); ++s) {
        TNewsgroups& groups = Servers_.Item(s).Newsgroups();
        for (int i = 0; i < groups.Count(); ++i)
            Add(GroupText("GetHeaders1", groups.Item(i)), GroupText("GetHeaders2", groups.Item(i)),
                groups.Item(i), TJobKind::Headers);
    }
    WriteLog("All headers time taken " + Elapsed(started));
}

// Queues only groups with at least one marked message, and reports whether any group was queued.
bool TOnlineQueue::DownloadMarked() {
    bool any = false;
    for (int s = 0; s < Servers_.Count(); ++s) {
        TNewsgroups& groups = Servers_.Item(s).Newsgroups();
        for (int i = 0; i < groups.Count(); ++i) {
            TNewsgroup& g = groups.Item(i);
            if (g.Messages().MarkedCount() > 0) {
                Add(GroupText("DownloadMessage1", g), GroupText("DownloadMessage2", g), g,
                    TJobKind::Articles);
                any = true;
            }
        }
    }
    return any;
}

void TOnlineQueue::Tick() {
    if (Settings().AutoHeaders()) {
        TDateTime now = Now();
        // The TDateTime difference is scaled by 24*60 and truncated, so it is taken as days. For
        // example, 0.0125 gives 18 minutes.
        int minutes = static_cast<int>((now - LastAutoRun_) * 24 * 60);
        if (minutes >= Settings().AutoHeadersDelay()) {
            // The run time is reset before AllHeaders. Schedule then follows, so newly queued
            // items can start in the same tick.
            LastAutoRun_ = now;
            AllHeaders();
        }
    }
    Schedule();
    TConnectionPool::Instance().Prune();
}

void TOnlineQueue::StopOnline() {
    // Completions that arrive after clearing find no active item. FinishHeaders and FinishArticles
    // then remove nothing, and the report is only forwarded.
    Clear();
    for (int s = 0; s < Servers_.Count(); ++s)
        Servers_.Item(s).StopWorkers();
    TConnectionPool::Instance().CloseAll();
}

// False while any item is queued, while any server reports RetrievingGroups, or while any group is
// busy or retrieving messages.
bool TOnlineQueue::Idle() const {
    if (!Items_.empty()) return false;
    for (int s = 0; s < Servers_.Count(); ++s) {
        TServer& server = Servers_.Item(s);
        if (server.RetrievingGroups()) return false;
        TNewsgroups& groups = server.Newsgroups();
        for (int i = 0; i < groups.Count(); ++i)
            if (groups.Item(i).Busy() || groups.Item(i).Messages().Retrieving()) return false;
    }
    return true;
}

// Null when either the server ID or the group ID is unknown.
TNewsgroup* TOnlineQueue::FindGroup(int serverID, int groupID) const {
    TServer* server = Servers_.FindByID(serverID);
    return server ? server->Newsgroups().FindByID(groupID) : nullptr;
}

// ---- Reports

void TOnlineQueue::CountMessage(int count) {
    // Each report below is dropped when no listener is set.
    if (Listener_) Listener_->CountMessage(count);
}
void TOnlineQueue::PanelMessage(const TPanelMessage& m) {
    if (Listener_) Listener_->PanelMessage(m);
}
void TOnlineQueue::ProgressMessage(const TProgressMessage& m) {
    if (Listener_) Listener_->ProgressMessage(m);
}
void TOnlineQueue::RefreshMessage(TRefresh what, TNewsgroup* group) {
    if (Listener_) Listener_->RefreshMessage(what, group);
}
void TOnlineQueue::StatusMessage(const TPanelMessage& m) {
    if (Listener_) Listener_->StatusMessage(m);
}
void TOnlineQueue::GroupUpdated(int groupID) {
    if (Listener_) Listener_->GroupUpdated(groupID);
}
void TOnlineQueue::AddError(const TOutcome& failure) {
    if (Listener_) Listener_->AddError(failure);
}

// For articles, the IDs taken from TSync go to OnArticlesSynced before the item is removed. The
// listener hears of the completion only after removal, so counts it reads then exclude the item.
void TOnlineQueue::QueueItemComplete(const TQueueItemComplete& m) {
    if (m.CompletedKind == TJobKind::Articles) {
        std::vector<int32_t> arrived = TSync::Instance().Take();
        if (OnArticlesSynced) OnArticlesSynced(arrived);
        FinishArticles();
    } else {
        FinishHeaders();
    }
    if (Listener_) Listener_->QueueItemComplete(m);
}

// The group is queued only when it is found, but the report is forwarded either way.
void TOnlineQueue::DownloadMarked(int serverID, int groupID) {
    if (TNewsgroup* g = FindGroup(serverID, groupID))
        Add(GroupText("QueueDownload1", *g), GroupText("QueueDownload2", *g), *g, TJobKind::Articles);
    if (Listener_) Listener_->DownloadMarked(serverID, groupID);
}

void TOnlineQueue::DeleteMarked(int serverID, int groupID) {
    // Deletes the group's marked messages only when the group is found, then forwards the report
    // in every case.
    if (TNewsgroup* g = FindGroup(serverID, groupID)) g->Messages().DeleteMarked();
    if (Listener_) Listener_->DeleteMarked(serverID, groupID);
}

} // namespace tarnel
