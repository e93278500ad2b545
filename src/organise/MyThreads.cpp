/*
 * Keeps the followed threads in three places: the MyThreads table, the `Followed_` set of followed
 * message IDs (guarded by `FollowedLock_`), and loaded copies of the messages, keyed in `Loaded_`
 * and threaded by the base list. Following adds a row for each thread member not yet in the set
 * and updates the set at once. `Load` then takes in only the rows past `LastLoadedID_`.
 * Unfollowing deletes the rows, drops the IDs from the set and marks the loaded copies deleted so
 * the threads are rebuilt. The sync methods find followed top-level messages in a group list,
 * follow their whole threads and return the undownloaded ones for marking. `SyncAfterDownload`
 * posts its reload and marking to the main thread.
 */
#include "organise/MyThreads.h"

#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsContext.h"
#include "model/NewsMessages.h"
#include "model/OnlineEvents.h"
#include "model/Servers.h"
#include "organise/FilterThread.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace tarnel {

namespace {

// The list columns taken from the newsmessages row of a join ("n.ID, n.ServerID, ...").
std::string JoinedListColumns() {
    // Splits `kMessageListColumns` at each comma, drops leading spaces and puts "n." before each
    // column. For example, "ID, ServerID" becomes "n.ID, n.ServerID", so the join reads every list
    // column from the newsmessages side.
    std::string out;
    std::string_view all = kMessageListColumns;
    while (!all.empty()) {
        size_t comma = all.find(',');
        std::string_view column = all.substr(0, comma);
        while (!column.empty() && column.front() == ' ')
            column.remove_prefix(1);
        if (!out.empty()) out += ", ";
        out += "n.";
        out += column;
        // The last column has no comma after it, and substr with npos has already taken the rest
        // of the string.
        if (comma == std::string_view::npos) break;
        all.remove_prefix(comma + 1);
    }
    return out;
}

// One group's followed messages and the rows of a header download, threaded by references: what
// the filter pass synchronises without touching the group's own list.
constexpr int32_t kSyncStretch = 20000;

// Loads one group's messages whose row IDs lie in the stretch [`FirstNewID_`, `LastNewID_`],
// together with every message of that group that has a MyThreads row, in ID order. It hands them
// to `AddRowsAndThread`, so a new reply can find a followed parent that lies outside the stretch.
class TFollowedInGroup : public TBaseNewsMessages {
  public:
    TFollowedInGroup(int32_t groupID, int32_t firstNewID, int32_t lastNewID)
        : GroupID_(groupID), FirstNewID_(firstNewID), LastNewID_(lastNewID) {}
    void Load() override {
        std::lock_guard lock(LoadLock_);
        TQuery q(std::string("select ") + kMessageListColumns +
                 " from newsmessages where GroupID = :G and (ID between :First and :Last or ID in "
                 "(select MessageID from MyThreads where GroupID = :G)) order by ID");
        // `:G` appears twice in the statement and is bound once by name.
        q.SetInteger("G", GroupID_).SetInteger("First", FirstNewID_).SetInteger("Last", LastNewID_);
        AddRowsAndThread(q);
    }

  protected:
    int32_t OwnerGroupID() const override { return GroupID_; }

  private:
    int32_t GroupID_, FirstNewID_, LastNewID_;
};

} // namespace

TMyThreads::~TMyThreads() = default;

// IDs without a loaded copy are passed over.
void TMyThreads::ArticlesDownloaded(const std::vector<int32_t>& ids) {
    for (int32_t id : ids)
        if (TNewsMessage m = FindByID(id)) m.SetDownloaded(true);
}

// Callers hold `FollowedLock_`. The whole table is read once, and the set stays cached until
// `Clear` or a failed `FollowThreads` resets `FollowedKnown_`.
void TMyThreads::EnsureFollowedSet() const {
    if (FollowedKnown_) return;
    Followed_.clear();
    TQuery q("select MessageID from MyThreads");
    for (q.Open(); !q.Eof(); q.Next())
        Followed_.insert(static_cast<int32_t>(q.AsInteger("MessageID")));
    FollowedKnown_ = true;
}

