#include "NewsFixture.h"

#include "app/DateTime.h"
#include "app/LangStrings.h"
#include "app/Settings.h"
#include "model/PurgeRule.h"
#include "nntp/GetHeaders.h"
#include "organise/BlockedSenders.h"
#include "organise/IndexWords.h"
#include "organise/Indexer.h"
#include "organise/Search.h"
#include "store/GroupLock.h"

#include <sqlite3.h>

using namespace tarnel;
using namespace tarnel::test;

TEST(GetHeaders, FirstDownloadStoresRowsIndexEntriesAndLastMessage) {
    TNewsFixture f;
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 6 1 6 alt.test")
        .Expect("XOVER 1-6")
        .SendBlock("224 overview", {
                                       Over(1, "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", "<1@x>"),
                                       Over(2, "Re: Grüße", "<2@x>", "<1@x>"),
                                       "x3\tnot a number\ta\td\t<bad@x>\t\t1\t1",
                                       Over(99, "outside the range", "<99@x>"),
                                       Over(2, "repeated", "<2b@x>"),
                                       Over(4, "out of order", "<4@x>"),
                                       Over(3, "three", "<3@x>"),
                                   });
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(fake.Received().back(), "QUIT");
    EXPECT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();

    EXPECT_EQ(f.Count(""), 4);
    // Overview fields as received; numbers in both number columns.
    TQuery q("select * from newsmessages where MessageID = '<1@x>'");
    q.Open();
    EXPECT_EQ(q.AsString("Subject"), "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=");
    EXPECT_EQ(q.AsInteger("ServerID"), 1);
    EXPECT_EQ(q.AsInteger("DownloadMessageID"), 1);
    EXPECT_EQ(q.AsInteger("Lines"), 5);
    EXPECT_EQ(q.AsInteger("CustomColour"), 32768);
    // The rows queued for the index as one entry of the batch, from its first row to its last; the
    // indexer takes their subjects decoded.
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 1);
    EXPECT_EQ(*SelectInteger("select count(*) from work w join newsmessages m on m.GroupID = w.GroupID and "
                             "m.ID between w.MessageID and w.Through where w.GroupID = " +
                             std::to_string(f.Group.ID())),
              4);
    EXPECT_EQ(IndexQueuedWork(), 5u);
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 0);
    EXPECT_EQ(SearchIndex(SearchWords("Grüße")).size(), 2u);
    // LastMessage: the highest number stored, in the row and in memory.
    EXPECT_EQ(f.StoredLastMessage(), 4);
    EXPECT_EQ(f.Group.LastMessage(), 4);
    ASSERT_EQ(f.Events.Completed.size(), 1u);
    EXPECT_EQ(f.Events.Completed[0].CompletedKind, TJobKind::Headers);
    EXPECT_EQ(f.Events.Completed[0].NewHeaders, 4);
    EXPECT_EQ(f.Events.Completed[0].NewCount, 4);
    EXPECT_FALSE(f.Group.Busy());
}

TEST(GetHeaders, LaterDownloadsAskOnlyForNewArticles) {
    TNewsFixture f;
    f.Group.SetLastMessage(5000);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 1002 4000 5001 alt.test")
        .Expect("XOVER 5001")
        .SendBlock("224 overview", {Over(5001, "new", "<5001@x>")});
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(f.StoredLastMessage(), 5001);

    // Nothing new: no XOVER, and the pass still reports 0.
    TFakeNewsServer same;
    Greet(same).Expect("group alt.test").Send("211 1002 4000 5001 alt.test").Expect("QUIT");
    same.Start();
    f.Use(same);
    ASSERT_TRUE(f.GetHeaders());
    same.Finish();
    EXPECT_TRUE(same.Mismatches().empty()) << same.Mismatches().front();
    ASSERT_EQ(f.Events.Completed.size(), 2u);
    EXPECT_EQ(f.Events.Completed[1].NewHeaders, 0);
}

