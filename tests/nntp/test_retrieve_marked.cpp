#include "NewsFixture.h"

#include "app/LangStrings.h"
#include "content/ArticleReceiver.h"
#include "content/NewsMessage.h"
#include "nntp/RetrieveMarked.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Rows for articles 1..n of the group; returns their IDs.
std::vector<int32_t> AddRows(TNewsFixture& f, int n) {
    std::vector<int32_t> ids;
    for (int i = 1; i <= n; ++i)
        ids.push_back(static_cast<int32_t>(
            TTable::Insert("newsmessages", {{"GroupID", int64_t(f.Group.ID())},
                                            {"ServerID", int64_t(i)},
                                            {"DownloadMessageID", int64_t(i)},
                                            {"MessageID", "<" + std::to_string(i) + "@x>"},
                                            {"Subject", "Subject " + std::to_string(i)},
                                            {"From", std::string("A <a@example.com>")}})));
    return ids;
}

std::vector<std::string> Article(int n, int bodyLines = 2) {
    std::vector<std::string> lines = {"From: A <a@example.com>", "Subject: Subject " + std::to_string(n),
                                      "Message-ID: <" + std::to_string(n) + "@x>", ""};
    for (int i = 0; i < bodyLines; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

void MarkAll(TNewsFixture& f, const std::vector<int32_t>& ids) {
    f.Group.Messages().Load();
    for (int32_t id : ids)
        f.Group.Messages().MarkForDownload(f.Group.Messages().FindByID(id));
}

std::string Column(int32_t id, const char* column) {
    TQuery q(std::string("select ") + column + " from newsmessages where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    return q.AsString(column);
}

} // namespace

TEST(RetrieveMarked, PipelinedArticlesAreStoredEachWithItsOwnResult) {
    TNewsFixture f;
    auto ids = AddRows(f, 4);
    MarkAll(f, ids);
    // A dot-stuffed line, a failure, and an article long enough to live only in RawMessage.
    std::vector<std::string> stuffed = Article(1);
    stuffed.push_back("..leading dot");
    stuffed.push_back("..");
    std::vector<std::string> longOne = Article(4, 197); // 4 header lines + 197 = 201 lines
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 4 1 4 alt.test")
        .Expect("ARTICLE 1")
        .Expect("ARTICLE 2")
        .Expect("ARTICLE 3")
        .Expect("ARTICLE 4")
        .SendBlock("220 1 <1@x>", stuffed)
        .Send("430 no such article")
        .SendBlock("220 3 <3@x>", Article(3, 196)) // exactly 200 lines
        .SendBlock("220 4 <4@x>", longOne);
    fake.Start();
    f.Use(fake);
    ASSERT_TRUE(f.Queue.DownloadMarked());
    ASSERT_TRUE(f.RunQueue());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();

    TNewsMessages& list = f.Group.Messages();
    EXPECT_TRUE(list.FindByID(ids[0]).Downloaded());
    EXPECT_FALSE(list.FindByID(ids[1]).Downloaded());
    EXPECT_FALSE(list.FindByID(ids[1]).MarkedForDownload()); // a failed article loses its mark
    EXPECT_EQ(list.MarkedCount(), 0);
    EXPECT_EQ(list.LastRetrieval.Downloaded, 3);
    EXPECT_EQ(list.LastRetrieval.Failed, 1);

    // Dot rule, stored columns, and the 200-line rule.
    EXPECT_EQ(Column(ids[0], "Body"),
              "From: A <a@example.com>\r\nSubject: Subject 1\r\nMessage-ID: <1@x>\r\n\r\nline 0\r\nline 1\r\n"
              ".leading dot\r\n.");
    EXPECT_EQ(Column(ids[0], "Headers"),
              "From: A <a@example.com>\r\nSubject: Subject 1\r\nMessage-ID: <1@x>");
    EXPECT_EQ(Column(ids[2], "SavedRaw"), "0");
    EXPECT_FALSE(Column(ids[2], "Body").empty());
    EXPECT_EQ(Column(ids[3], "SavedRaw"), "1");
    EXPECT_TRUE(Column(ids[3], "Body").empty());
    EXPECT_EQ(list.FindByID(ids[3]).GetRawBody().substr(0, 23), "From: A <a@example.com>");
    // The bodies went to the index queue.
    EXPECT_EQ(*SelectInteger("select count(*) from work where Body like '%line 0%'"), 3);

    ASSERT_EQ(f.Events.Errors.size(), 1u);
    EXPECT_EQ(f.Events.Errors[0].rfind(ClassString("NewsMessagesClass", "NewsMessagesDownloadError") + " (" +
                                           std::to_string(ids[1]) + ")",
                                       0),
              0u)
        << f.Events.Errors[0];
    EXPECT_NE(f.Events.Errors[0].find("430 no such article"), std::string::npos);
}

TEST(RetrieveMarked, LoginAskedForInTheMiddleIsGivenAndTheArticlesAskedAgain) {
    TNewsFixture f;
    f.Server.SetNNTPLogin(TLoginMode::NormalLogin);
    f.Server.SetNNTPUsername("user");
    f.Server.SetNNTPPassword("secret");
    auto ids = AddRows(f, 2);
    MarkAll(f, ids);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 2 1 2 alt.test")
        .Expect("ARTICLE 1")
        .Expect("ARTICLE 2")
        .Send("480 authentication required")
        .Send("480 authentication required")
        .Expect("authinfo user user")
        .Send("381 more")
        .Expect("authinfo pass secret")
        .Send("281 ok")
        .Expect("MODE READER")
        .Send("200 reader")
        .Expect("ARTICLE 1")
        .Expect("ARTICLE 2")
        .SendBlock("220 1", Article(1))
        .SendBlock("220 2", Article(2));
    fake.Start();
    f.Use(fake);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(f.Group.Messages().LastRetrieval.Downloaded, 2);
    EXPECT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();
}

TEST(RetrieveMarked, ArticlesNeverAnsweredKeepTheirMarks) {
    // The connection breaks in the middle of the second article: that one failed, the ones after
    // it were never answered and stay marked for the next run.
    TNewsFixture f;
    auto ids = AddRows(f, 4);
    MarkAll(f, ids);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 4 1 4 alt.test")
        .Expect("ARTICLE 1")
        .Expect("ARTICLE 2")
        .Expect("ARTICLE 3")
        .Expect("ARTICLE 4")
        .SendBlock("220 1", Article(1))
        .Send("220 2")
        .Send("From: cut off")
        .Drop();
    fake.Start();
    f.Use(fake);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    TNewsMessages& list = f.Group.Messages();
    EXPECT_TRUE(list.FindByID(ids[0]).Downloaded());
    EXPECT_FALSE(list.FindByID(ids[1]).Downloaded());
    EXPECT_TRUE(Column(ids[1], "RawMessage").empty()); // nothing of the cut-off article is stored
    EXPECT_FALSE(list.FindByID(ids[1]).MarkedForDownload());
    EXPECT_EQ(list.DownloadMarkIDs(), (std::vector<int32_t>{ids[2], ids[3]}));
    EXPECT_EQ(list.LastRetrieval.Kept, 2);

    // A failed connection keeps every mark.
    TFakeNewsServer refusing;
    refusing.Send("502 busy");
    refusing.Start();
    f.Use(refusing);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    EXPECT_EQ(list.DownloadMarkIDs(), (std::vector<int32_t>{ids[2], ids[3]}));
}

TEST(RetrieveMarked, StoppingCancelsTheArticleInProgress) {
    TNewsFixture f;
    auto ids = AddRows(f, 2);
    MarkAll(f, ids);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 2 1 2 alt.test")
        .Expect("ARTICLE 1")
        .Expect("ARTICLE 2")
        .Send("220 1")
        .Send("From: slow")
        .Pause(20000);
    fake.Start();
    f.Use(fake);
    f.Queue.DownloadMarked();
    f.Queue.Tick();
    ASSERT_TRUE(fake.WaitReceived("ARTICLE 2"));
    f.Queue.StopOnline();
    EXPECT_FALSE(f.Group.Messages().Retrieving());
    EXPECT_FALSE(f.Group.Messages().FindByID(ids[0]).Downloaded());
    EXPECT_TRUE(Column(ids[0], "RawMessage").empty());
    EXPECT_EQ(f.Group.Messages().DownloadMarkIDs(), std::vector<int32_t>{ids[1]});
    fake.Stop();
}

TEST(RetrieveMarked, LargeArticlesGoThroughAFileIntoTheRow) {
    TNewsFixture f;
    auto ids = AddRows(f, 1);
    size_t old = TArticleReceiver::SpillThreshold;
    TArticleReceiver::SpillThreshold = 1000;
    TArticleReceiver receiver;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        std::string line = i < 2    ? "Header-" + std::to_string(i) + ": x"
                           : i == 2 ? ""
                                    : std::string(50, 'a' + i % 26);
        receiver.Line(line);
        expected += (i ? "\r\n" : "") + line;
    }
    EXPECT_TRUE(receiver.Store(ids[0]));
    TArticleReceiver::SpillThreshold = old;
    EXPECT_EQ(Column(ids[0], "RawMessage"), expected);
    EXPECT_EQ(Column(ids[0], "Headers"), "Header-0: x\r\nHeader-1: x");
    EXPECT_EQ(Column(ids[0], "SavedRaw"), "1");
    EXPECT_FALSE(receiver.Store(999999)); // no such row
}

TEST(RetrieveMarked, OneArticleOnAnOpenConversation) {
    struct Case {
        const char* name;
        std::function<void(TFakeNewsServer&)> script;
        bool stored;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"220",
         [](TFakeNewsServer& s) {
             s.SendBlock("220 1", {"Subject: a", "", "..dot", "x"});
         },
         true, "Subject: a\r\n\r\n.dot\r\nx"},
        // 221 (head only): the first empty line is dropped, nothing is unstuffed
        {"221",
         [](TFakeNewsServer& s) {
             s.SendBlock("221 1", {"Subject: a", "", "..dot"});
         },
         true, "Subject: a\r\n..dot"},
        {"430", [](TFakeNewsServer& s) { s.Send("430 no such article"); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNewsFixture f;
        auto ids = AddRows(f, 1);
        TFakeNewsServer fake;
        Greet(fake).Expect("ARTICLE 1");
        c.script(fake);
        fake.Start();
        f.Use(fake);
        TNntpSession session(f.Server.ConnectionSettings(), TWorkerKind::Articles);
        session.Open();
        TNewsMessage m = TNewsMessage::Load(ids[0]);
        if (c.stored) {
            m.Download(session);
            EXPECT_EQ(Column(ids[0], "Body"), c.body);
        } else {
            try {
                m.Download(session);
                ADD_FAILURE() << "no failure";
            } catch (const ENntpError& e) {
                EXPECT_EQ(std::string(e.what()), ClassString("NewsMessageClass", "NewsMessageRetrieveError") +
                                                     " (" + std::to_string(ids[0]) + ")");
            }
            EXPECT_TRUE(Column(ids[0], "RawMessage").empty());
        }
        session.Close();
    }
}
