// Identities and My Threads: the sender profiles, following threads, and the synchronisation
// after header downloads and on request.
#include "NewsFixture.h"

#include "model/Identities.h"
#include "organise/MyThreads.h"

using namespace tarnel;
using namespace tarnel::test;

TEST(Identities, DefaultResolutionAndRemoval) {
    TTestHome home;
    TDM store(home.Path());
    TIdentities ids;
    EXPECT_EQ(ids.DefaultIdentity(), nullptr);
    EXPECT_EQ(ids.Resolve(-1), nullptr); // no identity: nothing is made up
    TIdentity& work = ids.AddIdentity("work");
    TIdentity& home1 = ids.AddIdentity("Home");
    work.SetEMail("w@example.com");
    home1.SetEMail("h@example.com");
    ids.MakeDefault(work);
    ids.MakeDefault(home1); // one default at a time
    const int32_t workID = work.ID(), homeID = home1.ID();

    TIdentities again; // sorted by name, letter case ignored
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.Item(0).Name(), "Home");
    EXPECT_EQ(again.DefaultIdentity()->ID(), homeID);
    EXPECT_FALSE(again.IdentityByID(workID)->DefaultID());
    EXPECT_EQ(again.Resolve(workID)->ID(), workID);
    EXPECT_EQ(again.Resolve(-1)->ID(), homeID);
    EXPECT_EQ(again.Resolve(999)->ID(), homeID); // a message's identity that is gone
    EXPECT_EQ(again.IdentityByName("WORK")->ID(), workID);

    // Removing deletes the row: it does not come back.
    again.RemoveIdentity(again.IdentityByID(workID));
    EXPECT_EQ(TIdentities().Count(), 1);

    // The signature: the file's text when asked for and readable, else the text.
    TIdentities identities;
    TIdentity& h = *identities.IdentityByID(homeID);
    h.SetText("typed signature");
    EXPECT_EQ(h.Signature(), "typed signature");
    h.SetReadFromFile(true);
    h.SetFilename(WriteFile(home.Scratch() + "sig.txt", "file signature\n"));
    EXPECT_EQ(h.Signature(), "file signature\n");
    h.SetFilename(home.Scratch() + "missing.txt");
    EXPECT_EQ(h.Signature(), "typed signature");
    EXPECT_EQ(EMailAddressProblem("me@example.com"), "");
    EXPECT_EQ(IdentityCheck(" ", "me@example.com", "Me"), "IdentityNameMessage");
    EXPECT_EQ(IdentityCheck("me", "", "Me"), "IdentityEMailMessage");
    EXPECT_EQ(IdentityCheck("me", "me@example.com", " "), "DisplayNameMessage");
    EXPECT_EQ(IdentityCheck("me", "not an address", "Me"), "IdentityEMailMessage");
    EXPECT_EQ(IdentityCheck("me", " me@example.com ", "Me"), "");
    EXPECT_EQ(IdentityString("DisplayNameMessage"), "You need to enter a display name for this Identity");
    for (const char* bad : {"", "me", "@example.com", "me@", "me @example.com", "me@example.com\r\nBcc: x",
                            "<me@example.com>", "a@b@c.d", "me@.example.com"})
        EXPECT_FALSE(EMailAddressProblem(bad).empty()) << bad;
}

