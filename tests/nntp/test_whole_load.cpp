// A large group opened by a job of its own: the list it hands over is the list a load on the main
// thread makes (threads, marks, rows past the age limit purged, the watched one kept), rows stored
// while it ran join it, and a load meanwhile makes the list leave the job's result aside.

#include "NewsFixture.h"

#include "app/MainThread.h"
#include "model/NewsMessage.h"
#include "model/PurgeRule.h"
#include "model/WholeListLoad.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

int64_t AddRow(TNewsgroup& g, int n, const std::string& id, const std::string& subject,
               const std::string& refs, const std::string& date = "Sat, 12 Dec 2026 10:00:00 +0000",
               int watch = 0) {
    return TTable::Insert("newsmessages", {{"GroupID", int64_t(g.ID())},
                                           {"ServerID", int64_t(n)},
                                           {"DownloadMessageID", int64_t(n)},
                                           {"MessageID", id},
                                           {"Subject", subject},
                                           {"References", refs},
                                           {"Date", date},
                                           {"Watch", int64_t(watch)},
                                           {"Read", int64_t(0)}});
}

// Depth-first subjects of a list's threads, as one text.
std::string Shape(const TNewsMessages& list) {
    std::string r;
    std::function<void(const TNewsMessage&, int)> walk = [&](const TNewsMessage& m, int depth) {
        r += std::string(depth * 2, ' ') + m.Subject() + (m.MarkedForDownload() ? " [marked]" : "") + "\n";
        for (const TNewsMessage& c : m.Children())
            walk(c, depth + 1);
    };
    for (int i = 0; i < list.RootCount(); ++i)
        walk(list.Root(i), 0);
    return r;
}

} // namespace

TEST(WholeLoad, HandsOverTheListALoadMakes) {
    TNewsFixture f;
    f.Group.SetDoPurge(pmByAge);
    f.Group.SetPurgeDays(30);
    AddRow(f.Group, 1, "<a1@x>", "engines", "");
    AddRow(f.Group, 2, "<a2@x>", "Re: engines", "<a1@x>");
    const int64_t marked = AddRow(f.Group, 3, "<b1@x>", "boats", "");
    AddRow(f.Group, 4, "<a3@x>", "Re: engines", "<a1@x> <a2@x>");
    const int64_t old = AddRow(f.Group, 5, "<old@x>", "long ago", "", "Sat, 1 Jan 2000 10:00:00 +0000");
    AddRow(f.Group, 6, "<kept@x>", "long ago, watched", "", "Sat, 1 Jan 2000 10:00:00 +0000", 1);
    TNewsMessages& list = f.Group.Messages();
    ASSERT_TRUE(list.MarkForDownloadID(static_cast<int32_t>(marked)));

    bool done = false, taken = false;
    list.StartWholeLoad([&](bool t) {
        done = true;
        taken = t;
    });
    ASSERT_NE(list.WholeLoad(), nullptr);
    // Stored while the job runs (or before it reads): in the list either way.
    AddRow(f.Group, 7, "<b2@x>", "Re: boats", "<b1@x>");
    ASSERT_TRUE(MainThread::WaitUntil([&] { return done; }, 20000));
    EXPECT_TRUE(taken);
    EXPECT_EQ(list.WholeLoad(), nullptr);
    EXPECT_EQ(*SelectInteger("select count(*) from newsmessages where ID = " + std::to_string(old)), 0);
    EXPECT_EQ(list.Count(), 6);
    const std::string expected = "engines\n  Re: engines\n    Re: engines\nboats [marked]\n  Re: boats\n"
                                 "long ago, watched\n";
    EXPECT_EQ(Shape(list), expected);
    EXPECT_EQ(f.Group.MessageCount(), 6);
    EXPECT_EQ(f.Group.UnreadCount(), 6);

    // The same group loaded on the main thread by another list makes the same threads.
    TNewsgroups again(f.Server.ID(), &f.Context);
    TNewsMessages& plain = again.Find("alt.test")->Messages();
    plain.Load();
    std::string shape = Shape(plain);
    EXPECT_EQ(shape, "engines\n  Re: engines\n    Re: engines\nboats\n  Re: boats\nlong ago, watched\n");

    // A list loaded meanwhile leaves the job's result aside, and a loaded list starts no job.
    f.Group.Unload();
    done = false;
    list.StartWholeLoad([&](bool t) {
        done = true;
        taken = t;
    });
    list.Load();
    ASSERT_TRUE(MainThread::WaitUntil([&] { return done; }, 20000));
    EXPECT_FALSE(taken);
    EXPECT_EQ(list.Count(), 6);
    list.StartWholeLoad([](bool) {});
    EXPECT_EQ(list.WholeLoad(), nullptr);
}
