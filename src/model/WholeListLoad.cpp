/*
 * Loads a newsgroup's whole message list. It first counts the rows to size the store, then reads
 * every row in ID order, dropping those past the age limit. Dropped rows are deleted in one
 * transaction. The kept records are threaded from scratch and highlights passed down before the
 * result goes to Result_. RowsTotal_ and RowsRead_ report progress, and a stop request is honoured
 * between batches of rows.
 */
#include "model/WholeListLoad.h"

#include "app/DateTime.h"
#include "content/ListText.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/PurgeRule.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <unordered_set>

namespace tarnel {

TWholeListLoad::TWholeListLoad(const TNewsgroup& group)
    : GroupID_(group.ID()),
      Mode_(group.IsBinaries() ? TThreads::TMode::Subjects : TThreads::TMode::References),
      PurgeByAge_(group.DoPurge() == pmByAge), PurgeDays_(group.PurgeDays()) {}

TWholeListLoad::~TWholeListLoad() {
    StopAndJoin();
}

void TWholeListLoad::Run() {
    TConnection& c = DM().Connection();
    auto result = std::make_unique<TLoadedList>();
    TMessageStore& store = *result->Data->Store;
    {
        TQuery count(c, "select count(*) as N from newsmessages where GroupID = :G");
        count.SetInteger("G", GroupID_);
        count.Open();
        // Reserving for the count keeps the store and Order from reallocating while rows are
        // added.
        RowsTotal_ = count.AsInteger("N");
        store.Reserve(static_cast<size_t>(RowsTotal_.load()));
        result->Order.reserve(static_cast<size_t>(RowsTotal_.load()));
    }
    // Rows in My Threads are kept past the age limit, as watched ones are.
    std::unordered_set<int64_t> followed;
    if (PurgeByAge_) {
        TQuery q(c, "select MessageID from MyThreads where GroupID = :G");
        q.SetInteger("G", GroupID_);
        for (q.Open(); !q.Eof(); q.Next())
            followed.insert(q.AsInteger("MessageID"));
    }
    const double now = Now();
    TQuery q(c, std::string("select ") + kMessageListColumns +
                    " from newsmessages where GroupID = :G order by ID");
    q.SetInteger("G", GroupID_);
    TMessageRow row;
    int64_t read = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        // Every 65536 rows the progress is published and a stop request checked, not on each row.
        if ((++read & 0xFFFF) == 0) {
            RowsRead_ = read;
            if (StopRequested()) return;
        }
        ReadMessageRow(q.Statement(), row);
        result->LastLoadedID = row.ID;
        // Purged only when purging by age, the row is not watched (Watch 1), its date is past the
        // limit and its ID is not in My Threads.
        if (PurgeByAge_ && row.Watch != 1 && PastPurgeAge(ParseArticleDate(row.Date), now, PurgeDays_) &&
            !followed.count(row.ID)) {
            result->Purged.push_back(row.ID);
            continue;
        }
        result->Order.push_back(store.Add(row));
    }
    q.Close();
    RowsRead_ = read;
    if (!result->Purged.empty()) {
        TTransaction tx(c);
        TQuery del(c, "delete from newsmessages where ID = :ID");
        for (int32_t id : result->Purged) {
            del.SetInteger("ID", id);
            del.ExecSQL();
        }
        tx.Commit();
    }
    // A stop here returns without a result, though the deletions are already committed.
    if (StopRequested()) return;
    // After deletions a reply whose parent went looks further back in its References.
    auto more = [&](uint32_t record, std::vector<uint32_t>& keys) {
        keys.clear();
        TQuery refs(c, "select \"References\" from newsmessages where ID = :ID");
        refs.SetInteger("ID", store[record].ID);
        refs.Open();
        if (!refs.Eof()) store.ResolveReferences(refs.AsString("References"), keys);
    };
    TListTextDecoder decoder;
    // From 0, so the whole list is threaded; more is asked only for records whose parent was
    // deleted.
    result->Data->Threads.Build(store, result->Order, 0, Mode_, decoder, more);
    PassHighlightsDown(result->Data, result->Order, 0);
    Result_ = std::move(result);
}

} // namespace tarnel