TEST(Identities, StoredAndListedInTheOrderTheyWereMade) {
    TTestHome home;
    TDM store(home.Path());
    EXPECT_EQ(StoredIdentityCount(), 0);
    EXPECT_TRUE(IdentityChoices().empty());
    const int32_t first = StoreIdentity("zeta", "Zeta Writer", "z@example.org", true);
    const int32_t second = StoreIdentity("Alpha", "", "a@example.org", false);
    EXPECT_NE(first, second);
    EXPECT_EQ(StoredIdentityCount(), 2);

    // By ID, not by name as TIdentities sorts them.
    const std::vector<TIdentityChoice> choices = IdentityChoices();
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].ID, first);
    EXPECT_EQ(choices[0].Name, "zeta");
    EXPECT_EQ(choices[0].DisplayName, "Zeta Writer");
    EXPECT_EQ(choices[0].EMail, "z@example.org");
    EXPECT_TRUE(choices[0].DefaultID);
    EXPECT_EQ(choices[1].ID, second);
    EXPECT_FALSE(choices[1].DefaultID);

    // The stored row is the identity the rest of the program reads.
    TIdentities ids;
    ASSERT_NE(ids.DefaultIdentity(), nullptr);
    EXPECT_EQ(ids.DefaultIdentity()->ID(), first);
    EXPECT_EQ(ids.DefaultIdentity()->DisplayName(), "Zeta Writer");
    EXPECT_FALSE(ids.DefaultIdentity()->ReadFromFile());
    EXPECT_EQ(ids.Item(0).ID(), second);
}

TEST(Identities, TheSenderOfAFromHeader) {
    TTestHome home;
    TDM store(home.Path());
    // The address is the one in the last angle brackets outside quotes and comments; a display
    // name or a comment that looks like an address is not the sender.
    const std::pair<const char*, const char*> froms[] = {
        {"Me Writer <Me@Example.org>", "me@example.org"},
        {"me@example.org (Me Writer)", "me@example.org"},
        {"  me@example.org ", "me@example.org"},
        {"\"me@example.org <me@example.org>\" <thief@evil.example>", "thief@evil.example"},
        {"thief@evil.example (me <me@example.org>)", "thief@evil.example"},
        {"\"a \\\" <me@example.org>\" <thief@evil.example>", "thief@evil.example"},
        {"=?UTF-8?B?TcOp?= <me@example.org>", "me@example.org"},
        {"Nobody", ""},
        {"<>", ""},
    };
    for (const auto& [from, address] : froms)
        EXPECT_EQ(SenderAddress(from), address) << from;

    TIdentities ids;
    TIdentity& me = ids.AddIdentity("Me");
    me.SetEMail("Me@example.org ");
    ids.AddIdentity("no address");
    EXPECT_EQ(ids.IdentityOfSender("Me <me@EXAMPLE.org>"), &me);
    EXPECT_EQ(ids.IdentityOfSender("\"me@example.org\" <thief@evil.example>"), nullptr);
    EXPECT_EQ(ids.IdentityOfSender(""), nullptr);
}

namespace {

// A thread (1, 2 under 1, 3 under 2) and another thread (4).
TFakeNewsServer& FirstDownload(TFakeNewsServer& f) {
    Greet(f).Expect("group alt.test").Send("211 4 1 4 alt.test").Expect("XOVER 1-4");
    return f.SendBlock("224 overview",
                       {Over(1, "Topic", "<r@x>"), Over(2, "Re: Topic", "<a@x>", "<r@x>"),
                        Over(3, "Re: Topic", "<b@x>", "<r@x> <a@x>"), Over(4, "Other", "<o@x>")});
}

// Waits for a header download of the group and the filter pass after it, outside the queue.
void DownloadNow(TNewsFixture& f) {
    StartHeaderDownload(f.Group);
    ASSERT_TRUE(MainThread::WaitUntil([&] { return !f.Group.Busy(); }, 20000));
    MainThread::Pump();
}

int64_t Followed(int32_t messageID) {
    return *SelectInteger("select count(*) from MyThreads where MessageID = " + std::to_string(messageID));
}

int32_t RowID(const std::string& messageID) {
    return static_cast<int32_t>(
        *SelectInteger("select ID from newsmessages where MessageID = '" + messageID + "'"));
}

} // namespace