TEST(GetHeaders, RenumberedGroupGetsItsNewNumbersWithoutDuplicates) {
    TNewsFixture f;
    TTable::Insert("newsmessages", {{"GroupID", int64_t(f.Group.ID())},
                                    {"ServerID", int64_t(8999)},
                                    {"DownloadMessageID", int64_t(8999)},
                                    {"MessageID", std::string("<old@x>")},
                                    {"Subject", std::string("old")}});
    f.Group.SetLastMessage(9000);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 3 1 3 alt.test")
        .Expect("XOVER 1-3")
        .SendBlock("224 overview", {Over(1, "old", "<old@x>"), Over(3, "brand new", "<new@x>")});
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(f.Count(""), 2);
    EXPECT_EQ(*SelectInteger("select DownloadMessageID from newsmessages where MessageID = '<old@x>'"), 1);
    EXPECT_EQ(f.StoredLastMessage(), 3);
}

TEST(GetHeaders, FailuresKeepWhatWasStoredAndStillFinishTheItem) {
    struct Case {
        const char* name;
        std::function<void(TFakeNewsServer&)> script;
        std::string error; // the start of the error text
        int64_t rows;
        int32_t lastMessage;
    };
    const std::string groupError =
        ClassString("GroupsClass", "GroupChangeGroupError") + " (alt.test). The server answered: 411";
    const std::vector<Case> cases = {
        {"no such group",
         [](TFakeNewsServer& s) { Greet(s).Expect("group alt.test").Send("411 no such group"); }, groupError,
         0, -1},
        {"bad group reply", [](TFakeNewsServer& s) { Greet(s).Expect("group alt.test").Send("211 what"); },
         "The server's reply", 0, -1},
        // A count of 19 digits is past 64 bits: refused, not wrapped round into a number.
        {"count past 64 bits",
         [](TFakeNewsServer& s) {
             Greet(s)
                 .Expect("group alt.test")
                 .Send("211 9999999999999999999 1 2 alt.test")
                 .Expect("XOVER 1-2")
                 .SendBlock("224 list", {Over(1, "one", "<1@x>"), Over(2, "two", "<2@x>")});
         },
         "The server's reply", 0, -1},
        {"dropped in the middle of the list",
         [](TFakeNewsServer& s) {
             Greet(s)
                 .Expect("group alt.test")
                 .Send("211 9 1 9 alt.test")
                 .Expect("XOVER 1-9")
                 .Send("224 list")
                 .Send(Over(1, "one", "<1@x>"))
                 .Send(Over(2, "two", "<2@x>"))
                 .Drop();
         },
         "The connection to the server failed", 2, 2},
        {"greeting refused", [](TFakeNewsServer& s) { s.Send("502 go away"); },
         ClassString("GroupsClass", "GroupConnectError"), 0, -1},
        {"login refused",
         [](TFakeNewsServer& s) {
             Greet(s)
                 .Expect("group alt.test")
                 .Send("480 who are you")
                 .Expect("authinfo user user")
                 .Send("481 no");
         },
         ClassString("GroupsClass", "GroupConnectError") + " (Fake). The server refused the login: 481 no", 0,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNewsFixture f;
        f.Server.SetNNTPLogin(TLoginMode::NormalLogin);
        f.Server.SetNNTPUsername("user");
        f.Server.SetNNTPPassword("secret");
        TFakeNewsServer fake;
        c.script(fake);
        fake.Start();
        f.Use(fake);
        ASSERT_TRUE(f.GetHeaders());
        ASSERT_EQ(f.Events.Errors.size(), 1u);
        EXPECT_EQ(f.Events.Errors[0].rfind(c.error, 0), 0u) << f.Events.Errors[0];
        EXPECT_EQ(f.Count(""), c.rows);
        EXPECT_EQ(f.StoredLastMessage(), c.lastMessage);
        EXPECT_EQ(f.Events.Completed.size(), 1u);
    }
}

TEST(GetHeaders, FilterPassBlocksSendersAndFollowsWatchedAndIgnoredThreads) {
    TNewsFixture f;
    TBlockedSenders blocked;
    blocked.Add("Spammer <spam@example.com>");
    auto add = [&](int n, const std::string& id, int watch, const std::string& subject) {
        TTable::Insert("newsmessages", {{"GroupID", int64_t(f.Group.ID())},
                                        {"ServerID", int64_t(n)},
                                        {"DownloadMessageID", int64_t(n)},
                                        {"MessageID", id},
                                        {"Subject", subject},
                                        {"Watch", int64_t(watch)}});
    };
    // (Roots of the same subject merge, so the two threads differ in subject too.)
    add(1, "<watched@x>", 1, "kept");
    add(2, "<ignored@x>", 2, "boring");
    f.Group.SetLastMessage(2);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 5 1 6 alt.test")
        .Expect("XOVER 3-6")
        .SendBlock("224 overview", {Over(3, "Re: kept", "<r1@x>", "<watched@x>"),
                                    Over(4, "Re: kept", "<r2@x>", "<watched@x> <r1@x>"),
                                    Over(5, "Re: boring", "<r3@x>", "<ignored@x>"),
                                    Over(6, "buy", "<spam@x>", "", "Spammer <spam@example.com>")});
    fake.Start();
    f.Use(fake);
    // The header item alone: the articles it queues are not fetched here.
    StartHeaderDownload(f.Group);
    ASSERT_TRUE(MainThread::WaitUntil([&] { return !f.Group.Busy(); }, 20000));
    MainThread::Pump();
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();
    // Blocked and ignored messages are gone; replies to the watched thread are watched and marked.
    EXPECT_EQ(f.Count(""), 4);
    EXPECT_EQ(f.Count("MessageID in ('<spam@x>', '<r3@x>')"), 0);
    EXPECT_EQ(f.Count("Watch = 1"), 3);
    EXPECT_EQ(f.Group.Messages().MarkedCount(), 3); // the watched root was not downloaded either
    EXPECT_EQ(f.Queue.ArticleCount(), 1);
    ASSERT_EQ(f.Events.DownloadMarkedFor.size(), 1u);
    EXPECT_EQ(f.Events.DownloadMarkedFor[0], (std::pair<int, int>{f.Server.ID(), f.Group.ID()}));
    f.Queue.Clear();
}

TEST(GetHeaders, QueueRunsTwoItemsOfOneGroupInTurn) {
    TNewsFixture f;
    Settings().SetMarkReadOnDownload(false);
    TFakeNewsServer first, second;
    Greet(first)
        .Expect("group alt.test")
        .Send("211 2 1 2 alt.test")
        .Expect("XOVER 1-2")
        .SendBlock("224 overview", {Over(1, "a", "<a@x>"), Over(2, "b", "<b@x>")});
    Greet(second)
        .Expect("group alt.test")
        .Send("211 3 1 3 alt.test")
        .Expect("XOVER 3")
        .SendBlock("224 overview", {Over(3, "c", "<c@x>")});
    first.Start();
    second.Start();
    f.Use(first);
    // The second item starts only when the first has completed: it then talks to the second server.
    f.Events.OnComplete = [&](const TQueueItemComplete&) { f.Use(second); };
    f.Queue.GroupHeaders(f.Group);
    f.Queue.GroupHeaders(f.Group);
    EXPECT_EQ(f.Queue.HeaderCount(), 2);
    ASSERT_TRUE(f.RunQueue());
    first.Finish();
    second.Finish();
    EXPECT_TRUE(first.Mismatches().empty() && second.Mismatches().empty());
    EXPECT_EQ(f.Count(""), 3);
    ASSERT_EQ(f.Events.Completed.size(), 2u);
    EXPECT_EQ(f.Events.Completed[1].NewCount, 1); // unread before: 2, after: 3
}

TEST(GetHeaders, LongRangesAreAskedForInPartsSentAhead) {
    TNewsFixture f;
    int oldPart = TGetHeaders::XoverPart;
    TGetHeaders::XoverPart = 2;
    TFakeNewsServer fake;
    // The first part alone (a login would be asked for there), then the rest ahead of the replies.
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 5 1 5 alt.test")
        .Expect("XOVER 1-2")
        .SendBlock("224 overview", {Over(1, "a", "<a@x>"), Over(2, "b", "<b@x>")})
        .Expect("XOVER 3-4")
        .Expect("XOVER 5-5")
        .Send("423 no articles in that range")
        .SendBlock("224 overview", {Over(5, "e", "<e@x>")});
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    TGetHeaders::XoverPart = oldPart;
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(f.Count(""), 3);
    EXPECT_EQ(f.StoredLastMessage(), 5);
}

// The "gone" rule over the stored rows, in batches through the number index, whether the list is
// loaded or not: rows numbered below the server's first article go, and so do rows whose number
// the server gave to another article; watched ones stay.
TEST(GetHeaders, PurgeModeOneDropsWhatTheServerNoLongerHas) {
    for (bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "loaded list" : "list not loaded");
        TNewsFixture f;
        f.Group.SetDoPurge(1);
        auto add = [&](int n, int watch, const std::string& id) {
            TTable::Insert("newsmessages", {{"GroupID", int64_t(f.Group.ID())},
                                            {"ServerID", int64_t(n)},
                                            {"DownloadMessageID", int64_t(n)},
                                            {"MessageID", id},
                                            {"Subject", "s" + id},
                                            {"Watch", int64_t(watch)}});
        };
        {
            TTransaction tx(f.Store.Connection());
            add(1, 0, "<1@x>");
            add(2, 1, "<2@x>"); // watched: kept
            for (int n = 3; n < 7003; ++n)
                add(n, 0, "<" + std::to_string(n) + "@x>");
            add(0, 0, "<renumbered@x>");
            add(7003, 0, "<7003@x>");
            tx.Commit();
        }
        f.Group.SetLastMessage(7003);
        if (loaded) f.Group.Messages().Load();
        TFakeNewsServer fake;
        Greet(fake).Expect("group alt.test").Send("211 2 7003 7003 alt.test").Expect("QUIT");
        fake.Start();
        f.Use(fake);
        ASSERT_TRUE(f.GetHeaders());
        fake.Finish();
        EXPECT_EQ(f.Count(""), 2);
        EXPECT_EQ(f.Count("ServerID in (2, 7003)"), 2);
        if (loaded) {
            EXPECT_EQ(f.Group.Messages().Count(), 2);
        }
    }
}

