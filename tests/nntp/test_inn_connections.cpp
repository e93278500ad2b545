// Kept article connections and downloads over several connections, against INN on loopback
// through a gate that counts (and can refuse or cut) the connections.

#include "NewsFixture.h"

#include "nntp/ArticlePrefetch.h"
#include "nntp/ConnectionPool.h"
#include "nntp/RetrieveMarked.h"
#include "support/ConnectionGate.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"

#include <atomic>
#include <memory>
#include <set>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

std::string UniqueGroup(const std::string& stem) {
    static std::atomic<int> n{0};
    return stem + "." + std::to_string(getpid()) + "c" + std::to_string(n++);
}

std::string BodyOf(int i) {
    std::string body;
    for (int line = 0; line < 20; ++line)
        body += "Line " + std::to_string(line) + " of article " + std::to_string(i) + "\r\n";
    return body;
}

// A group of `count` articles on INN, its headers fetched through the gate; the gate's count
// starts after that.
struct TGateFixture : TNewsFixture {
    TInnServer* Inn = TInnServer::Instance();
    std::unique_ptr<TConnectionGate> Gate;
    TNewsgroup* G = nullptr;
    int Base = 0;

    TGateFixture(const std::string& name, int count, std::set<int> refused = {}) {
        Server.Newsgroups().Unsubscribe("alt.test");
        Inn->NewGroup(name);
        std::vector<std::string> articles;
        for (int i = 0; i < count; ++i) {
            TArticle a;
            a.Group = name;
            a.MessageID = "<c" + std::to_string(i) + "." + name + "@tarnel.test>";
            a.Subject = "Article " + std::to_string(i);
            a.Body = BodyOf(i);
            articles.push_back(a.Text());
        }
        EXPECT_EQ(FeedArticles(Inn->FeedPort(), articles), static_cast<size_t>(count));
        // The headers take the first connection; the ones refused count from there.
        std::set<int> shifted;
        for (int r : refused)
            shifted.insert(r + 1);
        Gate = std::make_unique<TConnectionGate>(Inn->PlainPort(), shifted);
        Server.SetNNTPPort(Gate->Port());
        Settings().SetDownloadHeaderCount(-1);
        TConnectionPool::KeepSeconds = 60;
        G = &Server.Newsgroups().Subscribe(name);
        Queue.GroupHeaders(*G);
        EXPECT_TRUE(RunQueue());
        G->Messages().Load();
        EXPECT_EQ(G->Messages().Count(), count);
        Base = Gate->Accepted();
    }
    ~TGateFixture() {
        TConnectionPool::Instance().CloseAll();
        TConnectionPool::KeepSeconds = 0;
    }
    int64_t CountIn(const std::string& where) {
        return *SelectInteger("select count(*) from newsmessages where GroupID = " + std::to_string(G->ID()) +
                              " and " + where);
    }
    // Connections made for articles.
    int ArticleConnections() const { return Gate->Accepted() - Base; }
    TNewsMessage Message(int i) { return G->Messages().FindByID(IdOf(i)); }
    int32_t IdOf(int i) {
        return static_cast<int32_t>(*SelectInteger("select ID from newsmessages where Subject = 'Article " +
                                                   std::to_string(i) +
                                                   "' and GroupID = " + std::to_string(G->ID())));
    }
    // One message asked for as the reader asks: marked, queued, fetched.
    bool Read(int i) {
        G->Messages().ApplyAction(Message(i), maMarkForDownload);
        if (!Queue.DownloadMarked()) return false;
        return RunQueue() && Message(i).Downloaded();
    }
};

} // namespace

TEST(InnConnections, MessagesReadInTurnShareOneKeptConnectionAndAGoneOneIsReplaced) {
    if (!TInnServer::Instance()) GTEST_SKIP() << TInnServer::SkipReason();
    TGateFixture f(UniqueGroup("tarnel.kept"), 6);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(f.Read(i)) << i;
        EXPECT_EQ(f.Message(i).GetBody(), BodyOf(i).substr(0, BodyOf(i).size() - 2));
    }
    EXPECT_EQ(f.ArticleConnections(), 1);
    EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 1);

    // The server drops its idle reader: the next message comes on a new connection, silently.
    f.Gate->CutAll();
    ASSERT_TRUE(MainThread::WaitUntil([&] { return f.Gate->Open() == 0; }, 5000));
    ASSERT_TRUE(f.Read(3));
    EXPECT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();
    EXPECT_EQ(f.ArticleConnections(), 2);

    // Going offline closes what is kept; keeping nothing closes each one after its job.
    f.Queue.StopOnline();
    EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 0);
    ASSERT_TRUE(MainThread::WaitUntil([&] { return f.Gate->Open() == 0; }, 5000));
    TConnectionPool::KeepSeconds = 0;
    ASSERT_TRUE(f.Read(4));
    EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 0);
    ASSERT_TRUE(MainThread::WaitUntil([&] { return f.Gate->Open() == 0; }, 5000));
}

