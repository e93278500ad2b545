/*
 * Runs the filters over a group's newly downloaded headers and reports the results to the main
 * thread. ApplyGroupFilters walks the new ID range in stretches. For each stretch, a TFilterList
 * of the pass's own loads the stretch and the earlier rows its References name, and threads them.
 * ApplyFilters then lets Act apply each filter in scope to the in-memory records, keeping each
 * touched record's earlier copy. Only changed records are written, the deletions follow in the
 * same transaction, and a posted task updates the group's loaded list.
 */
#include "organise/FilterPass.h"

#include "app/MainThread.h"
#include "model/Groups.h"
#include "model/NewsContext.h"
#include "model/NewsMessages.h"
#include "model/OnlineEvents.h"
#include "organise/FilterThread.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace tarnel {

namespace {

// One stretch of a download's new rows of a group, with the stored messages they refer to, for
// the pass alone (the group's own list belongs to the main thread). A thread reaches the pass
// through its new messages: the new rows and their stored ancestors are threaded together, so
// that a filter matching an old message of the thread still acts on its new replies.
class TFilterList : public TBaseNewsMessages {
  public:
    TFilterList(int32_t groupID, bool binaries, int32_t firstID, int32_t lastID)
        : GroupID_(groupID), Binaries_(binaries), FirstID_(firstID), LastID_(lastID) {}
    void Load() override {
        std::lock_guard lock(LoadLock_);
        // Ancestors are added only for non-binary groups, which thread by References; binary
        // groups thread by subject and read the stretch alone.
        if (!Binaries_) AddStoredAncestors();
        TQuery q(std::string("select ") + kMessageListColumns +
                 " from newsmessages where GroupID = :G and ID >= :A and ID <= :B order by ID");
        q.SetInteger("G", GroupID_).SetInteger("A", FirstID_).SetInteger("B", LastID_);
        AddRowsAndThread(q);
    }

  protected:
    int32_t OwnerGroupID() const override { return GroupID_; }
    TThreads::TMode ThreadMode() const override {
        return Binaries_ ? TThreads::TMode::Subjects : TThreads::TMode::References;
    }

  private:
    // The rows before the stretch whose Message-IDs the stretch's references name, in ID order
    // (parents before their children, as the threads are built).
    void AddStoredAncestors() {
        std::unordered_set<std::string> own, named;
        {
            TQuery q("select MessageID, \"References\" from newsmessages where GroupID = :G and ID >= :A and "
                     "ID <= :B");
            q.SetInteger("G", GroupID_).SetInteger("A", FirstID_).SetInteger("B", LastID_);
            for (q.Open(); !q.Eof(); q.Next()) {
                own.insert(q.AsString("MessageID"));
                const std::string refs = q.AsString("References");
                // Splits the References text on spaces and tabs, skipping empty pieces between
                // repeated separators. Example: "<a> <b>" gives "<a>" from 0 to 3, then from 4
                // gives "<b>" up to the end, and at becomes 8, ending the loop.
                for (size_t at = 0; at < refs.size();) {
                    size_t end = refs.find_first_of(" \t", at);
                    if (end == std::string::npos) end = refs.size();
                    if (end > at) named.emplace(refs.substr(at, end - at));
                    at = end + 1;
                }
            }
        }
        std::vector<int32_t> ids;
        TQuery find("select ID from newsmessages where GroupID = :G and MessageID = :M and MessageID <> '' "
                    "and ID < :A");
        for (const std::string& id : named) {
            // Names belonging to the stretch itself are skipped, because the main query in Load
            // already reads those rows.
            if (own.count(id)) continue;
            find.SetInteger("G", GroupID_).SetString("M", id).SetInteger("A", FirstID_);
            find.Open();
            if (!find.Eof()) ids.push_back(static_cast<int32_t>(find.AsInteger("ID")));
            find.Close();
        }
        // The set yields names in no fixed order, so the IDs are sorted before the rows are added.
        std::sort(ids.begin(), ids.end());
        TQuery row(std::string("select ") + kMessageListColumns + " from newsmessages where ID = :ID");
        TMessageRow r;
        for (int32_t id : ids) {
            row.SetInteger("ID", id);
            row.Open();
            if (!row.Eof()) {
                ReadMessageRow(row.Statement(), r);
                AddRow(r);
            }
            row.Close();
        }
    }

