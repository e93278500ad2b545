/*
 * Keeps one group's message list in step with the newsmessages table and drives the article
 * downloads of its marked messages. Rows are read in ID order after LastLoadedID_, either by a
 * background whole-list job whose result AdoptLoaded takes over, or by Load and LoadSome under
 * LoadLock_. Rows past the purge age are deleted as they are met, and after each full load threads
 * are built and highlights passed down. Download marks stay in Marks_ until TakeFetchList hands
 * them to the retrieval worker as RetrievingList_. RetrievalDone then folds the outcome back into
 * the loaded records, the marks and the session's events. The watched and ignored lists reuse the
 * row reading with their own query, and TSync gathers the IDs of downloaded articles.
 */
#include "model/NewsMessages.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "app/Worker.h"
#include "model/Groups.h"
#include "model/NewsContext.h"
#include "model/OnlineEvents.h"
#include "model/PurgeRule.h"
#include "model/Servers.h"
#include "model/WholeListLoad.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tarnel {

// ---- TNewsMessages

TNewsMessages::TNewsMessages(TNewsgroup& group) : Group_(group) {}

TNewsMessages::~TNewsMessages() {
    // The retrieval job is stopped and joined first, then the whole-list job, so neither can
    // report into a list being destroyed.
    if (RetrieveJob_) RetrieveJob_->StopAndJoin();
    StopWholeLoad();
}

void TNewsMessages::StartWholeLoad(std::function<void(bool taken)> done) {
    // A whole-list load starts only on a list that has read nothing yet and has no such job
    // running.
    if (WholeLoad_ || LastLoadedID_ >= 0 || Data_->Store->Size() > 0) return;
    WholeLoad_ = std::make_unique<TWholeListLoad>(Group_);
    WholeLoad_->OnFinished = [this, done = std::move(done)] {
        // The job is moved out of WholeLoad_ before done runs, so by then the list shows no job
        // running. Its result and outcome are taken before the job is destroyed.
        std::unique_ptr<TWholeListLoad> job = std::move(WholeLoad_);
        std::unique_ptr<TLoadedList> loaded = job->TakeResult();
        const TOutcome outcome = job->RunOutcome();
        job.reset();
        bool taken = false;
        if (loaded) {
            taken = AdoptLoaded(std::move(*loaded));
        } else if (outcome.Failed() && Group_.HasContext()) {
            Group_.Context().Events().AddError(outcome);
        }
        if (done) done(taken);
    };
    WholeLoad_->Start();
}

void TNewsMessages::StopWholeLoad() {
    if (!WholeLoad_) return;
    // The callback is cleared before the stop, so a job that finishes while being stopped finds
    // nothing to call.
    WholeLoad_->OnFinished = nullptr;
    WholeLoad_->StopAndJoin();
    WholeLoad_.reset();
}

bool TNewsMessages::AdoptLoaded(TLoadedList loaded) {
    std::lock_guard lock(LoadLock_);
    // Checked again under the lock: a Load or LoadSome may have read rows while the job ran. The
    // loaded data is then dropped and false returned.
    if (LastLoadedID_ >= 0 || Data_->Store->Size() > 0) return false;
    if (Group_.HasContext())
        for (int32_t id : loaded.Purged)
            Group_.Context().MessagePurged(id);
    Data_ = std::move(loaded.Data);
    Order_ = std::move(loaded.Order);
    OrderHasDeleted_ = false;
    ThreadsStale_ = false;
    // Everything the job brought counts as threaded, so only rows read below get their highlights
    // passed down.
    Threaded_ = Order_.size();
    LastLoadedID_ = loaded.LastLoadedID;
    // Messages marked for download (or being fetched) show their marks.
    TMessageStore& s = *Data_->Store;
    // Marks that were made while the job ran would otherwise be lost, because the job read its
    // rows without them.
    auto mark = [&](int32_t id) {
        if (int32_t r = s.FindID(id); r != kNoRecord)
            s[static_cast<uint32_t>(r)].Flags |= mfMarkedForDownload;
    };
    for (int32_t id : DownloadMarkIDs())
        mark(id);
    if (RetrievingList_) {
        const TMessageStore& fetching = *RetrievingList_->Store;
        for (size_t i = 0; i < fetching.Size(); ++i)
            mark(fetching[i].ID);
    }
    // (The job passed the highlights down already.)
    // What was stored while the job ran joins as a usual load would add it.
    const size_t before = Threaded_;
    ReadNewRows(0);
    BuildThreads();
    PropagateHighlights(before);
    Behind_ = false;
    return true;
}

int32_t TNewsMessages::GroupID() const {
    return Group_.ID();
}
int32_t TNewsMessages::OwnerGroupID() const {
    return Group_.ID();
}

