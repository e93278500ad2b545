#include "organise/FilterThread.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsContext.h"
#include "model/NewsMessages.h"
#include "model/OnlineEvents.h"
#include "model/PurgeRule.h"
#include "organise/BlockedSenders.h"
#include "organise/FilterPass.h"
#include "store/DataModule.h"
#include "store/GroupCounts.h"
#include "store/Query.h"

#include <algorithm>

namespace tarnel {

std::mutex& FilterLock() {
    static std::mutex lock;
    return lock;
}

TFilterThread::TFilterThread(TNewsgroup& group)
    : Group_(group), Context_(group.Context()), GroupID_(group.ID()), ServerID_(group.ServerID()),
      FirstNewID_(group.LastDownload().FirstNewID), LastNewID_(group.LastDownload().LastNewID),
      DoPurge_(group.DoPurge()), ServerFirst_(group.ServerFirstArticle) {}

// The pass is never interrupted: it is short, and what it changes is committed step by step.
TFilterThread::~TFilterThread() {
    Join();
}

namespace {

void Panel(TNewsContext& context, const std::string& text) {
    context.Report([text](TOnlineEvents& e) { e.PanelMessage({text, ""}); });
}

// Deletes the rows (one transaction) and takes them out of the loaded list on the main thread.
void DeleteRows(TNewsgroup& group, const std::vector<int32_t>& ids) {
    if (ids.empty()) return;
    TConnection& c = DM().Connection();
    TTransaction tx(c);
    TQuery q(c, "delete from newsmessages where GroupID = :GroupID and ID = :ID");
    for (int32_t id : ids) {
        q.SetInteger("GroupID", group.ID()).SetInteger("ID", id);
        q.ExecSQL();
    }
    tx.Commit();
    TNewsgroup* g = &group;
    MainThread::Post([g, ids] { g->Messages().ForgetDeleted(ids); });
}

// New rows of the download added to a watched or ignored list.
void AddNewRows(TWatchStateMessages& list, int32_t groupID, int32_t firstID, int32_t lastID) {
    TQuery q("select ID from newsmessages where GroupID = :G and ID >= :A and ID <= :B order by ID");
    q.SetInteger("G", groupID).SetInteger("A", firstID).SetInteger("B", lastID);
    std::vector<int32_t> ids;
    for (q.Open(); !q.Eof(); q.Next())
        ids.push_back(static_cast<int32_t>(q.AsInteger("ID")));
    for (int32_t id : ids)
        list.AddByID(id);
}

} // namespace

void TFilterThread::Run() {
    std::lock_guard lock(FilterLock());
    try {
        Pass();
    } catch (const std::exception& e) {
        WriteLog("Exception raised in the filter pass " + DescribeException(e));
    }
    // Headers of the download already past the group's age limit go now, counted for the report,
    // rather than unseen at the next load of the list.
    int64_t purged = 0;
    try {
        purged = PurgeByAge();
    } catch (const std::exception& e) {
        WriteLog("Exception raised while purging " + DescribeException(e));
    }
    // Headers whose articles the server no longer has (below its first number) go, a batch at a
    // time.
    try {
        PurgeGone();
    } catch (const std::exception& e) {
        WriteLog("Exception raised while purging " + DescribeException(e));
    }
    const int32_t purgeDays = Group_.PurgeDays();
    // The end of the download, on the main thread: the rows of the download that the pass kept,
    // and the unread among them (counted over the new rows alone).
    TNewsgroup* group = &Group_;
    int64_t newUnread = 0;
    int64_t kept = 0;
    if (FirstNewID_ > 0) {
        try {
            TQuery q("select count(*) as N, coalesce(sum(Read = 0), 0) as U from newsmessages "
                     "where GroupID = :G and ID >= :A and ID <= :B");
            q.SetInteger("G", GroupID_).SetInteger("A", FirstNewID_).SetInteger("B", LastNewID_);
            q.Open();
            kept = q.Eof() ? 0 : q.AsInteger("N");
            newUnread = q.Eof() ? 0 : q.AsInteger("U");
        } catch (const std::exception& e) {
            WriteLog(DescribeException(e));
        }
    }
    bool unload = Settings().PurgeHeaders();
    PostToMain([group, newUnread, unload, kept, purged, purgeDays] {
        TOutcome error = group->LastDownload().Result;
        TQueueItemComplete done{
            TJobKind::Headers, static_cast<int>(newUnread), group->DisplayName(), group->ID(), kept, purged,
            purgeDays};
        int id = group->ID();
        try {
            if (unload) group->Unload();
        } catch (const std::exception& e) {
            WriteLog("Exception raised " + DescribeException(e));
        }
        // The loaded list does not hold the download's rows until its next load.
        if (kept > 0) group->Messages().NoteStoredRows();
        group->ClearCaches();
        group->FilterPassDone();
        TOnlineEvents& e = group->Context().Events();
        if (error.Failed()) e.AddError(error);
        e.GroupUpdated(id);
        e.QueueItemComplete(done);
    });
}

int64_t TFilterThread::PurgeGone() {
    if (DoPurge_ != pmGone || ServerFirst_ <= 1) return 0;
    // Through the number index, a batch of rows at a time: the rows below the server's first
    // number, but for watched ones and those of My Threads.
    int64_t purged = 0;
    int64_t after = 0;
    while (true) {
        std::vector<int32_t> ids;
        int64_t last = after;
        {
            TQuery q("select ID, ServerID, coalesce(Watch, 0) as W from newsmessages where GroupID = :G and "
                     "ServerID > :After and ServerID < :First order by ServerID limit :N");
            q.SetInteger("G", GroupID_).SetInteger("After", after).SetInteger("First", ServerFirst_);
            q.SetInteger("N", kPurgeBatch);
            for (q.Open(); !q.Eof(); q.Next()) {
                last = q.AsInteger("ServerID");
                const auto id = static_cast<int32_t>(q.AsInteger("ID"));
                if (q.AsInteger("W") != 1 && !Context_.InMyThreads(id)) ids.push_back(id);
            }
        }
        if (last == after) break;
        after = last;
        if (ids.empty()) continue;
        DeleteRows(Group_, ids);
        TNewsContext* context = &Context_;
        PostToMain([context, ids] {
            for (int32_t id : ids)
                context->MessagePurged(id);
        });
        purged += static_cast<int64_t>(ids.size());
    }
    // Rows whose number the server gave to another article are below its first number too.
    std::vector<int32_t> unnumbered;
    {
        TQuery q("select ID, coalesce(Watch, 0) as W from newsmessages where GroupID = :G and ServerID <= 0");
        q.SetInteger("G", GroupID_);
        for (q.Open(); !q.Eof(); q.Next()) {
            const auto id = static_cast<int32_t>(q.AsInteger("ID"));
            if (q.AsInteger("W") != 1 && !Context_.InMyThreads(id)) unnumbered.push_back(id);
        }
    }
    for (size_t i = 0; i < unnumbered.size(); i += kPurgeBatch) {
        std::vector<int32_t> ids(
            unnumbered.begin() + static_cast<std::ptrdiff_t>(i),
            unnumbered.begin() + static_cast<std::ptrdiff_t>(std::min(unnumbered.size(), i + kPurgeBatch)));
        DeleteRows(Group_, ids);
        TNewsContext* context = &Context_;
        PostToMain([context, ids] {
            for (int32_t id : ids)
                context->MessagePurged(id);
        });
        purged += static_cast<int64_t>(ids.size());
    }
    return purged;
}

int64_t TFilterThread::PurgeByAge() {
    // After the watched threads and My Threads took their new replies, which the rule spares.
    const std::vector<int32_t> ids = RowsPastPurgeAge(Group_, FirstNewID_, LastNewID_);
    if (ids.empty()) return 0;
    DeleteRows(Group_, ids);
    TNewsContext* context = &Context_;
    PostToMain([context, ids] {
        for (int32_t id : ids)
            context->MessagePurged(id);
    });
    return static_cast<int64_t>(ids.size());
}

bool TFilterThread::WatchedReplies(int32_t firstID, int32_t lastID) {
    // Watched threads: new replies become watched and are fetched.
    TWatchedMessages watched(GroupID_);
    watched.Load();
    if (watched.Count() == 0) return false;
    AddNewRows(watched, GroupID_, firstID, lastID);
    watched.Thread();
    std::vector<int32_t> madeWatched, toFetch;
    for (int i = 0, n = watched.RootCount(); i < n; ++i) {
        TNewsMessage root = watched.Root(i);
        if (!root.Watched()) continue;
        for (const TNewsMessage& m : root.GetThreadMessages()) {
            if (!m.Watched()) {
                m.SetWatched(true);
                madeWatched.push_back(m.ID());
            }
            if (!m.Downloaded()) toFetch.push_back(m.ID());
        }
    }
    if (!madeWatched.empty() || !toFetch.empty()) {
        TNewsgroup* g = &Group_;
        int32_t server = ServerID_, groupID = GroupID_;
        MainThread::Post([g, madeWatched, toFetch, server, groupID] {
            g->Messages().NoteWatchState(madeWatched, 1);
            bool marked = false;
            for (int32_t id : toFetch)
                marked |= g->Messages().MarkForDownloadID(id);
            if (marked) g->Context().Events().DownloadMarked(server, groupID);
        });
    }
    return true;
}

bool TFilterThread::IgnoredReplies(int32_t firstID, int32_t lastID) {
    // Ignored threads: new replies are made ignored and deleted.
    TIgnoredMessages ignored(GroupID_);
    ignored.Load();
    if (ignored.Count() == 0) return false;
    AddNewRows(ignored, GroupID_, firstID, lastID);
    ignored.Thread();
    std::vector<int32_t> doomed;
    for (int i = 0, n = ignored.RootCount(); i < n; ++i) {
        TNewsMessage root = ignored.Root(i);
        if (!root.Ignored()) continue;
        for (const TNewsMessage& m : root.GetThreadMessages()) {
            if (m.Ignored()) continue;
            m.SetIgnored(true);
            doomed.push_back(m.ID());
        }
    }
    DeleteRows(Group_, doomed);
    return true;
}

void TFilterThread::Pass() {
    if (GroupHasFilters(ServerID_, GroupID_)) {
        Panel(Context_, ClassString("GroupsClass", "FilteringMessage"));
        ApplyGroupFilters(Group_, FirstNewID_, LastNewID_);
        Panel(Context_, "");
    }
    if (FirstNewID_ > 0) {
        // Blocked senders: their new messages go.
        TBlockedSenders blocked;
        if (blocked.Count() > 0) {
            std::vector<int32_t> doomed;
            TQuery q("select ID, \"From\" from newsmessages where GroupID = :G and ID >= :A and ID <= :B "
                     "order by ID desc");
            q.SetInteger("G", GroupID_).SetInteger("A", FirstNewID_).SetInteger("B", LastNewID_);
            for (q.Open(); !q.Eof(); q.Next())
                if (blocked.IsBlocked(q.AsString("From")))
                    doomed.push_back(static_cast<int32_t>(q.AsInteger("ID")));
            DeleteRows(Group_, doomed);
        }

        // Watched and ignored threads take their new replies a stretch of new rows at a time, so
        // that the lists stay the size of the watched threads and a stretch.
        for (int64_t from = FirstNewID_; from <= LastNewID_; from += kFilterStretch) {
            const auto a = static_cast<int32_t>(from);
            const auto b = static_cast<int32_t>(std::min<int64_t>(LastNewID_, from + kFilterStretch - 1));
            const bool watched = WatchedReplies(a, b);
            const bool ignored = IgnoredReplies(a, b);
            if (!watched && !ignored) break;
        }
    }
    if (Settings().MTAutoSync()) {
        Panel(Context_, ClassString("GroupsClass", "SyncMessage"));
        Context_.SyncFollowedThreads(Group_);
        Panel(Context_, "");
    }
}

} // namespace tarnel
