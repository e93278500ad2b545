/*
 * Tests the retrieval of an account's group list against a scripted fake news server:
 * RetrieveGroups starts the work, the account's OnGroupsProgress and OnGroupsRetrieved callbacks
 * report back, and Retrieve waits on the main thread for the second. A fresh retrieval sends LIST
 * and then LIST NEWSGROUPS; an account with a stored list and a last update asks NEWGROUPS since
 * then instead. The tests check what is stored (names, descriptions, last update), the exact
 * commands sent, the error text of each failure, and that a failure or a stop leaves the stored
 * list and the last update as they were.
 */
#include "app/FileUtils.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "model/Servers.h"
#include "nntp/GetGroups.h"
#include "store/DataModule.h"
#include "support/ClosedPort.h"
#include "support/FakeNewsServer.h"
#include "support/FileFaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <unordered_map>

using namespace tarnel;
using tarnel::test::TFakeNewsServer;
using tarnel::test::TTestHome;

namespace {

// What the two callbacks of one retrieval reported: Done and Result from the completion, and each
// progress report as its count of names so far and the last name.
struct TRun {
    bool Done = false;
    TGroupsResult Result;
    std::vector<std::pair<size_t, std::string>> Progress;
};

// Runs a retrieval against the fake server and waits for its completion on this (main) thread.
TRun Retrieve(TServer& server, bool afresh, const std::function<void()>& whileRunning = {}) {
    TRun run;
    // Both callbacks write into the local run, which is returned only after Done was seen, so it
    // is complete when Retrieve returns.
    server.OnGroupsProgress = [&](TServer&, size_t n, const std::string& name) {
        run.Progress.emplace_back(n, name);
    };
    server.OnGroupsRetrieved = [&](TServer&, const TGroupsResult& r) {
        run.Done = true;
        run.Result = r;
    };
    RetrieveGroups(server, afresh);
    // Runs after the retrieval has started and before the wait, so a test can act in the middle of
    // the conversation, as the stop test does.
    if (whileRunning) whileRunning();
    EXPECT_TRUE(MainThread::WaitUntil([&] { return run.Done; }, 20000));
    EXPECT_FALSE(server.RetrievingGroups());
    return run;
}

// Points a new account at the fake server's host and port; the display name Fake is what the
// connect error texts below carry in brackets.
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
    // The descriptions of the groups listed are kept (one line each, cut to a bound, control
    // characters kept as the server sent them for the window to escape); a group not listed, a
    // line without a valid name and an empty description are left out.
    const std::string longText(600, 'd');
    // LIST brings four names (the empty line is not one) and LIST NEWSGROUPS six lines, of which
    // three give a stored description: bare.name has none, not.listed was not listed and the name
    // holding \x7f is not valid.
    fake.Send("200 ready")
        .Expect("MODE READER")
        .Send("200 reader")
        .Expect("LIST")
        .SendBlock("215 list follows", {"alt.test 0000000003 0000000001 y", "comp.lang.c 10 1 m", "bare.name",
                                        "misc.tabbed\t5 1 y", ""})
        .Expect("LIST NEWSGROUPS")
        .SendBlock("215 descriptions follow",
                   {"alt.test\tTesting, \x1b[1mone two", "comp.lang.c  The C language ", "bare.name",
                    "misc.tabbed\t" + longText, "not.listed\tElsewhere", "bad\x7fname\tNo"});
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
    // TDateTime counts days, so 1.0 / 86400 is one second of slack.
    EXPECT_GE(s.LastUpdate(), before - 1.0 / 86400);
    // A TServer built from the host alone reads its last update from the store.
    EXPECT_EQ(TServer(fake.Host()).LastUpdate(), s.LastUpdate()); // stored too
    EXPECT_EQ(fake.Received(), (std::vector<std::string>{"MODE READER", "LIST", "LIST NEWSGROUPS", "QUIT"}));
    EXPECT_TRUE(fake.Mismatches().empty());
    const std::unordered_map<std::string, std::string> descriptions = s.StoredDescriptions();
    EXPECT_EQ(descriptions.size(), 3u);
    EXPECT_EQ(descriptions.at("alt.test"), "Testing, \x1b[1mone two");
    EXPECT_EQ(descriptions.at("comp.lang.c"), "The C language");
    EXPECT_EQ(descriptions.at("misc.tabbed"), longText.substr(0, 512));
    ASSERT_FALSE(run.Progress.empty());
    EXPECT_EQ(run.Progress.back(), (std::pair<size_t, std::string>{4, "misc.tabbed"}));
}

