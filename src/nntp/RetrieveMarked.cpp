#include "nntp/RetrieveMarked.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/ListText.h"
#include "model/ArticleReceiver.h"
#include "model/Groups.h"
#include "model/MessageBody.h"
#include "model/NewsContext.h"
#include "model/NewsMessage.h"
#include "model/NewsMessages.h"
#include "model/OnlineEvents.h"
#include "model/Servers.h"
#include "nntp/ArticleDownload.h"
#include "organise/IndexQueue.h"
#include "store/DataModule.h"

#include <chrono>
#include <deque>

namespace tarnel {

int TRetrieveMarked::Window = 16;

namespace {
// The part of a large article read for the full-text index: the text of a binary post comes first.
constexpr size_t kIndexedArticleBytes = 1024 * 1024;
} // namespace

TRetrieveMarked::TRetrieveMarked(TNewsgroup& group, TConnectionSettings settings,
                                 std::shared_ptr<TListData> fetch)
    : Group_(group), Context_(group.Context()), GroupID_(group.ID()), ServerID_(group.ServerID()),
      GroupName_(group.GroupName()), Session_(std::move(settings), TWorkerKind::Articles),
      Fetch_(std::move(fetch)) {
    if (!Fetch_->Cancel) Fetch_->EnableCancelFlags();
    Settled_.assign(Fetch_->Store->Size(), 0);
    Session_.OnStatus = [this](const std::string& text) {
        Context_.Report([text](TOnlineEvents& e) { e.StatusMessage({"", text}); });
    };
}

TRetrieveMarked::~TRetrieveMarked() {
    StopAndJoin();
}

TRetrievalOutcome TRetrieveMarked::Outcome() const {
    return {Fetch_, Settled_, Downloaded_, Failed_, Failures_, Failure_};
}

void TRetrieveMarked::Interrupt() {
    Session_.Terminate();
    for (size_t i = 0; i < Fetch_->CancelCount; ++i)
        Fetch_->Cancel[i].store(true);
}

void TRetrieveMarked::Run() {
    try {
        Conversation();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        if (!Session_.Terminated()) {
            const TOutcome failure = FailureOf(e);
            if (Failure_.Ok()) Failure_ = failure;
            if (Failures_.empty() ||
                Failures_.back().UserText().find(failure.UserText()) == std::string::npos)
                Failures_.push_back(failure);
        }
        Context_.Report([](TOnlineEvents& ev) { ev.ProgressMessage({TJobKind::Articles, 0, "", ""}); });
    }
}

void StartArticleRetrieval(TNewsgroup& group, const TServer& server) {
    std::string text = ReplaceText(ClassString("NewsMessagesClass", "DownloadingMessage"), "%%GROUPNAME%%",
                                   group.DisplayName());
    group.Context().Report([text](TOnlineEvents& e) { e.PanelMessage({text, ""}); });
    TNewsMessages& list = group.Messages();
    auto job = std::make_unique<TRetrieveMarked>(group, server.ConnectionSettings(), list.TakeFetchList());
    TRetrieveMarked* worker = job.get();
    worker->OnFinished = [&list, worker] { list.RetrievalDone(worker->Outcome()); };
    list.AdoptRetrieveJob(std::move(job));
    worker->Start();
}

void TRetrieveMarked::Fail(uint32_t record, const TOutcome& why) {
    TNewsMessage copy(Fetch_, record);
    const TOutcome failure = why.Within(ClassString("NewsMessagesClass", "NewsMessagesDownloadError") + " (" +
                                        std::to_string(copy.ID()) + ")");
    WriteLog(failure.Detail());
    Failure_ = failure;
    copy.SetDownloaded(false);
    ++Failed_;
    Failures_.push_back(failure);
}

namespace {

// The article a copy asked for, as a person knows it: its number on the server and its Message-ID.
std::string ArticleNamed(const TNewsMessage& copy) {
    std::string name = "article " + std::to_string(copy.DownloadMessageID());
    if (!copy.MessageID().empty()) name += " " + EscapeControls(copy.MessageID());
    return name;
}

} // namespace

void TRetrieveMarked::Conversation() {
    Session_.Open();
    std::string statusLine;
    int code = Session_.Command("group " + GroupName_, statusLine);
    if (code != 211) Session_.GroupRefused(GroupName_);
    Session_.CheckTerminated();

    TMessageStore& store = *Fetch_->Store;
    std::deque<uint32_t> pending;
    for (uint32_t r = 0; r < store.Size(); ++r)
        if (!(store[r].Flags & mfDeleted)) pending.push_back(r);
    const int count = static_cast<int>(pending.size());
    Context_.Report([count](TOnlineEvents& e) { e.CountMessage(count); });

    const std::string progressText = ClassString("NewsMessagesClass", "DownloadingMessage1");
    int done = 0;
    auto progress = [&](bool force) {
        if (!ProgressDue(force)) return;
        int percent = count ? done * 100 / count : 0;
        std::string text = ReplaceText(ReplaceText(progressText, "%%CURRENTCOUNT%%", std::to_string(done)),
                                       "%%MAXCOUNT%%", std::to_string(count));
        Context_.Report([percent, text, done, count](TOnlineEvents& e) {
            e.ProgressMessage({TJobKind::Articles, percent, text, "", done, count});
        });
    };

    TTCPBlockSocket& socket = Session_.Socket();
    const int timeout = Session_.TimeoutMs();
    const auto& settings = Session_.Settings();
    TArticleReceiver receiver;
    TListTextDecoder decoder;
    std::deque<uint32_t> inFlight;

    // One reply: the article stored, or the copy's failure recorded. Cancellation, a broken
    // connection, a time-out and an article past the size limit end the conversation (the stream
    // cannot be followed any further). A copy loses its mark once its article is stored, or when
    // the server's answer about it was final (refused, another article, too large); an article cut
    // off, or received and not stored, keeps its mark for the next run.
    auto receive = [&](uint32_t r, int replyCode, const std::string& line) {
        TNewsMessage copy(Fetch_, r);
        const std::string command = "ARTICLE " + std::to_string(copy.DownloadMessageID());
        if (replyCode != 220 && replyCode != 221) {
            const std::string reply = line.empty() ? std::to_string(replyCode) : EscapeControls(line);
            Fail(r, TOutcome::Failure("the server refused " + ArticleNamed(copy) + ": " + reply,
                                      command + " answered: " + reply));
            return;
        }
        if (std::string wrong = ArticleReplyMismatch(line, copy.DownloadMessageID(), copy.MessageID());
            !wrong.empty()) {
            const std::string answered = " (the server answered: " + EscapeControls(line) + ")";
            Fail(r, TOutcome::Failure(wrong + answered, command + ": " + wrong + answered));
            // Read past the other article, keeping nothing of it; the next reply is read as usual.
            DiscardArticle(Session_, replyCode, &Fetch_->Cancel[r]);
            return;
        }
        try {
            ReceiveArticle(Session_, replyCode, receiver, &Fetch_->Cancel[r]);
        } catch (const EArticleTooLarge& e) {
            Fail(r, FailureOf(e));
            throw;
        } catch (const std::exception& e) {
            Fail(r, FailureOf(e));
            Settled_[r] = 0;
            throw;
        }
        try {
            std::string subject = decoder.Decode(copy.Subject());
            std::string head = receiver.Head(kIndexedArticleBytes);
            TDecodedBody body = DecodeArticleBody(head, head.substr(0, head.find("\r\n\r\n")),
                                                  Settings().DisplayEncoding(), Settings().ViewHTML());
            bool stored = receiver.Store(copy.ID(), [&](TConnection& c) {
                QueueForIndex(c, ServerID_, GroupID_, copy.ID(), subject, body.Text);
            });
            if (!stored) {
                Fail(r, TOutcome::Failure("the message was deleted while its article arrived"));
                return;
            }
            copy.SetDownloaded(true);
            ++Downloaded_;
        } catch (const std::exception& e) {
            Fail(r, FailureOf(e));
            Settled_[r] = 0;
        }
    };

    try {
        while (!pending.empty() || !inFlight.empty()) {
            while (!Session_.Terminated() && inFlight.size() < static_cast<size_t>(std::max(1, Window)) &&
                   !pending.empty()) {
                uint32_t r = pending.front();
                pending.pop_front();
                if (store[r].Flags & mfDownloaded) continue;
                Session_.Send("ARTICLE " + std::to_string(DownloadNumber(store[r])));
                Settled_[r] = 1; // until its reply shows otherwise (see receive)
                inFlight.push_back(r);
            }
            if (inFlight.empty()) break;
            uint32_t r = inFlight.front();
            inFlight.pop_front();
            ++done;
            progress(done == count);
            std::string line;
            int replyCode = ReadResponseCode(socket, timeout, line);
            if (replyCode == 480 || replyCode == 450) {
                // A login is asked for: the replies to the commands in flight are read first, then
                // the login, then those commands again. Until then they are not answered: should
                // the login fail, they keep their marks.
                std::deque<uint32_t> again{r};
                Settled_[r] = 0;
                for (uint32_t other : inFlight) {
                    std::string otherLine;
                    int otherCode = ReadResponseCode(socket, timeout, otherLine);
                    if (otherCode == 480 || otherCode == 450) {
                        again.push_back(other);
                        Settled_[other] = 0;
                    } else {
                        receive(other, otherCode, otherLine);
                    }
                }
                inFlight.clear();
                done -= static_cast<int>(again.size());
                if (!Session_.LogIn(replyCode, line))
                    throw ENntpError(Session_.ErrorText("NewsMessagesConnectError", settings.DisplayName) +
                                     ". " + Session_.LoginRefusal());
                // The reader mode again for the logged-in user; its reply is read and not checked, as
                // when the conversation opened.
                SendLine(socket, "MODE READER");
                ReadResponseCode(socket, timeout, line);
                for (auto it = again.rbegin(); it != again.rend(); ++it)
                    pending.push_front(*it);
                continue;
            }
            if (replyCode == 0 && line.empty()) {
                // No reply at all: the connection is gone. What was in flight was never answered.
                if (Session_.Terminated()) break;
                Settled_[r] = 0;
                for (uint32_t other : inFlight)
                    Settled_[other] = 0;
                throw ENntpReadError("The connection to the server failed while reading its response: " +
                                     socket.LastErrorText());
            }
            receive(r, replyCode, line);
            if (Session_.Terminated()) break;
        }
    } catch (...) {
        // Commands in flight when the conversation broke were never answered.
        for (uint32_t other : inFlight)
            Settled_[other] = 0;
        throw;
    }
    // Commands still in flight after a stop were never answered.
    for (uint32_t other : inFlight)
        Settled_[other] = 0;
    Session_.Close();
    Context_.Report([](TOnlineEvents& e) { e.ProgressMessage({TJobKind::Articles, 0, "", ""}); });
}

} // namespace tarnel
