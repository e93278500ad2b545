/*
 * Each test reads from the shared INN server, which may be absent and is then skipped, into the
 * program's own store and checks what arrives. A test creates a group of its own, feeds generated
 * articles in through the feed port, and downloads them through a TNewsFixture whose server points
 * at INN's plain port. The first test checks threading, incremental downloads and article bodies.
 * The second test posts a yEnc file in three parts and decodes it. The last test runs the download
 * in a child process, kills it mid-transfer and then checks that the store was left consistent and
 * that a second download completes it.
 */
#include "NewsFixture.h"

#include "app/FileUtils.h"
#include "content/yEncoder.h"
#include "model/DecodeThread.h"
#include "model/ThreadOrder.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"
#include "support/TcpProxy.h"

#include <csignal>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// A group name of its own for each test (the server is shared by the test program).
std::string UniqueGroup(const std::string& stem) {
    // The process id keeps names apart between test programs sharing one server, and the counter
    // keeps them apart within one program: for example "tarnel.reading.4711x0", then "…x1".
    static std::atomic<int> n{0};
    return stem + "." + std::to_string(getpid()) + "x" + std::to_string(n++);
}

// Threads of five: a start and four replies, each referring to all before it. In every tenth
// thread the replies arrive before the start.
std::vector<std::string> Threads(const std::string& group, int first, int count) {
    // Each thread gives five article texts, so a count of 60 gives 300, which is the number the
    // first test expects back from the feed.
    std::vector<std::string> out;
    for (int t = first; t < first + count; ++t) {
        std::vector<TArticle> thread;
        std::string refs;
        for (int i = 0; i < 5; ++i) {
            TArticle a;
            a.Group = group;
            a.MessageID = "<t" + std::to_string(t) + "." + std::to_string(i) + "@tarnel.test>";
            a.Subject = (i ? "Re: " : "") + std::string("Topic ") + std::to_string(t);
            a.References = refs;
            a.From = "Poster " + std::to_string(i) + " <p" + std::to_string(i) + "@example.com>";
            a.Body = "Body of " + a.MessageID + "\r\n.a line that starts with a dot\r\n";
            // References grows by one ID per article, so the fourth reply of thread 7 refers to
            // t7.0 through t7.3.
            refs += (refs.empty() ? "" : " ") + a.MessageID;
            thread.push_back(a);
        }
        // Rotating by one moves the start to the end, so the four replies are fed first; with
        // first 0 and count 60, threads 0, 10, …, 50 are fed this way.
        if (t % 10 == 0) std::rotate(thread.begin(), thread.begin() + 1, thread.end());
        for (const TArticle& a : thread)
            out.push_back(a.Text());
    }
    return out;
}

struct TInnFixture : TNewsFixture {
    // Instance() may return null and the constructor dereferences it, so each test checks
    // Instance() before building the fixture.
    TInnServer* Inn = TInnServer::Instance();
    TInnFixture(const std::string& group) {
        Server.SetNNTPPort(Inn->PlainPort());
        Server.Newsgroups().Unsubscribe("alt.test");
        // The group must exist on INN before FeedArticles, which is why the constructor creates
        // it.
        Inn->NewGroup(group);
        Settings().SetDownloadHeaderCount(-1);
    }
};

} // namespace

TEST(InnReading, HeadersThreadsAndArticlesFromARealServer) {
    if (!TInnServer::Instance()) GTEST_SKIP() << TInnServer::SkipReason();
    const std::string name = UniqueGroup("tarnel.reading");
    TInnFixture f(name);
    ASSERT_EQ(FeedArticles(f.Inn->FeedPort(), Threads(name, 0, 60)), 300u);
    TNewsgroup& g = f.Server.Newsgroups().Subscribe(name);

    f.Queue.GroupHeaders(g);
    ASSERT_TRUE(f.RunQueue());
    ASSERT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();
    // The group is new on the server, so its 300 articles are numbered from 1 to 300.
    EXPECT_EQ(g.LastMessage(), 300);
    g.Messages().Load();
    EXPECT_EQ(g.Messages().Count(), 300);
    // Every thread holds its five messages; where the replies came first, the start still leads.
    ASSERT_EQ(g.Messages().RootCount(), 60);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(g.Messages().Root(i).GetThreadMessages().size(), 5u) << i;
    // Thread 0 was fed replies-first, yet its start must still be the root.
    EXPECT_EQ(g.Messages().Root(0).MessageID(), "<t0.0@tarnel.test>");
    EXPECT_EQ(g.Messages().Root(1).MessageID(), "<t1.0@tarnel.test>");

    // A second download brings only the new articles.
    ASSERT_EQ(FeedArticles(f.Inn->FeedPort(), Threads(name, 60, 4)), 20u);
    f.Queue.GroupHeaders(g);
    ASSERT_TRUE(f.RunQueue());
    // Completed holds one entry per header download, so index 1 is the second run, which must
    // report only the 20 new headers.
    ASSERT_EQ(f.Events.Completed.size(), 2u);
    EXPECT_EQ(f.Events.Completed[1].NewHeaders, 20);
    g.Messages().Load();
    EXPECT_EQ(g.Messages().Count(), 320);
    EXPECT_EQ(g.Messages().RootCount(), 64);

    // Download a whole thread and read it back.
    TNewsMessage root = g.Messages().Root(5);
    g.Messages().ApplyToThread(root, maMarkForDownload);
    EXPECT_EQ(g.Messages().MarkedCount(), 5);
    ASSERT_TRUE(f.Queue.DownloadMarked());
    ASSERT_TRUE(f.RunQueue());
    ASSERT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();
    for (const TNewsMessage& m : root.GetThreadMessages()) {
        EXPECT_TRUE(m.Downloaded());
        // The stored body has lost its final CRLF, and the line starting with a dot comes back
        // with a single dot.
        EXPECT_EQ(m.GetBody(), "Body of " + m.MessageID() + "\r\n.a line that starts with a dot");
    }
    // Marks are cleared once the download is done.
    EXPECT_EQ(g.Messages().MarkedCount(), 0);
}

