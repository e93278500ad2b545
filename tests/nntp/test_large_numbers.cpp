// Article numbers past 31 and 32 bits, as busy servers give them, from the group reply through the
// store and the loaded list to the next download.

#include "NewsFixture.h"

#include "model/NewsMessage.h"
#include "store/GroupCounts.h"

using namespace tarnel;
using namespace tarnel::test;

TEST(LargeNumbers, ArticleNumbersPast32BitsGoThroughTheStoreAndTheList) {
    const int64_t base = (int64_t(1) << 32) + 5; // 4294967301
    TNewsFixture f;
    // One XOVER for the whole range (the server sends only the three lines of it).
    const int part = TGetHeaders::XoverPart;
    TGetHeaders::XoverPart = INT32_MAX;
    TFakeNewsServer fake;
    const std::string first = std::to_string(base), last = std::to_string(base + 2);
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 4 2147483660 " + last + " alt.test")
        .Expect("XOVER 2147483660-" + last)
        .SendBlock("224 overview",
                   {"2147483700\tpast 31 bits\ta@x\tSat, 12 Dec 2026 10:00:00 +0000\t<a@x>\t\t9\t1",
                    first + "\tpast 32 bits\tb@x\tSat, 12 Dec 2026 10:00:00 +0000\t<b@x>\t\t9\t1",
                    last + "\tthe last\tc@x\tSat, 12 Dec 2026 10:00:00 +0000\t<c@x>\t<b@x>\t9\t1"});
    fake.Start();
    f.Use(fake);
    Settings().SetDownloadHeaderCount(-1);
    ASSERT_TRUE(f.GetHeaders());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    ASSERT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();

    // Stored as sent, in both number columns; LastMessage in the row and in memory.
    EXPECT_EQ(f.Count("ServerID = 2147483700 and DownloadMessageID = 2147483700"), 1);
    EXPECT_EQ(f.Count("ServerID = " + first + " and DownloadMessageID = " + first), 1);
    EXPECT_EQ(*SelectInteger("select LastMessage from newsgroups where ID = " + std::to_string(f.Group.ID())),
              base + 2);
    EXPECT_EQ(f.Group.LastMessage(), base + 2);
    EXPECT_EQ(f.Group.MessageCount(), 3);

    // The loaded list has the numbers whole, and the reply hangs under its parent.
    TNewsMessages& list = f.Group.Messages();
    list.Load();
    ASSERT_EQ(list.Count(), 3);
    std::map<std::string, int64_t> numbers;
    for (int i = 0; i < list.Count(); ++i)
        numbers[list.Message(i).Subject()] = list.Message(i).ServerID();
    EXPECT_EQ(numbers["past 31 bits"], 2147483700);
    EXPECT_EQ(numbers["past 32 bits"], base);
    EXPECT_EQ(numbers["the last"], base + 2);
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Message(i).DownloadMessageID(), list.Message(i).ServerID());
    EXPECT_EQ(list.RootCount(), 2);

    // A group read from the store again has the same LastMessage; the next download goes on from it.
    TNewsgroups again(f.Server.ID(), nullptr);
    ASSERT_NE(again.Find("alt.test"), nullptr);
    EXPECT_EQ(again.Find("alt.test")->LastMessage(), base + 2);
    f.Group.SetDoPurge(1); // purged when the server no longer has the articles
    TFakeNewsServer next;
    Greet(next)
        .Expect("group alt.test")
        .Send("211 3 " + std::to_string(base) + " " + std::to_string(base + 3) + " alt.test")
        .Expect("XOVER " + std::to_string(base + 3))
        .SendBlock("224 overview", {std::to_string(base + 3) + "\tone more\td@x\tSat, 12 Dec 2026 10:00:00 "
                                                               "+0000\t<d@x>\t\t9\t1"});
    next.Start();
    f.Use(next);
    ASSERT_TRUE(f.GetHeaders());
    next.Finish();
    EXPECT_TRUE(next.Mismatches().empty()) << next.Mismatches().front();
    EXPECT_EQ(f.Group.LastMessage(), base + 3);

    // The purge after the download, below the server's first number, compares whole numbers.
    EXPECT_EQ(f.Count(""), 3);
    EXPECT_EQ(f.Count("ServerID = 2147483700"), 0);
    TGetHeaders::XoverPart = part;
}
