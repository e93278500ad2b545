#include "app/FileUtils.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "nntp/GetGroups.h"
#include "nntp/Servers.h"
#include "store/DataModule.h"
#include "support/FakeNewsServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>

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
    server.OnGroupsProgress = [&](TServer&, size_t n, const std::string& name) {
        run.Progress.emplace_back(n, name);
    };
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
    fake.Send("200 ready")
        .Expect("MODE READER")
        .Send("200 reader")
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
    EXPECT_EQ(s.StoredGroups(),
              (std::vector<std::string>{"alt.test", "comp.lang.c", "bare.name", "misc.tabbed"}));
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

    fake.Send("201 no posting")
        .Expect("MODE READER")
        .Send("500 what?")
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

TEST(GetGroups, FailuresSayWhatTheServerSaidAndKeepTheStoredList) {
    struct Case {
        const char* name;
        std::function<void(TFakeNewsServer&)> script;
        std::string error;
        TLoginMode login = TLoginMode::NoLogin;
    };
    const std::string connectError = ClassString("ServerClass", "ServerConnectError") + " (Fake)";
    const std::string listError = ClassString("ServerClass", "ServerGetGroupsError");
    const std::string readError = ClassString("ServerClass", "ServerGroupsRetrieveError");
    auto upToList = [](TFakeNewsServer& f) { f.Send("200 hi").ExpectAny().Send("200 ok").Expect("LIST"); };
    std::vector<Case> cases = {
        {"bad greeting", [](TFakeNewsServer& f) { f.Send("502 go away"); }, connectError + ": 502 go away"},
        {"mode reader refused", [](TFakeNewsServer& f) { f.Send("200 hi").ExpectAny().Send("502 no"); },
         listError + " The server answered: 502 no"},
        {"list refused",
         [&](TFakeNewsServer& f) {
             upToList(f);
             f.Send("503 later");
         },
         listError + " The server answered: 503 later"},
        {"not a status line",
         [&](TFakeNewsServer& f) {
             upToList(f);
             f.Send("2150 list");
         },
         listError + " The server answered: 2150 list"},
        {"password refused",
         [&](TFakeNewsServer& f) {
             upToList(f);
             f.Send("480 login").ExpectAny().Send("381 more").ExpectAny().Send("481 Authentication failed");
         },
         listError + " The server refused the login: 481 Authentication failed"},
        {"user refused",
         [&](TFakeNewsServer& f) {
             upToList(f);
             f.Send("480 login").ExpectAny().Send("482 not \x1b[1mhere");
         },
         listError + " The server refused the login: 482 not \\x1b[1mhere"},
        {"forced login refused",
         [](TFakeNewsServer& f) {
             f.Send("200 hi")
                 .ExpectAny()
                 .Send("200 ok")
                 .ExpectAny()
                 .Send("381 more")
                 .ExpectAny()
                 .Send("502 no way");
             f.Expect("LIST").Send("480 login first").ExpectAny().Send("502 no way");
         },
         listError + " The server refused the login: 502 no way", TLoginMode::ForceLogin},
        {"login cut off",
         [&](TFakeNewsServer& f) {
             upToList(f);
             f.Send("480 login").ExpectAny().Drop();
         },
         listError + " The login failed: The server closed the connection"},
        {"dropped in the middle",
         [&](TFakeNewsServer& f) {
             upToList(f);
             f.Send("215 list").Send("alt.partial 1 1 y").Drop();
         },
         readError +
             ". The connection to the server failed while reading its response: The server closed the "
             "connection"},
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
        s.SetNNTPLogin(c.login);
        s.SetNNTPUsername("reader");
        s.StoreGroups({"kept.group"});
        TRun run = Retrieve(s, true);
        EXPECT_EQ(run.Result.ErrorText, c.error);
        EXPECT_EQ(s.StoredGroups(), std::vector<std::string>{"kept.group"});
        EXPECT_EQ(s.LastUpdate(), kNever);
        fake.Stop();
        EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
        for (auto& line : fake.Received())
            EXPECT_NE(line, "QUIT");
    }
}