TEST(GetGroups, DescriptionLinesGiveTheNameAndOneBoundedLine) {
    struct Case {
        std::string Line;
        bool Valid;
        std::string Name, Description;
    };
    // 511 bytes and the two-byte character after them make 513, one past the 512 bound, so the cut
    // falls before that character and keeps 511.
    const std::string e511(511, 'e');
    const std::vector<Case> cases = {
        {"alt.test\tTesting, one two", true, "alt.test", "Testing, one two"},
        {"alt.test   spaced out  ", true, "alt.test", "spaced out"},
        {"bare.name", true, "bare.name", ""},
        {"bad\x7fname\tNo", false, "", ""},
        {"\tNo name", false, "", ""},
        {"alt.long\t" + std::string(600, 'd'), true, "alt.long", std::string(512, 'd')},
        // Cut at the bound, but never inside a character.
        {"alt.accents\t" + e511 + "\xc3\xa9 and more", true, "alt.accents", e511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line.substr(0, 40));
        std::string name, description;
        EXPECT_EQ(TGetGroups::DescriptionOf(c.Line, name, description), c.Valid);
        if (!c.Valid) continue;
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(description, c.Description);
    }
}

namespace {

// Local time in a fixed zone for the life of the object.
class TTimeZone {
  public:
    // Keeps the TZ the process had, if any, sets the given zone, and calls tzset so mktime reads
    // local time in it.
    explicit TTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) Old_ = old, Had_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Had_ tells an unset TZ from one set to an empty value, so the variable is put back as it
    // was.
    ~TTimeZone() {
        if (Had_)
            setenv("TZ", Old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string Old_;
    bool Had_ = false;
};

} // namespace

TEST(GetGroups, StoredListAsksForNewGroupsSinceTheLastUpdate) {
    TTestHome home;
    TDM dm(home.Path());
    TFakeNewsServer fake;
    // Five hours behind GMT all year: 22:07:09 on 5 March 2004 there is 03:07:09 on the 6th in GMT.
    TTimeZone zone("EST5");
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2004 and March; tm_isdst -1 leaves
    // daylight saving to mktime.
    when.tm_year = 104;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 22;
    when.tm_min = 7;
    when.tm_sec = 9;
    when.tm_isdst = -1;
    const TDateTime since = FromTimeT(std::mktime(&when));
    // The date as two-digit year, month and day, then the time, both in GMT.
    const std::string command = "NEWGROUPS 040306 030709 GMT";
    EXPECT_EQ(TGetGroups::NewGroupsCommand(since), command);

    // MODE READER is answered 500 and the retrieval still goes on to NEWGROUPS; comp.old comes
    // back although it is stored already.
    fake.Send("201 no posting")
        .Expect("MODE READER")
        .Send("500 what?")
        .Expect(command)
        .SendBlock("231 new groups", {"alt.new 1 1 y", "comp.old 5 1 y"});
    fake.Start();
    TServers servers;
    TServer& s = Account(servers, fake);
    // A stored list and a last update make this retrieval, not asked afresh, send NEWGROUPS
    // instead of LIST.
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
    // One failing retrieval: its server script, the exact error text expected, the account's login
    // mode, a fault held during the retrieval and whether the conversation ends with QUIT.
    struct Case {
        const char* name;
        std::function<void(TFakeNewsServer&)> script; // none: nothing listens on the account's port
        std::string error;
        TLoginMode login = TLoginMode::NormalLogin;        // with the user name "reader"
        std::function<std::shared_ptr<void>()> fault = {}; // held while the list is retrieved
        bool quit = false;                                 // the conversation itself went well
    };
    test::TClosedPort closed;
    // 70 000 names of 1 000 bytes pass 64 MiB; the list then stalls without its end, so a client
    // that read on to the end would time out instead.
    auto pastTheBound = [](TFakeNewsServer& f) {
        const std::string pad(990, 'x');
        std::string text = "215 list\r\n";
        for (int i = 0; i < 70000; ++i)
            text += "alt." + std::to_string(100000 + i) + pad + " 1 1 y\r\n";
        f.Send("200 hi").Expect("MODE READER").Send("200 ok").Expect("LIST").SendRaw(text).Pause(60000);
    };
    // The expected texts are built from the language strings, so they follow whatever wording
    // those hold.
    const std::string connectError = ClassString("ServerClass", "ServerConnectError") + " (Fake)";
    const std::string listError = ClassString("ServerClass", "ServerGetGroupsError");
    const std::string readError = ClassString("ServerClass", "ServerGroupsRetrieveError");
    // ExpectAny takes whatever command the client sends after the greeting.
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
             // A four-digit code is not a status line; the error quotes the reply as sent.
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
             // The escape character in the reply appears escaped as \x1b in the expected error.
             f.Send("480 login").ExpectAny().Send("482 not \x1b[1mhere");
         },
         listError + " The server refused the login: 482 not \\x1b[1mhere"},
        {"forced login refused",
         [](TFakeNewsServer& f) {
             // Under ForceLogin a login precedes LIST here: its second step is refused, LIST still
             // goes out, and the error text comes from the login asked for by the 480.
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
        // An account that needs no login keeps its stored name to itself: nothing is sent.
        {"no login to give",
         [&](TFakeNewsServer& f) {
             upToList(f);
             // ExpectClosed: the client ends the conversation after the 480 without sending the
             // stored user name.
             f.Send("480 login").ExpectClosed();
         },
         listError + " " + kNoLoginForServer, TLoginMode::NoLogin},
        {"login cut off",
         [&](TFakeNewsServer& f) {
             upToList(f);
             f.Send("480 login").ExpectAny().Drop();
         },
         listError + " The login failed: The server closed the connection"},
        {"dropped in the middle",
         [&](TFakeNewsServer& f) {
             upToList(f);
             // alt.partial arrives before the drop but is not stored: the stored list stays as it
             // was.
             f.Send("215 list").Send("alt.partial 1 1 y").Drop();
         },
         readError +
             ". The connection to the server failed while reading its response: The server closed the "
             "connection"},
        {"port closed", nullptr,
         connectError + ": Cannot connect to 127.0.0.1 (127.0.0.1) port " + std::to_string(closed.Port()) +
             ": Connection refused"},
        {"list past the size bound", pastTheBound,
         readError +
             ". The list passes 64 MiB of names, more than this program keeps; the stored list is kept"},
        {"store full",
         [&](TFakeNewsServer& f) {
             upToList(f);
             // LIST succeeds and LIST NEWSGROUPS is refused; the file size limit of 0 held
             // meanwhile makes saving fail, the one case whose conversation ends with QUIT.
             f.SendBlock("215 list", {"alt.new 1 1 y"}).Expect("LIST NEWSGROUPS").Send("503 none kept here");
         },
         "Could not store the group list: disk I/O error", TLoginMode::NoLogin,
         [] { return std::make_shared<test::TFileSizeLimit>(0); }, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestHome home;
        TDM dm(home.Path());
        TFakeNewsServer fake;
        // Without a script the fake is never started and the account is pointed at the closed port
        // instead.
        if (c.script) {
            c.script(fake);
            fake.Start();
        }
        TServers servers;
        TServer& s = Account(servers, fake);
        if (!c.script) s.SetNNTPPort(closed.Port());
        s.SetNNTPLogin(c.login);
        s.SetNNTPUsername("reader");
        s.StoreGroups({"kept.group"});
        TRun run;
        {
            // The fault lives only for this block, so it is gone again before the checks and the
            // save at the end.
            auto held = c.fault ? c.fault() : nullptr;
            run = Retrieve(s, true);
        }
        EXPECT_EQ(run.Result.ErrorText, c.error);
        EXPECT_EQ(s.StoredGroups(), std::vector<std::string>{"kept.group"});
        // A failed retrieval sets no last update, in memory or in the store.
        EXPECT_EQ(s.LastUpdate(), kNever);
        EXPECT_EQ(TServer(s.NNTP()).LastUpdate(), kNever);
        fake.Stop();
        EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
        const auto received = fake.Received();
        // Only a conversation that itself went well ends with QUIT; the other cases send none.
        EXPECT_EQ(std::count(received.begin(), received.end(), "QUIT"), c.quit ? 1 : 0);
        // The store is usable at once: the next save goes through.
        s.StoreGroups({"next.group"});
        EXPECT_EQ(s.StoredGroups(), std::vector<std::string>{"next.group"});
    }
}

TEST(GetGroups, NamesThatAreNotGroupNamesAreDroppedCountedAndLogged) {
    TTestHome home;
    TDM dm(home.Path());
    SetDebugRun(true);
    OpenLog();
    TFakeNewsServer fake;
    fake.Send("200 hi").Expect("MODE READER").Send("200 ok").Expect("LIST").Send("215 list");
    // Eleven lines: eight hold no valid name, alt.good comes twice and the UTF-8 name ending in
    // .fr once, so 2 names are received, 8 dropped and 2 stored.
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
        .Send(".")
        .Expect("LIST NEWSGROUPS")
        .Send("503 no descriptions");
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
    // The log names only the first dropped line, with its CR written as \x0d.
    EXPECT_NE(log.find("Dropped 8 lines of the group list that held no valid group name (control characters, "
                       "blanks or text that is not UTF-8), the first: \"alt.cr\\x0dmiddle\""),
              std::string::npos)
        << log;
    // No raw escape character from the server reaches the log.
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST(GetGroups, StoredListReadsBackWholeAcrossReadPieces) {
    TTestHome home;
    TDM dm(home.Path());
    TServers servers;
    TServer& s = servers.Add("news.example.org");
    std::vector<std::string> names;
    // Each name is 14 to 54 bytes, so 30 000 of them pass the 256 KiB the comment below mentions.
    for (int i = 0; i < 30000; ++i)
        names.push_back("comp.sources." + std::to_string(i) + std::string(i % 37, 'q'));
    s.StoreGroups(names);
    EXPECT_EQ(s.StoredGroups(), names); // > 256 KiB: names are cut by the pieces the list is read in
    EXPECT_EQ(s.StoredGroupCount(), names.size());
    // A CR that is not part of a line end stays in its name: only LF ends a stored line.
    s.StoreGroups({"a.b", "c\rd", "", "e.f"});
    // The empty name is not read back, while c\rd keeps its CR.
    EXPECT_EQ(s.StoredGroups(), (std::vector<std::string>{"a.b", "c\rd", "e.f"}));
}

TEST(GetGroups, StoppingKeepsTheStoredListAndSendsNoQuit) {
    TTestHome home;
    TDM dm(home.Path());
    TFakeNewsServer fake;
    // The list starts and then stalls for 20 seconds without its end, so only the stop can end the
    // retrieval in time.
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
        // Stopping only once LIST has arrived puts the stop in the middle of the list.
        ASSERT_TRUE(fake.WaitReceived("LIST"));
        s.StopWorkers();
    });
    EXPECT_TRUE(run.Result.Stopped);
    EXPECT_EQ(s.StoredGroups(), std::vector<std::string>{"kept.group"});
    EXPECT_EQ(s.LastUpdate(), kNever);
    fake.Stop();
    // No QUIT after the stop: the client sent only these two commands.
    EXPECT_EQ(fake.Received(), (std::vector<std::string>{"MODE READER", "LIST"}));
}
