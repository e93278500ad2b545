#include "NewsFixture.h"

#include "app/LangStrings.h"
#include "app/TextUtils.h"
#include "model/ArticleReceiver.h"
#include "model/NewsMessage.h"
#include "nntp/ArticleDownload.h"
#include "nntp/RetrieveMarked.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Rows for articles 1..n of the group; returns their IDs, which run ahead of the numbers (the
// fixture's earlier group holds rows 1..7), so an ARTICLE command naming a row ID asks for the
// wrong article.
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
    // The bodies went to the index queue, each under the ID of its row.
    EXPECT_EQ(*SelectInteger("select count(*) from work where Body like '%line 0%'"), 3);
    EXPECT_EQ(*SelectInteger("select count(*) from work w join newsmessages m on m.ID = w.MessageID "
                             "where m.GroupID = w.GroupID and w.Body like '%line 0%' and m.Downloaded = 1"),
              3);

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

TEST(RetrieveMarked, ALoginTheAccountHasNoneForIsSaidAndTheMarksKept) {
    // An account that needs no login (its stored user name is not used) and one without a user
    // name: nothing is sent for a login, and the articles asked for were never answered.
    for (TLoginMode mode : {TLoginMode::NoLogin, TLoginMode::NormalLogin}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TNewsFixture f;
        f.Server.SetNNTPLogin(mode);
        f.Server.SetNNTPUsername(mode == TLoginMode::NoLogin ? "user" : "");
        auto ids = AddRows(f, 2);
        MarkAll(f, ids);
        TFakeNewsServer fake;
        Greet(fake)
            .Expect("group alt.test")
            .Send("211 2 1 2 alt.test")
            .Expect("ARTICLE 1")
            .Expect("ARTICLE 2")
            .Send("480 authentication required")
            .Send("480 authentication required");
        fake.Start();
        f.Use(fake);
        f.Queue.DownloadMarked();
        ASSERT_TRUE(f.RunQueue());
        fake.Finish();
        EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
        EXPECT_EQ(fake.Received(),
                  (std::vector<std::string>{"MODE READER", "group alt.test", "ARTICLE 1", "ARTICLE 2"}));
        ASSERT_EQ(f.Events.Errors.size(), 1u);
        EXPECT_EQ(f.Events.Errors[0], ClassString("NewsMessagesClass", "NewsMessagesConnectError") +
                                          " (Fake). " + kNoLoginForServer);
        EXPECT_EQ(f.Group.Messages().DownloadMarkIDs(), ids);
    }
}

TEST(RetrieveMarked, ArticlesNeverReceivedKeepTheirMarks) {
    // The connection breaks in the middle of the second article: that one failed and was never
    // received, the ones after it were never answered; all three stay marked for the next run.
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
    EXPECT_TRUE(list.FindByID(ids[1]).MarkedForDownload());
    EXPECT_EQ(list.DownloadMarkIDs(), (std::vector<int32_t>{ids[1], ids[2], ids[3]}));
    EXPECT_EQ(list.LastRetrieval.Kept, 3);
    EXPECT_EQ(list.LastRetrieval.Failed, 1);

    // A failed connection keeps every mark.
    TFakeNewsServer refusing;
    refusing.Send("502 busy");
    refusing.Start();
    f.Use(refusing);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    EXPECT_EQ(list.DownloadMarkIDs(), (std::vector<int32_t>{ids[1], ids[2], ids[3]}));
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
    // The article stopped half-way was never received: it keeps its mark, as the one after it.
    EXPECT_EQ(f.Group.Messages().DownloadMarkIDs(), (std::vector<int32_t>{ids[0], ids[1]}));
    fake.Stop();
}

TEST(RetrieveMarked, AnArticlePastTheSizeLimitIsNeitherReadToItsEndNorStored) {
    TNewsFixture f;
    Settings().SetMaxArticleSize(1);
    auto ids = AddRows(f, 2);
    MarkAll(f, ids);
    // 20 lines of 64 KiB: past 1 MiB at the 16th.
    std::vector<std::string> big = Article(1, 0);
    for (int i = 0; i < 20; ++i)
        big.push_back(std::string(64 * 1024, 'a'));
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 2 1 2 alt.test")
        .Expect("ARTICLE 1")
        .Expect("ARTICLE 2")
        .SendBlock("220 1 <1@x>", big)
        .SendBlock("220 2 <2@x>", Article(2));
    fake.Start();
    f.Use(fake);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    fake.Finish();
    TNewsMessages& list = f.Group.Messages();
    EXPECT_TRUE(Column(ids[0], "RawMessage").empty());
    EXPECT_FALSE(list.FindByID(ids[0]).Downloaded());
    // The rest of the reply was never read, so nothing after it could be: the connection was given
    // up without a QUIT, and the article after it keeps its mark. The one too large loses its mark:
    // it would be too large the next time too.
    EXPECT_EQ(fake.Received().back(), "ARTICLE 2");
    EXPECT_FALSE(list.FindByID(ids[1]).Downloaded());
    EXPECT_EQ(list.DownloadMarkIDs(), std::vector<int32_t>{ids[1]});
    ASSERT_EQ(f.Events.Errors.size(), 1u);
    EXPECT_NE(f.Events.Errors[0].find(
                  "Article too large: it is longer than the limit of 1 MiB (option MaxArticleSize)"),
              std::string::npos)
        << f.Events.Errors[0];
}