namespace {
// An overview line dated that many days before now.
std::string OverDaysAgo(int n, int days, const std::string& refs = "") {
    std::string line = Over(n, "s" + std::to_string(n), "<" + std::to_string(n) + "@x>", refs);
    const std::string date = FormatDateTimeUtc("%a, %d %b %Y %H:%M:%S", Now() - days - 1.0 / 24) + " +0000";
    const size_t from = line.find("Sat, 12 Dec 2026 10:00:00 +0000");
    return line.replace(from, 31, date);
}
} // namespace

// Purge by age at the download: the download's headers past the limit go at once and are counted
// in its report; a reply in a watched thread (made watched by the same pass) stays; "never" keeps
// everything. The list then loads what the report said.
TEST(GetHeaders, HeadersPastTheAgeLimitGoAtTheDownloadAndAreCounted) {
    TNewsFixture f;
    TTable::Insert("newsmessages", {{"GroupID", int64_t(f.Group.ID())},
                                    {"ServerID", int64_t(1)},
                                    {"DownloadMessageID", int64_t(1)},
                                    {"MessageID", std::string("<watched@x>")},
                                    {"Subject", std::string("watched")},
                                    {"Date", FormatDateTimeUtc("%a, %d %b %Y %H:%M:%S", Now()) + " +0000"},
                                    {"Watch", int64_t(1)}});
    f.Group.SetLastMessage(1);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 6 1 6 alt.test")
        .Expect("XOVER 2-6")
        .SendBlock("224 overview", {OverDaysAgo(2, 31), OverDaysAgo(3, 30), OverDaysAgo(4, 400),
                                    OverDaysAgo(5, 45, "<watched@x>"), OverDaysAgo(6, 0)});
    fake.Start();
    f.Use(fake);
    // The header item alone: the watched reply's article it queues is not fetched here.
    StartHeaderDownload(f.Group);
    ASSERT_TRUE(MainThread::WaitUntil([&] { return !f.Group.Busy(); }, 20000));
    MainThread::Pump();
    fake.Finish();
    f.Queue.Clear();
    ASSERT_EQ(f.Events.Completed.size(), 1u);
    EXPECT_EQ(f.Events.Completed[0].NewHeaders, 3); // 3 (exactly 30 days), 5 (watched), 6
    EXPECT_EQ(f.Events.Completed[0].Purged, 2);     // 2 and 4
    EXPECT_EQ(f.Events.Completed[0].PurgeDays, 30);
    EXPECT_EQ(PurgedText(2, 30), "2 purged (older than 30 days)");
    EXPECT_EQ(f.Count("ServerID in (2, 4)"), 0);
    f.Group.Messages().Load();
    EXPECT_EQ(f.Group.Messages().Count(), 4);

    f.Group.SetDoPurge(pmNever);
    TFakeNewsServer again;
    Greet(again)
        .Expect("group alt.test")
        .Send("211 7 1 7 alt.test")
        .Expect("XOVER 7")
        .SendBlock("224 overview", {OverDaysAgo(7, 400)});
    again.Start();
    f.Use(again);
    ASSERT_TRUE(f.GetHeaders());
    again.Finish();
    EXPECT_EQ(f.Events.Completed.back().NewHeaders, 1);
    EXPECT_EQ(f.Events.Completed.back().Purged, 0);
}

