#include "model/Groups.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "app/WildcardMask.h"
#include "app/Worker.h"
#include "model/NewsMessages.h"
#include "store/DataModule.h"
#include "store/GroupCounts.h"
#include "store/Query.h"
#include "store/Table.h"

#include <algorithm>

namespace tarnel {

// ---- TNewsgroup

TNewsgroup::TNewsgroup(const TQuery& row, TNewsContext* context)
    : Context_(context), ID_(static_cast<int32_t>(row.AsInteger("ID"))),
      ServerID_(static_cast<int32_t>(row.AsInteger("ServerID"))), GroupName_(row.AsString("GroupName")) {
    IsBinaries_ = MatchesMask(GroupName_, "*binaries*");
    DisplayName_ = row.AsString("DisplayName");
    LastMessage_.store(row.IsNull("LastMessage") ? -1 : row.AsInteger("LastMessage"));
    DoPurge_ = static_cast<int32_t>(row.AsInteger("DoPurge"));
    PurgeDays_ = static_cast<int32_t>(row.AsInteger("PurgeDays"));
    Messages_ = std::make_unique<TNewsMessages>(*this);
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
    TQuery q(std::string("update newsgroups set ") + column + " = :Value where ID = :ID");
    bind(q);
    q.SetInteger("ID", id);
    q.ExecSQL();
}
} // namespace

void TNewsgroup::SetDisplayName(const std::string& value) {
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

void TNewsgroup::SetLastMessage(int64_t value) {
    UpdateGroup("LastMessage", ID_, [&](TQuery& q) { q.SetInteger("Value", value); });
    LastMessage_.store(value);
}

int64_t TNewsgroup::MessageCount() const {
    return KeptGroupCounts(DM().Connection(), ID_).Messages;
}

int64_t TNewsgroup::UnreadCount() const {
    return KeptGroupCounts(DM().Connection(), ID_).Unread;
}

int64_t TNewsgroup::WatchedUnreadCount() const {
    return KeptGroupCounts(DM().Connection(), ID_).WatchedUnread;
}

int64_t TNewsgroup::ReadCount() const {
    TGroupCounts n = KeptGroupCounts(DM().Connection(), ID_);
    return n.Messages - n.Unread;
}

void TNewsgroup::MarkAllRead(bool read) {
    Messages_->SetAllRead(read);
    MarkGroupRead(DM().Connection(), ID_, read);
}

void TNewsgroup::AdoptHeaderJob(std::unique_ptr<TWorker> job) {
    HeaderJob_ = std::move(job);
}

void TNewsgroup::AdoptFilterJob(std::unique_ptr<TWorker> job) {
    FilterJob_ = std::move(job);
}

void TNewsgroup::FilterPassDone() {
    if (FilterJob_) FilterJob_->Join();
    FilterJob_.reset();
    HeaderJob_.reset();
}

void TNewsgroup::Unload() {
    Messages_->StopWholeLoad();
    if (Messages_->Count() > 0 || Messages_->LastLoadedID() >= 0) Messages_->Clear();
}

void TNewsgroup::StopWorkers() {
    if (HeaderJob_) {
        HeaderJob_->RequestStop();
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
    std::stable_sort(Items_.begin(), Items_.end(), [](const auto& a, const auto& b) {
        return LowerCase(a->DisplayName()) < LowerCase(b->DisplayName());
    });
}

TNewsgroups::~TNewsgroups() = default;

TNewsgroup* TNewsgroups::Find(const std::string& name) const {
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
    if (TNewsgroup* g = Find(name)) return *g;
    int64_t id = TTable::Insert("newsgroups", {{"ServerID", int64_t(ServerID_)},
                                               {"GroupName", name},
                                               {"DisplayName", name},
                                               {"LastMessage", int64_t(-1)},
                                               {"DoPurge", int64_t(2)},
                                               {"PurgeDays", int64_t(30)},
                                               {"Identity", int64_t(-1)}});
    TQuery q("select * from newsgroups where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    Items_.push_back(std::make_unique<TNewsgroup>(q, Context_));
    return *Items_.back();
}

bool TNewsgroups::Unsubscribe(const std::string& name) {
    int i = IndexOf(name);
    if (i < 0) return false;
    int32_t id = Items_[static_cast<size_t>(i)]->ID();
    Items_[static_cast<size_t>(i)]->StopWorkers();
    Items_.erase(Items_.begin() + i);
    TTransaction tx(DM().Connection());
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

int64_t TNewsgroups::TotalUnread() const {
    int64_t n = 0;
    for (auto& g : Items_)
        n += g->UnreadCount();
    return n;
}

int64_t TNewsgroups::TotalUnreadWatched() const {
    int64_t n = 0;
    for (auto& g : Items_)
        n += g->WatchedUnreadCount();
    return n;
}

} // namespace tarnel
