/*
 * Keeps subscribed newsgroups and their settings in step with the newsgroups table. A TNewsgroup
 * holds its row's values, owns a TNewsMessages list and the header and filter jobs. It answers
 * unread counts from loaded messages when they are current, otherwise from a cached or freshly
 * queried count. TNewsgroups loads one server's groups sorted by display name. Unsubscribing
 * removes the group's row, messages and views.
 */
#include "model/Groups.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "app/WildcardMask.h"
#include "app/Worker.h"
#include "model/NewsMessages.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Table.h"

#include <algorithm>

namespace tarnel {

// ---- TNewsgroup

TNewsgroup::TNewsgroup(const TQuery& row, TNewsContext* context)
    : Context_(context), ID_(static_cast<int32_t>(row.AsInteger("ID"))),
      ServerID_(static_cast<int32_t>(row.AsInteger("ServerID"))), GroupName_(row.AsString("GroupName")) {
    // Any group name matching the mask "*binaries*" sets IsBinaries_.
    IsBinaries_ = MatchesMask(GroupName_, "*binaries*");
    DisplayName_ = row.AsString("DisplayName");
    // A null LastMessage is kept as -1.
    LastMessage_.store(row.IsNull("LastMessage") ? -1 : static_cast<int32_t>(row.AsInteger("LastMessage")));
    DoPurge_ = static_cast<int32_t>(row.AsInteger("DoPurge"));
    PurgeDays_ = static_cast<int32_t>(row.AsInteger("PurgeDays"));
    Messages_ = std::make_unique<TNewsMessages>(*this);
    // Fills UnreadCache_ now, unless the message list already answers the count.
    UnreadCount();
}

TNewsgroup::~TNewsgroup() {
    StopWorkers();
}

TNewsContext& TNewsgroup::Context() const {
    if (!Context_) throw EAssertionFailed("The group " + GroupName_ + " is read outside a reading session");
    return *Context_;
}

namespace {
void UpdateGroup(const char* column, int32_t id, const std::function<void(TQuery&)>& bind) {
    // Only the column name is spliced into the SQL; callers pass fixed names, and the value is
    // bound.
    TQuery q(std::string("update newsgroups set ") + column + " = :Value where ID = :ID");
    bind(q);
    q.SetInteger("ID", id);
    q.ExecSQL();
}
} // namespace

void TNewsgroup::SetDisplayName(const std::string& value) {
    // The row is updated before the member, so a throwing update leaves DisplayName_ unchanged;
    // the other setters work the same way.
    UpdateGroup("DisplayName", ID_, [&](TQuery& q) { q.SetString("Value", value); });
    DisplayName_ = value;
}

void TNewsgroup::SetDoPurge(int32_t value) {
    UpdateGroup("DoPurge", ID_, [&](TQuery& q) { q.SetInteger("Value", value); });
    DoPurge_ = value;
}

void TNewsgroup::SetPurgeDays(int32_t value) {
    UpdateGroup("PurgeDays", ID_, [&](TQuery& q) { q.SetInteger("Value", value); });
    PurgeDays_ = value;
}

void TNewsgroup::SetLastMessage(int32_t value) {
    UpdateGroup("LastMessage", ID_, [&](TQuery& q) { q.SetInteger("Value", value); });
    LastMessage_.store(value);
}

int TNewsgroup::UnreadCount() {
    // Loaded messages that are not Behind are counted directly; otherwise the cache, -1 while
    // unset, avoids repeating the count query.
    if (Messages_->Count() > 0 && !Messages_->Behind()) return Messages_->CountWithFlags(0, mfRead);
    if (UnreadCache_ != -1) return UnreadCache_;
    TQuery q("select count(*) as N from newsmessages where GroupID = :id and Read = :read");
    q.SetInteger("id", ID_).SetBoolean("read", false);
    q.Open();
    UnreadCache_ = q.Eof() ? 0 : static_cast<int>(q.AsInteger("N"));
    return UnreadCache_;
}

int TNewsgroup::WatchedUnreadCount() {
    if (Messages_->Count() > 0 && !Messages_->Behind()) return Messages_->CountWithFlags(mfWatched, mfRead);
    if (WatchedUnreadCache_ != -1) return WatchedUnreadCache_;
    TQuery q(
        "select count(*) as N from newsmessages where GroupID = :id and Read = :read and Watch = :watch");
    q.SetInteger("id", ID_).SetBoolean("read", false).SetInteger("watch", 1);
    q.Open();
    WatchedUnreadCache_ = q.Eof() ? 0 : static_cast<int>(q.AsInteger("N"));
    return WatchedUnreadCache_;
}

int TNewsgroup::ReadCount() const {
    return Messages_->CountWithFlags(mfRead, 0);
}

void TNewsgroup::MarkAllRead(bool read) {
    // The caches are cleared first, so no old count survives either branch.
    ClearCaches();
    Messages_->SetAllRead(read);
    if (read) {
        // Only the unread rows, found through their own index: the work is the size of what is
        // unread, not of the group (the header download's start does this each time).
        TQuery q("update newsmessages set Read = 1 where GroupID = :GroupID and Read = 0");
        q.SetInteger("GroupID", ID_);
        q.ExecSQL();
        UnreadCache_ = WatchedUnreadCache_ = 0;
        return;
    }
    // Marking unread touches every row of the group; UnreadCount then fills the cache again.
    TQuery q("update newsmessages\nset read = :Read\nwhere GroupID = :GroupID");
    q.SetBoolean("Read", read).SetInteger("GroupID", ID_);
    q.ExecSQL();
    UnreadCount();
}

void TNewsgroup::AdoptHeaderJob(std::unique_ptr<TWorker> job) {
    HeaderJob_ = std::move(job);
}

void TNewsgroup::AdoptFilterJob(std::unique_ptr<TWorker> job) {
    FilterJob_ = std::move(job);
}

void TNewsgroup::FilterPassDone() {
    // The filter job is joined before it is freed; releasing the header job afterwards also ends
    // the wait in StopWorkers.
    if (FilterJob_) FilterJob_->Join();
    FilterJob_.reset();
    HeaderJob_.reset();
}

void TNewsgroup::Unload() {
    // Clear runs only when something was loaded.
    if (Messages_->Count() > 0 || Messages_->LastLoadedID() >= 0) Messages_->Clear();
    ClearCaches();
}

void TNewsgroup::StopWorkers() {
    if (HeaderJob_) {
        HeaderJob_->RequestStop();
        // After the stop request, waits until HeaderJob_ is released, which FilterPassDone does.
        MainThread::WaitUntil([this] { return HeaderJob_ == nullptr; });
    }
    if (Messages_) Messages_->StopRetrieval();
}

// ---- TNewsgroups

TNewsgroups::TNewsgroups(int32_t serverID, TNewsContext* context) : ServerID_(serverID), Context_(context) {
    TQuery q("select * from newsgroups where ServerID = :ServerID");
    q.SetInteger("ServerID", serverID);
    for (q.Open(); !q.Eof(); q.Next())
        Items_.push_back(std::make_unique<TNewsgroup>(q, Context_));
    // The stable sort ignores letter case and keeps equal display names in row order.
    std::stable_sort(Items_.begin(), Items_.end(), [](const auto& a, const auto& b) {
        return LowerCase(a->DisplayName()) < LowerCase(b->DisplayName());
    });
}

TNewsgroups::~TNewsgroups() = default;

TNewsgroup* TNewsgroups::Find(const std::string& name) const {
    // Lookup compares GroupName with exact letter case, unlike the display-name sort.
    if (name.empty()) throw EAssertionFailed("A newsgroup needs a name");
    for (auto& g : Items_)
        if (g->GroupName() == name) return g.get();
    return nullptr;
}

int TNewsgroups::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < Items_.size(); ++i)
        if (Items_[i]->GroupName() == name) return static_cast<int>(i);
    return -1;
}