TEST(GetGroups, NamesThatAreNotGroupNamesAreDroppedCountedAndLogged) {
    TTestHome home;
    TDM dm(home.Path());
    SetDebugRun(true);
    OpenLog();
    TFakeNewsServer fake;
    fake.Send("200 hi").Expect("MODE READER").Send("200 ok").Expect("LIST").Send("215 list");
    fake.Send("alt.good 1 1 y")
        .Send("alt.cr\rmiddle 1 1 y") // a lone CR is part of the line, and no group name holds one
        .Send("alt.trailcr\r")
        .Send("evil\x1b]0;owned\x07 1 1 y")
        .Send(std::string("nul\0byte 1 1 y", 14))
        .Send("del\x7f 1 1 y")
        .Send("latin1\xe9 1 1 y")
        .Send("c1.\xc2\x9b 1 1 y")
        .Send(" 1 1 y")
        .Send("caf\xc3\xa9.fr 1 1 y")
        .Send("alt.good 2 2 y") // listed twice, stored once
        .Send(".");
    fake.Start();
    TServers servers;
    TServer& s = Account(servers, fake);
    TRun run = Retrieve(s, true);
    fake.Finish();
    CloseLog();
    SetDebugRun(false);
    EXPECT_TRUE(run.Result.ErrorText.empty()) << run.Result.ErrorText;
    EXPECT_EQ(run.Result.NamesReceived, 2u);
    EXPECT_EQ(run.Result.NamesDropped, 8u);
    EXPECT_EQ(run.Result.NamesStored, 2u);
    const std::vector<std::string> stored = {"alt.good", "caf\xc3\xa9.fr"};
    EXPECT_EQ(s.StoredGroups(), stored);
    EXPECT_EQ(s.StoredGroupCount(), stored.size());
    std::string log = ReadFileText(LogFileName());
    EXPECT_NE(log.find("Dropped 8 lines of the group list that held no valid group name (control characters, "
                       "blanks or text that is not UTF-8), the first: \"alt.cr\\x0dmiddle\""),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST(GetGroups, ListPastTheSizeBoundIsRefusedAsSoonAsItPassesIt) {
    TTestHome home;
    TDM dm(home.Path());
    // 70 000 names of 1 000 bytes pass 64 MiB; the list then stalls without its end, so a client
    // that read on to the end would time out instead.
    const std::string pad(990, 'x');
    std::string text = "215 list\r\n";
    for (int i = 0; i < 70000; ++i)
        text += "alt." + std::to_string(100000 + i) + pad + " 1 1 y\r\n";
    TFakeNewsServer fake;
    fake.Send("200 hi").Expect("MODE READER").Send("200 ok").Expect("LIST").SendRaw(text).Pause(60000);
    fake.Start();
    text = {};
    TServers servers;
    TServer& s = Account(servers, fake);
    s.SetNNTPTimeout(30);
    s.StoreGroups({"kept.group"});
    auto started = std::chrono::steady_clock::now();
    TRun run = Retrieve(s, true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)); // not by the time-out
    EXPECT_EQ(run.Result.ErrorText,
              ClassString("ServerClass", "ServerGroupsRetrieveError") +
                  ". The list passes 64 MiB of names, more than this program keeps; the "
                  "stored list is kept");
    EXPECT_EQ(s.StoredGroups(), std::vector<std::string>{"kept.group"});
    EXPECT_EQ(s.LastUpdate(), kNever);
    fake.Stop();
}

TEST(GetGroups, StoredListReadsBackWholeAcrossReadPieces) {
    TTestHome home;
    TDM dm(home.Path());
    TServers servers;
    TServer& s = servers.Add("news.example.org");
    std::vector<std::string> names;
    for (int i = 0; i < 30000; ++i)
        names.push_back("comp.sources." + std::to_string(i) + std::string(i % 37, 'q'));
    s.StoreGroups(names);
    EXPECT_EQ(s.StoredGroups(), names); // > 256 KiB: names are cut by the pieces the list is read in
    EXPECT_EQ(s.StoredGroupCount(), names.size());
    // A CR that is not part of a line end stays in its name: only LF ends a stored line.
    s.StoreGroups({"a.b", "c\rd", "", "e.f"});
    EXPECT_EQ(s.StoredGroups(), (std::vector<std::string>{"a.b", "c\rd", "e.f"}));
}

TEST(GetGroups, StoppingKeepsTheStoredListAndSendsNoQuit) {
    TTestHome home;
    TDM dm(home.Path());
    TFakeNewsServer fake;
    fake.Send("200 hi")
        .Expect("MODE READER")
        .Send("200 ok")
        .Expect("LIST")
        .Send("215 list")
        .Send("alt.one 1 1 y")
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
    EXPECT_EQ(
        run.Result.ErrorText.rfind(ClassString("ServerClass", "ServerConnectError") + " (127.0.0.1)", 0), 0u)
        << run.Result.ErrorText;
}
