// The number of connections of an account (stored, upgraded, checked) and the kept
// conversations of the connection pool, against the scripted server.

#include "NewsFixture.h"

#include "nntp/ConnectionPool.h"

#include <memory>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;

TEST(AccountConnections, AnOlderStoreIsUpgradedInPlaceAndEachAccountGetsFour) {
    TTestHome home;
    {
        TDM store(home.Path());
        TServers servers;
        servers.Add("news.example.org").SetNNTPPort(1119);
        // The store as a program without the column left it.
        store.Connection().Exec("alter table servers drop column Connections");
    }
    // Opening the store runs the upgrade; CheckError says whether it went through, and its Detail
    // is printed when it did not.
    TDM store(home.Path());
    ASSERT_TRUE(store.CheckError().Ok()) << store.CheckError().Detail();
    TServers servers;
    TServer& old = *servers.FindByHost("news.example.org");
    // The port set before the column was dropped is still there, so the upgrade kept the existing
    // row.
    EXPECT_EQ(old.NNTPPort(), 1119);
    EXPECT_EQ(old.Connections(), 4);
    // Read straight from the table: the four is written into the row, not only given by the object
    // in memory.
    EXPECT_EQ(*SelectInteger("select Connections from servers where ID = " + std::to_string(old.ID())), 4);
    EXPECT_EQ(servers.Add("other.example.org").Connections(), 4);

    old.SetConnections(50);
    // 50 is accepted, while 0, 51 and -1 throw; each refused value leaves the 50 already set in
    // place.
    for (int wrong : {0, 51, -1}) {
        EXPECT_THROW(old.SetConnections(wrong), EInvalidAccountValue) << wrong;
        EXPECT_EQ(old.Connections(), 50);
    }
    TServers again;
    EXPECT_EQ(again.FindByHost("news.example.org")->Connections(), 50);
    EXPECT_EQ(again.FindByHost("news.example.org")->ConnectionSettings().Connections, 50);
}

TEST(ConnectionPool, AKeptConversationIsCheckedByItsGroupReusedAndClosedWhenItsTimeIsUp) {
    TNewsFixture f;
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 3 1 3 alt.test")
        .Expect("group alt.other")
        .Send("211 1 1 1 alt.other")
        .Expect("QUIT");
    fake.Start();
    f.Use(fake);
    TConnectionPool& pool = TConnectionPool::Instance();
    // KeepSeconds is static and shared through the singleton pool, which is why each test sets it
    // back to 0 at its end.
    TConnectionPool::KeepSeconds = 1;
    // The pool is one instance for the whole run, so openings are counted from here rather than
    // from zero.
    const int64_t opened = pool.OpenedCount();
    int code = 0;
    std::string line;
    auto first = pool.Take(f.Server.ConnectionSettings(), "alt.test", code, line);
    EXPECT_EQ(code, 211);
    pool.Give(std::move(first));
    EXPECT_EQ(pool.IdleCount(), 1);
    // The idle conversation is taken again and sent group alt.other; one opening for both Takes
    // shows it was reused.
    auto second = pool.Take(f.Server.ConnectionSettings(), "alt.other", code, line);
    EXPECT_EQ(code, 211);
    EXPECT_EQ(line, "211 1 1 1 alt.other");
    EXPECT_EQ(pool.OpenedCount(), opened + 1);
    pool.Give(std::move(second));
    // Pruned right after Give, the conversation has been idle for less than KeepSeconds and stays.
    pool.Prune();
    EXPECT_EQ(pool.IdleCount(), 1); // not idle long enough yet
    // 1.1 seconds passes the 1-second keep, so this Prune closes the conversation and sends the
    // QUIT the script ends with.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    pool.Prune();
    EXPECT_EQ(pool.IdleCount(), 0);
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    TConnectionPool::KeepSeconds = 0;
}

TEST(ConnectionPool, ASessionIsClosedWhenNothingIsKeptOrWhenItWasStopped) {
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "nothing kept");
        TNewsFixture f;
        TFakeNewsServer fake;
        Greet(fake).Expect("group alt.test").Send("211 3 1 3 alt.test").Expect("QUIT");
        fake.Start();
        f.Use(fake);
        // With 0 Give keeps nothing; with 60 it could keep the session, so only Terminate makes it
        // close, and both cases end with QUIT.
        TConnectionPool::KeepSeconds = stopped ? 60 : 0;
        int code = 0;
        std::string line;
        auto session =
            TConnectionPool::Instance().Take(f.Server.ConnectionSettings(), "alt.test", code, line);
        if (stopped) session->Terminate();
        TConnectionPool::Instance().Give(std::move(session));
        EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 0);
        fake.Finish();
        EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
        TConnectionPool::KeepSeconds = 0;
    }
}

TEST(ConnectionPool, AKeptConversationTheServerClosedIsReplacedOnce) {
    // The server drops the conversation while it is kept, and then stops listening.
    TNewsFixture f;
    auto gone = std::make_unique<TFakeNewsServer>();
    // The server answers one group, waits 200 ms and drops the connection, so the conversation
    // kept below is dead when taken again.
    Greet(*gone).Expect("group alt.test").Send("211 3 1 3 alt.test").Pause(200).Drop();
    gone->Start();
    f.Use(*gone);
    TConnectionPool& pool = TConnectionPool::Instance();
    TConnectionPool::KeepSeconds = 60;
    int code = 0;
    std::string line;
    TConnectionSettings settings = f.Server.ConnectionSettings();
    pool.Give(pool.Take(settings, "alt.test", code, line));
    gone->Finish();
    gone.reset(); // nothing listens there any more
    // Counted after the first conversation was opened and kept, so the one added below is the
    // replacement, counted although it fails.
    const int64_t opened = pool.OpenedCount();
    // The kept one answers nothing now: a new one is tried in its place, once (and fails here,
    // which is said as any connection failure is).
    try {
        pool.Take(settings, "alt.test", code, line);
        ADD_FAILURE() << "a connection to a closed port was made";
    } catch (const ENntpError& e) {
        EXPECT_NE(std::string(e.what()).find("Fake"), std::string::npos) << e.what();
    }
    EXPECT_EQ(pool.OpenedCount(), opened + 1);
    // Neither the dead conversation nor the failed one is put back among the idle ones.
    EXPECT_EQ(pool.IdleCount(), 0);
    TConnectionPool::KeepSeconds = 0;
}
