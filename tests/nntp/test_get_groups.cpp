#include "app/LangStrings.h"
#include "app/MainThread.h"
#include "nntp/GetGroups.h"
#include "nntp/Servers.h"
#include "store/DataModule.h"
#include "support/FakeNewsServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::TFakeNewsServer;
using tarnel::test::TTestHome;

namespace {

struct TRun {
    bool Done = false;
    TGroupsResult Result;
    std::vector<std::pair<size_t, std::string>> Progress;
};

// Runs a retrieval against the fake server and waits for its completion on this (main) thread.
TRun Retrieve(TServer& server, bool afresh, const std::function<void()>& whileRunning = {}) {
    TRun run;
    server.OnGroupsProgress = [&](TServer&, size_t n, const std::string& name) { run.Progress.emplace_back(n, name); };
    server.OnGroupsRetrieved = [&](TServer&, const TGroupsResult& r) {
        run.Done = true;
        run.Result = r;
    };
    server.RetrieveGroups(afresh);
    if (whileRunning) whileRunning();
    EXPECT_TRUE(MainThread::WaitUntil([&] { return run.Done; }, 20000));
    EXPECT_FALSE(server.RetrievingGroups());
    return run;
}

TServer& Account(TServers& servers, const TFakeNewsServer& fake) {
    TServer& s = servers.Add(fake.Host());
    s.SetNNTPPort(fake.Port());
    s.SetNNTPTimeout(5);
    s.SetDisplayName("Fake");
    return s;
}

} // namespace

TEST(GetGroups, FreshListIsStoredWithTheExactConversation) {
    TTestHome home;
    TDM dm(home.Path());
    TFakeNewsServer fake;
    fake.Send("200 ready").Expect("MODE READER").Send("200 reader")
        .Expect("LIST")
        .SendBlock("215 list follows", {"alt.test 0000000003 0000000001 y", "comp.lang.c 10 1 m", "bare.name",
                                        "misc.tabbed\t5 1 y", ""});
    fake.Start();
    TServers servers;
    TServer& s = Account(servers, fake);
    TDateTime before = Now();
    TRun run = Retrieve(s, false);
    fake.Finish();
    EXPECT_TRUE(run.Result.ErrorText.empty()) << run.Result.ErrorText;
    EXPECT_FALSE(run.Result.Stopped);
    EXPECT_EQ(run.Result.NamesReceived, 4u);
    EXPECT_EQ(s.StoredGroups(), (std::vector<std::string>{"alt.test", "comp.lang.c", "bare.name", "misc.tabbed"}));
    EXPECT_GE(s.LastUpdate(), before - 1.0 / 86400);
    EXPECT_EQ(TServer(fake.Host()).LastUpdate(), s.LastUpdate()); // stored too
    EXPECT_EQ(fake.Received(), (std::vector<std::string>{"MODE READER", "LIST", "QUIT"}));
    EXPECT_TRUE(fake.Mismatches().empty());
    ASSERT_FALSE(run.Progress.empty());
    EXPECT_EQ(run.Progress.back(), (std::pair<size_t, std::string>{4, "misc.tabbed"}));
}