// A list loaded before a download does not hold the rows the download stored: the counts come from
// the store until the list is loaded again.
TEST(GetHeaders, CountsAfterADownloadIncludeRowsTheLoadedListHasNotRead) {
    TNewsFixture f;
    TFakeNewsServer fake;
    Greet(fake).Expect("group alt.test").Send("211 1 1 1 alt.test").Expect("XOVER 1-1");
    fake.SendBlock("224 overview", {Over(1, "one", "<1@x>")});
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    f.Group.Messages().Load();
    EXPECT_EQ(f.Group.UnreadCount(), 1);
    TFakeNewsServer more;
    Greet(more).Expect("group alt.test").Send("211 3 1 3 alt.test").Expect("XOVER 2-3");
    more.SendBlock("224 overview", {Over(2, "two", "<2@x>"), Over(3, "three", "<3@x>", "<1@x>")});
    more.Start();
    f.Use(more);
    ASSERT_TRUE(f.GetHeaders());
    more.Finish();
    // (The download began by marking the message before it read.)
    EXPECT_EQ(f.Group.Messages().Count(), 1);
    EXPECT_EQ(f.Group.UnreadCount(), 2);
    // Read part way (a window taking a large arrival in slices): still the store's count.
    f.Group.Messages().LoadSome(1);
    EXPECT_EQ(f.Group.UnreadCount(), 2);
    f.Group.Messages().Load();
    EXPECT_EQ(f.Group.Messages().Count(), 3);
    EXPECT_EQ(f.Group.UnreadCount(), 2);
}