TEST(InnConnections, MarkedArticlesAreSharedAmongTheConnectionsAndEachArrivesOnce) {
    if (!TInnServer::Instance()) GTEST_SKIP() << TInnServer::SkipReason();
    // 1: all four take part; 2: the server refuses the third, the others carry on; 3: the
    // server refuses all: the download fails, saying why, and every mark stays.
    struct TCase {
        std::set<int> Refused;
        int Connections, Downloaded;
    };
    for (const TCase& c : {TCase{{}, 4, 60}, TCase{{3}, 4, 60}, TCase{{1, 2, 3, 4}, 4, 0}}) {
        TGateFixture f(UniqueGroup("tarnel.lanes"), 60, c.Refused);
        f.Server.SetConnections(c.Connections);
        TRetrieveMarked::Window = 4; // several rounds on each connection
        for (int i = 0; i < 60; ++i)
            f.G->Messages().ApplyAction(f.Message(i), maMarkForDownload);
        ASSERT_TRUE(f.Queue.DownloadMarked());
        ASSERT_TRUE(f.RunQueue(60000));
        TRetrieveMarked::Window = 16;
        EXPECT_EQ(f.ArticleConnections(), c.Connections);
        EXPECT_EQ(f.G->Messages().LastRetrieval.Downloaded, c.Downloaded);
        EXPECT_EQ(f.CountIn("Downloaded = 1"), c.Downloaded);
        if (c.Downloaded == 60) {
            EXPECT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();
            EXPECT_EQ(f.G->Messages().MarkedCount(), 0);
            for (int i = 0; i < 60; i += 7)
                EXPECT_EQ(f.Message(i).GetBody(), BodyOf(i).substr(0, BodyOf(i).size() - 2)) << i;
        } else {
            ASSERT_EQ(f.Events.Errors.size(), 1u);
            EXPECT_NE(f.Events.Errors[0].find("too many connections"), std::string::npos)
                << f.Events.Errors[0];
            EXPECT_EQ(f.G->Messages().MarkedCount(), 60);
        }
    }
}

TEST(InnConnections, AMessageFetchedAheadIsStoredOnAKeptConnection) {
    if (!TInnServer::Instance()) GTEST_SKIP() << TInnServer::SkipReason();
    TGateFixture f(UniqueGroup("tarnel.ahead"), 4);
    auto request = [&](int i) {
        TNewsMessage m = f.Message(i);
        return TPrefetchRequest{f.Server.ID(),         f.G->ID(),     f.G->GroupName(), m.ID(),
                                m.DownloadMessageID(), m.MessageID(), m.Subject()};
    };
    for (int i = 0; i < 2; ++i) {
        TArticlePrefetch job(f.Server.ConnectionSettings(), request(i));
        job.RunHere();
        EXPECT_TRUE(job.Stored());
        EXPECT_EQ(f.CountIn("Downloaded = 1 and ID = " + std::to_string(f.IdOf(i))), 1);
        // The list takes note of it as the window does when the job ends.
        f.Message(i).SetDownloaded(true);
        EXPECT_EQ(f.Message(i).GetBody(), BodyOf(i).substr(0, BodyOf(i).size() - 2));
    }
    EXPECT_EQ(f.ArticleConnections(), 1);
    // Cancelled before it began (the reader moved on): nothing is asked for.
    TArticlePrefetch cancelled(f.Server.ConnectionSettings(), request(2));
    cancelled.Cancel();
    cancelled.RunHere();
    EXPECT_FALSE(cancelled.Stored());
    EXPECT_EQ(f.CountIn("Downloaded = 1 and ID = " + std::to_string(f.IdOf(2))), 0);
    // An article the server no longer has: nothing stored, the connection stays usable.
    TPrefetchRequest gone = request(3);
    gone.Number = 9999;
    gone.MessageID.clear();
    TArticlePrefetch missing(f.Server.ConnectionSettings(), gone);
    missing.RunHere();
    EXPECT_FALSE(missing.Stored());
    EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 1);
    EXPECT_EQ(f.ArticleConnections(), 1);
}