TEST(InnReading, MultiPartBinaryPostDecodes) {
    if (!TInnServer::Instance()) GTEST_SKIP() << TInnServer::SkipReason();
    const std::string name = UniqueGroup("tarnel.binaries");
    TInnFixture f(name);
    // A file of random bytes, yEnc-encoded into parts by our encoder.
    std::string data(300000, '\0');
    // The fixed seed gives the same 300000 bytes on every run.
    std::mt19937 rng(7);
    for (char& c : data)
        c = static_cast<char>(rng());
    std::string file = f.Home.Scratch() + "picture.bin";
    WriteFile(file, data);
    TyEncoder enc;
    enc.InputFilename = file;
    enc.OutputFilename = f.Home.Scratch() + "part-%d";
    enc.MultiPart = true;
    // At this part size the test expects three parts and names their subjects (1/3) to (3/3).
    enc.PartSize = 120000;
    enc.SetActive(true);
    std::vector<std::string> articles;
    for (int part = 3; part >= 1; --part) { // in reverse: the order of arrival does not matter
        TArticle a;
        a.Group = name;
        a.MessageID = "<bin" + std::to_string(part) + "@tarnel.test>";
        a.Subject = "picture.bin (" + std::to_string(part) + "/3)";
        // PartFileName puts the part number into the "part-%d" pattern.
        a.Body = ReadFileText(TyEncoder::PartFileName(enc.OutputFilename, part));
        articles.push_back(a.Text());
    }
    ASSERT_EQ(FeedArticles(f.Inn->FeedPort(), articles), 3u);
    TNewsgroup& g = f.Server.Newsgroups().Subscribe(name);
    f.Queue.GroupHeaders(g);
    ASSERT_TRUE(f.RunQueue());
    g.Messages().Load();
    // Threaded by subject: part 1 leads, the others hang under it.
    ASSERT_EQ(g.Messages().RootCount(), 1);
    TNewsMessage first = g.Messages().Root(0);
    EXPECT_EQ(first.PartNumber(), 1);
    EXPECT_EQ(first.PartTotal(), 3);
    g.Messages().ApplyToThread(first, maMarkForDownload);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    // The decode worker reads the stored parts in pieces and records the file with the first.
    std::string out = f.Home.Scratch() + "out/";
    std::filesystem::create_directories(out);
    TDecodeThread decoder(first.GetThreadMessages(), out);
    bool done = false;
    std::vector<int> progress;
    decoder.OnProgress = [&](int percent) { progress.push_back(percent); };
    decoder.OnDone = [&](TDecodeThread&) { done = true; };
    decoder.Start();
    ASSERT_TRUE(MainThread::WaitUntil([&] { return done; }, 20000));
    EXPECT_TRUE(decoder.ErrorText().empty()) << decoder.ErrorText();
    ASSERT_EQ(decoder.Result().Files.size(), 1u);
    EXPECT_TRUE(decoder.Result().Files[0].Intact());
    EXPECT_EQ(ReadFileText(out + "picture.bin"), data);
    // The decoded file is recorded on the first part, which is the thread's root.
    EXPECT_EQ(first.GetDecodedAttachments(), std::vector<std::string>{out + "picture.bin"});
    EXPECT_TRUE(first.HasAttachments());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
}

