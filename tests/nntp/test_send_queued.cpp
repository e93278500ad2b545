// Sending the Outbox against a scripted server: what each answer of the server does to the
// message (posted and moved to Sent Items, or kept in the Outbox with the reason).
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Compose.h"
#include "model/Folder.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/OutgoingHeaders.h"
#include "model/Servers.h"
#include "nntp/Posting.h"
#include "nntp/SendQueued.h"
#include "store/DataModule.h"
#include "support/FakeNewsServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;
using Strings = std::vector<std::string>;

namespace {

// Each test, and each table case, builds its own fixture. Members are built in declaration order:
// Store opens on Home's path, so Home must stay declared before it.
struct TSendFixture {
    TTestHome Home;
    TDM Store{Home.Path()};
    TServers Servers;
    // Server is a reference into Servers and must stay declared after it. The tests set the port,
    // login and password through it after construction.
    TServer& Server = Servers.Add("127.0.0.1");
    TSendFixture() {
        // Settings are reset first, so values another test changed through Settings(), such as the
        // attachment split or the SMTP host, do not carry into this one.
        ResetSettings();
        Server.SetNNTPTimeout(5);
        Server.SetDisplayName("Fake");
        // Only a default identity is set up. The compositions queued below never name one.
        TIdentities identities;
        TIdentity& me = identities.AddIdentity("me");
        me.SetEMail("me@example.com");
        me.SetDisplayName("Me");
        identities.MakeDefault(me);
    }
    // A message in the Outbox, as "Send later" leaves it.
    int32_t Queue(const std::string& subject = "Test", const std::string& host = "127.0.0.1") {
        // The body's second line starts with a dot and its last line is a lone dot. Every posted
        // article therefore exercises dot-stuffing, which the table test checks on the wire. The
        // return value is the local message ID, not the Message-ID header.
        TFolders folders;
        TComposition c;
        c.Server = host;
        c.Newsgroups = "alt.test";
        c.Subject = subject;
        c.Body = "First line\n.a line with a dot\n.";
        return QueueComposition(folders, c).ID();
    }
    // A TFolder is opened on each call, so the count reflects the folder after the run.
    size_t InFolder(const char* name) { return TFolder(name).Count(); }
    // SendAll runs one send pass on the calling thread. It returns the first result, or a default
    // TSendResult when the run produced none. Callers that queue several messages pass a vector to
    // get every result.
    TSendResult SendAll(std::vector<TSendResult>* all = nullptr) {
        TSendQueued run;
        run.RunHere();
        // The pump runs after the run and before Results is read, so anything the run handed to
        // the main thread is processed first.
        MainThread::Pump();
        if (all) *all = run.Results();
        return run.Results().empty() ? TSendResult{} : run.Results().front();
    }
};

// Greet scripts the start of every conversation: the greeting, the client's MODE READER and the
// reply. It returns the server so further steps chain onto it. The no-posting case passes a 201
// greeting instead of 200.
TFakeNewsServer& Greet(TFakeNewsServer& f, const std::string& greeting = "200 ready") {
    return f.Send(greeting).Expect("MODE READER").Send("200 reader");
}

// Only whole lines match, so "..a line with a dot" and ".a line with a dot" are told apart.
bool Has(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(SendQueued, WhatEachAnswerDoesToTheMessage) {
    struct TCase {
        std::string Name;
        // The script gets the Message-ID because some conversations expect a STAT naming it.
        std::function<void(TFakeNewsServer&, const std::string& id)> Script;
        // True means the message must end in Sent Items; false means it must stay in the Outbox.
        bool Posted;
        std::string Reason; // in the error text of a kept message
    };
    const TCase cases[] = {
        {"accepted",
         [](TFakeNewsServer& f, const std::string&) {
             // A 340 reply invites the article. ExpectUntil takes lines up to the lone terminating
             // dot, 240 accepts it, and the client then ends with QUIT.
             Greet(f).Expect("POST").Send("340 send").ExpectUntil(".").Send("240 thanks").Expect("QUIT");
         },
         true, ""},
        {"a login first",
         [](TFakeNewsServer& f, const std::string&) {
             // A 480 reply makes the client log in with the account's name and password, then send
             // POST again once 281 arrives. The account is NormalLogin, so it logs in only when
             // asked.
             Greet(f).Expect("POST").Send("480 login").Expect("authinfo user tester").Send("381 more");
             f.Expect("authinfo pass secret-pw-9").Send("281 ok").Expect("POST").Send("340 send");
             f.ExpectUntil(".").Send("240 thanks").Expect("QUIT");
         },
         true, ""},
        {"no posting (greeting 201)",
         [](TFakeNewsServer& f, const std::string&) {
             // Even after a 201 greeting the client sends POST; the 440 text is quoted in the
             // error. No QUIT is scripted after it.
             Greet(f, "201 no posting").Expect("POST").Send("440 posting not permitted");
         },
         false, "Could not post message to the server. The server answered: 440 posting not permitted"},
        {"refused",
         [](TFakeNewsServer& f, const std::string& id) {
             // After a 441 the client checks with STAT whether the server holds the article
             // anyway. A 430 reply means it does not, so the message is kept.
             Greet(f).Expect("POST").Send("340 send").ExpectUntil(".").Send("441 No such newsgroup");
             f.Expect("STAT " + id).Send("430 no such article").Expect("QUIT");
         },
         false, "The server refused the article. The server answered: 441 No such newsgroup"},
        {"a duplicate of what the server holds",
         [](TFakeNewsServer& f, const std::string& id) {
             // Here STAT answers 223 with the same ID: the server holds the article, so the
             // message counts as posted despite the 441.
             Greet(f).Expect("POST").Send("340 send").ExpectUntil(".").Send("441 435 Duplicate");
             f.Expect("STAT " + id).Send("223 0 " + id).Expect("QUIT");
         },
         true, ""},
        {"connection lost in the article",
         [](TFakeNewsServer& f, const std::string&) {
             // ExpectAny takes one line of the article, then Drop closes the connection before the
             // article ends.
             Greet(f).Expect("POST").Send("340 send").ExpectAny().Drop();
         },
         false, "Did not get a posting response from the server"},
        {"no answer after the article",
         [](TFakeNewsServer& f, const std::string&) {
             // The whole article arrives, but the connection closes before any reply.
             Greet(f).Expect("POST").Send("340 send").ExpectUntil(".").Drop();
         },
         false, "Did not get a posting response from the server"},
        {"an unexpected answer",
         [](TFakeNewsServer& f, const std::string&) {
             // 500 is not a posting reply. The client still quits, and the reply text appears in
             // the error.
             Greet(f).Expect("POST").Send("340 send").ExpectUntil(".").Send("500 what?").Expect("QUIT");
         },
         false, "Did not get a posting response from the server. The server answered: 500 what?"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSendFixture f;
        // Login details are set for every case; only the "a login first" script makes the client
        // use them.
        f.Server.SetNNTPLogin(TLoginMode::NormalLogin);
        f.Server.SetNNTPUsername("tester");
        f.Server.SetNNTPPassword("secret-pw-9");
        int32_t id = f.Queue();
        // Queuing gives the message its Message-ID. The STAT scripts and the wire checks rely on
        // it not being empty.
        const std::string messageID = TLocalMessage(id).GetMessageID();
        ASSERT_FALSE(messageID.empty());
        TFakeNewsServer server;
        c.Script(server, messageID);
        // Start comes before Port(), and the account is then pointed at that port.
        server.Start();
        f.Server.SetNNTPPort(server.Port());
        TSendResult r = f.SendAll();
        // The server is finished before Mismatches and Received are read.
        server.Finish();
        // The streamed message is evaluated only when the expectation fails, so front() runs only
        // on a non-empty list.
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
        EXPECT_EQ(r.Posted, c.Posted) << r.ErrorText;
        // With one message queued, exactly one of the two folders holds it afterwards.
        EXPECT_EQ(f.InFolder(kOutboxFolder), c.Posted ? 0u : 1u);
        EXPECT_EQ(f.InFolder(kSentItemsFolder), c.Posted ? 1u : 0u);
        EXPECT_EQ(r.MessageID, messageID);
        if (c.Posted) {
            EXPECT_EQ(r.ErrorText, "");
            // The copy in Sent Items keeps the Message-ID it was posted with.
            EXPECT_EQ(TLocalMessage(r.SentID).GetMessageID(), messageID);
        } else {
            // The expected reason is searched as a substring of the error text, not compared
            // whole.
            EXPECT_NE(r.ErrorText.find(c.Reason), std::string::npos) << r.ErrorText;
        }
        const Strings got = server.Received();
        // The wire checks apply only when the terminating dot arrived; the dropped-article cases
        // skip them.
        if (Has(got, ".")) {
            // Dot-stuffed on the wire, the article ended by "." alone; its Message-ID is the one
            // the message was given when it entered the Outbox.
            EXPECT_TRUE(Has(got, "Message-ID: " + messageID));
            // The body line ".a line with a dot" goes out as "..a line with a dot", and the
            // lone-dot last line goes out as "..", so neither ends the article early.
            EXPECT_TRUE(Has(got, "..a line with a dot"));
            EXPECT_TRUE(Has(got, ".."));
            EXPECT_FALSE(Has(got, ".a line with a dot"));
        }
    }
}

TEST(SendQueued, MessagesThatCannotBeSentStayWithTheirReason) {
    TSendFixture f;
    f.Queue("For a deleted account", "news.gone.example");
    TSendResult r = f.SendAll();
    EXPECT_FALSE(r.Posted);
    EXPECT_NE(r.ErrorText.find("no account for the server \"news.gone.example\""), std::string::npos)
        << r.ErrorText;

    // A connection that fails keeps every message of that account and goes on with the others.
    TSendFixture g;
    // Port 1 makes the connection fail.
    g.Server.SetNNTPPort(1); // nothing listens there
    g.Queue("One");
    g.Queue("Two");
    std::vector<TSendResult> all;
    g.SendAll(&all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].ErrorText.find("Unable to connect to the server"), std::string::npos)
        << all[0].ErrorText;
    // The second message gets its own result, whose text refers back to the earlier failure.
    EXPECT_NE(all[1].ErrorText.find("failed for an earlier message"), std::string::npos) << all[1].ErrorText;
    EXPECT_EQ(g.InFolder(kOutboxFolder), 2u);
}

TEST(SendQueued, AMessageWithoutMessageIDGetsOneBeforeItIsPosted) {
    TSendFixture f;
    // A draft moved into the Outbox by hand has no Message-ID yet.
    TFolders folders;
    TComposition c;
    c.Server = "127.0.0.1";
    c.Newsgroups = "alt.test";
    c.Subject = "From the drafts";
    c.Body = "Text";
    // A saved draft has no Message-ID; the next line asserts that.
    int32_t draft = SaveDraft(folders, c).ID();
    EXPECT_EQ(TLocalMessage(draft).GetMessageID(), "");
    folders.MoveMessages(folders.Drafts(), folders.Outbox(), {draft});
    // The Outbox holds only the moved draft, so index 0 is it. Its ID is read from the Outbox
    // rather than reusing the draft's ID.
    int32_t id = folders.Outbox().GetMessage(0).ID();

    // The first attempt is refused: the ID given stays with the message for the next attempt.
    std::string first;
    {
        TFakeNewsServer server;
        // ExpectAny answers the STAT after the 441 with 430. ExpectAny is used because the
        // Message-ID is only given during this run and cannot be written into the script.
        Greet(server)
            .Expect("POST")
            .Send("340 send")
            .ExpectUntil(".")
            .Send("441 busy")
            .ExpectAny()
            .Send("430 no");
        server.Start();
        f.Server.SetNNTPPort(server.Port());
        TSendResult r = f.SendAll();
        server.Finish();
        EXPECT_FALSE(r.Posted);
        // The Message-ID given in the first attempt is read after that run and must already have
        // been stored on the message.
        first = TLocalMessage(id).GetMessageID();
        EXPECT_TRUE(Has(server.Received(), "Message-ID: " + first));
    }
    {
        TFakeNewsServer server;
        // The second run must send the same Message-ID, so the retry reaches the server as the
        // same article.
        Greet(server).Expect("POST").Send("340 send").ExpectUntil(".").Send("240 ok").Expect("QUIT");
        server.Start();
        f.Server.SetNNTPPort(server.Port());
        TSendResult r = f.SendAll();
        server.Finish();
        EXPECT_TRUE(r.Posted);
        EXPECT_TRUE(Has(server.Received(), "Message-ID: " + first));
    }
}

TEST(SendQueued, ThePasswordNeverReachesTheLog) {
    TSendFixture f;
    // Debug logging is on while the log is open, so this run's conversation, including the
    // AUTHINFO exchange, is logged; the checks at the end find the password text absent.
    SetDebugRun(true);
    OpenLog();
    // ForceLogin sends AUTHINFO right after MODE READER, before any POST. This differs from the
    // table's login case, which waits for a 480.
    f.Server.SetNNTPLogin(TLoginMode::ForceLogin);
    f.Server.SetNNTPUsername("tester");
    f.Server.SetNNTPPassword("secret-pw-9");
    f.Queue();
    TFakeNewsServer server;
    Greet(server)
        .Expect("authinfo user tester")
        .Send("381 more")
        .Expect("authinfo pass secret-pw-9")
        .Send("281 ok");
    server.Expect("POST").Send("340 send").ExpectUntil(".").Send("240 ok").Expect("QUIT");
    server.Start();
    f.Server.SetNNTPPort(server.Port());
    EXPECT_TRUE(f.SendAll().Posted);
    server.Finish();
    // The log is closed before its file is read.
    CloseLog();
    SetDebugRun(false);
    std::string log = ReadFileText(LogFileName());
    EXPECT_NE(log.find("Posting successful"), std::string::npos);
    EXPECT_NE(log.find("Forcing a server login"), std::string::npos);
    EXPECT_EQ(log.find("secret-pw-9"), std::string::npos);
}

TEST(SendQueued, ALoginTheAccountHasNoneForKeepsTheMessagesAndSaysWhy) {
    TSendFixture f;
    f.Server.SetNNTPLogin(TLoginMode::NoLogin);
    f.Server.SetNNTPUsername("tester"); // stored, but the account says the server needs no login
    f.Queue("One");
    f.Queue("Two");
    TFakeNewsServer server;
    // Only MODE READER and one POST are scripted, with no QUIT.
    Greet(server).Expect("POST").Send("480 login first");
    server.Start();
    f.Server.SetNNTPPort(server.Port());
    std::vector<TSendResult> all;
    f.SendAll(&all);
    server.Finish();
    // No AUTHINFO with an empty name, and no second conversation that would fail the same way.
    EXPECT_EQ(server.Received(), (Strings{"MODE READER", "POST"}));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].ErrorText, "Could not post message to the server. " + std::string(kNoLoginForServer));
    // The second error names the server by the display name "Fake" set in the fixture, then
    // repeats the first error text.
    EXPECT_EQ(all[1].ErrorText, "Not sent, as an earlier message of this run to Fake: " + all[0].ErrorText);
    EXPECT_EQ(f.InFolder(kOutboxFolder), 2u);
    EXPECT_EQ(f.InFolder(kSentItemsFolder), 0u);
}