TNewsgroup* TNewsgroups::FindByID(int32_t id) const {
    for (auto& g : Items_)
        if (g->ID() == id) return g.get();
    return nullptr;
}

TNewsgroup& TNewsgroups::Subscribe(const std::string& name) {
    // Subscribing twice returns the existing group without touching the store.
    if (TNewsgroup* g = Find(name)) return *g;
    // A new row gets LastMessage -1, DoPurge 2, PurgeDays 30 and Identity -1.
    int64_t id = TTable::Insert("newsgroups", {{"ServerID", int64_t(ServerID_)},
                                               {"GroupName", name},
                                               {"DisplayName", name},
                                               {"LastMessage", int64_t(-1)},
                                               {"DoPurge", int64_t(2)},
                                               {"PurgeDays", int64_t(30)},
                                               {"Identity", int64_t(-1)}});
    // The row is read back, so the object is built from the same columns as at load time.
    TQuery q("select * from newsgroups where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    // Appended at the end, not at its sorted place.
    Items_.push_back(std::make_unique<TNewsgroup>(q, Context_));
    return *Items_.back();
}

bool TNewsgroups::Unsubscribe(const std::string& name) {
    int i = IndexOf(name);
    if (i < 0) return false;
    int32_t id = Items_[static_cast<size_t>(i)]->ID();
    // The group's workers are stopped before erase destroys it.
    Items_[static_cast<size_t>(i)]->StopWorkers();
    Items_.erase(Items_.begin() + i);
    TTransaction tx(DM().Connection());
    // The group row, its messages and its views are deleted in one transaction.
    for (const char* sql :
         {"delete from newsgroups where ID = :ID", "delete from newsmessages where GroupID = :ID",
          "delete from views where GroupID = :ID"}) {
        TQuery q(sql);
        q.SetInteger("ID", id);
        q.ExecSQL();
    }
    tx.Commit();
    return true;
}

int TNewsgroups::TotalUnread() const {
    int n = 0;
    // Each group may run a count query when its messages are not loaded.
    for (auto& g : Items_)
        n += g->UnreadCount();
    return n;
}

int TNewsgroups::TotalUnreadWatched() const {
    int n = 0;
    for (auto& g : Items_)
        n += g->WatchedUnreadCount();
    return n;
}

} // namespace tarnel