bool TMyThreads::IsFollowed(int32_t id) const {
    std::lock_guard lock(FollowedLock_);
    EnsureFollowedSet();
    return Followed_.count(id) > 0;
}

// Where a method holds both locks, `LoadLock_` is taken before `FollowedLock_`, here as in `Clear`
// and `UnfollowThreads`.
void TMyThreads::Load() {
    std::lock_guard lock(LoadLock_);
    {
        std::lock_guard followed(FollowedLock_);
        EnsureFollowedSet();
    }
    // The left join keeps rows whose message was purged, with a null n.ID. Ordering by MessageID
    // puts the copies in message order.
    TQuery q("select " + JoinedListColumns() +
             ", t.ID as FollowRow from MyThreads t left join newsmessages n on n.ID = t.MessageID "
             "where t.ID > :After order by t.MessageID, t.ID");
    q.SetInteger("After", LastLoadedID_);
    TMessageRow row;
    for (q.Open(); !q.Eof(); q.Next()) {
        // Advanced before the null check, so a purged message's row is not read again at the next
        // `Load`.
        LastLoadedID_ = std::max(LastLoadedID_, static_cast<int32_t>(q.AsInteger("FollowRow")));
        if (q.IsNull("ID")) continue; // the message was purged; its row stays
        ReadMessageRow(q.Statement(), row);
        // The first row of a message wins, and its copy is listed once.
        if (Loaded_.count(row.ID)) continue; // a second row for the same message
        Loaded_.emplace(row.ID, AddRow(row));
    }
    BuildThreads();
}

// With `FollowedKnown_` false, the next caller reads the set from the table again.
void TMyThreads::Clear() {
    std::lock_guard lock(LoadLock_);
    TBaseNewsMessages::Clear();
    Loaded_.clear();
    std::lock_guard followed(FollowedLock_);
    FollowedKnown_ = false;
    Followed_.clear();
}

// Walks the messages `GetThreadMessages` gives for m. Each one not in `Followed_` gets a row and
// enters the set at once, so a message reached from two of the given messages is inserted once.
// The caller holds `FollowedLock_` and the open transaction.
void TMyThreads::FollowRecursive(const TNewsMessage& m, int32_t serverID, int32_t groupID, TQuery& insert,
                                 int& added) {
    for (const TNewsMessage& t : m.GetThreadMessages()) {
        if (Followed_.count(t.ID())) continue;
        insert.SetInteger("MessageID", t.ID())
            .SetInteger("ServerID", serverID)
            .SetInteger("GroupID", groupID);
        insert.ExecSQL();
        Followed_.insert(t.ID());
        ++added;
    }
}

void TMyThreads::FollowThreads(const std::vector<TNewsMessage>& messages, int32_t serverID, int32_t groupID) {
    std::lock_guard lock(FollowedLock_);
    EnsureFollowedSet();
    int added = 0;
    // The whole batch is one transaction, but `Followed_` takes IDs before the commit, hence the
    // reset below on failure.
    try {
        TTransaction tx(DM().Connection());
        TQuery insert("insert into MyThreads(MessageID, ServerID, GroupID) values(:MessageID, :ServerID, "
                      ":GroupID)");
        for (const TNewsMessage& m : messages)
            if (m) FollowRecursive(m, serverID, groupID, insert, added);
        tx.Commit();
    } catch (...) {
        // The set is read again from the store, which holds what was committed.
        FollowedKnown_ = false;
        throw;
    }
}

void TMyThreads::FollowThread(const TNewsMessage& message, int32_t serverID, int32_t groupID) {
    if (message) FollowThreads({message}, serverID, groupID);
}

void TMyThreads::CollectThread(const TNewsMessage& m, std::vector<int32_t>& ids) const {
    for (const TNewsMessage& t : m.GetThreadMessages())
        ids.push_back(t.ID());
}

