#include "app/DateTime.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "model/ThreadOrder.h"
#include "organise/ReadingContext.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Table.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::TTestHome;

namespace {

struct TRow {
    std::string MessageID, References, Subject;
    int Watch = 0;
    bool Downloaded = false;
    bool Highlight = false;
    int Colour = 0x008000;
    double AgeDays = 1;
};

std::string DateDaysAgo(double days) {
    std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days * 86400);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return buf;
}

struct TGroupFixture {
    TTestHome Home;
    TDM Store{Home.Path()};
    TReadingContext Context{nullptr, nullptr};
    TServers Servers{Context};
    TServer& Server = Servers.Add("news.example");
    TNewsgroup& Group = Server.Newsgroups().Subscribe("alt.test");
    int32_t Number = 0;

    std::vector<int32_t> Insert(const std::vector<TRow>& rows, TNewsgroup* group = nullptr) {
        TNewsgroup& g = group ? *group : Group;
        std::vector<int32_t> ids;
        for (const TRow& r : rows) {
            ++Number;
            ids.push_back(static_cast<int32_t>(
                TTable::Insert("newsmessages", {{"GroupID", int64_t(g.ID())},
                                                {"ServerID", int64_t(Number)},
                                                {"DownloadMessageID", int64_t(Number)},
                                                {"MessageID", r.MessageID},
                                                {"References", r.References},
                                                {"Subject", r.Subject},
                                                {"From", std::string("Someone <s@example.com>")},
                                                {"Date", DateDaysAgo(r.AgeDays)},
                                                {"Lines", int64_t(10)},
                                                {"Read", false},
                                                {"Downloaded", r.Downloaded},
                                                {"Watch", int64_t(r.Watch)},
                                                {"CustomHighlight", r.Highlight},
                                                {"CustomColour", int64_t(r.Colour)}})));
        }
        return ids;
    }
    int64_t Rows() {
        TQuery q("select count(*) as N from newsmessages where GroupID = :G");
        q.SetInteger("G", Group.ID());
        q.Open();
        return q.AsInteger("N");
    }
    // The tree as the window shows it: Message-IDs with a dot per level.
    std::string Shape() {
        std::string s;
        const TMessageStore& st = Group.Messages().Store();
        for (const TDisplayRow& r : DisplayOrder(Group.Messages(), scNone, 0))
            s += std::string(static_cast<size_t>(r.Depth), '.') +
                 std::string(st.Text(st[r.Record].MessageID)) + " ";
        return s;
    }
};

} // namespace

TEST(MessageLists, LoadsIncrementallyAndThreads) {
    TGroupFixture f;
    f.Insert({{"<1>", "", "Start"}, {"<2>", "<1>", "Re: Start"}, {"<3>", "", "Other"}});
    TNewsMessages& list = f.Group.Messages();
    list.Load();
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.RootCount(), 2);
    EXPECT_EQ(f.Shape(), "<1> .<2> <3> ");
    // New rows: only they are read, and they join the existing threads.
    f.Insert({{"<4>", "<1> <2>", "Re: Start"}, {"<5>", "", "Re: Other"}});
    int32_t lastBefore = list.LastLoadedID();
    list.Load();
    EXPECT_GT(list.LastLoadedID(), lastBefore);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(f.Shape(), "<1> .<2> ..<4> <3> .<5> ");
    // As in the window, the ascending direction lists Z to A; the descending one A to Z.
    auto rows = DisplayOrder(list, scSubject, 0);
    EXPECT_EQ(list.Store().Text(list.Store()[rows[0].Record].MessageID), "<1>");
    rows = DisplayOrder(list, scSubject, 1);
    EXPECT_EQ(list.Store().Text(list.Store()[rows[0].Record].MessageID), "<3>");
}

TEST(MessageLists, PurgeByAgeKeepsWatchedAndYoungMessages) {
    TGroupFixture f;
    f.Group.SetDoPurge(2);
    f.Group.SetPurgeDays(30);
    auto ids = f.Insert({{"<old>", "", "old", 0, false, false, 0x8000, 31.5},
                         {"<edge>", "", "edge", 0, false, false, 0x8000, 30.5},
                         {"<watched>", "", "w", 1, false, false, 0x8000, 90},
                         {"<new>", "", "new", 0, false, false, 0x8000, 0.1}});
    f.Group.Messages().Load();
    EXPECT_EQ(f.Shape(), "<edge> <watched> <new> ");
    EXPECT_EQ(f.Rows(), 3);
    EXPECT_FALSE(TNewsMessage::Load(ids[0]));
}

// A group of accounts loaded for their settings alone has no reading session: its age purge cannot
// ask My Threads what to spare, so it raises instead of deleting blindly.
TEST(MessageLists, APurgeOutsideAReadingSessionRaisesAndDeletesNothing) {
    TGroupFixture f;
    EXPECT_FALSE(AnyNewsMessageStored());
    f.Group.SetDoPurge(2);
    f.Group.SetPurgeDays(30);
    f.Insert({{"<old>", "", "old", 0, false, false, 0x8000, 31.5}});
    EXPECT_TRUE(AnyNewsMessageStored());
    TServers alone;
    TNewsgroup* group = alone.FindByHost("news.example")->Newsgroups().Find("alt.test");
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->HasContext());
    EXPECT_THROW(group->Messages().Load(), EAssertionFailed);
    EXPECT_EQ(f.Rows(), 1);
}

