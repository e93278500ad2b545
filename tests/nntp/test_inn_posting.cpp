// Writing news against a real server (a private INN 2): a new article with a non-ASCII subject
// and body and a 20 MB attachment through Drafts and the Outbox, read back with the reading code;
// a follow-up with its mail copy; a cancel; and a send killed in the middle and repeated.
#include "NewsFixture.h"

#include "app/FileUtils.h"
#include "model/Compose.h"
#include "model/DecodeThread.h"
#include "model/Folder.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/OutgoingHeaders.h"
#include "nntp/SendQueued.h"
#include "support/InnServer.h"
#include "support/SmtpPeer.h"
#include "support/TcpProxy.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

std::string UniqueGroup(const std::string& stem) {
    static std::atomic<int> n{0};
    return stem + "." + std::to_string(getpid()) + "p" + std::to_string(n++);
}

// An account on the server that may post (after AUTHINFO), a subscribed group, an identity, and
// yEnc attachments split into parts under the server's size limit for posts (1 000 000 bytes).
struct TPostingFixture : TNewsFixture {
    TInnServer* Inn = TInnServer::Instance();
    std::string GroupName;
    TNewsgroup* News = nullptr;
    explicit TPostingFixture(const std::string& stem) : GroupName(UniqueGroup(stem)) {
        Server.SetNNTPPort(Inn->PlainPort());
        Server.SetNNTPTimeout(20);
        Server.SetNNTPLogin(TLoginMode::NormalLogin);
        Server.SetNNTPUsername(Inn->Username());
        Server.SetNNTPPassword(Inn->Password());
        Server.Newsgroups().Unsubscribe("alt.test");
        Inn->NewGroup(GroupName);
        News = &Server.Newsgroups().Subscribe(GroupName);
        Settings().SetDownloadHeaderCount(-1);
        Settings().SetAttachmentType(3);
        Settings().SetSplitAttachments(true);
        Settings().SetSplitSize(500);
        TIdentities ids;
        TIdentity& me = ids.AddIdentity("me");
        me.SetEMail("juergen@example.com");
        me.SetDisplayName("J\xC3\xBCrgen Tester");
        me.SetText("J\xC3\xBCrgen \xE2\x80\x94 signature");
        ids.MakeDefault(me);
    }
    TComposition New(const std::string& subject, const std::string& body) const {
        TComposition c;
        c.Server = Server.NNTP();
        c.Identity = Server.Identity();
        c.Newsgroups = GroupName;
        c.Subject = subject;
        c.Body = body;
        return c;
    }
    std::vector<TSendResult> Send() {
        TSendQueued run;
        run.RunHere();
        MainThread::Pump();
        return run.Results();
    }
    // The group's messages after a header download, by Message-ID.
    std::map<std::string, TNewsMessage> Headers() {
        Queue.GroupHeaders(*News);
        EXPECT_TRUE(RunQueue(60000));
        News->Messages().Load();
        std::map<std::string, TNewsMessage> byID;
        for (int i = 0; i < News->Messages().Count(); ++i)
            byID[News->Messages().Message(i).MessageID()] = News->Messages().Message(i);
        return byID;
    }
    void Download(const std::vector<TNewsMessage>& messages) {
        for (const TNewsMessage& m : messages)
            News->Messages().MarkForDownload(m);
        ASSERT_TRUE(Queue.DownloadMarked());
        ASSERT_TRUE(RunQueue(60000));
        ASSERT_TRUE(Events.Errors.empty()) << Events.Errors.front();
    }
    // The server itself (not a proxy the account may point at).
    TConnectionSettings Direct() const {
        TConnectionSettings c = Server.ConnectionSettings();
        c.Port = Inn->PlainPort();
        return c;
    }
    // STAT on the server: whether it holds the article.
    bool OnServer(const std::string& messageID) {
        TNntpSession s(Direct(), TWorkerKind::Articles);
        s.Open();
        bool there = s.Command("STAT " + messageID) == 223;
        s.Close();
        return there;
    }
    int64_t ArticlesInGroup() {
        TNntpSession s(Direct(), TWorkerKind::Articles);
        s.Open();
        std::string line;
        s.Command("GROUP " + GroupName, line);
        s.Close();
        return std::stoll(line.substr(4));
    }
};