TEST(ArticleSizeLimit, IsTheOptionWithinWhatARowOfTheStoreTakes) {
    constexpr uint64_t MiB = 1024 * 1024;
    struct Case {
        int32_t option;
        int64_t storeLimit;
        uint64_t limit;
    } cases[] = {
        // SQLite's default limit of 10^9 bytes, less room for the other columns: 921 MiB
        {1024, 1000000000, 921 * MiB},
        {0, 1000000000, 921 * MiB},
        {-1, 1000000000, 921 * MiB},
        {1, 1000000000, 1 * MiB},
        // the largest limit SQLite allows
        {2047, 2147483647, 2015 * MiB},
        {1024, 2147483647, 1024 * MiB},
        // a store too small for the reserve: half its limit
        {1024, 10 * MiB, 5 * MiB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArticleSizeLimit(c.option, c.storeLimit), c.limit) << c.option << " " << c.storeLimit;
}

TEST(RetrieveMarked, AServerTricklingAnArticleTimesOut) {
    TNewsFixture f;
    f.Server.SetNNTPTimeout(1);
    auto ids = AddRows(f, 1);
    MarkAll(f, ids);
    TFakeNewsServer fake;
    Greet(fake).Expect("group alt.test").Send("211 1 1 1 alt.test").Expect("ARTICLE 1").Send("220 1 <1@x>");
    // Every line well within the time-out of a second; the article far slower than 4 KiB a second.
    for (const std::string& line : Article(1, 40))
        fake.Send(line).Pause(250);
    fake.Send(".");
    fake.Start();
    f.Use(fake);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    TNewsMessages& list = f.Group.Messages();
    EXPECT_TRUE(Column(ids[0], "RawMessage").empty());
    EXPECT_FALSE(list.FindByID(ids[0]).Downloaded());
    EXPECT_EQ(list.DownloadMarkIDs(), std::vector<int32_t>{ids[0]}); // never received: still marked
    ASSERT_EQ(f.Events.Errors.size(), 1u);
    EXPECT_NE(f.Events.Errors[0].find("Timed out reading the server's response"), std::string::npos)
        << f.Events.Errors[0];
}

TEST(RetrieveMarked, AReplyForAnotherArticleIsRefusedAndNothingStoredForIt) {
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
        .SendBlock("220 2 <2@x>", Article(2))          // another number
        .SendBlock("220 2 <9@x>", Article(9))          // the number asked for, another Message-ID
        .SendBlock("220 article follows", Article(3))  // no number at all
        .SendBlock("220 4 <4@x> article", Article(4)); // the one asked for
    fake.Start();
    f.Use(fake);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    fake.Finish();
    EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    EXPECT_EQ(fake.Received().back(), "QUIT"); // the conversation went on past the wrong articles
    TNewsMessages& list = f.Group.Messages();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Column(ids[i], "RawMessage").empty()) << i;
        EXPECT_FALSE(list.FindByID(ids[i]).Downloaded()) << i;
    }
    EXPECT_EQ(Column(ids[3], "Headers"),
              "From: A <a@example.com>\r\nSubject: Subject 4\r\nMessage-ID: <4@x>");
    EXPECT_EQ(list.LastRetrieval.Downloaded, 1);
    EXPECT_EQ(list.LastRetrieval.Failed, 3);
    ASSERT_EQ(f.Events.Errors.size(), 3u);
    EXPECT_NE(f.Events.Errors[0].find("the reply is for article 2, where article 1 was asked for"),
              std::string::npos)
        << f.Events.Errors[0];
    EXPECT_NE(f.Events.Errors[1].find("the reply is for the message <9@x>, where <2@x> was asked for"),
              std::string::npos)
        << f.Events.Errors[1];
    EXPECT_NE(f.Events.Errors[2].find("the reply's article number is not a number"), std::string::npos)
        << f.Events.Errors[2];
}