TEST(MessageLists, HighlightsReachNewReplies) {
    TGroupFixture f;
    auto ids = f.Insert({{"<1>", "", "Start", 0, false, true, 0x0000FF}, {"<2>", "<1>", "Re: Start"}});
    f.Group.Messages().Load();
    auto reply = f.Group.Messages().FindByID(ids[1]);
    EXPECT_TRUE(reply.CustomHighlight());
    EXPECT_EQ(reply.CustomColour(), 0x0000FF);
    auto later = f.Insert({{"<3>", "<1> <2>", "Re: Start"}});
    f.Group.Messages().Load();
    auto stored = TNewsMessage::Load(later[0]);
    EXPECT_TRUE(stored.CustomHighlight()); // written to the row too
    EXPECT_EQ(stored.CustomColour(), 0x0000FF);
}

TEST(MessageLists, MarksDeletionAndThreadActions) {
    TGroupFixture f;
    auto ids = f.Insert({{"<1>", "", "Start"},
                         {"<2>", "<1>", "Re: Start", 0, true},
                         {"<3>", "<1> <2>", "Re: Start"},
                         {"<4>", "", "Done", 0, true},
                         {"<5>", "<4>", "Re: Done", 0, true}});
    TNewsMessages& list = f.Group.Messages();
    list.Load();
    TNewsMessage root = list.FindByID(ids[0]);
    list.ApplyToThread(root, maMarkForDownload);
    EXPECT_EQ(list.DownloadMarkIDs(), (std::vector<int32_t>{ids[0], ids[2]})); // downloaded ones are skipped
    EXPECT_TRUE(list.FindByID(ids[2]).MarkedForDownload());
    // A thread that is all downloaded marks nothing.
    list.ApplyToThread(list.FindByID(ids[3]), maMarkForDownload);
    EXPECT_EQ(list.MarkedCount(), 2);
    // Marks survive a reload.
    f.Insert({{"<6>", "", "x"}});
    list.Load();
    EXPECT_TRUE(list.FindByID(ids[2]).MarkedForDownload());
    list.ApplyToThread(root, maUnmarkForDownload);
    EXPECT_EQ(list.MarkedCount(), 0);

    // Watch and ignore are stored and exclude each other.
    TNewsMessage m = list.FindByID(ids[2]);
    m.SetIgnored(true);
    m.SetWatched(true);
    EXPECT_FALSE(m.Ignored());
    EXPECT_TRUE(TNewsMessage::Load(ids[2]).Watched());

    // Deleting a thread removes its rows...
    list.ApplyToThread(list.FindByID(ids[3]), maMarkForDeletion);
    list.DeleteMarked();
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(f.Rows(), 4);
    EXPECT_EQ(f.Shape(), "<1> .<2> ..<3> <6> ");
    // ...and a single deleted message lets its reply move up to the next reference.
    list.DeleteMessage(ids[1]);
    EXPECT_EQ(f.Shape(), "<1> .<3> <6> ");
}

TEST(MessageLists, GroupCountersAndSubscriptions) {
    TGroupFixture f;
    f.Insert({{"<1>", "", "a", 1}, {"<2>", "", "b"}, {"<3>", "", "c"}});
    EXPECT_EQ(f.Group.UnreadCount(), 3); // the store's kept counts: current at once
    EXPECT_EQ(f.Group.MessageCount(), 3);
    EXPECT_EQ(f.Group.WatchedUnreadCount(), 1);
    f.Group.MarkAllRead(true);
    EXPECT_EQ(f.Group.UnreadCount(), 0);
    f.Group.Messages().Load();
    f.Group.Messages().Message(0).SetRead(false);
    EXPECT_EQ(f.Group.UnreadCount(), 1);
    EXPECT_EQ(f.Group.ReadCount(), 2);

    TNewsgroups& groups = f.Server.Newsgroups();
    TNewsgroup& second = groups.Subscribe("alt.second");
    EXPECT_EQ(&groups.Subscribe("alt.second"), &second); // once only
    EXPECT_EQ(second.LastMessage(), -1);
    EXPECT_EQ(second.DoPurge(), 2);
    EXPECT_EQ(second.PurgeDays(), 30);
    f.Insert({{"<9>", "", "x"}}, &second);
    int32_t id = second.ID();
    EXPECT_TRUE(groups.Unsubscribe("alt.second"));
    EXPECT_FALSE(groups.Unsubscribe("alt.second"));
    EXPECT_EQ(*SelectInteger("select count(*) from newsmessages where GroupID = " + std::to_string(id)), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from newsgroups where ID = " + std::to_string(id)), 0);
    // Loaded again from the store, sorted by display name.
    groups.Subscribe("Alpha.first");
    TNewsgroups reloaded(f.Server.ID(), nullptr);
    EXPECT_EQ(reloaded.Item(0).GroupName(), "Alpha.first");
    EXPECT_TRUE(groups.Subscribe("alt.BINARIES.x").IsBinaries());
    EXPECT_FALSE(groups.Subscribe("alt.binary").IsBinaries());
}
