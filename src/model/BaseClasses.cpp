/*
 * Implements the shared message list. AddRow puts rows into the shared record store and lists them
 * by record index in Order_. Deletions only flag records; CompactOrder sweeps them out of Order_
 * lazily, before any count or index read. Threads are built incrementally from Threaded_ onward,
 * or from scratch after deletions. Download marks are copies held in a separate store, Marks_,
 * while deletion marks are plain row IDs that DeleteMarked applies. Every handle handed out holds
 * the Data_ pointer, so it outlives Clear, which swaps in a new TListData under LoadLock_.
 */
#include "model/BaseClasses.h"

#include "content/ListText.h"
#include "store/Query.h"

#include <algorithm>

namespace tarnel {

TBaseNewsMessages::TBaseNewsMessages()
    : Data_(std::make_shared<TListData>()), Marks_(std::make_shared<TListData>()) {}

TBaseNewsMessages::~TBaseNewsMessages() {
    // Waits for a load in progress.
    std::lock_guard lock(LoadLock_);
}

// Sweeps records flagged mfDeleted out of Order_, but only after DeleteMessage has set
// OrderHasDeleted_, so reads that follow no deletion cost nothing; it can be const because Order_
// and the flag are mutable.
void TBaseNewsMessages::CompactOrder() const {
    if (!OrderHasDeleted_) return;
    const TMessageStore& s = *Data_->Store;
    std::erase_if(Order_, [&](uint32_t r) { return (s[r].Flags & mfDeleted) != 0; });
    OrderHasDeleted_ = false;
}

int TBaseNewsMessages::Count() const {
    CompactOrder();
    return static_cast<int>(Order_.size());
}

TNewsMessage TBaseNewsMessages::Message(int index) const {
    CompactOrder();
    // at() throws std::out_of_range for an index outside 0 to Count() - 1.
    return TNewsMessage(Data_, Order_.at(static_cast<size_t>(index)));
}

void TBaseNewsMessages::EnsureThreads() const {
    // BuildThreads changes Threaded_, which is not mutable, so const readers reach it through
    // const_cast.
    if (ThreadsStale_) const_cast<TBaseNewsMessages*>(this)->BuildThreads();
}

int TBaseNewsMessages::RootCount() const {
    EnsureThreads();
    return static_cast<int>(Data_->Threads.Roots().size());
}

TNewsMessage TBaseNewsMessages::Root(int index) const {
    EnsureThreads();
    return TNewsMessage(Data_, Data_->Threads.Roots().at(static_cast<size_t>(index)));
}

TNewsMessage TBaseNewsMessages::FindByID(int32_t id) const {
    int32_t r = Data_->Store->FindID(id);
    if (r == kNoRecord) return {};
    return TNewsMessage(Data_, static_cast<uint32_t>(r));
}

void TBaseNewsMessages::CopyMessages(std::vector<TNewsMessage>& out) const {
    CompactOrder();
    out.clear();
    out.reserve(Order_.size());
    for (uint32_t r : Order_)
        out.emplace_back(Data_, r);
}

// A record counts when every bit of set is on and no bit of clear is; with set 0 every record
// without a clear bit counts, and a record carrying bits of both is never counted.
int TBaseNewsMessages::CountWithFlags(uint32_t set, uint32_t clear) const {
    CompactOrder();
    const TMessageStore& s = *Data_->Store;
    int n = 0;
    for (uint32_t r : Order_) {
        uint32_t f = s[r].Flags;
        if ((f & set) == set && !(f & clear)) ++n;
    }
    return n;
}

// New rows are not threaded here; the next BuildThreads picks up Order_ from Threaded_ onward.
uint32_t TBaseNewsMessages::AddRow(const TMessageRow& row) {
    uint32_t r = Data_->Store->Add(row);
    Order_.push_back(r);
    return r;
}

void TBaseNewsMessages::BuildThreads() {
    TListTextDecoder decoder;
    // After deletions the order is compacted and Threaded_ reset so Build threads every entry
    // again; otherwise only the new tail is threaded, e.g. 100 threaded plus 20 added makes Build
    // take entries 100 to 119, then Threaded_ becomes 120.
    if (ThreadsStale_ || OrderHasDeleted_) {
        CompactOrder();
        Threaded_ = 0;
    }
    // After deletions a reply whose parent went looks further back in its References.
    auto more = [this](uint32_t record, std::vector<uint32_t>& keys) {
        keys.clear();
        TQuery q("select \"References\" from newsmessages where ID = :ID");
        q.SetInteger("ID", (*Data_->Store)[record].ID);
        q.Open();
        if (!q.Eof()) Data_->Store->ResolveReferences(q.AsString("References"), keys);
    };
    Data_->Threads.Build(*Data_->Store, Order_, Threaded_, ThreadMode(), decoder, more);
    Threaded_ = Order_.size();
    ThreadsStale_ = false;
}

// ---- Marks

int TBaseNewsMessages::MarkedCount() const {
    // Removed marks are only flagged deleted in Marks_, so the live count is used rather than the
    // store's size.
    return static_cast<int>(Marks_->Store->LiveCount());
}

// IDs come in mark order, skipping marks flagged deleted by RemoveDownloadMark.
std::vector<int32_t> TBaseNewsMessages::DownloadMarkIDs() const {
    std::vector<int32_t> r;
    const TMessageStore& s = *Marks_->Store;
    for (size_t i = 0; i < s.Size(); ++i)
        if (!(s[i].Flags & mfDeleted)) r.push_back(s[i].ID);
    return r;
}

// LastLoadedID_ ends as the ID of the last row read; when the query returns nothing it keeps its
// earlier value, and threads are built either way.
void TBaseNewsMessages::AddRowsAndThread(TQuery& q) {
    TMessageRow row;
    for (q.Open(); !q.Eof(); q.Next()) {
        ReadMessageRow(q.Statement(), row);
        AddRow(row);
        LastLoadedID_ = row.ID;
    }
    BuildThreads();
}

// The mark is a fresh copy of the database row in Marks_, apart from Data_, so it stays when Clear
// replaces the list's records.
bool TBaseNewsMessages::AddDownloadMark(int32_t id) {
    TQuery q(std::string("select ") + kMessageListColumns + " from newsmessages where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    if (q.Eof()) return false;
    TMessageRow row;
    ReadMessageRow(q.Statement(), row);
    Marks_->Store->Add(row);
    return true;
}

// Only the first live mark with this ID is flagged deleted; an ID without a live mark changes
// nothing.
void TBaseNewsMessages::RemoveDownloadMark(int32_t id) {
    TMessageStore& s = *Marks_->Store;
    for (size_t i = 0; i < s.Size(); ++i)
        if (s[i].ID == id && !(s[i].Flags & mfDeleted)) {
            s.MarkDeleted(static_cast<uint32_t>(i));
            return;
        }
}

void TBaseNewsMessages::ClearDownloadMarks() {
    Marks_ = std::make_shared<TListData>();
}

// Marks_ and DeletionMarks_ are left as they are.
void TBaseNewsMessages::Clear() {
    std::lock_guard lock(LoadLock_);
    // Handles given out keep the old records alive; the list starts over with new ones.
    Data_ = std::make_shared<TListData>();
    Order_.clear();
    OrderHasDeleted_ = false;
    Threaded_ = 0;
    ThreadsStale_ = false;
    LastLoadedID_ = -1;
}

// The early return keeps a message from being marked twice; the flag is set only when the row was
// found and copied.
void TBaseNewsMessages::MarkForDownload(const TNewsMessage& m) {
    if (m.MarkedForDownload()) return;
    if (AddDownloadMark(m.ID())) m.SetMarkedForDownload(true);
}

// The flag is cleared even when no live mark had this ID.
void TBaseNewsMessages::UnmarkForDownload(const TNewsMessage& m) {
    RemoveDownloadMark(m.ID());
    m.SetMarkedForDownload(false);
}

// Duplicates are not checked here.
void TBaseNewsMessages::MarkForDeletion(const TNewsMessage& m) {
    m.SetMarkedForDeletion(true);
    DeletionMarks_.push_back(m.ID());
}

void TBaseNewsMessages::UnmarkForDeletion(const TNewsMessage& m) {
    auto it = std::find(DeletionMarks_.begin(), DeletionMarks_.end(), m.ID());
    if (it != DeletionMarks_.end()) DeletionMarks_.erase(it);
    m.SetMarkedForDeletion(false);
}

void TBaseNewsMessages::DeleteMarked() {
    std::vector<int32_t> ids;
    // The marks are taken out first, so DeletionMarks_ is empty afterwards and calls to
    // DeleteMessage cannot disturb the loop over them.
    ids.swap(DeletionMarks_);
    for (int32_t id : ids)
        DeleteMessage(id);
}

// Flags every record with this ID, repeating FindID until it finds none, and sets both stale flags
// so the next read compacts Order_ and the next thread build starts over; then the database row
// goes, restricted to OwnerGroupID when that is 0 or more.
void TBaseNewsMessages::DeleteMessage(int32_t id) {
    TMessageStore& s = *Data_->Store;
    for (int32_t r = s.FindID(id); r != kNoRecord; r = s.FindID(id)) {
        s.MarkDeleted(static_cast<uint32_t>(r));
        OrderHasDeleted_ = true;
        ThreadsStale_ = true;
    }
    int32_t group = OwnerGroupID();
    if (group >= 0) {
        TQuery q("delete from newsmessages where GroupID = :GroupID and ID = :ID");
        q.SetInteger("GroupID", group).SetInteger("ID", id);
        q.ExecSQL();
    } else {
        TQuery q("delete from newsmessages where ID = :ID");
        q.SetInteger("ID", id);
        q.ExecSQL();
    }
}

// Unknown actions do nothing; maMarkForDownload passes over messages already downloaded.
void TBaseNewsMessages::ApplyAction(const TNewsMessage& m, int action) {
    switch (action) {
    case maMarkForDownload:
        if (!m.Downloaded()) MarkForDownload(m);
        break;
    case maUnmarkForDownload:
        UnmarkForDownload(m);
        break;
    case maIgnore:
        m.SetIgnored(true);
        break;
    case maWatch:
        m.SetWatched(true);
        break;
    case maMarkForDeletion:
        MarkForDeletion(m);
        break;
    case maUnmarkForDeletion:
        UnmarkForDeletion(m);
        break;
    case maClearWatchIgnore:
        m.SetWatched(false);
        m.SetIgnored(false);
        break;
    default:
        break;
    }
}

void TBaseNewsMessages::ApplyToThread(const TNewsMessage& m, int action) {
    // Threads are brought up to date first so the thread walked matches the current messages.
    EnsureThreads();
    for (const TNewsMessage& t : m.GetThreadMessages())
        ApplyAction(t, action);
}

// Order_ is counted by capacity, since reserved space is held too.
size_t TBaseNewsMessages::MemoryUsed() const {
    return Data_->Store->MemoryUsed() + Data_->Threads.MemoryUsed() + Order_.capacity() * sizeof(uint32_t) +
           Marks_->Store->MemoryUsed();
}

} // namespace tarnel