// `EnsureThreads` runs under `LoadLock_` so the loaded copies' threading is current before each
// thread is collected.
void TMyThreads::UnfollowThreads(const std::vector<TNewsMessage>& messages) {
    std::lock_guard lock(LoadLock_);
    EnsureThreads();
    std::vector<int32_t> ids;
    for (const TNewsMessage& m : messages) {
        if (!m) continue;
        TNewsMessage mine = FindByID(m.ID());
        // The loaded copy is preferred because its thread is the followed one, and the caller's
        // handle is used only when nothing is loaded.
        CollectThread(mine ? mine : m, ids);
    }
    {
        std::lock_guard followed(FollowedLock_);
        EnsureFollowedSet();
        TTransaction tx(DM().Connection());
        TQuery del("delete from MyThreads where MessageID = :MessageID");
        for (int32_t id : ids) {
            del.SetInteger("MessageID", id);
            del.ExecSQL();
        }
        tx.Commit();
        // IDs leave the set only after the commit. A duplicate ID is deleted twice harmlessly and
        // erased once.
        for (int32_t id : ids)
            Followed_.erase(id);
    }
    TMessageStore& s = *Data_->Store;
    for (int32_t id : ids) {
        auto it = Loaded_.find(id);
        if (it == Loaded_.end()) continue;
        // The copy is only marked deleted in the store, and the two flags make the next build drop
        // it from the order and the threads.
        s.MarkDeleted(it->second);
        Loaded_.erase(it);
        OrderHasDeleted_ = true;
        ThreadsStale_ = true;
    }
}

void TMyThreads::UnfollowThread(const TNewsMessage& message) {
    if (message) UnfollowThreads({message});
}

TNewsMessage TMyThreads::FindByID(int32_t id) const {
    auto it = Loaded_.find(id);
    if (it == Loaded_.end()) return {};
    return TNewsMessage(Data_, it->second);
}

TNewsMessage TMyThreads::Find(const TNewsMessage& message) const {
    return message ? FindByID(message.ID()) : TNewsMessage();
}

// -1 when there is no loaded copy, even if a row exists; `FollowedGroupOf` answers for unloaded
// rows.
int32_t TMyThreads::GroupOf(int32_t id) const {
    return Loaded_.count(id) ? FollowedGroupOf(id) : -1;
}

int32_t TMyThreads::ServerOf(int32_t id) const {
    if (!Loaded_.count(id)) return -1;
    TQuery q("select ServerID from MyThreads where MessageID = :MessageID");
    q.SetInteger("MessageID", id);
    q.Open();
    return q.Eof() ? -1 : static_cast<int32_t>(q.AsInteger("ServerID"));
}

int32_t TMyThreads::FollowedGroupOf(int32_t id) const {
    TQuery q("select GroupID from MyThreads where MessageID = :MessageID");
    q.SetInteger("MessageID", id);
    q.Open();
    return q.Eof() ? -1 : static_cast<int32_t>(q.AsInteger("GroupID"));
}

// Forces a full rebuild of the threads of the loaded copies.
void TMyThreads::Rethread() {
    std::lock_guard lock(LoadLock_);
    ThreadsStale_ = true;
    BuildThreads();
}

void TMyThreads::SetDownloaded(const TNewsMessage& message) {
    if (!message) return;
    if (TNewsMessage mine = Find(message)) mine.SetDownloaded(true);
}

// Only top-level messages are tested. With roots A and B where only A is followed, A's whole
// thread is followed and its undownloaded messages are returned, while B's thread is left alone
// even if a reply in it is followed.
std::vector<int32_t> TMyThreads::SyncList(const TBaseNewsMessages& list, int32_t serverID, int32_t groupID) {
    std::vector<TNewsMessage> roots;
    for (int i = 0, n = list.RootCount(); i < n; ++i) {
        TNewsMessage root = list.Root(i);
        if (IsFollowed(root.ID())) roots.push_back(root);
    }
    FollowThreads(roots, serverID, groupID);
    std::vector<int32_t> toFetch;
    for (const TNewsMessage& root : roots)
        for (const TNewsMessage& m : root.GetThreadMessages())
            if (!m.Downloaded()) toFetch.push_back(m.ID());
    return toFetch;
}