TEST(OnlineQueue, AutomaticHeaderDownloadsWhenTheirTimeHasCome) {
    struct Case {
        bool autoHeaders;
        int delay;
        int queued;
    };
    // Every subscribed group: the fixture's two and alt.second.
    for (const Case& c : std::vector<Case>{{false, 0, 0}, {true, 0, 3}, {true, 10, 0}}) {
        TNewsFixture f;
        f.Server.Newsgroups().Subscribe("alt.second");
        Settings().SetAutoHeaders(c.autoHeaders);
        Settings().SetAutoHeadersDelay(c.delay);
        int added = 0;
        // What the tick queues is counted; what it starts is cleared away at once.
        f.Queue.OnChange = [&](TQueueChange change) {
            if (change == TQueueChange::Added) ++added;
            if (change == TQueueChange::Started) f.Queue.Clear();
        };
        f.Server.SetNNTPPort(9); // discard
        f.Queue.Tick();
        EXPECT_EQ(added, c.queued) << c.autoHeaders << " " << c.delay;
        f.Queue.StopOnline();
    }
}

TEST(GetHeaders, AHeaderWhoseMessageIDIsStoredIsNotStoredAgain) {
    // Another program stored 1 and 2 (the group object still thinks nothing was stored), and the
    // server's number 3 still names an article that has since been renumbered away.
    TNewsFixture f;
    for (auto [n, id] : {std::pair{1, "<1@x>"}, std::pair{2, "<2@x>"}, std::pair{3, "<gone@x>"}})
        TTable::Insert("newsmessages", {{"GroupID", int64_t(f.Group.ID())},
                                        {"ServerID", int64_t(n)},
                                        {"DownloadMessageID", int64_t(n)},
                                        {"MessageID", std::string(id)}});
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 4 1 4 alt.test")
        .Expect("XOVER 1-4")
        .SendBlock("224 overview", {Over(1, "one", "<1@x>"), Over(2, "two", "<2@x>"),
                                    Over(3, "three", "<3@x>"), Over(4, "four", "<4@x>")});
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(f.Count(""), 5);
    EXPECT_EQ(f.Count("MessageID in ('<1@x>', '<2@x>')"), 2);
    // The number went to the article the server gives it now; the old row keeps no number.
    EXPECT_EQ(*SelectInteger("select ServerID from newsmessages where MessageID = '<3@x>'"), 3);
    EXPECT_EQ(*SelectInteger("select ServerID from newsmessages where MessageID = '<gone@x>'"), 0);
    ASSERT_EQ(f.Events.Completed.size(), 1u);
    EXPECT_EQ(f.Events.Completed[0].NewHeaders, 2);
    // Only new rows are queued for the index.
    EXPECT_EQ(*SelectInteger("select count(*) from work w join newsmessages m on m.GroupID = w.GroupID and "
                             "m.ID between w.MessageID and w.Through"),
              2);
    // The store refuses a repeat however it comes.
    EXPECT_THROW(TTable::Insert("newsmessages", {{"GroupID", int64_t(f.Group.ID())},
                                                 {"ServerID", int64_t(7)},
                                                 {"MessageID", std::string("<4@x>")}}),
                 EDatabaseError);
}

