#include "OrganiseFixture.h"
#include "app/MainThread.h"
#include "model/OnlineEvents.h"
#include "organise/FilterPass.h"
#include "organise/Filters.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// Three threads: a cars thread whose deep reply is from a spammer, a boats thread, a binary post.
struct TFilterFixture : test::TOrganiseFixture {
    std::vector<int32_t> Ids = Insert({
        {"<a@x>", "", "Cars", "Ann <ann@example.com>"},
        {"<b@x>", "<a@x>", "Re: Cars", "Ben <ben@example.com>"},
        {"<c@x>", "<a@x> <b@x>", "Re: Cars", "Spammer <spam@example.com>", "buy now"},
        {"<d@x>", "", "Boats", "Ann <ann@example.com>"},
        {"<e@x>", "", "Planes", "Cid <cid@example.com>"},
    });
    TFilters Filters;

    TFilter& Add(const std::string& name, const std::string& from, const std::string& subject,
                 const std::string& body = "") {
        TFilter& f = Filters.Add(name);
        f.SetQueryString(JoinQueryString({from, subject, body}));
        return f;
    }
    // Runs the pass on a private list of the group, as the filter thread does.
    TFilterOutcome Run() {
        std::vector<std::unique_ptr<TFilter>> byPriority = LoadFiltersByPriority();
        TWatchStateMessages all(Group.ID(), 0); // unwatched rows: all of them here
        all.Load();
        TTransaction tx(Store.Connection());
        TFilterOutcome out = ApplyFilters(all, byPriority, Group.ServerID(), Group.ID());
        tx.Commit();
        return out;
    }
    // Letters of the messages (a..e) with the column's value.
    std::string With(const std::string& column, const std::string& value) {
        std::string r;
        for (size_t i = 0; i < Ids.size(); ++i)
            if (Column(Ids[i], column) == value) r += static_cast<char>('a' + i);
        return r;
    }
    std::string Letters(const std::vector<int32_t>& ids) {
        std::string r;
        for (size_t i = 0; i < Ids.size(); ++i)
            if (std::find(ids.begin(), ids.end(), Ids[i]) != ids.end()) r += static_cast<char>('a' + i);
        return r;
    }
};

} // namespace

TEST(Filters, StoreDefaultsAndTwoOrders) {
    test::TOrganiseFixture f;
    TFilters filters;
    TFilter& z = filters.Add("zeta");
    EXPECT_EQ(z.Priority(), 1);
    EXPECT_EQ(z.HighlightColour(), 0x00FF00);
    EXPECT_EQ(z.Scope(), 0);
    EXPECT_EQ(z.ServerID(), -1);
    EXPECT_EQ(z.GroupID(), -1);
    z.SetPriority(5);
    filters.Add("Alpha").SetPriority(2);
    filters.Add("beta").SetPriority(9);
    filters.RebuildPriorityList();
    EXPECT_EQ(filters.Item(0).Name(), "zeta"); // added ones are listed last until the next load
    filters.Load();
    std::string byName, byPriority;
    for (int i = 0; i < filters.Count(); ++i) {
        byName += filters.Item(i).Name() + " ";
        byPriority += filters.PriorityItem(i).Name() + " ";
    }
    EXPECT_EQ(byName, "Alpha beta zeta ");
    EXPECT_EQ(byPriority, "Alpha zeta beta ");
    TFilter* b = filters.FindByID(filters.Item(1).ID());
    b->SetActionWatch(true);
    b->SetScope(2);
    b->SetServerID(7);
    b->SetGroupID(8);
    b->SetHighlightColour(0x0000FF);
    filters.Delete(&filters.Item(0));
    TFilters again;
    ASSERT_EQ(again.Count(), 2);
    EXPECT_TRUE(again.Item(0).ActionWatch());
    EXPECT_EQ(again.Item(0).HighlightColour(), 0x0000FF);
    EXPECT_TRUE(again.Item(0).AppliesTo(7, 8));
    EXPECT_FALSE(again.Item(0).AppliesTo(7, 9));
}

