#include "OrganiseFixture.h"
#include "app/DateTime.h"
#include "organise/Views.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// The view's threads as Message-IDs, a dot per level.
std::string Shape(const TBaseNewsMessages& list) {
    std::string s;
    std::function<void(const TNewsMessage&, int)> walk = [&](const TNewsMessage& m, int depth) {
        s += std::string(static_cast<size_t>(depth), '.') + m.MessageID() + " ";
        for (const TNewsMessage& c : m.Children())
            walk(c, depth + 1);
    };
    for (int i = 0; i < list.RootCount(); ++i)
        walk(list.Root(i), 0);
    return s;
}

} // namespace

TEST(Views, StoredRowsDefaultsAndOrder) {
    test::TOrganiseFixture f;
    AddDefaultViews(f.Group.ID());
    TViews views(f.Group.ID(), f.Group.Messages());
    ASSERT_EQ(views.Count(), 2);
    EXPECT_EQ(views.Item(0).Name(), "Unread Messages");
    EXPECT_TRUE(views.Item(0).UnreadOnly());
    EXPECT_TRUE(views.Item(1).WatchedOnly());
    EXPECT_TRUE(views.Item(1).FullThread());

    TView& v = views.Add();
    EXPECT_EQ(v.Name(), "New View");
    EXPECT_TRUE(v.FullThread());
    EXPECT_EQ(views.Count(), 3);
    EXPECT_EQ(&views.Item(2), &v); // listed last until the next load
    v.SetName("alpha");
    v.SetQueryString(JoinQueryString({"x", "y", "z"}));
    v.SetSubjectRegex(true);
    v.SetDateRange(true);
    v.SetFromDate(45000.25);
    v.SetFullThread(false);
    v.SetDownloadedOnly(true);
    int32_t id = v.ID();

    TViews again(f.Group.ID(), f.Group.Messages());
    ASSERT_EQ(again.Count(), 3);
    TView& a = again.Item(0); // "alpha" sorts first, without regard to case
    EXPECT_EQ(a.ID(), id);
    EXPECT_EQ(a.QueryString(), "x\r\ny\r\nz\r\n");
    EXPECT_TRUE(a.SubjectRegex());
    EXPECT_FALSE(a.FromRegex());
    EXPECT_TRUE(a.DateRange());
    EXPECT_DOUBLE_EQ(a.FromDate(), 45000.25);
    EXPECT_FALSE(a.FullThread());
    EXPECT_TRUE(a.DownloadedOnly());
    again.Delete(&a);
    EXPECT_EQ(again.Count(), 2);
    EXPECT_EQ(*SelectInteger("select count(*) from views"), 2);
}

TEST(Views, PlainAndWholeThreadSelection) {
    test::TOrganiseFixture f;
    f.Insert({
        {"<a@x>", "", "Cars", "", "", "", true},
        {"<b@x>", "<a@x>", "Re: Cars", "", "", "", true},
        {"<c@x>", "<a@x> <b@x>", "Re: Cars", "", "deep reply about turbochargers", "", false},
        {"<d@x>", "", "Boats", "", "", "", false},
        {"<e@x>", "", "Planes", "", "", "", true},
    });
    TViews views(f.Group.ID(), f.Group.Messages());
    TView& v = views.Add();
    v.SetFullThread(false);
    v.SetUnreadOnly(true);
    v.Load();
    // The unread reply whose parent is read stands as a root of its own.
    EXPECT_EQ(Shape(v), "<c@x> <d@x> ");
    EXPECT_EQ(v.Count(), 2);
    EXPECT_EQ(v.UnreadCount(), 2);

    // The mode follows FullThread: the whole thread of the deep reply, root included.
    v.SetFullThread(true);
    v.SetUnreadOnly(false);
    v.SetQueryString(JoinQueryString({"", "", "turbo"}));
    v.Load();
    EXPECT_EQ(Shape(v), "<a@x> .<b@x> ..<c@x> ");
    EXPECT_EQ(v.UnreadCount(), 1);

    // A pattern that does not compile selects nothing; BinaryOnly changes nothing.
    v.SetMessageRegex(true);
    v.SetQueryString(JoinQueryString({"", "(", ""}));
    v.SetSubjectRegex(true);
    v.Load();
    EXPECT_EQ(v.Count(), 0);
    v.SetQueryString("");
    v.SetBinaryOnly(true);
    v.Load();
    EXPECT_EQ(Shape(v), "<a@x> .<b@x> ..<c@x> <d@x> <e@x> ");

    // The view's messages are the group's: a change through one shows in the other.
    v.Message(3).SetRead(true);
    EXPECT_TRUE(f.Group.Messages().FindByID(v.Message(3).ID()).Read());
    // Deleting from the view deletes from the group.
    int32_t gone = v.Message(4).ID();
    v.DeleteMessage(gone);
    EXPECT_EQ(v.Count(), 4);
    EXPECT_FALSE(f.Group.Messages().FindByID(gone));
    EXPECT_EQ(f.Column(gone, "ID"), "<gone>");
    // New rows appear at the next load.
    f.Insert({"<f@x>", "<d@x>", "Re: Boats"});
    v.Load();
    EXPECT_EQ(Shape(v), "<a@x> .<b@x> ..<c@x> <d@x> .<f@x> ");
}