TEST(GetHeaders, AOneOffLowReplyStoresNothingTwice) {
    // A server that once answers "211 1 1 1" (a restart, a broken spool) looks renumbered: the
    // headers read again are known by Message-ID, and the next normal reply goes on from there.
    TNewsFixture f;
    TFakeNewsServer first;
    std::vector<std::string> lines;
    for (int n = 1; n <= 20; ++n)
        lines.push_back(Over(n, "s" + std::to_string(n), "<" + std::to_string(n) + "@x>"));
    Greet(first)
        .Expect("group alt.test")
        .Send("211 20 1 20 alt.test")
        .Expect("XOVER 1-20")
        .SendBlock("224 o", lines);
    first.Start();
    f.Use(first);
    ASSERT_TRUE(f.GetHeaders());
    first.Finish();

    TFakeNewsServer low;
    Greet(low)
        .Expect("group alt.test")
        .Send("211 1 1 1 alt.test")
        .Expect("XOVER 1-1")
        .SendBlock("224 o", {lines[0]});
    low.Start();
    f.Use(low);
    ASSERT_TRUE(f.GetHeaders());
    low.Finish();

    TFakeNewsServer again;
    Greet(again)
        .Expect("group alt.test")
        .Send("211 21 1 21 alt.test")
        .Expect("XOVER 2-21")
        .SendBlock("224 o", [&] {
            std::vector<std::string> l(lines.begin() + 1, lines.end());
            l.push_back(Over(21, "s21", "<21@x>"));
            return l;
        }());
    again.Start();
    f.Use(again);
    ASSERT_TRUE(f.GetHeaders());
    again.Finish();
    EXPECT_TRUE(again.Mismatches().empty()) << again.Mismatches().front();
    EXPECT_EQ(f.Count(""), 21);
    EXPECT_EQ(*SelectInteger("select count(distinct MessageID) from newsmessages where GroupID = " +
                             std::to_string(f.Group.ID())),
              21);
    EXPECT_EQ(f.StoredLastMessage(), 21);
}