std::string RandomData(size_t n, uint32_t seed) {
    std::string data(n, '\0');
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    return data;
}

} // namespace

TEST(InnPosting, NewArticleThroughDraftsFollowUpAndCancel) {
    if (!TInnServer::Instance()) GTEST_SKIP() << TInnServer::SkipReason();
    TPostingFixture f("tarnel.posting");
    const std::string subject = "Gr\xC3\xBC\xC3\x9F"
                                "e aus K\xC3\xB6ln \xE2\x80\x93 ein Test";
    const std::string body = "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                             "e!\r\n.a line that starts with a dot\r\n\r\n"
                             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC 100";
    const std::string data = RandomData(20 * 1024 * 1024, 12);
    const std::string file = WriteFile(f.Home.Scratch() + "archive 2026.bin", data);

    // Written, kept in Drafts, re-edited, sent.
    TFolders folders;
    TComposition c = f.New(subject, "first draft");
    c.Attachments = {file};
    int32_t draft = SaveDraft(folders, c).ID();
    TComposition again = LoadComposition(*folders.Drafts().FindMessage(draft));
    EXPECT_EQ(again.Attachments, std::vector<std::string>{file});
    again.Body = body;
    QueueComposition(folders, again, draft);
    EXPECT_EQ(folders.Drafts().Count(), 0u);
    std::vector<TSendResult> sent = f.Send();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].Posted) << sent[0].ErrorText;
    EXPECT_EQ(sent[0].Articles, 41); // 20 MiB in parts of 500 KiB
    EXPECT_EQ(TFolder(kOutboxFolder).Count(), 0u);
    EXPECT_EQ(TFolder(kSentItemsFolder).Count(), 1u);
    const std::string id = sent[0].MessageID;

    // Read back with the reading code: subject, body and the attachment, byte for byte.
    auto byID = f.Headers();
    std::vector<TNewsMessage> parts;
    for (int n = 0; n < 41; ++n) {
        auto it = byID.find(ArticleMessageID(id, static_cast<size_t>(n)));
        ASSERT_NE(it, byID.end()) << "part " << n + 1;
        parts.push_back(it->second);
    }
    f.Download(parts);
    TNewsMessage main = parts[0];
    EXPECT_EQ(main.GetDecodedSubject(), subject + " (1/41)");
    EXPECT_EQ(main.GetDecodedFrom(), "J\xC3\xBCrgen Tester <juergen@example.com>");
    std::string shown = main.GetBody();
    EXPECT_EQ(shown.rfind(body + "\r\n\r\n--\r\nJ\xC3\xBCrgen \xE2\x80\x94 signature", 0), 0u)
        << shown.substr(0, 300);
    std::string out = f.Home.Scratch() + "decoded/";
    std::filesystem::create_directories(out);
    TDecodeThread decoder(parts, out);
    bool done = false;
    decoder.OnDone = [&](TDecodeThread&) { done = true; };
    decoder.Start();
    ASSERT_TRUE(MainThread::WaitUntil([&] { return done; }, 60000));
    ASSERT_EQ(decoder.Result().Files.size(), 1u) << decoder.ErrorText();
    EXPECT_TRUE(decoder.Result().Files[0].Intact());
    EXPECT_TRUE(ReadFileText(out + "archive 2026.bin") == data);

    // A follow-up: "Re: " once, the attribution and the quoted text without the signature, the
    // References ending with the article's ID; its mail copy goes to the CC address.
    std::unique_ptr<TSmtpPeer> smtp;
    if (TSmtpPeer::Available()) {
        smtp = std::make_unique<TSmtpPeer>();
        Settings().SetSMTP("127.0.0.1:" + std::to_string(smtp->Port()));
    }
    TReply reply = SetupReply(main);
    EXPECT_EQ(reply.Subject, "Re: " + subject + " (1/41)");
    EXPECT_EQ(reply.References, id);
    TComposition follow = f.New(reply.Subject, reply.Text + "I agree.");
    follow.References = reply.References;
    follow.CC = "reader@example.com";
    QueueComposition(folders, follow);
    sent = f.Send();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].Posted) << sent[0].ErrorText;
    EXPECT_EQ(sent[0].MailError, "");
    const std::string replyID = sent[0].MessageID;
    byID = f.Headers();
    ASSERT_TRUE(byID.count(replyID));
    TNewsMessage answer = byID[replyID];
    f.Download({answer});
    EXPECT_EQ(answer.References(), std::vector<std::string>{id});
    EXPECT_EQ(answer.Parent(), main);
    std::string answerBody = answer.GetBody();
    EXPECT_NE(answerBody.find(">Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                              "e!\r\n>.a line that starts with a dot"),
              std::string::npos)
        << answerBody;
    EXPECT_EQ(answerBody.find("=ybegin"), std::string::npos);
    EXPECT_EQ(answerBody.find(">J\xC3\xBCrgen \xE2\x80\x94 signature"), std::string::npos);
    EXPECT_NE(answerBody.find("I agree."), std::string::npos);
    EXPECT_EQ(SetupReply(answer).Subject, answer.GetDecodedSubject()); // "Re: " only once
    if (smtp) {
        auto mails = smtp->WaitForMails(1);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_NE(mails[0].find("X-RcptTo: reader@example.com"), std::string::npos);
        EXPECT_NE(mails[0].find("I agree."), std::string::npos);
    }

    // Cancelling one's own post.
    ASSERT_TRUE(f.OnServer(replyID));
    TPostResult cancelled = PostNow(f.Server, CancelMessage(replyID, f.GroupName, "Posted by mistake"));
    ASSERT_TRUE(cancelled.Posted) << cancelled.ErrorText;
    EXPECT_TRUE(MainThread::WaitUntil([&] { return !f.OnServer(replyID); }, 10000));
    EXPECT_TRUE(f.OnServer(id));
}

