/*
 * Creates the newsmessages indexes from the schema definition that the store lacks. When a unique
 * index is among them, rows that would break it are first merged or renumbered, all in one
 * transaction, and the number of removed rows is logged and returned.
 */
#include "store/MessageKeys.h"

#include "app/Log.h"
#include "store/Connection.h"
#include "store/Query.h"
#include "store/Schema.h"

namespace tarnel {

namespace {

bool IndexExists(TConnection& c, const std::string& schema, const std::string& name) {
    TQuery q(c,
             "select count(*) as N from " + schema + ".sqlite_master where type = 'index' and name = :Name");
    q.SetString("Name", name);
    q.Open();
    return q.AsInteger("N") > 0;
}

int64_t Count(TConnection& c, const std::string& sql) {
    TQuery q(c, sql);
    q.Open();
    return q.Eof() ? 0 : q.AsInteger("N");
}

} // namespace

int64_t AddMessageKeys(TConnection& c) {
    const TTableDef& def = *FindTableDef("newsmessages");
    std::vector<std::string> missing;
    bool uniqueMissing = false;
    // The loop pairs sql[i] with def.Indexes[i], relying on one statement per index in the same
    // order.
    std::vector<std::string> sql = CreateIndexSql(def);
    for (size_t i = 0; i < def.Indexes.size(); ++i)
        if (!IndexExists(c, def.Database, SqlIndexName(def, def.Indexes[i]))) {
            missing.push_back(sql[i]);
            uniqueMissing |= def.Indexes[i].Unique;
        }
    if (missing.empty()) return 0;

    TTransaction tx(c);
    if (!uniqueMissing) {
        // Plain indexes added since the store was made: nothing to clear up before them.
        for (const std::string& s : missing)
            c.Exec(s);
        tx.Commit();
        return 0;
    }
    // Each repeated row, with the row of its group and Message-ID that stays.
    c.Exec(
        "create temp table if not exists repeated_headers(Dup integer primary key, Kept integer not null)");
    c.Exec("delete from temp.repeated_headers");
    // Within each group and Message-ID, the kept row is the one with the highest Downloaded, ties
    // going to the lowest ID. IDs 5 (Downloaded 0) and 9 (Downloaded 1) give Kept 9 and Dup 5.
    // Empty Message-IDs are never merged.
    c.Exec("insert into temp.repeated_headers(Dup, Kept) select ID, Kept from ("
           "select ID, first_value(ID) over (partition by GroupID, MessageID "
           "order by coalesce(Downloaded, 0) desc, ID) as Kept "
           "from newsmessages where MessageID <> '') where ID <> Kept");
    int64_t removed = Count(c, "select count(*) as N from temp.repeated_headers");
    if (removed > 0) {
        // My Threads entries that pointed at a removed row now point at its kept row.
        c.Exec(
            "update MyThreads set MessageID = (select Kept from temp.repeated_headers where Dup = MessageID) "
            "where MessageID in (select Dup from temp.repeated_headers)");
        // The redirection can leave two entries with one MessageID; only the lowest ID of each
        // stays.
        c.Exec("delete from MyThreads where ID not in (select min(ID) from MyThreads group by MessageID)");
        // Queue entries of removed rows are dropped, not redirected.
        c.Exec("delete from work where MessageID in (select Dup from temp.repeated_headers)");
        c.Exec("delete from newsmessages where ID in (select Dup from temp.repeated_headers)");
    }
    c.Exec("drop table temp.repeated_headers");
    // Article numbers given again to other articles: the newest row keeps the number.
    c.Exec(
        "update newsmessages set ServerID = 0, DownloadMessageID = 0 where ID in ("
        "select ID from (select ID, row_number() over (partition by GroupID, ServerID order by ID desc) as N "
        "from newsmessages where ServerID > 0) where N > 1)");
    // Created last, once the repeats are gone, so the unique indexes can be built.
    for (const std::string& s : missing)
        c.Exec(s);
    tx.Commit();
    if (removed > 0) WriteLog("Removed " + std::to_string(removed) + " repeated headers from the store");
    return removed;
}

} // namespace tarnel
