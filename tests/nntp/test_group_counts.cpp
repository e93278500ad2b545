// The counts a group keeps of its messages stay equal to a count of its rows through everything
// that changes them: header downloads and the filter pass after them, marking read and unread
// (one, a thread, all), watching, deleting, purging.

#include "NewsFixture.h"

#include "model/NewsMessage.h"
#include "organise/BlockedSenders.h"
#include "organise/Filters.h"
#include "organise/MessageCriteria.h"
#include "store/GroupCounts.h"
#include "store/Query.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Kept reads the counts stored for the group, while Counted works them out from the group's
// message rows; both use DM()'s connection and the group's ID, so each check compares two
// independent readings.
TGroupCounts Kept(const TNewsgroup& g) {
    return KeptGroupCounts(DM().Connection(), g.ID());
}
TGroupCounts Counted(const TNewsgroup& g) {
    return CountGroupRows(DM().Connection(), g.ID());
}

// The list is reloaded on every call, so rows changed by an earlier step are seen. The first
// message with that subject is returned. If none matches, a test failure is recorded and an empty
// message is returned, so the steps still run.
TNewsMessage BySubject(TNewsMessages& list, const std::string& subject) {
    list.Load();
    for (int i = 0; i < list.Count(); ++i)
        if (list.Message(i).Subject() == subject) return list.Message(i);
    ADD_FAILURE() << "no message " << subject;
    return {};
}

} // namespace

TEST(GroupCounts, StayEqualToTheRowsThroughEveryChange) {
    TNewsFixture f;
    TBlockedSenders blocked;
    blocked.Add("Spammer <spam@example.com>");
    TFilters filters;
    TFilter& quiet = filters.Add("quiet");
    // The middle part is read as a regular expression (SetSubjectRegex) matching subjects that
    // start with "quiet" in any case. Matching messages are marked read during the filter pass
    // after the download.
    quiet.SetQueryString(JoinQueryString({"", "(?i)^quiet", ""}));
    quiet.SetSubjectRegex(true);
    quiet.SetActionMarkRead(true);

    TFakeNewsServer fake;
    // There are eight overview lines: "engines" with two replies, "boats" with one reply, "quiet
    // please" for the filter, "buy" from the blocked sender, and "trains" standing alone.
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 8 1 8 alt.test")
        .Expect("XOVER 1-8")
        .SendBlock("224 overview",
                   {Over(1, "engines", "<e1@x>"), Over(2, "Re: engines", "<e2@x>", "<e1@x>"),
                    Over(3, "Re: engines", "<e3@x>", "<e1@x> <e2@x>"), Over(4, "boats", "<b1@x>"),
                    Over(5, "Re: boats", "<b2@x>", "<b1@x>"), Over(6, "quiet please", "<q1@x>"),
                    Over(7, "buy", "<s1@x>", "", "Spammer <spam@example.com>"), Over(8, "trains", "<t1@x>")});
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    ASSERT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();
    TNewsMessages& list = f.Group.Messages();

    // Each step, then the kept counts against a count of the rows (and the expected figures, so
    // that a step that changed nothing is seen too).
    struct TStep {
        const char* What;
        std::function<void()> Do;
        TGroupCounts Expected;
    };
    // Expected is {Messages, Unread, WatchedUnread}. For the first step, 8 rows lose the blocked
    // one (7), the quiet one is read (6 unread), and nothing is watched (0). Each later figure
    // follows from the one before it: for example, watching the engines thread makes its 3 unread
    // messages watched, giving {7, 5, 3}.
    const std::vector<TStep> steps = {
        {"header download: the blocked sender's row deleted, the quiet one marked read", [] {}, {7, 6, 0}},
        {"one read", [&] { BySubject(list, "trains").SetRead(true); }, {7, 5, 0}},
        {"the same again", [&] { BySubject(list, "trains").SetRead(true); }, {7, 5, 0}},
        {"a thread watched", [&] { list.ApplyToThread(BySubject(list, "engines"), maWatch); }, {7, 5, 3}},
        {"a watched one read", [&] { BySubject(list, "engines").SetRead(true); }, {7, 4, 2}},
        {"the watched thread read",
         [&] {
             for (const TNewsMessage& m : BySubject(list, "engines").GetThreadMessages())
                 m.SetRead(true);
         },
         {7, 2, 0}},
        {"one unread", [&] { BySubject(list, "engines").SetRead(false); }, {7, 3, 1}},
        {"watching cleared",
         [&] { list.ApplyToThread(BySubject(list, "engines"), maClearWatchIgnore); },
         {7, 3, 0}},
        {"all read", [&] { f.Group.MarkAllRead(true); }, {7, 0, 0}},
        {"all unread", [&] { f.Group.MarkAllRead(false); }, {7, 7, 0}},
        {"a watched unread one deleted",
         [&] {
             list.ApplyToThread(BySubject(list, "boats"), maWatch);
             BySubject(list, "Re: boats").Delete();
         },
         {6, 6, 1}},
        {"marked for deletion and deleted",
         [&] {
             list.MarkForDeletion(BySubject(list, "quiet please"));
             list.DeleteMarked();
         },
         {5, 5, 1}},
        {"purged below the server's first number (the watched one stays)",
         [&] {
             // Rows with ServerID below 5 that are not watched are deleted, which removes engines
             // and its two replies. The watched "boats" and "trains" stay, giving {2, 2, 1}.
             // coalesce is needed because a NULL Watch would make "<> 1" NULL, and those rows
             // would be kept.
             TQuery q(
                 "delete from newsmessages where GroupID = :G and ServerID < 5 and coalesce(Watch, 0) <> 1");
             q.SetInteger("G", f.Group.ID());
             q.ExecSQL();
         },
         {2, 2, 1}},
    };
    // Each step runs first, and its checks follow under that step's trace label. Later steps start
    // from the state left by the earlier ones, so their order matters.
    for (const TStep& step : steps) {
        step.Do();
        SCOPED_TRACE(step.What);
        EXPECT_EQ(Kept(f.Group), Counted(f.Group));
        EXPECT_EQ(Kept(f.Group), step.Expected);
        EXPECT_EQ(f.Group.UnreadCount(), step.Expected.Unread);
        EXPECT_EQ(f.Group.WatchedUnreadCount(), step.Expected.WatchedUnread);
        EXPECT_EQ(f.Group.MessageCount(), step.Expected.Messages);
        // The other group is left alone.
        EXPECT_EQ(Kept(f.Earlier), Counted(f.Earlier));
    }

    // A later download adds its rows to what is there.
    TFakeNewsServer again;
    // The server now reports 9 to 10, so only the new numbers are fetched. Number 10 replies to
    // the watched "boats", so 2 kept messages plus 2 new ones gives 4.
    Greet(again)
        .Expect("group alt.test")
        .Send("211 3 9 10 alt.test")
        .Expect("XOVER 9-10")
        .SendBlock("224 overview", {Over(9, "planes", "<p1@x>"), Over(10, "Re: boats", "<b3@x>", "<b1@x>")});
    again.Start();
    f.Use(again);
    ASSERT_TRUE(f.GetHeaders());
    again.Finish();
    EXPECT_EQ(Kept(f.Group), Counted(f.Group));
    EXPECT_EQ(Kept(f.Group).Messages, 4);
    EXPECT_EQ(f.Count("Watch = 1"), 2); // the reply to the watched thread is watched
    // After every change above, RecountGroups with an empty set must report nothing.
    EXPECT_TRUE(RecountGroups(DM().Connection(), {}).empty());
}