void TMyThreads::SyncAfterDownload(TNewsgroup& group) {
    const int32_t firstNew = group.LastDownload().FirstNewID;
    // A `FirstNewID` of zero or less means the download brought no rows.
    if (firstNew <= 0) return;
    const int32_t groupID = group.ID(), serverID = group.ServerID();
    {
        // A group with no followed thread has nothing to sync.
        TQuery any("select 1 from MyThreads where GroupID = :G limit 1");
        any.SetInteger("G", groupID);
        any.Open();
        if (any.Eof()) return;
    }
    size_t before;
    {
        std::lock_guard lock(FollowedLock_);
        EnsureFollowedSet();
        before = Followed_.size();
    }
    // The new rows a stretch at a time with the followed messages of the group: a reply in a later
    // stretch finds its parent among them once the parent's stretch has followed it.
    const int32_t lastNew = group.LastDownload().LastNewID;
    std::vector<int32_t> toFetch;
    std::unordered_set<int32_t> seen;
    // With new rows 1 to 45000 the stretches are [1, 20000], [20001, 40000] and [40001, 45000].
    // from is 64-bit, so adding the stretch cannot overflow near the top of int32.
    for (int64_t from = firstNew; from <= lastNew; from += kSyncStretch) {
        const auto to = static_cast<int32_t>(std::min<int64_t>(lastNew, from + kSyncStretch - 1));
        TFollowedInGroup list(groupID, static_cast<int32_t>(from), to);
        list.Load();
        // The followed messages are loaded again in every stretch, and seen keeps each ID once in
        // `toFetch`.
        for (int32_t id : SyncList(list, serverID, groupID))
            if (seen.insert(id).second) toFetch.push_back(id);
    }
    size_t after;
    {
        std::lock_guard lock(FollowedLock_);
        after = Followed_.size();
    }
    // The setting is read now, on the filter thread, and carried into the posted task.
    const bool watched = Settings().MTWatched();
    TNewsgroup* g = &group;
    // Runs on the main thread, and only while `Life_` lives. The reload and `OnChanged` happen
    // only when the set grew; marking needs MTWatched, and `DownloadMarked` is sent once if any
    // message was marked.
    Life_.Post([this, g, serverID, groupID, toFetch, watched, changed = after != before] {
        if (changed) {
            Load();
            if (OnChanged) OnChanged();
        }
        if (!watched) return;
        bool marked = false;
        for (int32_t id : toFetch)
            marked |= g->Messages().MarkForDownloadID(id);
        if (marked) g->Context().Events().DownloadMarked(serverID, groupID);
    });
}

// The main-thread counterpart of `SyncAfterDownload`: loads the group's full list, marks directly
// and unloads again when PurgeHeaders is set. It returns how much the followed set grew, and
// leaves reloading to the caller.
int TMyThreads::SyncGroup(TNewsgroup& group) {
    size_t before;
    {
        std::lock_guard lock(FollowedLock_);
        EnsureFollowedSet();
        before = Followed_.size();
    }
    TNewsMessages& list = group.Messages();
    list.Load();
    std::vector<int32_t> toFetch = SyncList(list, group.ServerID(), group.ID());
    if (Settings().MTWatched()) {
        bool marked = false;
        for (int32_t id : toFetch)
            marked |= list.MarkForDownloadID(id);
        if (marked) group.Context().Events().DownloadMarked(group.ServerID(), group.ID());
    }
    if (Settings().PurgeHeaders()) group.Unload();
    std::lock_guard lock(FollowedLock_);
    return static_cast<int>(Followed_.size() - before);
}

int TMyThreads::SyncAccountThreads(TServers& servers) {
    int added = 0;
    for (int s = 0; s < servers.Count(); ++s) {
        TNewsgroups& groups = servers.Item(s).Newsgroups();
        for (int i = 0; i < groups.Count(); ++i)
            added += SyncGroup(groups.Item(i));
    }
    // One `Load` after all groups picks up every new row at once.
    if (added > 0) Load();
    return added;
}

} // namespace tarnel