TEST(Filters, ScopeTable) {
    struct {
        int Scope, Server, Group;
        bool Expected;
    } cases[] = {{0, -1, -1, true}, {1, 3, -1, true}, {1, 4, 5, false},   {2, 3, 5, true},
                 {2, 3, 6, false},  {2, 4, 5, false}, {2, -1, -1, false}, {3, 3, 5, false}};
    test::TOrganiseFixture f;
    TFilters filters;
    TFilter& x = filters.Add("x");
    for (const auto& c : cases) {
        x.SetScope(c.Scope);
        x.SetServerID(c.Server);
        x.SetGroupID(c.Group);
        EXPECT_EQ(x.AppliesTo(3, 5), c.Expected) << c.Scope << " " << c.Server << " " << c.Group;
        EXPECT_EQ(GroupHasFilters(3, 5), c.Expected);
    }
}

// Each action reaches the whole thread of a match, however deep the matching message.
TEST(Filters, EachActionOnWholeThreads) {
    struct {
        void (TFilter::*Set)(bool);
        const char* Column;
        const char* Value;
    } actions[] = {
        {&TFilter::SetActionIgnore, "Watch", "2"},
        {&TFilter::SetActionWatch, "Watch", "1"},
        {&TFilter::SetActionMarkRead, "Read", "1"},
        {&TFilter::SetActionHighlight, "CustomColour", "255"},
    };
    for (const auto& a : actions) {
        TFilterFixture f;
        TFilter& spam = f.Add("spam", "spam@", "");
        (spam.*a.Set)(true);
        spam.SetHighlightColour(0x0000FF);
        TFilterOutcome out = f.Run();
        EXPECT_EQ(f.With(a.Column, a.Value), "abc") << a.Column;
        EXPECT_FALSE(out.DeleteRequested);
    }
    // Download marks the bodies not yet downloaded; mark-for-download does not ask for a download.
    for (bool now : {true, false}) {
        TFilterFixture f;
        TFilter& spam = f.Add("spam", "spam@", "");
        (now ? spam.SetActionDownload(true) : spam.SetActionMarkDownload(true));
        TFilterOutcome out = f.Run();
        EXPECT_EQ(f.Letters(out.Download), "ab");
        EXPECT_EQ(out.DownloadRequested, now);
    }
}

TEST(Filters, PrioritiesAndCombinations) {
    {
        // Delete wins over highlight in the same filter; a body pattern finds the deep reply.
        TFilterFixture f;
        TFilter& x = f.Add("x", "", "", "BUY");
        x.SetActionDelete(true);
        x.SetActionHighlight(true);
        TFilterOutcome out = f.Run();
        EXPECT_TRUE(out.DeleteRequested);
        EXPECT_EQ(f.Letters(out.Delete), "abc");
        EXPECT_TRUE(out.Highlighted.empty());
        EXPECT_EQ(f.With("CustomHighlight", "1"), "");
    }
    {
        // Watch and ignore together leave the thread watched.
        TFilterFixture f;
        TFilter& x = f.Add("x", "", "boats");
        x.SetActionIgnore(true);
        x.SetActionWatch(true);
        TFilterOutcome out = f.Run();
        EXPECT_EQ(f.With("Watch", "1"), "d");
        EXPECT_EQ(f.Letters(out.Watched), "d");
        EXPECT_TRUE(out.Ignored.empty());
    }
    {
        // Priorities 5 and 2 run as 2 then 5, both on a thread they both match: the later
        // filter's watch state and colour stand.
        TFilterFixture f;
        TFilter& late = f.Add("late", "ann@", "");
        late.SetPriority(5);
        late.SetActionIgnore(true);
        late.SetActionHighlight(true);
        late.SetHighlightColour(0x111111);
        TFilter& early = f.Add("early", "", "");
        early.SetPriority(2);
        early.SetActionWatch(true);
        early.SetActionHighlight(true);
        early.SetHighlightColour(0x222222);
        early.SetActionMarkRead(true); // empty patterns: every thread
        TFilterOutcome out = f.Run();
        EXPECT_EQ(f.With("Watch", "2"), "abcd");
        EXPECT_EQ(f.With("Watch", "1"), "e");
        EXPECT_EQ(f.With("CustomColour", std::to_string(0x111111)), "abcd");
        EXPECT_EQ(f.With("CustomColour", std::to_string(0x222222)), "e");
        EXPECT_EQ(f.With("Read", "1"), "abcde");
        EXPECT_EQ(f.Letters(out.Ignored), "abcd");
        EXPECT_EQ(f.Letters(out.Watched), "e");
    }
    {
        // A filter whose expression does not compile matches nothing; the others still run.
        TFilterFixture f;
        TFilter& bad = f.Add("bad", "", "(");
        bad.SetSubjectRegex(true);
        bad.SetActionDelete(true);
        f.Add("ok", "", "planes").SetActionMarkRead(true);
        TFilterOutcome out = f.Run();
        EXPECT_TRUE(out.Delete.empty());
        EXPECT_EQ(f.With("Read", "1"), "e");
    }
}

