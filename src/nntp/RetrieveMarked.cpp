#include "nntp/RetrieveMarked.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/ListText.h"
#include "model/AccountChecks.h"
#include "model/ArticleReceiver.h"
#include "model/Groups.h"
#include "model/MessageBody.h"
#include "model/NewsContext.h"
#include "model/NewsMessage.h"
#include "model/NewsMessages.h"
#include "model/OnlineEvents.h"
#include "model/Servers.h"
#include "nntp/ArticleDownload.h"
#include "nntp/ConnectionPool.h"
#include "organise/IndexQueue.h"
#include "store/DataModule.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <thread>

namespace tarnel {

int TRetrieveMarked::Window = 16;

namespace {
// The part of a large article read for the full-text index: the text of a binary post comes first.
constexpr size_t kIndexedArticleBytes = 1024 * 1024;
} // namespace

struct TRetrieveMarked::TLane {
    size_t Index = 0;
    std::exception_ptr OpenError; // why it never got into the group
};

TRetrieveMarked::TRetrieveMarked(TNewsgroup& group, TConnectionSettings settings,
                                 std::shared_ptr<TListData> fetch)
    : Group_(group), Context_(group.Context()), GroupID_(group.ID()), ServerID_(group.ServerID()),
      GroupName_(group.GroupName()), Settings_(std::move(settings)), Fetch_(std::move(fetch)) {
    if (!Fetch_->Cancel) Fetch_->EnableCancelFlags();
    Settled_.assign(Fetch_->Store->Size(), 0);
}

TRetrieveMarked::~TRetrieveMarked() {
    StopAndJoin();
}

TRetrievalOutcome TRetrieveMarked::Outcome() const {
    return {Fetch_, Settled_, Downloaded_, Failed_, Failures_, Failure_};
}

void TRetrieveMarked::Interrupt() {
    Stopping_.store(true);
    {
        std::lock_guard lock(Lock_);
        for (TNntpSession* s : Sessions_)
            if (s) s->Terminate();
    }
    for (size_t i = 0; i < Fetch_->CancelCount; ++i)
        Fetch_->Cancel[i].store(true);
}

void TRetrieveMarked::ConversationFailed(const TOutcome& failure) {
    std::lock_guard lock(Lock_);
    if (Failure_.Ok()) Failure_ = failure;
    if (Failures_.empty() || Failures_.back().UserText().find(failure.UserText()) == std::string::npos)
        Failures_.push_back(failure);
}

void TRetrieveMarked::Run() {
    try {
        Conversation();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        if (!Stopping_.load()) ConversationFailed(FailureOf(e));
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
    copy.SetDownloaded(false);
    std::lock_guard lock(Lock_);
    Failure_ = failure;
    ++Failed_;
    Failures_.push_back(failure);
}

bool StoreArrivedArticle(TArticleReceiver& receiver, int32_t serverID, int32_t groupID, int32_t id,
                         const std::string& subject) {
    std::string head = receiver.Head(kIndexedArticleBytes);
    TDecodedBody body = DecodeArticleBody(head, head.substr(0, head.find("\r\n\r\n")),
                                          Settings().DisplayEncoding(), Settings().ViewHTML());
    return receiver.Store(
        id, [&](TConnection& c) { QueueForIndex(c, serverID, groupID, id, subject, body.Text); });
}

bool TRetrieveMarked::NextPending(uint32_t& record) {
    std::lock_guard lock(Lock_);
    if (Pending_.empty() || Stopping_.load()) return false;
    record = Pending_.front();
    Pending_.pop_front();
    return true;
}

void TRetrieveMarked::Progress(bool force) {
    int done, count;
    {
        std::lock_guard lock(Lock_);
        if (!ProgressDue(force)) return;
        done = Done_;
        count = Count_;
    }
    static const std::string progressText = ClassString("NewsMessagesClass", "DownloadingMessage1");
    const int percent = count ? done * 100 / count : 0;
    std::string text = ReplaceText(ReplaceText(progressText, "%%CURRENTCOUNT%%", std::to_string(done)),
                                   "%%MAXCOUNT%%", std::to_string(count));
    Context_.Report([percent, text, done, count](TOnlineEvents& e) {
        e.ProgressMessage({TJobKind::Articles, percent, text, "", done, count});
    });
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
    TMessageStore& store = *Fetch_->Store;
    for (uint32_t r = 0; r < store.Size(); ++r)
        if (!(store[r].Flags & mfDeleted)) Pending_.push_back(r);
    Count_ = static_cast<int>(Pending_.size());

    // No more conversations than articles: each one costs the server a connection.
    const size_t lanes = static_cast<size_t>(
        std::max(1, std::min(std::clamp(Settings_.Connections, kMinConnections, kMaxConnections), Count_)));
    std::vector<TLane> lane(lanes);
    Sessions_.assign(lanes, nullptr);
    std::vector<std::thread> others;
    for (size_t i = 0; i < lanes; ++i)
        lane[i].Index = i;
    for (size_t i = 1; i < lanes; ++i)
        others.emplace_back([this, &lane, i] { Lane(lane[i]); });
    Lane(lane[0]);
    for (std::thread& t : others)
        t.join();

    if (Used_.load() == 0) {
        // No conversation got into the group: the job fails as a single conversation would.
        for (const TLane& l : lane)
            if (l.OpenError) std::rethrow_exception(l.OpenError);
    } else {
        for (const TLane& l : lane)
            if (l.OpenError) try {
                    std::rethrow_exception(l.OpenError);
                } catch (const std::exception& e) {
                    WriteLog(
                        "A further connection to the server was refused and dropped; the others carry on: " +
                        DescribeException(e));
                }
    }
    Context_.Report([](TOnlineEvents& e) { e.ProgressMessage({TJobKind::Articles, 0, "", ""}); });
}

void TRetrieveMarked::Lane(TLane& lane) {
    auto watch = [this, &lane](TNntpSession* s) {
        std::lock_guard lock(Lock_);
        Sessions_[lane.Index] = s;
        if (s && Stopping_.load()) s->Terminate();
    };
    std::unique_ptr<TNntpSession> session;
    try {
        if (Stopping_.load()) return;
        int code = 0;
        std::string statusLine;
        session = TConnectionPool::Instance().Take(Settings_, GroupName_, code, statusLine, watch);
        if (code != 211) session->GroupRefused(GroupName_);
        session->CheckTerminated();
    } catch (...) {
        lane.OpenError = std::current_exception();
        watch(nullptr);
        return;
    }
    session->OnStatus = [this](const std::string& text) {
        Context_.Report([text](TOnlineEvents& e) { e.StatusMessage({"", text}); });
    };
    if (Used_.fetch_add(1) == 0) {
        const int count = Count_;
        Context_.Report([count](TOnlineEvents& e) { e.CountMessage(count); });
    }
    try {
        Work(*session);
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        if (!Stopping_.load()) ConversationFailed(FailureOf(e));
        // The conversation cannot be followed further: it is closed without a word.
        watch(nullptr);
        session->Socket().Release();
        return;
    }
    watch(nullptr);
    TConnectionPool::Instance().Give(std::move(session));
}

void TRetrieveMarked::Work(TNntpSession& session) {
    TMessageStore& store = *Fetch_->Store;
    TTCPBlockSocket& socket = session.Socket();
    const int timeout = session.TimeoutMs();
    const auto& settings = session.Settings();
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
            DiscardArticle(session, replyCode, &Fetch_->Cancel[r]);
            return;
        }
        try {
            ReceiveArticle(session, replyCode, receiver, &Fetch_->Cancel[r]);
        } catch (const EArticleTooLarge& e) {
            Fail(r, FailureOf(e));
            throw;
        } catch (const std::exception& e) {
            Fail(r, FailureOf(e));
            Settled_[r] = 0;
            throw;
        }
        try {
            if (!StoreArrivedArticle(receiver, ServerID_, GroupID_, copy.ID(),
                                     decoder.Decode(copy.Subject()))) {
                Fail(r, TOutcome::Failure("the message was deleted while its article arrived"));
                return;
            }
            copy.SetDownloaded(true);
            std::lock_guard lock(Lock_);
            ++Downloaded_;
        } catch (const std::exception& e) {
            Fail(r, FailureOf(e));
            Settled_[r] = 0;
        }
    };
    // Articles asked for on this conversation and never answered go back to the shared list for
    // the others (and keep their marks when none takes them).
    auto handBack = [&](std::deque<uint32_t>& records) {
        std::lock_guard lock(Lock_);
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            Settled_[*it] = 0;
            Pending_.push_front(*it);
        }
        records.clear();
    };

    try {
        for (;;) {
            uint32_t next = 0;
            while (!session.Terminated() && inFlight.size() < static_cast<size_t>(std::max(1, Window)) &&
                   NextPending(next)) {
                if (store[next].Flags & mfDownloaded) continue;
                session.Send("ARTICLE " + std::to_string(DownloadNumber(store[next])));
                Settled_[next] = 1; // until its reply shows otherwise (see receive)
                inFlight.push_back(next);
            }
            if (inFlight.empty()) break;
            uint32_t r = inFlight.front();
            inFlight.pop_front();
            int done;
            {
                std::lock_guard lock(Lock_);
                done = ++Done_;
            }
            Progress(done == Count_);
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
                {
                    std::lock_guard lock(Lock_);
                    Done_ -= static_cast<int>(again.size());
                }
                if (!session.LogIn(replyCode, line)) {
                    handBack(again);
                    throw ENntpError(session.ErrorText("NewsMessagesConnectError", settings.DisplayName) +
                                     ". " + session.LoginRefusal());
                }
                // The reader mode again for the logged-in user; its reply is read and not checked, as
                // when the conversation opened.
                SendLine(socket, "MODE READER");
                ReadResponseCode(socket, timeout, line);
                handBack(again);
                continue;
            }
            if (replyCode == 0 && line.empty()) {
                // No reply at all: the connection is gone. What was in flight was never answered.
                if (session.Terminated()) {
                    Settled_[r] = 0;
                    break;
                }
                {
                    std::lock_guard lock(Lock_);
                    --Done_;
                }
                inFlight.push_front(r);
                throw ENntpReadError("The connection to the server failed while reading its response: " +
                                     socket.LastErrorText());
            }
            receive(r, replyCode, line);
            if (session.Terminated()) break;
        }
    } catch (...) {
        // Commands in flight when the conversation broke were never answered.
        handBack(inFlight);
        throw;
    }
    // Commands still in flight after a stop were never answered.
    for (uint32_t other : inFlight)
        Settled_[other] = 0;
}

} // namespace tarnel