// A send killed in the middle of a message of many articles loses nothing and posts nothing
// twice: the next run posts the same articles (the server refuses those it has, which counts as
// sent).
TEST(InnPosting, KilledInTheMiddleOfASendAndRepeated) {
    if (!TInnServer::Instance()) GTEST_SKIP() << TInnServer::SkipReason();
    TPostingFixture f("tarnel.killed.send");
    Settings().SetSplitSize(100);
    const std::string data = RandomData(4 * 1024 * 1024 + 17, 99);
    TFolders folders;
    TComposition c = f.New("Big one", "parts follow");
    c.Attachments = {WriteFile(f.Home.Scratch() + "big.bin", data)};
    const std::string id = QueueComposition(folders, c).GetMessageID();
    const int total = 41; // 4 MiB + 17 bytes in parts of 100 KiB

    // The killed run talks to the server over a slow link, so that it is stopped half way.
    TTcpProxy slow(f.Inn->PlainPort(), {.DelayMs = 15});
    f.Server.SetNNTPPort(slow.Port());
    pid_t child = fork();
    if (child == 0) {
        std::string cli = std::string(TARNEL_BINARY_DIR) + "/bin/tarnel-cli";
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        execl(cli.c_str(), cli.c_str(), "send", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    int64_t posted = 0;
    for (int i = 0; i < 2000 && posted < 5; ++i) {
        posted = f.ArticlesInGroup();
        if (posted < 5) usleep(5000);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GE(posted, 5) << "the killed run posted nothing";
    ASSERT_LT(f.ArticlesInGroup(), total) << "the run ended before it was killed";
    EXPECT_EQ(TFolder(kOutboxFolder).Count(), 1u);

    f.Server.SetNNTPPort(f.Inn->PlainPort());
    std::vector<TSendResult> again = f.Send();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].Posted) << again[0].ErrorText;
    EXPECT_EQ(again[0].MessageID, id);
    EXPECT_EQ(TFolder(kOutboxFolder).Count(), 0u);
    EXPECT_EQ(TFolder(kSentItemsFolder).Count(), 1u);
    // Every part once, under the IDs of the first run.
    auto byID = f.Headers();
    EXPECT_EQ(byID.size(), static_cast<size_t>(total));
    for (int n = 0; n < total; ++n)
        EXPECT_TRUE(byID.count(ArticleMessageID(id, static_cast<size_t>(n)))) << n;
}
