#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnel {

class TConnection;

// The counts each row of newsgroups keeps of its messages (MessageCount, UnreadCount,
// WatchedUnreadCount), so that nothing has to count a group's rows to show them. Changes of
// Read and Watch and deletions keep them by triggers; the code that inserts messages adjusts
// them with AdjustGroupCounts in the transaction of its rows. A message is unread while its
// Read column is 0, watched while its Watch column is 1.
struct TGroupCounts {
    int64_t Messages = 0, Unread = 0, WatchedUnread = 0;
    bool operator==(const TGroupCounts&) const = default;
};

// How far a long piece of work on the store has come: done of total steps.
using TStoreProgress = std::function<void(const std::string& what, int64_t done, int64_t total)>;

// Adds the deltas to the group's kept counts.
void AdjustGroupCounts(TConnection& c, int64_t groupID, int64_t added, int64_t unread, int64_t watchedUnread);

// Adds one row inserted by itself (its group, Read and Watch as stored) to its group's counts.
void CountInsertedRow(TConnection& c, int64_t rowID);

// Marks every message of the group read or unread and sets its kept counts to match, in one
// transaction, without the trigger following each row (one statement for the counts costs less).
void MarkGroupRead(TConnection& c, int64_t groupID, bool read);

// The kept counts of a group (all 0 for a group that is not there).
TGroupCounts KeptGroupCounts(TConnection& c, int64_t groupID);

// The counts of the group's rows, counted (for checks; slow on a large group).
TGroupCounts CountGroupRows(TConnection& c, int64_t groupID);

// The statements that give a store made without them the count columns and their triggers.
std::vector<std::string> GroupCountsSql();

// Whether newsgroups has the kept counts (a store made before them has not).
bool HasGroupCounts(TConnection& c);

// Adds the count columns and the triggers that keep them, then counts every group's rows once
// (in one transaction, reporting progress). Nothing happens when they are there already; returns
// whether the store was upgraded.
bool UpgradeGroupCounts(TConnection& c, const TStoreProgress& progress);

// A group whose kept counts were found wrong and mended.
struct TMendedGroup {
    int64_t GroupID = 0;
    TGroupCounts Kept, Counted;
};

// Counts every group's rows and sets the kept counts that differ (in one transaction: header
// downloads wait for it). Returns the groups mended.
std::vector<TMendedGroup> RecountGroups(TConnection& c, const TStoreProgress& progress);

} // namespace tarnel