    int32_t GroupID_;
    bool Binaries_;
    int32_t FirstID_, LastID_;
};

// The actions of one filter on one thread. Read, watch state and highlight change in the records
// here; the touched messages' rows are written once, at the end of the pass.
void Act(const TFilter& f, const std::vector<TNewsMessage>& thread, TFilterOutcome& out, TMessageStore& store,
         std::vector<std::pair<uint32_t, TMessageRecord>>& touched, std::vector<bool>& isTouched) {
    // The first touch of a record in the pass saves a copy of it, indexed by record number. Later
    // touches by this or another filter return the record without a second copy, so the saved copy
    // stays the state before the pass.
    auto touch = [&](const TNewsMessage& m) -> TMessageRecord& {
        uint32_t r = m.Record();
        if (!isTouched[r]) {
            isTouched[r] = true;
            touched.emplace_back(r, store[r]);
        }
        return store[r];
    };
    // Messages already marked for deletion are not listed again, so two delete filters add each ID
    // once. DeleteRequested is set even when nothing new was marked.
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
            TMessageRecord& r = touch(m);
            // Ignore clears watched and watch clears ignored; watch runs later, so a filter with
            // both actions leaves the thread watched.
            r.Flags = (r.Flags & ~mfWatched) | mfIgnored;
        }
    if (f.ActionMarkRead())
        for (const TNewsMessage& m : thread)
            touch(m).Flags |= mfRead;
    // Both actions mark bodies not yet downloaded or marked. Only the download action sets
    // DownloadRequested, which later asks the main thread to start the download.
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
            TMessageRecord& r = touch(m);
            r.Flags = (r.Flags & ~mfIgnored) | mfWatched;
        }
    if (f.ActionHighlight())
        for (const TNewsMessage& m : thread) {
            TMessageRecord& r = touch(m);
            r.Flags |= mfCustomHighlight;
            // Each highlighting filter overwrites the colour, so the last matching filter in
            // priority order sets it.
            r.CustomColour = f.HighlightColour();
        }
}

} // namespace

TFilterOutcome ApplyFilters(const TBaseNewsMessages& list,
                            const std::vector<std::unique_ptr<TFilter>>& filters, int32_t serverID,
                            int32_t groupID) {
    TFilterOutcome out;
    TMessageStore& store = *list.Data()->Store;
    // The messages acted on, with their records as they were before the pass.
    std::vector<std::pair<uint32_t, TMessageRecord>> touched;
    std::vector<bool> isTouched(store.Size(), false);
    TDecodedHeaders headers(list.Data()->Store);
    // The threads are gathered once and shared by all filters, so each filter sees the flags and
    // marks that earlier filters set.
    std::vector<std::vector<TNewsMessage>> threads;
    threads.reserve(static_cast<size_t>(list.RootCount()));
    for (int i = 0, n = list.RootCount(); i < n; ++i)
        threads.push_back(list.Root(i).GetThreadMessages());
    for (const auto& f : filters) {
        if (!f->AppliesTo(serverID, groupID)) continue;
        TMessageCriteria criteria(f->Criteria());
        for (const auto& thread : threads)
            for (const TNewsMessage& m : thread)
                if (criteria.Passes(m, headers)) {
                    // Every enabled action reaches the whole thread once.
                    Act(*f, thread, out, store, touched, isTouched);
                    break;
                }
    }
    // One statement per changed message.
    constexpr uint32_t kStored = mfRead | mfWatched | mfIgnored | mfCustomHighlight;
    TQuery write("update newsmessages set Read = :Read, Watch = :Watch, CustomHighlight = :Highlight, "
                 "CustomColour = :Colour where ID = :ID");
    for (const auto& [r, was] : touched) {
        const TMessageRecord& now = store[r];
        // A record whose stored state ends where it began writes nothing. Example: a watched
        // message hit by an ignore filter and then a watch filter ends with the same flags and is
        // skipped.
        if ((now.Flags & kStored) == (was.Flags & kStored) && now.CustomColour == was.CustomColour) continue;
        // Watched is tested first, so it wins if both flags are set.
        int watch = (now.Flags & mfWatched) ? 1 : (now.Flags & mfIgnored) ? 2 : 0;
        write.SetBoolean("Read", now.Flags & mfRead)
            .SetInteger("Watch", watch)
            .SetBoolean("Highlight", now.Flags & mfCustomHighlight)
            .SetInteger("Colour", now.CustomColour)
            .SetInteger("ID", now.ID);
        write.ExecSQL();
        if ((now.Flags & mfRead) && !(was.Flags & mfRead)) out.Read.push_back(now.ID);
        // Act always leaves one of the two flags set when it changes them, so a changed state here
        // is 1 or 2 and the message is listed under its final state.
        if ((now.Flags & (mfWatched | mfIgnored)) != (was.Flags & (mfWatched | mfIgnored)))
            (watch == 1 ? out.Watched : out.Ignored).push_back(now.ID);
        // A highlight is reported when it is newly set or when its colour changed.
        if ((now.Flags & mfCustomHighlight) &&
            (!(was.Flags & mfCustomHighlight) || now.CustomColour != was.CustomColour))
            out.Highlighted.emplace_back(now.ID, now.CustomColour);
    }
    return out;
}

