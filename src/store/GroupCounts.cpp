/*
 * Keeps each group's message, unread and watched-unread counts in columns of newsgroups in step
 * with its newsmessages rows. The two triggers follow changes of Read and Watch and deletions,
 * while inserted rows are added by callers through AdjustGroupCounts or CountInsertedRow.
 * UpgradeGroupCounts adds the columns and triggers to an older store and fills them from one full
 * count. RecountGroups compares the kept counts with a fresh count and overwrites those that
 * differ. Both full counts go through CountAllRows, and MarkGroupRead swaps out the update trigger
 * for one bulk update inside its transaction.
 */
#include "store/GroupCounts.h"

#include "app/Log.h"
#include "store/Connection.h"
#include "store/Query.h"

#include <map>

namespace tarnel {

namespace {

// The three count columns, added in this order by GroupCountsSql and UpgradeGroupCounts.
const char* const kColumns[] = {"MessageCount", "UnreadCount", "WatchedUnreadCount"};

// NULL in Read or Watch counts as neither unread nor watched, as the queries always took it.
const char* const kUpdateTrigger =
    "CREATE TRIGGER IF NOT EXISTS main.newsmessages_counts_update AFTER UPDATE OF Read, Watch ON "
    "newsmessages "
    "WHEN coalesce(old.Read = 0, 0) <> coalesce(new.Read = 0, 0) "
    "OR coalesce(old.Read = 0 AND old.Watch = 1, 0) <> coalesce(new.Read = 0 AND new.Watch = 1, 0) BEGIN "
    "UPDATE newsgroups SET UnreadCount = UnreadCount + coalesce(new.Read = 0, 0) - coalesce(old.Read = 0, "
    "0), "
    "WatchedUnreadCount = WatchedUnreadCount + coalesce(new.Read = 0 AND new.Watch = 1, 0) "
    "- coalesce(old.Read = 0 AND old.Watch = 1, 0) WHERE ID = new.GroupID; END";

// Each deleted row lowers MessageCount by 1 and the other two counts by what that row added under
// the same coalesce rule, so a row whose Read is NULL takes nothing off UnreadCount.
const char* const kDeleteTrigger =
    "CREATE TRIGGER IF NOT EXISTS main.newsmessages_counts_delete AFTER DELETE ON newsmessages BEGIN "
    "UPDATE newsgroups SET MessageCount = MessageCount - 1, UnreadCount = UnreadCount - coalesce(old.Read = "
    "0, 0), "
    "WatchedUnreadCount = WatchedUnreadCount - coalesce(old.Read = 0 AND old.Watch = 1, 0) "
    "WHERE ID = old.GroupID; END";

// coalesce(Read = 0, 0) is 1 only for Read 0; any other value gives 0, and NULL gives a NULL
// comparison that coalesce turns into 0. Rows (Read 0, Watch 1), (Read 1), (Read NULL) give M 3, U
// 1, W 1, the same as the triggers would keep.
const char* const kCountExpressions = "count(*) as M, sum(coalesce(Read = 0, 0)) as U, "
                                      "sum(coalesce(Read = 0 and Watch = 1, 0)) as W";

// DEFAULT 0 lets the NOT NULL column be added to a table that already has rows; they hold 0 until
// a count sets them.
std::string AddColumnSql(const char* column) {
    return std::string("alter table newsgroups add column ") + column + " INTEGER NOT NULL DEFAULT 0";
}

// Every group's rows counted, in slices of row IDs so that progress can be shown.
std::map<int64_t, TGroupCounts> CountAllRows(TConnection& c, const TStoreProgress& progress,
                                             const std::string& what) {
    std::map<int64_t, TGroupCounts> counts;
    // lo 0 and hi -1 make an empty table give total 0 and skip the slice loop.
    int64_t lo = 0, hi = -1;
    {
        TQuery q(c, "select min(ID) as Lo, max(ID) as Hi from newsmessages");
        q.Open();
        // min and max over no rows still return one row, with NULLs, so emptiness shows as a NULL
        // Lo rather than Eof.
        if (!q.Eof() && !q.IsNull("Lo")) {
            lo = q.AsInteger("Lo");
            hi = q.AsInteger("Hi");
        }
    }
    // The total is the span of IDs, not the number of rows: gaps count as steps. IDs 10 to 20 give
    // 11.
    const int64_t total = hi >= lo ? hi - lo + 1 : 0;
    constexpr int64_t kSlice = 256 * 1024;
    if (progress) progress(what, 0, total);
    TQuery q(c, std::string("select GroupID, ") + kCountExpressions +
                    " from newsmessages where ID >= :Lo and ID < :Hi group by GroupID");
    // Half-open slices of kSlice IDs. With lo 1 and hi 600000 the passes cover [1,262145),
    // [262145,524289) and [524289,786433), and progress reports 262144, 524288 and then
    // min(600000, 786432) = 600000.
    for (int64_t from = lo; from <= hi; from += kSlice) {
        q.SetInteger("Lo", from).SetInteger("Hi", from + kSlice);
        for (q.Open(); !q.Eof(); q.Next()) {
            // One group can appear in several slices, so its counts are added up; operator[]
            // starts a new group at zero.
            TGroupCounts& g = counts[q.AsInteger("GroupID")];
            g.Messages += q.AsInteger("M");
            g.Unread += q.AsInteger("U");
            g.WatchedUnread += q.AsInteger("W");
        }
        if (progress) progress(what, std::min(total, from + kSlice - lo), total);
    }
    return counts;
}

// Overwrites the three kept counts of one group; an unknown ID changes no row.
void SetKept(TConnection& c, int64_t groupID, const TGroupCounts& n) {
    TQuery q(c, "update newsgroups set MessageCount = :M, UnreadCount = :U, WatchedUnreadCount = :W "
                "where ID = :ID");
    q.SetInteger("M", n.Messages).SetInteger("U", n.Unread).SetInteger("W", n.WatchedUnread);
    q.SetInteger("ID", groupID);
    q.ExecSQL();
}

} // namespace

// The column statements suit only a newsgroups table that lacks the columns, since SQLite refuses
// to add a column that exists; the triggers carry IF NOT EXISTS.
std::vector<std::string> GroupCountsSql() {
    std::vector<std::string> r;
    for (const char* column : kColumns)
        r.push_back(AddColumnSql(column));
    r.push_back(kUpdateTrigger);
    r.push_back(kDeleteTrigger);
    return r;
}

void AdjustGroupCounts(TConnection& c, int64_t groupID, int64_t added, int64_t unread,
                       int64_t watchedUnread) {
    // All-zero deltas would change nothing, so the statement is skipped. A group ID with no row is
    // updated nowhere without an error.
    if (!added && !unread && !watchedUnread) return;
    TQuery q(c, "update newsgroups set MessageCount = MessageCount + :M, UnreadCount = UnreadCount + :U, "
                "WatchedUnreadCount = WatchedUnreadCount + :W where ID = :ID");
    q.SetInteger("M", added).SetInteger("U", unread).SetInteger("W", watchedUnread).SetInteger("ID", groupID);
    q.ExecSQL();
}

// Reads the row as it is stored, so it must run after the insert and only once per row; a second
// call counts it again. A row ID that does not exist matches nothing and changes no count.
void CountInsertedRow(TConnection& c, int64_t rowID) {
    TQuery q(c, "update newsgroups set MessageCount = MessageCount + 1, "
                "UnreadCount = UnreadCount + m.U, WatchedUnreadCount = WatchedUnreadCount + m.W "
                "from (select GroupID, coalesce(Read = 0, 0) as U, coalesce(Read = 0 and Watch = 1, 0) as W "
                "from newsmessages where ID = :R) as m where newsgroups.ID = m.GroupID");
    q.SetInteger("R", rowID);
    q.ExecSQL();
}

void MarkGroupRead(TConnection& c, int64_t groupID, bool read) {
    // The drop and the re-creation of the trigger are inside the transaction, so a failure rolls
    // both back together with the row update.
    TTransaction tx(c);
    c.Exec("drop trigger main.newsmessages_counts_update");
    {
        // Marking read touches only the unread rows, found through their own index: the work is
        // the size of what is unread, not of the group.
        TQuery q(c, read ? "update newsmessages set Read = 1 where GroupID = :G and Read = 0"
                         : "update newsmessages set Read = 0 where GroupID = :G and Read IS NOT 0");
        q.SetInteger("G", groupID);
        q.ExecSQL();
    }
    // Restored before the counts are set and before the commit, so no later change of Read or
    // Watch escapes the trigger.
    c.Exec(kUpdateTrigger);
    // Every message is read now (nothing unread), or unread (the watched ones counted).
    int64_t watched = 0;
    // After marking unread every row has Read 0, so the watched-unread count equals the number of
    // watched rows.
    if (!read) {
        TQuery w(c, "select count(*) as N from newsmessages where GroupID = :G and Watch = 1");
        w.SetInteger("G", groupID);
        w.Open();
        watched = w.AsInteger("N");
    }
    TQuery set(c, "update newsgroups set UnreadCount = :U, WatchedUnreadCount = :W where ID = :G");
    // The unread count is taken from the kept MessageCount instead of counting the rows, so it is
    // only as right as that count. Marking read sets both counts to 0.
    set.SetInteger("U", read ? 0 : KeptGroupCounts(c, groupID).Messages).SetInteger("W", watched);
    set.SetInteger("G", groupID);
    set.ExecSQL();
    tx.Commit();
}

TGroupCounts KeptGroupCounts(TConnection& c, int64_t groupID) {
    TQuery q(c, "select MessageCount, UnreadCount, WatchedUnreadCount from newsgroups where ID = :ID");
    q.SetInteger("ID", groupID);
    q.Open();
    if (q.Eof()) return {};
    return {q.AsInteger("MessageCount"), q.AsInteger("UnreadCount"), q.AsInteger("WatchedUnreadCount")};
}

// count(*) over no rows is 0, and sum over no rows is NULL, which AsInteger reads as 0.
TGroupCounts CountGroupRows(TConnection& c, int64_t groupID) {
    TQuery q(c, std::string("select ") + kCountExpressions + " from newsmessages where GroupID = :G");
    q.SetInteger("G", groupID);
    q.Open();
    return {q.AsInteger("M"), q.AsInteger("U"), q.AsInteger("W")};
}

// The last of the three columns stands for all of them; both triggers must also be there for the
// counts to count as present.
bool HasGroupCounts(TConnection& c) {
    TQuery q(c, "select count(*) as N from pragma_table_info('newsgroups') where name = 'WatchedUnreadCount' "
                "collate nocase");
    q.Open();
    if (q.AsInteger("N") == 0) return false;
    TQuery t(c, "select count(*) as N from main.sqlite_master where type = 'trigger' and name in "
                "('newsmessages_counts_update', 'newsmessages_counts_delete')");
    t.Open();
    return t.AsInteger("N") == 2;
}

bool UpgradeGroupCounts(TConnection& c, const TStoreProgress& progress) {
    if (HasGroupCounts(c)) return false;
    // A new store (no group yet) gets them without a word.
    TQuery groups(c, "select count(*) as N from newsgroups");
    groups.Open();
    const bool quiet = groups.AsInteger("N") == 0;
    groups.Close();
    if (!quiet) WriteLog("The groups keep no counts of their messages - counting them once");
    TTransaction tx(c);
    // Each column is added only if missing, so a store that has some of them is completed rather
    // than failing.
    for (const char* column : kColumns) {
        TQuery has(
            c, "select count(*) as N from pragma_table_info('newsgroups') where name = :Name collate nocase");
        has.SetString("Name", column);
        has.Open();
        if (has.AsInteger("N") == 0) c.Exec(AddColumnSql(column));
    }
    c.Exec(kUpdateTrigger);
    c.Exec(kDeleteTrigger);
    std::map<int64_t, TGroupCounts> counts =
        CountAllRows(c, quiet ? TStoreProgress() : progress, "Counting the messages of each group");
    // CountAllRows lists only groups that have rows, so every group is reset first and groups
    // without messages end at 0.
    c.Exec("update newsgroups set MessageCount = 0, UnreadCount = 0, WatchedUnreadCount = 0");
    for (const auto& [id, n] : counts)
        SetKept(c, id, n);
    tx.Commit();
    if (!quiet) WriteLog("Counted the messages of " + std::to_string(counts.size()) + " groups");
    return true;
}

// Counting, comparing and mending happen in one transaction, so no row can change between the
// count and the write. A group with no rows is compared against all zeros.
std::vector<TMendedGroup> RecountGroups(TConnection& c, const TStoreProgress& progress) {
    TTransaction tx(c);
    std::map<int64_t, TGroupCounts> counts = CountAllRows(c, progress, "Checking the counts of each group");
    std::vector<TMendedGroup> mended;
    {
        TQuery q(c, "select ID, MessageCount, UnreadCount, WatchedUnreadCount from newsgroups order by ID");
        for (q.Open(); !q.Eof(); q.Next()) {
            TMendedGroup g;
            g.GroupID = q.AsInteger("ID");
            g.Kept = {q.AsInteger("MessageCount"), q.AsInteger("UnreadCount"),
                      q.AsInteger("WatchedUnreadCount")};
            auto it = counts.find(g.GroupID);
            g.Counted = it == counts.end() ? TGroupCounts{} : it->second;
            if (!(g.Kept == g.Counted)) mended.push_back(g);
        }
    }
    for (const TMendedGroup& g : mended) {
        WriteLog("Mended the counts of group " + std::to_string(g.GroupID));
        SetKept(c, g.GroupID, g.Counted);
    }
    tx.Commit();
    return mended;
}

} // namespace tarnel
