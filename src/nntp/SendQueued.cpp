/*
 * Posts the messages waiting in the Outbox on a worker thread. Run gathers the Outbox IDs,
 * narrowed to OnlyIDs_ when that is not empty, sorts them and calls SendOne for each in turn.
 * SendOne builds the articles, posts them, moves the message to Sent Items and may mail a copy to
 * the CC recipients. Results_ collects one TSendResult per message, and SentCount and KeptCount
 * are counted from it. OnCount, OnProgress and OnMessageDone are posted to the main thread, and
 * PostNow posts a single message without the Outbox.
 */
#include "nntp/SendQueued.h"

#include "app/Log.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "model/Folder.h"
#include "model/Identities.h"
#include "model/OnlineEvents.h"
#include "model/OutgoingHeaders.h"
#include "model/Servers.h"
#include "nntp/MailCopy.h"
#include "nntp/Posting.h"

#include <algorithm>
#include <chrono>

namespace tarnel {

namespace {

// One static mutex shared by every TSendQueued; Run holds it for its whole length, so two runs
// never overlap.
std::mutex& RunLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

// Gives nothing when the identity cannot be resolved; callers turn that into an error text.
std::optional<TSender> SenderOf(int32_t identity) {
    TIdentities identities;
    TIdentity* i = identities.Resolve(identity);
    if (!i) return std::nullopt;
    return TSender{i->DisplayName(), Trim(i->EMail()), i->Signature()};
}

TSendQueued::TSendQueued(std::vector<int32_t> onlyIDs, bool mailAttachments)
    : OnlyIDs_(std::move(onlyIDs)), MailAttachments_(mailAttachments) {
    // OnDone is looked up when the run finishes, so it can be set after construction.
    OnFinished = [this] {
        if (OnDone) OnDone(*this);
    };
}

// A run is not interrupted: a message is either posted whole or kept, and the run ends after it.
TSendQueued::~TSendQueued() {
    Join();
}

int TSendQueued::SentCount() const {
    return static_cast<int>(
        std::count_if(Results_.begin(), Results_.end(), [](const auto& r) { return r.Posted; }));
}

// Counts every message not posted, whatever the reason it stayed.
int TSendQueued::KeptCount() const {
    return static_cast<int>(Results_.size()) - SentCount();
}

void TSendQueued::Progress(const TSendProgress& p, bool force) {
    // Unless forced, ProgressDue limits how often reports go out; the progress is copied into the
    // lambda that runs on the main thread.
    if (!ProgressDue(force) || !OnProgress) return;
    PostToMain([this, p] {
        if (OnProgress) OnProgress(p);
    });
}

void TSendQueued::Run() {
    std::lock_guard lock(RunLock());
    try {
        TServers servers;
        std::vector<int32_t> ids;
        {
            TFolder outbox(kOutboxFolder);
            for (size_t i = 0; i < outbox.Count(); ++i) {
                int32_t id = outbox.GetMessage(i).ID();
                // An empty OnlyIDs_ selects every Outbox message, and count serves as a membership
                // test.
                if (OnlyIDs_.empty() || std::count(OnlyIDs_.begin(), OnlyIDs_.end(), id)) ids.push_back(id);
            }
        }
        // Messages go out in ascending ID order.
        std::sort(ids.begin(), ids.end());
        if (!ids.empty()) {
            const int count = static_cast<int>(ids.size());
            PostToMain([this, count] {
                if (OnCount) OnCount(count);
            });
        }
        std::vector<std::pair<std::string, std::string>> failedHosts;
        for (size_t i = 0; i < ids.size(); ++i) {
            TSendResult r =
                SendOne(ids[i], servers, static_cast<int>(i), static_cast<int>(ids.size()), failedHosts);
            if (!r.ErrorText.empty()) SetFailure(TOutcome::Failure(r.ErrorText));
            if (!r.MailError.empty()) SetFailure(TOutcome::Failure(r.MailError));
            Results_.push_back(r);
            PostToMain([this, r] {
                if (OnMessageDone) OnMessageDone(r);
            });
        }
    } catch (const std::exception& e) {
        SetFailure(FailureOf(e, "send the queued messages"));
        WriteLog("Sending queued messages failed - " + DescribeException(e));
    }
}

// Every early return leaves Posted false, and the message stays in the Outbox with ErrorText
// saying why.
TSendResult TSendQueued::SendOne(int32_t id, TServers& servers, int index, int count,
                                 std::vector<std::pair<std::string, std::string>>& failedHosts) {
    TSendResult r;
    r.LocalID = id;
    TFolder outbox(kOutboxFolder);
    TLocalMessage* message = outbox.FindMessage(id);
    if (!message) {
        r.ErrorText = "The message is no longer in the Outbox";
        return r;
    }
    TOutgoingMessage out = message->Outgoing();
    r.Subject = out.Subject;
    r.Host = message->GetServer();
    TServer* server = servers.FindByHost(r.Host);
    if (!server) {
        r.ErrorText = "There is no account for the server \"" + EscapeControls(r.Host) +
                      "\" any more: the message stays in the Outbox";
        return r;
    }
    // If message 3 to host A failed to connect, messages 4 and 5 to A return A's stored text here
    // without trying to connect.
    if (auto failed = std::find_if(failedHosts.begin(), failedHosts.end(),
                                   [&](const auto& f) { return f.first == r.Host; });
        failed != failedHosts.end()) {
        r.ErrorText = failed->second;
        return r;
    }
    std::optional<TSender> sender = SenderOf(out.Identity);
    if (!sender) {
        r.ErrorText = "There is no identity to send the message from: add an identity first";
        return r;
    }
    // The Message-ID is stored before anything is posted: a post that is interrupted and
    // repeated is the same article.
    if (out.MessageID.empty()) {
        // For example, a first attempt that stores this ID and fails part-way makes the retry
        // reuse the same Message-ID.
        out.MessageID = NewMessageID(sender->EMail);
        message->SetMessageID(out.MessageID);
    }
    r.MessageID = out.MessageID;

    std::unique_ptr<TArticleBuilder> articles;
    try {
        articles = std::make_unique<TArticleBuilder>(out, sender,
                                                     TBuildOptions::FromSettings(!server->NeverUseQP()));
    } catch (const EArticleBuild& e) {
        r.ErrorText = UserReason(e);
        return r;
    }
    r.Articles = static_cast<int>(articles->ArticleCount());
    // The progress begins at article 0 of this message's article count and is sent at once,
    // forced.
    TSendProgress progress{index, count, 0, articles->ArticleCount(), 0};
    Progress(progress, true);
    // Each article is noted as it gets onto the server, so that an attempt that fails part-way
    // leaves the next one only the articles still missing.
    TPostedArticles onServer{message->GetPostedArticles(), [&](const std::string& articleID) {
                                 try {
                                     message->AddPostedArticle(articleID);
                                 } catch (const std::exception& e) {
                                     // The server's duplicate check still keeps it from going twice.
                                     WriteLog("Could not note a posted article - " + DescribeException(e));
                                 }
                             }};
    // Calls back with each article's index, the article count and the bytes, which are reported
    // unforced.
    TPostResult posted = PostArticles(
        server->ConnectionSettings(), *articles,
        [&](size_t a, size_t n, int64_t bytes) {
            progress.Article = a;
            progress.Articles = n;
            progress.ArticleBytes = bytes;
            Progress(progress, false);
        },
        onServer);
    // Articles skipped or found already on the server count as posted, along with those the server
    // accepted.
    r.ArticlesPosted = posted.Accepted + posted.AlreadyThere + posted.Skipped;
    if (!posted.Posted) {
        r.ErrorText = posted.ErrorText;
        // The other messages for this account would fail the same way: they wait for the next run.
        if (posted.ConnectionFailed)
            failedHosts.emplace_back(r.Host, "Not sent: the connection to " +
                                                 EscapeControls(server->DisplayName()) +
                                                 " failed for an earlier message of this run");
        else if (posted.LoginFailed)
            failedHosts.emplace_back(r.Host, "Not sent, as an earlier message of this run to " +
                                                 EscapeControls(server->DisplayName()) + ": " +
                                                 posted.ErrorText);
        return r;
    }

    // The message is moved only after every article was posted.
    TFolder sent(kSentItemsFolder);
    TLocalMessage* moved = outbox.MoveMessage(*message, sent);
    if (!moved) {
        r.ErrorText = "The message was posted but could not be moved to Sent Items; the next run moves it";
        return r;
    }
    r.SentID = moved->ID();
    r.Posted = true;

    // A copy is mailed only when a mail host is set and CC holds recipients; a mail failure leaves
    // Posted true and sets MailError.
    TMailServer mail = TMailServer::FromSettings();
    std::vector<std::string> recipients = SplitRecipients(out.CC);
    if (!mail.Host.empty() && !recipients.empty()) {
        r.MailAttempted = true;
        TMailCopy copy;
        copy.FromName = sender->DisplayName;
        copy.FromAddress = sender->EMail;
        copy.To = recipients;
        copy.Subject = out.Subject;
        copy.Body = out.Body;
        // Attachments go into the mail copy only when the run was created with mailAttachments.
        if (MailAttachments_) copy.Attachments = out.Attachments;
        try {
            SendMail(mail, copy);
        } catch (const std::exception& e) {
            r.MailError = UserReason(e);
        }
    }
    return r;
}

TPostResult PostNow(const TServer& server, TOutgoingMessage message) {
    // An identity of -1 means the server's own identity.
    std::optional<TSender> sender = SenderOf(message.Identity == -1 ? server.Identity() : message.Identity);
    TPostResult r;
    if (!sender) {
        r.ErrorText = "There is no identity to send the message from: add an identity first";
        return r;
    }
    // Unlike SendOne, the new Message-ID is not stored, so a repeated call posts a different
    // article.
    if (message.MessageID.empty()) message.MessageID = NewMessageID(sender->EMail);
    try {
        // Posts with no progress callback and no record of posted articles.
        TArticleBuilder articles(message, sender, TBuildOptions::FromSettings(!server.NeverUseQP()));
        return PostArticles(server.ConnectionSettings(), articles);
    } catch (const EArticleBuild& e) {
        r.ErrorText = UserReason(e);
        return r;
    }
}

} // namespace tarnel