TThreads::TMode TNewsMessages::ThreadMode() const {
    return Group_.IsBinaries() ? TThreads::TMode::Subjects : TThreads::TMode::References;
}

void TNewsMessages::Load() {
    std::lock_guard lock(LoadLock_);
    // After deletions the threads are built afresh, and highlights are passed on over everything.
    const bool afresh = OrderHasDeleted_ || ThreadsStale_ || Threaded_ == 0;
    // With before at 0, highlights are passed over every message, not only the new ones.
    const size_t before = afresh ? 0 : Threaded_;
    ReadNewRows(0);
    BuildThreads();
    PropagateHighlights(before);
    Behind_ = false;
}

bool TNewsMessages::LoadSome(size_t rows) {
    std::lock_guard lock(LoadLock_);
    // Marks the threads as behind, since this reads rows without building threads; a later Load
    // builds them.
    Behind_ = true;
    return ReadNewRows(rows);
}

// Returns true only when a limit was given and a full batch was read, so more rows may remain. A
// limit of 500 with 500 rows read gives true; a limit of 0 means no limit and always gives false.
bool TNewsMessages::ReadNewRows(size_t limit) {
    // Messages marked for download (or being fetched) keep their marks across loads.
    std::unordered_set<int32_t> marked;
    for (int32_t id : DownloadMarkIDs())
        marked.insert(id);
    if (RetrievingList_) {
        const TMessageStore& s = *RetrievingList_->Store;
        for (size_t i = 0; i < s.Size(); ++i)
            marked.insert(s[i].ID);
    }

    TConnection& c = DM().Connection();
    {
        // The count only sizes the store and the order ahead of time, so that reading the rows
        // does not grow them step by step.
        TQuery count("select count(*) as N from newsmessages where GroupID = :G and ID > :After");
        count.SetInteger("G", GroupID()).SetInteger("After", LastLoadedID_);
        count.Open();
        if (!count.Eof())
            Data_->Store->Reserve(Data_->Store->Size() + static_cast<size_t>(count.AsInteger("N")));
        Order_.reserve(Data_->Store->Size());
    }

    const bool purgeByAge = Group_.DoPurge() == pmByAge;
    const double now = Now();
    const int32_t purgeDays = Group_.PurgeDays();
    // The session's context, asked only when a row is past the age limit.
    TNewsContext* context = nullptr;
    std::vector<int32_t> purged;

    TQuery q(c, std::string("select ") + kMessageListColumns +
                    " from newsmessages where GroupID = :G and ID > :After order by ID limit :N");
    q.SetInteger("G", GroupID()).SetInteger("After", LastLoadedID_);
    // SQLite reads a LIMIT of -1 as no limit, which is what a limit of 0 asks for here.
    q.SetInteger("N", limit ? static_cast<int64_t>(limit) : -1);
    TMessageRow row;
    size_t read = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        ++read;
        ReadMessageRow(q.Statement(), row);
        // Advanced even for a purged row, so the next read starts past it.
        LastLoadedID_ = row.ID;
        // A watched row (Watch 1) is never purged by age.
        if (purgeByAge && row.Watch != 1) {
            if (PastPurgeAge(ParseArticleDate(row.Date), now, purgeDays) &&
                !(context ? context : (context = &Group_.Context()))->InMyThreads(row.ID)) {
                purged.push_back(row.ID);
                continue;
            }
        }
        uint32_t r = AddRow(row);
        if (marked.count(row.ID)) (*Data_->Store)[r].Flags |= mfMarkedForDownload;
    }
    // The deletes run after the select has finished, in one transaction. The context is set here,
    // because every purged ID passed the My Threads check above.
    if (!purged.empty()) {
        TTransaction tx(c);
        TQuery del(c, "delete from newsmessages where ID = :ID");
        for (int32_t id : purged) {
            context->MessagePurged(id);
            del.SetInteger("ID", id);
            del.ExecSQL();
        }
        tx.Commit();
    }
    return limit && read == limit;
}

void TNewsMessages::PropagateHighlights(size_t from) {
    // PassHighlightsDown is shared with the whole-list job, which uses it to pass highlights down
    // on its own data.
    PassHighlightsDown(Data_, Order_, from);
}