namespace {
struct TDownloadEvents : TOnlineEvents {
    std::vector<std::pair<int, int>> Marked;
    void DownloadMarked(int serverID, int groupID) override { Marked.emplace_back(serverID, groupID); }
};
} // namespace

// The group step: rows deleted at once, the loaded list told on the main thread, the download asked for.
TEST(Filters, GroupStepReachesTheLoadedList) {
    TFilterFixture f;
    f.Add("spam", "spam@", "").SetActionDelete(true);
    f.Add("boats", "", "boats").SetActionDownload(true);
    f.Add("planes", "", "planes").SetActionWatch(true);
    TNewsMessages& list = f.Group.Messages();
    list.Load();
    TDownloadEvents events;
    f.Context.SetEvents(&events);
    ApplyGroupFilters(f.Group, f.Ids.front(), f.Ids.back());
    EXPECT_EQ(f.Column(f.Ids[0], "ID"), "<gone>");
    EXPECT_EQ(f.Column(f.Ids[4], "Watch"), "1");
    EXPECT_EQ(list.Count(), 5); // nothing changed in the list off the main thread
    MainThread::Pump();
    f.Context.SetEvents(nullptr);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.FindByID(f.Ids[4]).Watched());
    EXPECT_TRUE(list.FindByID(f.Ids[3]).MarkedForDownload());
    EXPECT_EQ(list.DownloadMarkIDs(), std::vector<int32_t>{f.Ids[3]});
    ASSERT_EQ(events.Marked.size(), 1u);
    EXPECT_EQ(events.Marked[0], std::make_pair(int(f.Group.ServerID()), int(f.Group.ID())));
}

// The group step reads the download's new rows and the stored messages they refer to, not the
// group: a new reply that matches takes its stored ancestors with it, a stored message that matches
// reaches its new replies, and stored messages no new one refers to are left alone.
TEST(Filters, GroupStepTakesTheNewRowsAndTheirStoredAncestors) {
    TFilterFixture f; // a..e stored before the download
    const std::vector<int32_t> fresh = f.Insert({
        {"<f@x>", "<a@x> <b@x>", "Re: Cars", "Dan <dan@example.com>"},
        {"<g@x>", "<d@x>", "Re: Boats", "Eve <eve@example.com>"},
        {"<h@x>", "", "Trains", "Spammer <spam@example.com>"},
    });
    f.Add("dan", "dan@", "").SetActionMarkRead(true); // a new reply: its thread's stored rows too
    TFilter& boats = f.Add("boats", "", "^Boats$");   // a stored root: its new reply too
    boats.SetSubjectRegex(true);
    boats.SetActionWatch(true);
    f.Add("spam", "spam@", "").SetActionDelete(true);       // c, stored, is not read again
    f.Add("planes", "", "planes").SetActionHighlight(true); // e, stored, is not read again
    ApplyGroupFilters(f.Group, fresh.front(), fresh.back());
    EXPECT_EQ(f.With("Read", "1"), "ab"); // c is a sibling of the new reply, not its ancestor
    EXPECT_EQ(f.With("Watch", "1"), "d");
    EXPECT_EQ(f.Column(fresh[0], "Read"), "1");
    EXPECT_EQ(f.Column(fresh[1], "Watch"), "1");
    EXPECT_EQ(f.Column(fresh[2], "ID"), "<gone>");
    EXPECT_EQ(f.Column(f.Ids[2], "ID"), std::to_string(f.Ids[2]));
    EXPECT_EQ(f.With("CustomHighlight", "1"), "");
    MainThread::Pump();
}