TEST(MyThreads, FollowSynchroniseAndUnfollow) {
    TNewsFixture f;
    TMyThreads threads;
    f.Context.SetMyThreads(&threads);
    {
        TFakeNewsServer fake;
        FirstDownload(fake).Start();
        f.Use(fake);
        ASSERT_TRUE(f.GetHeaders());
    }
    // Dropping a reply deep in a thread follows the whole thread from its top-level message.
    f.Group.Messages().Load();
    TNewsMessage deep = f.Group.Messages().FindByID(RowID("<b@x>"));
    ASSERT_TRUE(deep);
    TNewsMessage top = deep;
    while (top.Parent())
        top = top.Parent();
    threads.FollowThread(top, f.Server.ID(), f.Group.ID());
    EXPECT_EQ(*SelectInteger("select count(*) from MyThreads"), 3);
    EXPECT_EQ(Followed(RowID("<o@x>")), 0);
    threads.Load();
    ASSERT_EQ(threads.RootCount(), 1);
    EXPECT_EQ(threads.Root(0).GetThreadMessages().size(), 3u);
    EXPECT_EQ(threads.GroupOf(RowID("<b@x>")), f.Group.ID());
    EXPECT_EQ(threads.ServerOf(RowID("<b@x>")), f.Server.ID());
    EXPECT_EQ(threads.GroupOf(RowID("<o@x>")), -1);
    // Following again adds nothing.
    threads.FollowThread(top, f.Server.ID(), f.Group.ID());
    EXPECT_EQ(*SelectInteger("select count(*) from MyThreads"), 3);

    // After a header download a new reply to a followed message is followed and, with MTWatched,
    // marked for download and its retrieval asked for; a new thread is not.
    f.Context.SetEvents(&f.Events);
    {
        TFakeNewsServer fake;
        Greet(fake).Expect("group alt.test").Send("211 6 1 6 alt.test").Expect("XOVER 5-6");
        fake.SendBlock("224 overview",
                       {Over(5, "Re: Topic", "<c@x>", "<r@x> <a@x> <b@x>"), Over(6, "New", "<n@x>")});
        fake.Start();
        f.Use(fake);
        DownloadNow(f);
    }
    EXPECT_EQ(Followed(RowID("<c@x>")), 1);
    EXPECT_EQ(Followed(RowID("<n@x>")), 0);
    EXPECT_EQ(f.Events.DownloadMarkedFor, (std::vector<std::pair<int, int>>{{f.Server.ID(), f.Group.ID()}}));
    auto marked = f.Group.Messages().DownloadMarkIDs();
    EXPECT_NE(std::find(marked.begin(), marked.end(), RowID("<c@x>")), marked.end());
    EXPECT_TRUE(threads.FindByID(RowID("<c@x>"))); // loaded on the main thread after the pass

    // Without MTAutoSync the pass leaves it to "Synchronise threads".
    Settings().SetMTAutoSync(false);
    Settings().SetMTWatched(false);
    {
        TFakeNewsServer fake;
        Greet(fake).Expect("group alt.test").Send("211 7 1 7 alt.test").Expect("XOVER 7");
        fake.SendBlock("224 overview", {Over(7, "Re: Topic", "<d@x>", "<r@x> <c@x>")});
        fake.Start();
        f.Use(fake);
        DownloadNow(f);
    }
    EXPECT_EQ(Followed(RowID("<d@x>")), 0);
    EXPECT_EQ(threads.SyncAccountThreads(f.Servers), 1);
    EXPECT_EQ(Followed(RowID("<d@x>")), 1);
    EXPECT_EQ(threads.Root(0).GetThreadMessages().size(), 5u);

    // A message whose row was purged is not shown, though its MyThreads row stays.
    TQuery("delete from newsmessages where MessageID = '<d@x>'").ExecSQL();
    TMyThreads fresh;
    fresh.Load();
    EXPECT_EQ(fresh.Count(), 4);
    EXPECT_EQ(*SelectInteger("select count(*) from MyThreads"), 5);
    EXPECT_TRUE(fresh.IsFollowed(RowID("<r@x>")));

    // Unfollowing the top-level message takes the whole thread away.
    fresh.UnfollowThread(fresh.Root(0));
    EXPECT_EQ(fresh.Count(), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from MyThreads"), 1); // the purged message's row
    EXPECT_FALSE(fresh.IsFollowed(RowID("<c@x>")));
}