bool GroupHasFilters(int32_t serverID, int32_t groupID) {
    // Scope 0 covers every group, 1 every group of the server and 2 one group of the server.
    // count(*) returns a row even when nothing matches.
    TQuery q("select count(*) as N from filters where Scope = 0 or (Scope = 1 and ServerID = :S) or "
             "(Scope = 2 and ServerID = :S and GroupID = :G)");
    q.SetInteger("S", serverID).SetInteger("G", groupID);
    q.Open();
    return q.AsInteger("N") > 0;
}

void ApplyGroupFilters(TNewsgroup& group, int32_t firstID, int32_t lastID) {
    const int32_t serverID = group.ServerID(), groupID = group.ID();
    // Nothing is filtered when firstID is not positive or the range is empty.
    if (firstID <= 0 || lastID < firstID) return;
    std::vector<std::unique_ptr<TFilter>> filters = LoadFiltersByPriority();
    bool any = false;
    // The filters are loaded once for all stretches, and the pass stops early when none covers the
    // group.
    for (const auto& f : filters)
        any |= f->AppliesTo(serverID, groupID);
    if (!any) return;

    TConnection& c = DM().Connection();
    // The new rows a stretch at a time: what the pass holds stays the same whatever the size of
    // the download or of the group.
    for (int64_t from = firstID; from <= lastID; from += kFilterStretch) {
        const auto to = static_cast<int32_t>(std::min<int64_t>(lastID, from + kFilterStretch - 1));
        TFilterList list(groupID, group.IsBinaries(), static_cast<int32_t>(from), to);
        list.Load();
        // One transaction per stretch covers the row updates of ApplyFilters and the deletions,
        // and it commits before the main thread hears of them.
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
        // The outcome is moved into the task, which changes the group's loaded list on the main
        // thread.
        MainThread::Post([g, out = std::move(out), serverID, groupID] {
            TNewsMessages& messages = g->Messages();
            messages.NoteWatchState(out.Ignored, 2);
            messages.NoteWatchState(out.Watched, 1);
            messages.NoteRead(out.Read);
            messages.NoteHighlights(out.Highlighted);
            std::unordered_set<int32_t> deleted(out.Delete.begin(), out.Delete.end());
            messages.ForgetDeleted(out.Delete);
            // A message marked for download by one filter and deleted by a later one is not
            // queued, since its row is gone.
            for (int32_t id : out.Download)
                if (!deleted.count(id)) messages.MarkForDownloadID(id);
            if (out.DownloadRequested) g->Context().Events().DownloadMarked(serverID, groupID);
        });
    }
}

} // namespace tarnel