TEST(InnReading, KilledInTheMiddleOfAHeaderDownloadLosesNothing) {
    TInnServer* inn = TInnServer::Instance();
    if (!inn) GTEST_SKIP() << TInnServer::SkipReason();
    const std::string name = UniqueGroup("tarnel.killed");
    // 20000 articles with long subjects give enough overview data for the proxy to stall part way
    // through.
    const int total = 20000;
    std::vector<std::string> articles;
    for (int i = 0; i < total; ++i) {
        TArticle a;
        a.Group = name;
        a.MessageID = "<k" + std::to_string(i) + "@tarnel.test>";
        a.Subject = "Subject number " + std::to_string(i) + " with some words to make the line longer";
        a.Body = "x";
        articles.push_back(a.Text());
    }
    inn->NewGroup(name);
    ASSERT_EQ(FeedArticles(inn->FeedPort(), articles), static_cast<size_t>(total));
    // The server's replies pass a proxy that holds them back after some thousands of lines.
    TTcpProxy::TOptions stall;
    // After 900 KiB of server replies the proxy passes nothing more, so the child cannot finish
    // before it is killed and the download is cut mid-stream.
    stall.StallAfterServerBytes = 900 * 1024;
    TTcpProxy proxy(inn->PlainPort(), stall);

    TTestHome home;
    ResetSettings();
    int32_t groupID = 0;
    {
        TDM store(home.Path());
        TServers servers;
        TServer& s = servers.Add("127.0.0.1");
        s.SetNNTPPort(proxy.Port());
        s.SetNNTPTimeout(60);
        groupID = s.Newsgroups().Subscribe(name).ID();
        Settings().SetDownloadHeaderCount(-1);
    }
    // Another process downloads (in this home); it is killed once rows have been committed.
    pid_t child = fork();
    if (child == 0) {
        std::string cli = std::string(TARNEL_BINARY_DIR) + "/bin/tarnel-cli";
        // The child runs the command-line program's header download in the same home.
        execl(cli.c_str(), cli.c_str(), "headers", static_cast<char*>(nullptr));
        // _exit skips the parent's atexit handlers and destructors if exec fails.
        _exit(127);
    }
    ASSERT_GT(child, 0);
    TDM store(home.Path());
    int64_t committed = 0;
    // The loop polls for at most 3000 times 10 ms, which is 30 s, until 1000 rows are visible.
    for (int i = 0; i < 3000 && committed < 1000; ++i) {
        committed = *SelectInteger("select count(*) from newsmessages");
        if (committed < 1000) usleep(10000);
    }
    // SIGKILL allows no cleanup, so only what the child had already committed remains.
    kill(child, SIGKILL);
    int status = 0;
    // The child is reaped before the assertion can return early.
    waitpid(child, &status, 0);
    ASSERT_GE(committed, 1000) << "the download never committed rows";

    {
        TQuery check("PRAGMA integrity_check");
        check.Open();
        EXPECT_EQ(check.AsString(check.FieldName(0)), "ok");
    }
    auto last = *SelectInteger("select LastMessage from newsgroups where ID = " + std::to_string(groupID));
    int64_t rows = *SelectInteger("select count(*) from newsmessages");
    EXPECT_LT(rows, total);
    // Equality shows that the group's LastMessage and its message rows were written in the same
    // commits.
    EXPECT_EQ(last, *SelectInteger("select max(ServerID) from newsmessages")); // committed together
    // The committed rows are queued for the index with them (an entry a batch).
    EXPECT_EQ(*SelectInteger("select count(*) from work w join newsmessages m on m.GroupID = w.GroupID and "
                             "m.ID between w.MessageID and w.Through"),
              rows);

    // The next download brings the rest: no gap, no duplicate.
    {
        TReadingContext context(nullptr, nullptr);
        TServers servers(context);
        TServer& s = *servers.FindByHost("127.0.0.1");
        // The resumed download bypasses the stalling proxy and goes directly to INN.
        s.SetNNTPPort(inn->PlainPort());
        TOnlineQueue queue(servers);
        TRecorder events;
        queue.SetListener(&events);
        context.SetEvents(&queue);
        queue.GroupHeaders(*s.Newsgroups().FindByID(groupID));
        EXPECT_TRUE(MainThread::WaitUntil(
            [&] {
                // Tick drives the queue on this thread, and the wait ends when the queue is idle.
                queue.Tick();
                return queue.Idle();
            },
            60000));
        EXPECT_TRUE(events.Errors.empty()) << events.Errors.front();
        // The queue is detached from the context before the queue is destroyed at the end of the
        // scope.
        context.SetEvents(nullptr);
    }
    // A row count equal to the total, with as many distinct message IDs and server numbers, shows
    // that the resumed download left no gap and made no duplicate.
    EXPECT_EQ(*SelectInteger("select count(*) from newsmessages"), total);
    EXPECT_EQ(*SelectInteger("select count(distinct MessageID) from newsmessages"), total);
    EXPECT_EQ(*SelectInteger("select count(distinct ServerID) from newsmessages"), total);
}