TEST(GetGroups, StoredListAsksForNewGroupsSinceTheLastUpdate) {
    TTestHome home;
    TDM dm(home.Path());
    TFakeNewsServer fake;
    // 5 March 2004 14:07:09 local time, sent in GMT.
    std::tm when{};
    when.tm_year = 104;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    when.tm_isdst = -1;
    TDateTime since = FromTimeT(std::mktime(&when));
    std::string command = TGetGroups::NewGroupsCommand(since);
    std::time_t t = std::mktime(&when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char expect[64];
    std::strftime(expect, sizeof expect, "NEWGROUPS %y%m%d %H%M%S GMT", &utc);
    EXPECT_EQ(command, expect);

    fake.Send("201 no posting").Expect("MODE READER").Send("500 what?")
        .Expect(command)
        .SendBlock("231 new groups", {"alt.new 1 1 y", "comp.old 5 1 y"});
    fake.Start();
    TServers servers;
    TServer& s = Account(servers, fake);
    s.StoreGroups({"alt.old", "comp.old"});
    s.SetLastUpdate(since);
    TRun run = Retrieve(s, false);
    fake.Finish();
    EXPECT_TRUE(run.Result.ErrorText.empty()) << run.Result.ErrorText;
    // A group the last retrieval already brought is not listed twice.
    EXPECT_EQ(s.StoredGroups(), (std::vector<std::string>{"alt.old", "comp.old", "alt.new"}));
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
}

TEST(GetGroups, FailuresGiveTheErrorTextsAndKeepTheStoredList) {
    struct Case {
        const char* name;
        std::function<void(TFakeNewsServer&)> script;
        std::string error;
    };
    const std::string connectError = ClassString("ServerClass", "ServerConnectError") + " (Fake)";
    const std::string listError = ClassString("ServerClass", "ServerGetGroupsError");
    const std::string readError = ClassString("ServerClass", "ServerGroupsRetrieveError");
    std::vector<Case> cases = {
        {"bad greeting", [](TFakeNewsServer& f) { f.Send("502 go away"); }, connectError},
        {"mode reader refused", [](TFakeNewsServer& f) { f.Send("200 hi").ExpectAny().Send("502 no"); }, listError},
        {"list refused",
         [](TFakeNewsServer& f) { f.Send("200 hi").ExpectAny().Send("200 ok").Expect("LIST").Send("503 later"); },
         listError},
        {"dropped in the middle",
         [](TFakeNewsServer& f) {
             f.Send("200 hi").ExpectAny().Send("200 ok").Expect("LIST").Send("215 list").Send("alt.partial 1 1 y").Drop();
         },
         readError},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestHome home;
        TDM dm(home.Path());
        TFakeNewsServer fake;
        c.script(fake);
        fake.Start();
        TServers servers;
        TServer& s = Account(servers, fake);
        s.StoreGroups({"kept.group"});
        TRun run = Retrieve(s, true);
        EXPECT_EQ(run.Result.ErrorText, c.error);
        EXPECT_EQ(s.StoredGroups(), std::vector<std::string>{"kept.group"});
        EXPECT_EQ(s.LastUpdate(), kNever);
        fake.Stop();
        for (auto& line : fake.Received()) EXPECT_NE(line, "QUIT");
    }
}

TEST(GetGroups, StoppingKeepsTheStoredListAndSendsNoQuit) {
    TTestHome home;
    TDM dm(home.Path());
    TFakeNewsServer fake;
    fake.Send("200 hi").Expect("MODE READER").Send("200 ok").Expect("LIST").Send("215 list").Send("alt.one 1 1 y")
        .Pause(20000);
    fake.Start();
    TServers servers;
    TServer& s = Account(servers, fake);
    s.StoreGroups({"kept.group"});
    TRun run = Retrieve(s, true, [&] {
        ASSERT_TRUE(fake.WaitReceived("LIST"));
        s.StopWorkers();
    });
    EXPECT_TRUE(run.Result.Stopped);
    EXPECT_EQ(s.StoredGroups(), std::vector<std::string>{"kept.group"});
    EXPECT_EQ(s.LastUpdate(), kNever);
    fake.Stop();
    EXPECT_EQ(fake.Received(), (std::vector<std::string>{"MODE READER", "LIST"}));
}

TEST(GetGroups, UnreachableServerIsAConnectError) {
    TTestHome home;
    TDM dm(home.Path());
    TServers servers;
    TServer& s = servers.Add("127.0.0.1");
    s.SetNNTPPort(1); // nothing listens there
    s.SetNNTPTimeout(3);
    TRun run = Retrieve(s, true);
    EXPECT_EQ(run.Result.ErrorText.rfind(ClassString("ServerClass", "ServerConnectError") + " (127.0.0.1)", 0), 0u)
        << run.Result.ErrorText;
}
