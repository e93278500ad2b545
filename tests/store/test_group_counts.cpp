// The counts each group keeps of its messages: a store written before them is upgraded in place
// when opened (counted once, with progress, its data left as it was), and the check counts again
// and mends what is wrong.

#include "store/Connection.h"
#include "store/DataModule.h"
#include "store/GroupCounts.h"
#include "store/Query.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace tarnel;
using tarnel::test::DataFile;
using tarnel::test::TTestHome;

namespace {

// The store tests/data/store holds, written by the program before the groups kept counts: two
// groups, local.old.one (11 messages, 8 unread, 2 of them watched) and local.old.two (5, 3, 0).
void CopyOldStore(const TTestHome& home) {
    std::filesystem::create_directories(home.Path());
    for (const char* file : {"tarnel.db", "index.db"})
        std::filesystem::copy_file(DataFile(std::string("store/") + file), home.Path() + file);
}

int64_t GroupID(const std::string& name) {
    TQuery q("select ID from newsgroups where GroupName = :N");
    q.SetString("N", name);
    q.Open();
    return q.AsInteger("ID");
}

// Every column of every message row, in row order, as one text.
std::string MessageRows(TConnection& c) {
    std::string r;
    TQuery q(c, "select * from newsmessages order by ID");
    for (q.Open(); !q.Eof(); q.Next()) {
        for (int i = 0; i < q.FieldCount(); ++i)
            r += q.FieldName(i) + "=" + q.AsString(q.FieldName(i)) + ";";
        r += "\n";
    }
    return r;
}

} // namespace

TEST(GroupCounts, OldStoreIsUpgradedInPlaceWithProgressAndItsDataIntact) {
    TTestHome home;
    CopyOldStore(home);
    std::string before;
    {
        TConnection c(home.Path());
        ASSERT_FALSE(HasGroupCounts(c));
        before = MessageRows(c);
    }
    ASSERT_NE(before.find("<r3@old>"), std::string::npos);

    std::vector<std::pair<int64_t, int64_t>> reports;
    TDM::SetUpgradeProgress([&](const std::string& what, int64_t done, int64_t total) {
        EXPECT_FALSE(what.empty());
        reports.emplace_back(done, total);
    });
    {
        TDM dm(home.Path());
        EXPECT_TRUE(dm.CheckError().Ok()) << dm.CheckError().UserText();
        EXPECT_TRUE(HasGroupCounts(dm.Connection()));
        const TGroupCounts one = KeptGroupCounts(dm.Connection(), GroupID("local.old.one"));
        const TGroupCounts two = KeptGroupCounts(dm.Connection(), GroupID("local.old.two"));
        EXPECT_EQ(one, (TGroupCounts{11, 8, 2}));
        EXPECT_EQ(two, (TGroupCounts{5, 3, 0}));
        EXPECT_EQ(one, CountGroupRows(dm.Connection(), GroupID("local.old.one")));
        // The messages are as they were, every column of every row.
        EXPECT_EQ(MessageRows(dm.Connection()), before);
        // From then on the triggers keep the counts.
        TQuery("update newsmessages set Read = 1 where MessageID = '<r3@old>'").ExecSQL();
        TQuery("delete from newsmessages where MessageID = '<o8@old>'").ExecSQL();
        EXPECT_EQ(KeptGroupCounts(dm.Connection(), GroupID("local.old.one")), (TGroupCounts{10, 6, 1}));
    }
    // Progress from 0 to the end, never going back.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().first, 0);
    EXPECT_EQ(reports.back().first, reports.back().second);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].first, reports[i - 1].first);

    // Opened again: nothing left to upgrade, the counts stay.
    reports.clear();
    {
        TDM dm(home.Path());
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(KeptGroupCounts(dm.Connection(), GroupID("local.old.one")), (TGroupCounts{10, 6, 1}));
    }
    TDM::SetUpgradeProgress({});
}

TEST(GroupCounts, RecountMendsOnlyTheGroupsThatAreWrong) {
    TTestHome home;
    CopyOldStore(home);
    TDM dm(home.Path());
    const int64_t one = GroupID("local.old.one"), two = GroupID("local.old.two");
    EXPECT_TRUE(RecountGroups(dm.Connection(), {}).empty());
    // Counts put wrong by hand (a row written by a program that does not keep them).
    TQuery("update newsgroups set UnreadCount = 40, MessageCount = -3 where GroupName = 'local.old.two'")
        .ExecSQL();
    std::vector<TMendedGroup> mended = RecountGroups(dm.Connection(), {});
    ASSERT_EQ(mended.size(), 1u);
    EXPECT_EQ(mended[0].GroupID, two);
    EXPECT_EQ(mended[0].Kept, (TGroupCounts{-3, 40, 0}));
    EXPECT_EQ(mended[0].Counted, (TGroupCounts{5, 3, 0}));
    EXPECT_EQ(KeptGroupCounts(dm.Connection(), two), (TGroupCounts{5, 3, 0}));
    EXPECT_EQ(KeptGroupCounts(dm.Connection(), one), (TGroupCounts{11, 8, 2}));
}
