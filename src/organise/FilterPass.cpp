#include "organise/FilterPass.h"

#include "app/MainThread.h"
#include "nntp/FilterThread.h"
#include "nntp/Groups.h"
#include "nntp/NewsMessages.h"
#include "nntp/OnlineEvents.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <unordered_map>
#include <unordered_set>

namespace tarnel {

namespace {

// The stored messages of one group, for the pass alone (the group's own list belongs to the main
// thread).
class TFilterList : public TBaseNewsMessages {
  public:
    TFilterList(int32_t groupID, bool binaries) : GroupID_(groupID), Binaries_(binaries) {}
    void Load() override {
        std::lock_guard lock(LoadLock_);
        TQuery q(std::string("select ") + kMessageListColumns +
                 " from newsmessages where GroupID = :G and ID > :After order by ID");
        q.SetInteger("G", GroupID_).SetInteger("After", LastLoadedID_);
        TMessageRow row;
        for (q.Open(); !q.Eof(); q.Next()) {
            ReadMessageRow(q.Statement(), row);
            AddRow(row);
            LastLoadedID_ = row.ID;
        }
        BuildThreads();
    }

  protected:
    int32_t OwnerGroupID() const override { return GroupID_; }
    TThreads::TMode ThreadMode() const override {
        return Binaries_ ? TThreads::TMode::Subjects : TThreads::TMode::References;
    }

  private:
    int32_t GroupID_;
    bool Binaries_;
};

// The actions of one filter on one thread. Watch states and highlights are noted by message and
// read back at the end, since later filters may change them again.
void Act(const TFilter& f, const std::vector<TNewsMessage>& thread, TFilterOutcome& out,
         std::unordered_map<int32_t, TNewsMessage>& watch,
         std::unordered_map<int32_t, TNewsMessage>& highlight) {
    if (f.ActionDelete()) {
        for (const TNewsMessage& m : thread)
            if (!m.MarkedForDeletion()) {
                m.SetMarkedForDeletion(true);
                out.Delete.push_back(m.ID());
            }
        out.DeleteRequested = true;
        return;
    }
    if (f.ActionIgnore())
        for (const TNewsMessage& m : thread) {
            m.SetIgnored(true);
            watch.emplace(m.ID(), m);
        }
    if (f.ActionMarkRead())
        for (const TNewsMessage& m : thread) {
            m.SetRead(true);
            out.Read.push_back(m.ID());
        }
    if (f.ActionDownload() || f.ActionMarkDownload()) {
        for (const TNewsMessage& m : thread)
            if (!m.Downloaded() && !m.MarkedForDownload()) {
                m.SetMarkedForDownload(true);
                out.Download.push_back(m.ID());
            }
        if (f.ActionDownload()) out.DownloadRequested = true;
    }
    if (f.ActionWatch())
        for (const TNewsMessage& m : thread) {
            m.SetWatched(true);
            watch.emplace(m.ID(), m);
        }
    if (f.ActionHighlight())
        for (const TNewsMessage& m : thread) {
            m.SetCustomHighlight(true);
            m.SetCustomColour(f.HighlightColour());
            highlight.emplace(m.ID(), m);
        }
}

} // namespace

TFilterOutcome ApplyFilters(const TBaseNewsMessages& list,
                            const std::vector<std::unique_ptr<TFilter>>& filters, int32_t serverID,
                            int32_t groupID) {
    TFilterOutcome out;
    std::unordered_map<int32_t, TNewsMessage> watch, highlight;
    TDecodedHeaders headers(list.Data()->Store);
    std::vector<TNewsMessage> roots;
    for (int i = 0, n = list.RootCount(); i < n; ++i)
        roots.push_back(list.Root(i));
    std::vector<std::vector<TNewsMessage>> threads;
    threads.reserve(roots.size());
    for (const TNewsMessage& root : roots)
        threads.push_back(root.GetThreadMessages());
    for (const auto& f : filters) {
        if (!f->AppliesTo(serverID, groupID)) continue;
        TMessageCriteria criteria(f->Criteria());
        for (const auto& thread : threads)
            for (const TNewsMessage& m : thread)
                if (criteria.Passes(m, headers)) {
                    // Every enabled action reaches the whole thread once.
                    Act(*f, thread, out, watch, highlight);
                    break;
                }
    }
    for (const auto& [id, m] : watch)
        (m.Watched() ? out.Watched : out.Ignored).push_back(id);
    for (const auto& [id, m] : highlight)
        out.Highlighted.emplace_back(id, m.CustomColour());
    return out;
}

bool GroupHasFilters(int32_t serverID, int32_t groupID) {
    TQuery q("select count(*) as N from filters where Scope = 0 or (Scope = 1 and ServerID = :S) or "
             "(Scope = 2 and ServerID = :S and GroupID = :G)");
    q.SetInteger("S", serverID).SetInteger("G", groupID);
    q.Open();
    return q.AsInteger("N") > 0;
}

void ApplyGroupFilters(TNewsgroup& group) {
    const int32_t serverID = group.ServerID(), groupID = group.ID();
    std::vector<std::unique_ptr<TFilter>> filters = LoadFiltersByPriority();
    bool any = false;
    for (const auto& f : filters)
        any |= f->AppliesTo(serverID, groupID);
    if (!any) return;

    TFilterList list(groupID, group.IsBinaries());
    list.Load();
    TConnection& c = DM().Connection();
    TTransaction tx(c);
    TFilterOutcome out = ApplyFilters(list, filters, serverID, groupID);
    if (!out.Delete.empty()) {
        TQuery del(c, "delete from newsmessages where GroupID = :GroupID and ID = :ID");
        for (int32_t id : out.Delete) {
            del.SetInteger("GroupID", groupID).SetInteger("ID", id);
            del.ExecSQL();
        }
    }
    tx.Commit();

    // The loaded list learns what was stored; the downloads are queued.
    TNewsgroup* g = &group;
    MainThread::Post([g, out = std::move(out), serverID, groupID] {
        TNewsMessages& messages = g->Messages();
        messages.NoteWatchState(out.Ignored, 2);
        messages.NoteWatchState(out.Watched, 1);
        messages.NoteRead(out.Read);
        messages.NoteHighlights(out.Highlighted);
        std::unordered_set<int32_t> deleted(out.Delete.begin(), out.Delete.end());
        messages.ForgetDeleted(out.Delete);
        for (int32_t id : out.Download)
            if (!deleted.count(id)) messages.MarkForDownloadID(id);
        if (out.DownloadRequested)
            if (TOnlineEvents* e = OnlineEvents()) e->DownloadMarked(serverID, groupID);
    });
}

void InstallFilterHooks() {
    FilterPassHooks().GroupHasFilters = [](TNewsgroup& g) { return GroupHasFilters(g.ServerID(), g.ID()); };
    FilterPassHooks().ApplyGroupFilters = [](TNewsgroup& g) { ApplyGroupFilters(g); };
}

} // namespace tarnel