void PassHighlightsDown(const std::shared_ptr<TListData>& data, const TLargeVector<uint32_t>& order,
                        size_t from) {
    // A highlighted message passes its colour to everything below it; parents come before their
    // children in load order, so one walk over the new messages is enough.
    TMessageStore& s = *data->Store;
    const TThreads& t = data->Threads;
    for (size_t i = from; i < order.size(); ++i) {
        uint32_t r = order[i];
        if (s[r].Flags & mfDeleted) continue;
        int32_t p = t.Parent(r);
        if (p == kNoRecord) continue;
        const TMessageRecord& parent = s[static_cast<uint32_t>(p)];
        if (!(parent.Flags & mfCustomHighlight)) continue;
        // Goes through the setters, so each child's row is written too, and only when its
        // highlight or colour changes.
        TNewsMessage m(data, r);
        m.SetCustomHighlight(true);
        m.SetCustomColour(parent.CustomColour);
    }
}

bool TNewsMessages::MarkForDownloadID(int32_t id) {
    // Returns true only when a new mark was made. A loaded message that is already marked or
    // downloaded gives false, and MarkForDownload may also decline.
    TNewsMessage loaded = FindByID(id);
    if (loaded) {
        if (loaded.MarkedForDownload() || loaded.Downloaded()) return false;
        MarkForDownload(loaded);
        return loaded.MarkedForDownload();
    }
    // An ID that is not loaded and already has a mark gives false.
    for (int32_t marked : DownloadMarkIDs())
        if (marked == id) return false;
    return AddDownloadMark(id);
}

void TNewsMessages::ForgetDeleted(const std::vector<int32_t>& ids) {
    TMessageStore& s = *Data_->Store;
    for (int32_t id : ids)
        for (int32_t r = s.FindID(id); r != kNoRecord; r = s.FindID(id)) {
            s.MarkDeleted(static_cast<uint32_t>(r));
            OrderHasDeleted_ = true;
            // Both flags make the next Load rebuild the threads and pass highlights over
            // everything.
            ThreadsStale_ = true;
        }
}

void TNewsMessages::NoteWatchState(const std::vector<int32_t>& ids, int watch) {
    TMessageStore& s = *Data_->Store;
    for (int32_t id : ids) {
        int32_t r = s.FindID(id);
        if (r == kNoRecord) continue;
        uint32_t& flags = s[static_cast<uint32_t>(r)].Flags;
        // Memory only. Watch 1 sets watched, 2 sets ignored, and any other value clears both.
        flags &= ~(mfWatched | mfIgnored);
        if (watch == 1) flags |= mfWatched;
        if (watch == 2) flags |= mfIgnored;
    }
}

void TNewsMessages::NoteRead(const std::vector<int32_t>& ids) {
    TMessageStore& s = *Data_->Store;
    for (int32_t id : ids) {
        int32_t r = s.FindID(id);
        // Only ever sets the read bit, and only in memory; IDs that are not loaded are skipped.
        if (r != kNoRecord) s[static_cast<uint32_t>(r)].Flags |= mfRead;
    }
}

void TNewsMessages::NoteHighlights(const std::vector<std::pair<int32_t, int32_t>>& idColours) {
    TMessageStore& s = *Data_->Store;
    for (const auto& [id, colour] : idColours) {
        int32_t r = s.FindID(id);
        if (r == kNoRecord) continue;
        TMessageRecord& rec = s[static_cast<uint32_t>(r)];
        rec.Flags |= mfCustomHighlight;
        rec.CustomColour = colour;
    }
}

void TNewsMessages::SetAllRead(bool read) {
    TMessageStore& s = *Data_->Store;
    // Memory only: no row is written.
    for (size_t i = 0; i < s.Size(); ++i) {
        if (read)
            s[i].Flags |= mfRead;
        else
            s[i].Flags &= ~mfRead;
    }
}

std::shared_ptr<TListData> TNewsMessages::TakeFetchList() {
    // Copies already downloaded are unmarked; the rest form the fetch list, in mark order.
    auto fetch = Marks_;
    TMessageStore& s = *fetch->Store;
    for (size_t i = 0; i < s.Size(); ++i) {
        if (s[i].Flags & mfDeleted) continue;
        int32_t loaded = Data_->Store->FindID(s[i].ID);
        bool done =
            (s[i].Flags & mfDownloaded) ||
            (loaded != kNoRecord && ((*Data_->Store)[static_cast<uint32_t>(loaded)].Flags & mfDownloaded));
        // A message already downloaded, per its mark or the loaded record, is flagged deleted in
        // the fetch list and loses its mark in the loaded list.
        if (done) {
            s.MarkDeleted(static_cast<uint32_t>(i));
            if (loaded != kNoRecord)
                (*Data_->Store)[static_cast<uint32_t>(loaded)].Flags &= ~mfMarkedForDownload;
        }
    }
    // Kept until RetrievalDone, so loads during the download keep the fetched messages marked.
    RetrievingList_ = fetch;
    Marks_ = std::make_shared<TListData>();
    return fetch;
}