TEST(RetrieveMarked, AnArticleTheStoreRefusesKeepsItsMarkAndTheErrorShowsNoSql) {
    TNewsFixture f;
    auto ids = AddRows(f, 1);
    MarkAll(f, ids);
    // Every connection, the worker's too, meets the refusal.
    DM().Connection().Exec("create trigger RefuseArticles before update of RawMessage on newsmessages "
                           "begin select raise(abort, 'refused by the test'); end");
    for (int run = 0; run < 2; ++run) {
        TFakeNewsServer fake;
        Greet(fake)
            .Expect("group alt.test")
            .Send("211 1 1 1 alt.test")
            .Expect("ARTICLE 1")
            .SendBlock("220 1 <1@x>", Article(1));
        fake.Start();
        f.Use(fake);
        f.Queue.DownloadMarked();
        ASSERT_TRUE(f.RunQueue());
        if (run == 0) {
            EXPECT_TRUE(Column(ids[0], "RawMessage").empty());
            EXPECT_EQ(f.Group.Messages().DownloadMarkIDs(), std::vector<int32_t>{ids[0]});
            ASSERT_EQ(f.Events.Errors.size(), 1u);
            const std::string& error = f.Events.Errors[0];
            EXPECT_NE(error.find("The article could not be stored: refused by the test"), std::string::npos)
                << error;
            EXPECT_EQ(LowerCase(error).find("update"), std::string::npos) << error;
            DM().Connection().Exec("drop trigger RefuseArticles");
        } else {
            // The mark kept brings it the next time.
            EXPECT_TRUE(f.Group.Messages().FindByID(ids[0]).Downloaded());
            EXPECT_TRUE(f.Group.Messages().DownloadMarkIDs().empty());
            EXPECT_EQ(f.Events.Errors.size(), 1u);
        }
    }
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
        std::string body; // stored: the Body column; else what follows the error text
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
        // a reply for another article: read past, nothing stored, the conversation goes on
        {"220 for another number",
         [](TFakeNewsServer& s) {
             s.SendBlock("220 2 <2@x>", {"Subject: b", "", "x"});
         },
         false, ": the reply is for article 2, where article 1 was asked for"},
        {"220 for another Message-ID",
         [](TFakeNewsServer& s) {
             s.SendBlock("220 1 <2@x>", {"Subject: b", "", "x"});
         },
         false, ": the reply is for the message <2@x>, where <1@x> was asked for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNewsFixture f;
        auto ids = AddRows(f, 1);
        TFakeNewsServer fake;
        Greet(fake).Expect("ARTICLE 1");
        c.script(fake);
        fake.Expect("QUIT");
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
                                                     " (" + std::to_string(ids[0]) + ")" + c.body);
            }
            EXPECT_TRUE(Column(ids[0], "RawMessage").empty());
        }
        session.Close();
        fake.Finish();
        EXPECT_TRUE(fake.Mismatches().empty()) << fake.Mismatches().front();
    }
}

TEST(RetrieveMarked, AFailedArticleReachesTheErrorLogInPlainWordsAndTheServersReplyInTheDetail) {
    TNewsFixture f;
    auto ids = AddRows(f, 2);
    MarkAll(f, ids);
    TFakeNewsServer fake;
    Greet(fake)
        .Expect("group alt.test")
        .Send("211 2 1 2 alt.test")
        .Expect("ARTICLE 1")
        .Expect("ARTICLE 2")
        .Send("430 no such article")
        .SendBlock("220 7 <7@x>", Article(7)); // another article than the one asked for
    fake.Start();
    f.Use(fake);
    f.Queue.DownloadMarked();
    ASSERT_TRUE(f.RunQueue());
    fake.Finish();
    ASSERT_EQ(f.Events.Errors.size(), 2u);
    const std::string download = ClassString("NewsMessagesClass", "NewsMessagesDownloadError");
    struct Case {
        std::string Error, Detail;
    } expected[] = {
        {download + " (" + std::to_string(ids[0]) +
             "): the server refused article 1 <1@x>: 430 no such article",
         download + " (" + std::to_string(ids[0]) + "): ARTICLE 1 answered: 430 no such article"},
        {download + " (" + std::to_string(ids[1]) +
             "): the reply is for article 7, where article 2 was asked for (the server answered: 220 7 "
             "<7@x>)",
         download + " (" + std::to_string(ids[1]) +
             "): ARTICLE 2: the reply is for article 7, where article 2 was asked for (the server answered: "
             "220 7 <7@x>)"},
    };
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(f.Events.Errors[i], expected[i].Error);
        EXPECT_EQ(f.Events.Details[i], expected[i].Detail);
        EXPECT_EQ(f.Events.Errors[i].find("ENntpError"), std::string::npos);
        EXPECT_EQ(f.Events.Details[i].find("ENntpError"), std::string::npos);
    }
}