TEST(GetHeaders, TheStoredLastMessageCountsAndASecondDownloadOfTheGroupIsRefused) {
    TNewsFixture f;
    // Another program downloaded up to 50 since this one read the group.
    TQuery("update newsgroups set LastMessage = 50").ExecSQL();
    ASSERT_EQ(f.Group.LastMessage(), -1);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 51 1 51 alt.test")
        .Expect("XOVER 51")
        .SendBlock("224 overview", {Over(51, "new", "<51@x>")});
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(f.StoredLastMessage(), 51);

    // While another download of the group runs (here: its lock held), a second one says so
    // without talking to the server.
    TGroupLock other(f.Home.Path(), f.Group.ID());
    ASSERT_TRUE(other.Held());
    TFakeNewsServer idle;
    idle.Start();
    f.Use(idle);
    ASSERT_TRUE(f.GetHeaders());
    ASSERT_EQ(f.Events.Errors.size(), 1u);
    EXPECT_NE(f.Events.Errors[0].find("being downloaded already"), std::string::npos) << f.Events.Errors[0];
    EXPECT_TRUE(idle.Received().empty());
    // Another group is not held up.
    TGroupLock third(f.Home.Path(), f.Group.ID() + 1);
    EXPECT_TRUE(third.Held());
}

namespace {
// Another program's connection to the store, that waits at most a tenth of a second for a lock.
struct TOtherProgram {
    sqlite3* Db = nullptr;
    explicit TOtherProgram(const std::string& home) {
        sqlite3_open_v2((home + "tarnel.db").c_str(), &Db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(Db, 100);
    }
    ~TOtherProgram() { sqlite3_close(Db); }
    int64_t Count(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        int64_t n = -1;
        if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }
    bool TryWrite(const std::string& sql) {
        return sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};
} // namespace

TEST(GetHeaders, WhatArrivedIsCommittedBeforeWaitingOnAStalledServer) {
    TNewsFixture f;
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 3 1 3 alt.test")
        .Expect("XOVER 1-3")
        .Send("224 overview")
        .Send(Over(1, "one", "<1@x>"))
        .Send(Over(2, "two", "<2@x>"))
        .Pause(1500)
        .Send(Over(3, "three", "<3@x>"))
        .Send(".");
    fake.Start();
    f.Use(fake);
    f.Queue.GroupHeaders(f.Group);
    // While the server stalls, another program on the store reads the rows and writes its own.
    TOtherProgram other(f.Home.Path());
    bool seen = MainThread::WaitUntil(
        [&] {
            f.Queue.Tick();
            return other.Count("select count(*) from newsmessages where GroupID = " +
                               std::to_string(f.Group.ID())) == 2;
        },
        1200);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(other.TryWrite("update newsgroups set DisplayName = 'mine' where ID = " +
                               std::to_string(f.Group.ID())));
    ASSERT_TRUE(f.RunQueue());
    fake.Finish();
    EXPECT_EQ(f.Count(""), 3);
    EXPECT_EQ(f.StoredLastMessage(), 3);
}

TEST(GetHeaders, AStopInTheMiddleOfTheListKeepsTheRowsReceived) {
    // Batches that commit only at the end, and a server that sends its lines without a pause: the
    // rows received before the stop are all in the open batch when it comes.
    TNewsFixture f;
    const int oldRows = TGetHeaders::BatchRows, oldMs = TGetHeaders::BatchMilliseconds;
    TGetHeaders::BatchRows = 1000000000;
    TGetHeaders::BatchMilliseconds = 1000000000;
    Settings().SetDownloadHeaderCount(-1); // the whole range
    const int total = 10000;               // one XOVER command
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 10000 1 10000 alt.test")
        .Expect("XOVER 1-10000")
        .Send("224 overview");
    for (int n = 1; n <= total; ++n)
        fake.Send(Over(n, "s" + std::to_string(n), "<" + std::to_string(n) + "@x>"));
    // No "." follows: the list can only end by the stop.
    fake.Start();
    f.Use(fake);
    f.Queue.GroupHeaders(f.Group);
    // The user stops the download once it reports headers received.
    int64_t reported = 0;
    bool received = MainThread::WaitUntil(
        [&] {
            f.Queue.Tick();
            for (const TProgressMessage& p : f.Events.Progress)
                if (p.ProgressKind == TJobKind::Headers) reported = std::max(reported, p.Current);
            return reported > 0;
        },
        20000);
    f.Queue.StopOnline();
    TGetHeaders::BatchRows = oldRows;
    TGetHeaders::BatchMilliseconds = oldMs;
    fake.Stop();
    ASSERT_TRUE(received);
    ASSERT_TRUE(f.RunQueue());
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();
    // Every line handled before the stop is stored: the first ones, without a gap, and the group's
    // LastMessage is the last of them.
    const int64_t rows = f.Count("");
    EXPECT_GE(rows, reported);
    EXPECT_LE(rows, total);
    EXPECT_EQ(f.Count("ServerID between 1 and " + std::to_string(rows)), rows);
    EXPECT_EQ(f.StoredLastMessage(), rows);
    EXPECT_EQ(*SelectInteger("select count(*) from work w join newsmessages m on m.GroupID = w.GroupID and "
                             "m.ID between w.MessageID and w.Through where w.GroupID = " +
                             std::to_string(f.Group.ID())),
              rows);
}

TEST(GetHeaders, ALoginTheAccountHasNoneForIsSaidWithoutAnAuthinfo) {
    // An account that needs no login (its stored user name is not used), and one without a name.
    for (TLoginMode mode : {TLoginMode::NoLogin, TLoginMode::NormalLogin}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TNewsFixture f;
        f.Server.SetNNTPLogin(mode);
        f.Server.SetNNTPUsername(mode == TLoginMode::NoLogin ? "user" : "");
        TFakeNewsServer fake;
        Greet(fake).Expect("group alt.test").Send("480 login first");
        fake.Start();
        f.Use(fake);
        ASSERT_TRUE(f.GetHeaders());
        fake.Finish();
        EXPECT_EQ(fake.Received(), (std::vector<std::string>{"MODE READER", "group alt.test"}));
        ASSERT_EQ(f.Events.Errors.size(), 1u);
        EXPECT_EQ(f.Events.Errors[0],
                  ClassString("GroupsClass", "GroupConnectError") + " (Fake). " + kNoLoginForServer);
        EXPECT_EQ(f.Count(""), 0);
    }
}

// A server that lists OVER among its capabilities is asked with OVER; one without the list gets
// XOVER (the tests above).
TEST(GetHeaders, AServerListingOverIsAskedWithOver) {
    TNewsFixture f;
    TFakeNewsServer::TOptions options;
    options.OldServer = false;
    TFakeNewsServer fake(options);
    fake.Send("200 ready")
        .Expect("CAPABILITIES")
        .SendBlock("101 Capability list:", {"VERSION 2", "READER", "OVER"})
        .Expect("group alt.test")
        .Send("211 2 1 2 alt.test")
        .Expect("OVER 1-2")
        .SendBlock("224 overview", {Over(1, "one", "<1@x>"), Over(2, "two", "<2@x>")});
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(fake.Received(),
              (std::vector<std::string>{"CAPABILITIES", "group alt.test", "OVER 1-2", "QUIT"}));
    EXPECT_EQ(f.Count(""), 2);
}