void TNewsMessages::AdoptRetrieveJob(std::unique_ptr<TWorker> job) {
    RetrieveJob_ = std::move(job);
}

void TNewsMessages::RetrievalDone(TRetrievalOutcome outcome) {
    if (!RetrieveJob_) return;
    // Joined before the outcome is read, so the worker no longer touches the fetch list.
    RetrieveJob_->Join();
    std::unique_ptr<TWorker> job = std::move(RetrieveJob_);
    RetrievingList_.reset();
    const auto& fetch = outcome.Fetch;
    TMessageStore& s = *fetch->Store;
    std::vector<int32_t> arrived;
    // Kept starts at 0 and counts the marks carried over to the next run below.
    LastRetrieval = {outcome.Downloaded, outcome.Failed, 0};
    for (uint32_t r = 0; r < s.Size(); ++r) {
        if (s[r].Flags & mfDeleted) continue;
        const int32_t id = s[r].ID;
        const bool downloaded = (s[r].Flags & mfDownloaded) != 0;
        // The result is applied to the record as loaded now, which may be missing if the message
        // is not loaded.
        TNewsMessage loaded = FindByID(id);
        if (downloaded) {
            if (loaded) {
                loaded.SetDownloaded(true);
                loaded.ForgetAttachments();
            }
            TSync::Instance().Add(id);
            arrived.push_back(id);
        } else if (!outcome.IsSettled(r)) {
            // Never asked for, cut off or not stored (the connection failed or broke, the download
            // was stopped, the store refused it): the article never arrived, so the mark stays for
            // the next run.
            AddDownloadMark(id);
            if (loaded) loaded.SetMarkedForDownload(true);
            ++LastRetrieval.Kept;
        } else if (loaded) {
            // A settled message that did not arrive loses its mark.
            UnmarkForDownload(loaded);
        }
    }
    TNewsContext& context = Group_.Context();
    if (!arrived.empty()) context.ArticlesDownloaded(arrived);
    std::vector<TOutcome> errors = std::move(outcome.Failures);
    // The single Failure is reported only when the list of failures is empty.
    if (errors.empty() && outcome.Failure.Failed()) errors.push_back(outcome.Failure);
    job.reset();
    TOnlineEvents& e = context.Events();
    for (const auto& error : errors)
        e.AddError(error);
    e.QueueItemComplete({TJobKind::Articles, 0, Group_.DisplayName(), Group_.ID(), 0});
    e.RefreshMessage(TRefresh::MessageTree, &Group_);
}

void TNewsMessages::StopRetrieval() {
    if (!RetrieveJob_) return;
    RetrieveJob_->RequestStop();
    // Waits on the main thread until RetrievalDone has taken the job out of RetrieveJob_.
    MainThread::WaitUntil([this] { return RetrieveJob_ == nullptr; });
}

// ---- Watched and ignored lists

void TWatchStateMessages::Load() {
    std::lock_guard lock(LoadLock_);
    // Watched and ignored rows through their own small index (its condition named for the planner).
    TQuery q(std::string("select ") + kMessageListColumns +
             " from NewsMessages where GroupID = :ID and Watch = " + std::to_string(Watch_) +
             (Watch_ != 0 ? " and Watch <> 0" : "") + " order by ID");
    q.SetInteger("ID", GroupID_);
    AddRowsAndThread(q);
}

void TWatchStateMessages::AddByID(int32_t id) {
    // Only the watched list skips an ID it already holds; other lists add the row again.
    if (Watch_ == 1 && Data_->Store->FindID(id) != kNoRecord) return;
    TQuery q(std::string("select ") + kMessageListColumns + " from NewsMessages where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    if (q.Eof()) return;
    TMessageRow row;
    ReadMessageRow(q.Statement(), row);
    AddRow(row);
}

// ---- TSync

TSync& TSync::Instance() {
    // One queue shared by the whole process, guarded by Lock_, because workers and the main thread
    // both use it.
    static TSync sync;
    return sync;
}

void TSync::Add(int32_t id) {
    std::lock_guard lock(Lock_);
    IDs_.push_back(id);
}

std::vector<int32_t> TSync::Take() {
    std::lock_guard lock(Lock_);
    std::vector<int32_t> r;
    // Swapping hands over every queued ID at once and leaves the queue empty under the same lock.
    r.swap(IDs_);
    return r;
}

void TSync::Clear() {
    std::lock_guard lock(Lock_);
    IDs_.clear();
}

bool AnyNewsMessageStored() {
    // The inner LIMIT 1 lets the count stop after one row. A missing value counts as 0.
    return SelectInteger("select count(*) from (select 1 from newsmessages limit 1)").value_or(0) > 0;
}

} // namespace tarnel
