/*
 * Keeps the saved views of one newsgroup as rows of the views table and rebuilds each view's
 * selection on Load. A TView reads its row once and writes each setting back through Update as it
 * changes. On Load it refreshes the group's list, copies its messages and tests them with a
 * TMessageCriteria built from its settings. It keeps either the passing messages or the whole
 * threads that hold one. TViews loads a group's rows sorted by name and adds or deletes rows.
 * AddDefaultViews and SubscribeWithViews give a new subscription its Unread and Watched views.
 */
#include "organise/Views.h"

#include "model/Groups.h"

#include "app/DateTime.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/NewsMessages.h"
#include "store/Query.h"
#include "store/Table.h"

#include <algorithm>

namespace tarnel {

namespace {

// Adds the three flag columns to what ReadCriteriaColumns reads from the same row.
TCriteriaSettings ReadCriteria(const TQuery& row) {
    TCriteriaSettings c = ReadCriteriaColumns(row);
    c.UnreadOnly = row.AsBoolean("UnreadOnly");
    c.WatchedOnly = row.AsBoolean("WatchedOnly");
    c.DownloadedOnly = row.AsBoolean("DownloadedOnly");
    return c;
}

} // namespace

TView::TView(TNewsMessages& groupList, const TQuery& row)
    : Group_(groupList), ID_(static_cast<int32_t>(row.AsInteger("ID"))),
      GroupID_(static_cast<int32_t>(row.AsInteger("GroupID"))), Name_(row.AsString("Name")),
      FilterString_(row.AsString("FilterString")), FullThread_(row.AsBoolean("FullThread")),
      BinaryOnly_(row.AsBoolean("BinaryOnly")), Criteria_(ReadCriteria(row)) {}

// Each setter calls this before it changes its member, so a write that throws leaves the member at
// its old value.
void TView::Update(const char* column, TFieldValue value) {
    TTable::Update("views", ID_, {{column, std::move(value)}});
}

void TView::SetName(const std::string& v) {
    Update("Name", v);
    Name_ = v;
}
void TView::SetQueryString(const std::string& v) {
    Update("QueryString", v);
    Criteria_.QueryString = v;
}
void TView::SetFullThread(bool v) {
    Update("FullThread", v);
    FullThread_ = v;
}
void TView::SetFromRegex(bool v) {
    Update("FromRegex", v);
    Criteria_.FromRegex = v;
}
void TView::SetSubjectRegex(bool v) {
    Update("SubjectRegex", v);
    Criteria_.SubjectRegex = v;
}
void TView::SetMessageRegex(bool v) {
    Update("MessageRegex", v);
    Criteria_.MessageRegex = v;
}
void TView::SetDateRange(bool v) {
    Update("DateRange", v);
    Criteria_.DateRange = v;
}
void TView::SetFromDate(TDateTime v) {
    Update("FromDate", v);
    Criteria_.FromDate = v;
}
void TView::SetToDate(TDateTime v) {
    Update("ToDate", v);
    Criteria_.ToDate = v;
}
void TView::SetUnreadOnly(bool v) {
    Update("UnreadOnly", v);
    Criteria_.UnreadOnly = v;
}
void TView::SetWatchedOnly(bool v) {
    Update("WatchedOnly", v);
    Criteria_.WatchedOnly = v;
}
void TView::SetBinaryOnly(bool v) {
    Update("BinaryOnly", v);
    BinaryOnly_ = v;
}
void TView::SetDownloadedOnly(bool v) {
    Update("DownloadedOnly", v);
    Criteria_.DownloadedOnly = v;
}

void TView::Restart() {
    std::lock_guard lock(LoadLock_);
    // The group's records, threaded here in a list of the view's own.
    Data_ = std::make_shared<TListData>(Group_.Data()->Store);
    Order_.clear();
    OrderHasDeleted_ = false;
    Threaded_ = 0;
    ThreadsStale_ = false;
    LastLoadedID_ = -1;
}

void TView::Clear() {
    // With PurgeHeaders on, the group's own list is emptied as well, not only the view.
    if (Settings().PurgeHeaders()) Group_.Clear();
    Restart();
}

void TView::Load() {
    // Clearing first means that, with PurgeHeaders on, the group's list is emptied before it loads
    // again.
    Clear();
    Group_.Load();
    Restart(); // the group's load may have started a new store
    // Restart takes LoadLock_ itself, so the lock is taken only after it returns.
    std::lock_guard lock(LoadLock_);
    std::vector<TNewsMessage> messages;
    Group_.CopyMessages(messages);
    if (messages.empty()) return;
    // The criteria are built once per Load and serve every message.
    TMessageCriteria criteria(Criteria_);
    TDecodedHeaders headers(Data_->Store);
    if (!FullThread_) {
        for (const TNewsMessage& m : messages)
            if (criteria.Passes(m, headers)) Order_.push_back(m.Record());
        // Only passing records are threaded, so a reply whose parent failed becomes a root.
        BuildThreads();
        return;
    }
    // Whole threads: every message, threaded by references, then only the threads that hold a
    // passing message (each thread is tested until its first passing message).
    for (const TNewsMessage& m : messages)
        Order_.push_back(m.Record());
    BuildThreads();
    // For example, with three threads where only a reply in the second passes, kept holds only the
    // second root, and the other two threads are dropped.
    std::vector<uint32_t> roots = Data_->Threads.Roots();
    std::vector<uint32_t> kept, thread;
    kept.reserve(roots.size());
    for (uint32_t root : roots) {
        Data_->Threads.ThreadOf(root, thread);
        for (uint32_t r : thread)
            if (criteria.Passes(TNewsMessage(Data_, r), headers)) {
                kept.push_back(root);
                break;
            }
    }
    // When every thread is kept, the list is already complete and threaded, so nothing is rebuilt.
    if (kept.size() == roots.size()) return;
    // The list holds the messages of the kept threads only, so that they alone are threaded.
    std::vector<bool> keep(Data_->Store->Size(), false);
    for (uint32_t root : kept) {
        Data_->Threads.ThreadOf(root, thread);
        for (uint32_t r : thread)
            keep[r] = true;
    }
    std::erase_if(Order_, [&](uint32_t r) { return !keep[r]; });
    // The threads are reset and Threaded_ is zeroed so that BuildThreads threads the reduced order
    // from scratch.
    Data_->Threads.Reset();
    Threaded_ = 0;
    BuildThreads();
}

void TView::MarkForDownload(const TNewsMessage& m) {
    Group_.MarkForDownload(m);
}

void TView::UnmarkForDownload(const TNewsMessage& m) {
    Group_.UnmarkForDownload(m);
}

void TView::DeleteMessage(int32_t id) {
    // The record is shared: the group's delete marks it, and the view's order drops it.
    Group_.DeleteMessage(id);
    // The order is not edited here; both flags are set instead, because the record stays in Order_
    // once the group has marked it.
    OrderHasDeleted_ = true;
    ThreadsStale_ = true;
}

bool TView::MatchText(std::string_view text, std::string_view pattern, bool isRegex) const {
    return tarnel::MatchText(text, pattern, isRegex);
}

bool TView::InDateRange(TDateTime date) const {
    return TMessageCriteria(Criteria_).InDateRange(date);
}

bool TView::MatchFlags(const TNewsMessage& message) const {
    return TMessageCriteria(Criteria_).MatchFlags(message);
}

// ---- TViews

TViews::TViews(int32_t groupID, TNewsMessages& groupList) : GroupID_(groupID), Group_(groupList) {
    // The rows are read at construction, so a new TViews lists the group's views at once.
    Load();
}

TViews::~TViews() = default;

void TViews::Load() {
    Items_.clear();
    TQuery q("select * from views where GroupID = :GroupID");
    q.SetInteger("GroupID", GroupID_);
    for (q.Open(); !q.Eof(); q.Next())
        Items_.push_back(std::make_unique<TView>(Group_, q));
    // stable_sort keeps names that are equal once lowered in their query order.
    std::stable_sort(Items_.begin(), Items_.end(), [](const auto& a, const auto& b) {
        return LowerCase(a->Name()) < LowerCase(b->Name());
    });
}

TView& TViews::Add() {
    // Both dates start at the current time; with DateRange off they play no part until it is
    // turned on.
    TDateTime now = Now();
    int64_t id = TTable::Insert("views", {{"GroupID", int64_t(GroupID_)},
                                          {"Name", std::string("New View")},
                                          {"FullThread", true},
                                          {"FromRegex", false},
                                          {"SubjectRegex", false},
                                          {"MessageRegex", false},
                                          {"DateRange", false},
                                          {"FromDate", now},
                                          {"ToDate", now},
                                          {"UnreadOnly", false},
                                          {"WatchedOnly", false},
                                          {"BinaryOnly", false},
                                          {"DownloadedOnly", false}});
    // The inserted row is read back so the view is built by the same constructor as loaded views.
    // It goes last, unsorted, until the next Load.
    TQuery q("select * from views where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    Items_.push_back(std::make_unique<TView>(Group_, q));
    return *Items_.back();
}

void TViews::Delete(TView* view) {
    auto it = std::find_if(Items_.begin(), Items_.end(), [&](const auto& v) { return v.get() == view; });
    // A pointer that is not in this list is ignored and no row is deleted. The row goes before
    // erase, because erase destroys the view.
    if (it == Items_.end()) return;
    TTable::Delete("views", view->ID());
    Items_.erase(it);
}

TView* TViews::FindByID(int32_t id) const {
    for (const auto& v : Items_)
        if (v->ID() == id) return v.get();
    return nullptr;
}

void AddDefaultViews(int32_t groupID, const std::string& unreadName, const std::string& watchedName) {
    TDateTime now = Now();
    // Pass 0 inserts the unread view and pass 1 the watched view; only the name and the two flag
    // columns differ.
    for (int i = 0; i < 2; ++i)
        TTable::Insert("views", {{"GroupID", int64_t(groupID)},
                                 {"Name", i == 0 ? unreadName : watchedName},
                                 {"FullThread", true},
                                 {"FromRegex", false},
                                 {"SubjectRegex", false},
                                 {"MessageRegex", false},
                                 {"DateRange", false},
                                 {"FromDate", now},
                                 {"ToDate", now},
                                 {"UnreadOnly", i == 0},
                                 {"WatchedOnly", i == 1},
                                 {"BinaryOnly", false},
                                 {"DownloadedOnly", false}});
}

TNewsgroup& SubscribeWithViews(TNewsgroups& groups, const std::string& groupName,
                               const std::string& unreadName, const std::string& watchedName) {
    // A known group returns before any views are added, so subscribing twice never duplicates the
    // default views.
    if (TNewsgroup* known = groups.Find(groupName)) return *known;
    TNewsgroup& g = groups.Subscribe(groupName);
    AddDefaultViews(g.ID(), unreadName, watchedName);
    return g;
}

} // namespace tarnel