TEST(SendQueued, APartRefusedOrCutOffKeepsTheMessageAndOnlyTheMissingPartsGoNextTime) {
    // A yEnc attachment of 2500 bytes in parts of 1 KiB: three articles, the first with the text.
    struct TCase {
        std::string Name;
        // FirstRun gets the Message-IDs of all three articles, so a STAT can name the second one.
        std::function<void(TFakeNewsServer&, const Strings& ids)> FirstRun;
        std::string Reason;
        std::vector<size_t> Missing; // the articles the second run posts
    };
    // accepted scripts one article taken with 240; it is used for each article that gets through.
    auto accepted = [](TFakeNewsServer& s) {
        s.Expect("POST").Send("340 send").ExpectUntil(".").Send("240 ok");
    };
    const TCase cases[] = {
        {"the second part refused",
         [&](TFakeNewsServer& s, const Strings& ids) {
             Greet(s);
             accepted(s);
             // The second article is refused and STAT for ids[1] answers 430. The client goes on
             // to post the third, so only index 1 is missing next time.
             s.Expect("POST").Send("340 send").ExpectUntil(".").Send("441 too many parts");
             s.Expect("STAT " + ids[1]).Send("430 no such article");
             accepted(s);
             s.Expect("QUIT");
         },
         "The server refused article 2 of 3. The server answered: 441 too many parts",
         {1}},
        {"the connection dropped in the second part",
         [&](TFakeNewsServer& s, const Strings&) {
             Greet(s);
             accepted(s);
             // The drop comes inside the second article and the third is never sent, so indexes 1
             // and 2 are missing.
             s.Expect("POST").Send("340 send").ExpectAny().Drop();
         },
         "Did not get a posting response from the server",
         {1, 2}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSendFixture f;
        // With split on and size 1, the 2500-byte file below gives 1024 + 1024 + 452 bytes, hence
        // three articles, which r.Articles confirms.
        Settings().SetAttachmentType(3);
        Settings().SetSplitAttachments(true);
        Settings().SetSplitSize(1);
        const std::string file = WriteFile(f.Home.Scratch() + "picture.bin", std::string(2500, 'p'));
        TFolders folders;
        TComposition composition;
        composition.Server = "127.0.0.1";
        composition.Newsgroups = "alt.test";
        composition.Subject = "Picture";
        composition.Body = "Text";
        composition.Attachments = {file};
        const int32_t id = QueueComposition(folders, composition).ID();
        const std::string first = TLocalMessage(id).GetMessageID();
        // The first article carries the message's own Message-ID; ArticleMessageID derives the IDs
        // of articles 1 and 2 from it.
        const Strings ids = {first, ArticleMessageID(first, 1), ArticleMessageID(first, 2)};

        TFakeNewsServer server;
        c.FirstRun(server, ids);
        server.Start();
        f.Server.SetNNTPPort(server.Port());
        TSendResult r = f.SendAll();
        server.Finish();
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
        // Articles counts all three even though not all were posted.
        EXPECT_EQ(r.Articles, 3);
        EXPECT_FALSE(r.Posted);
        EXPECT_NE(r.ErrorText.find(c.Reason), std::string::npos) << r.ErrorText;
        EXPECT_EQ(f.InFolder(kSentItemsFolder), 0u);
        ASSERT_EQ(f.InFolder(kOutboxFolder), 1u);

        // The next run posts only what the server does not hold, and the message is sent.
        TFakeNewsServer again;
        Greet(again);
        // Each missing article gets one accepted exchange; the loop index is not used.
        for (size_t n = 0; n < c.Missing.size(); ++n)
            accepted(again);
        again.Expect("QUIT");
        again.Start();
        f.Server.SetNNTPPort(again.Port());
        TSendResult second = f.SendAll();
        again.Finish();
        EXPECT_TRUE(again.Mismatches().empty()) << again.Mismatches().front();
        EXPECT_TRUE(second.Posted) << second.ErrorText;
        // ArticlesPosted includes the articles posted in the first run. In the first case: 2
        // earlier + 1 now = 3.
        EXPECT_EQ(second.ArticlesPosted, 3);
        // An article's Message-ID appears on the wire exactly when its index is in Missing; in the
        // first case that is only ids[1].
        for (size_t n = 0; n < ids.size(); ++n)
            EXPECT_EQ(Has(again.Received(), "Message-ID: " + ids[n]),
                      std::count(c.Missing.begin(), c.Missing.end(), n) > 0)
                << n;
        EXPECT_EQ(f.InFolder(kOutboxFolder), 0u);
        EXPECT_EQ(f.InFolder(kSentItemsFolder), 1u);
    }

    // Every article on the server already (a run stopped before the move): no connection at all.
    TSendFixture f;
    int32_t id = f.Queue("All there");
    // This message has one article, its own Message-ID, now recorded as posted. The unreachable
    // port then shows the run marks it sent without connecting.
    TLocalMessage(id).AddPostedArticle(TLocalMessage(id).GetMessageID());
    f.Server.SetNNTPPort(1); // nothing listens there
    TSendResult r = f.SendAll();
    EXPECT_TRUE(r.Posted) << r.ErrorText;
    EXPECT_EQ(f.InFolder(kSentItemsFolder), 1u);
}

TEST(DotStuffer, StuffsAcrossPiecesAndRefusesLongLines) {
    TDotStuffer s;
    std::string out;
    // Lines are split across Feed calls. ".a" becomes "..a". The dot ending the second piece
    // starts a line and becomes "..". The next piece's ".c" continues that line, giving "...c".
    // "..\r" at a line start becomes "...\r", and "\n" then ends the line.
    for (std::string_view piece : {".a\r\n", "b\r\n.", ".c\r\n", "..\r", "\n"})
        s.Feed(piece, out);
    EXPECT_EQ(out, "..a\r\nb\r\n...c\r\n...\r\n");
    EXPECT_TRUE(s.AtLineStart());
    TDotStuffer t;
    // 998 characters plus CRLF are accepted; 999 throw ENntpError. t is a new stuffer starting at
    // a line start.
    std::string ok(998, 'x'), too(999, 'x');
    EXPECT_NO_THROW(t.Feed(ok + "\r\n", out));
    EXPECT_THROW(t.Feed(too + "\r\n", out), ENntpError);
}

TEST(SendQueued, AFailedMailCopyDoesNotUndoThePost) {
    TSendFixture f;
    // Port 1 makes the mail copy to the CC address fail.
    Settings().SetSMTP("127.0.0.1:1"); // nothing listens there
    TFolders folders;
    TComposition c;
    c.Server = "127.0.0.1";
    c.Newsgroups = "alt.test";
    c.Subject = "With a copy";
    c.CC = "bob@example.com";
    c.Body = "Text";
    QueueComposition(folders, c);
    TFakeNewsServer server;
    Greet(server).Expect("POST").Send("340 send").ExpectUntil(".").Send("240 ok").Expect("QUIT");
    server.Start();
    f.Server.SetNNTPPort(server.Port());
    TSendResult r = f.SendAll();
    server.Finish();
    EXPECT_TRUE(r.Posted);
    EXPECT_TRUE(r.MailAttempted);
    // The mail failure is reported in MailError, while Posted stays true and the message still
    // moves to Sent Items.
    EXPECT_NE(r.MailError.find("The mail copy was not sent"), std::string::npos) << r.MailError;
    EXPECT_EQ(f.InFolder(kOutboxFolder), 0u);
    EXPECT_EQ(f.InFolder(kSentItemsFolder), 1u);
}

// The window's way: a run on its own thread, reporting on the main thread.
TEST(SendQueued, OnItsOwnThreadReportingOnTheMainThread) {
    TSendFixture f;
    f.Queue("One");
    TFakeNewsServer server;
    Greet(server).Expect("POST").Send("340 send").ExpectUntil(".").Send("240 ok").Expect("QUIT");
    server.Start();
    f.Server.SetNNTPPort(server.Port());
    // The main thread's ID is taken before Start; both callbacks compare against it.
    const auto main = std::this_thread::get_id();
    std::vector<TSendResult> reported;
    // onMain starts true and is ANDed in every callback, so a single call on another thread makes
    // it false.
    bool done = false, onMain = true;
    TSendQueued run;
    run.OnMessageDone = [&](const TSendResult& r) {
        onMain &= std::this_thread::get_id() == main;
        reported.push_back(r);
    };
    run.OnDone = [&](TSendQueued& q) {
        onMain &= std::this_thread::get_id() == main;
        done = true;
        EXPECT_EQ(q.SentCount(), 1);
        EXPECT_EQ(q.ErrorText(), "");
    };
    run.Start();
    // The predicate reads done, which only OnDone sets. ASSERT stops the test if it is not true
    // within the limit.
    ASSERT_TRUE(MainThread::WaitUntil([&] { return done; }, 20000));
    // The server is finished only after the run reported done.
    server.Finish();
    EXPECT_TRUE(onMain);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].Posted);
    EXPECT_EQ(f.InFolder(kSentItemsFolder), 1u);
}
