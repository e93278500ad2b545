#include "nntp/GetHeaders.h"

#include "organise/IndexQueue.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/ListText.h"
#include "model/Groups.h"
#include "model/NewsContext.h"
#include "model/NewsMessages.h"
#include "model/OnlineEvents.h"
#include "model/Servers.h"
#include "model/TextMap.h"
#include "nntp/HeaderBatch.h"
#include "nntp/Overview.h"
#include "organise/FilterThread.h"
#include "store/DataModule.h"
#include "store/GroupCounts.h"
#include "store/GroupLock.h"
#include "store/Query.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace tarnel {

int TGetHeaders::BatchRows = 4000;
int TGetHeaders::BatchMilliseconds = 250;
int TGetHeaders::XoverPart = 10000;
int TGetHeaders::PartsInFlight = 2;

namespace {
constexpr int kStallMs = 200; // a wait on the server this long commits the open batch
} // namespace

TGetHeaders::TGetHeaders(TNewsgroup& group, TConnectionSettings settings)
    : Group_(group), Context_(group.Context()), GroupID_(group.ID()), ServerID_(group.ServerID()),
      GroupName_(group.GroupName()), DisplayName_(group.DisplayName()),
      Session_(std::move(settings), TWorkerKind::Headers) {}

TGetHeaders::~TGetHeaders() {
    StopAndJoin();
}

void TGetHeaders::Run() {
    WriteLog("*** Getting headers for the newsgroup " + GroupName_ + " on the server " +
             Session_.Settings().Host + " ***");
    try {
        Conversation();
    } catch (const ENntpCancelled& e) {
        WriteLog("Exception raised " + DescribeException(e));
    } catch (const std::exception& e) {
        WriteLog("Exception raised " + DescribeException(e));
        if (!Session_.Terminated()) SetFailure(FailureOf(e));
    }
    WriteLog("*** Finished getting headers for the newsgroup ***");
    // Every later step runs on the main thread, after this thread has ended (OnFinished).
}

void TGetHeaders::Conversation() {
    std::string getting =
        ReplaceText(ClassString("GroupsClass", "GettingHeadersMessage"), "%%GROUPNAME%%", DisplayName_);
    Context_.Report([getting](TOnlineEvents& e) { e.PanelMessage({getting, ""}); });

    // One download per group at a time, across every program on this home folder; the window may
    // hold a LastMessage that another program has moved on since, so the stored one counts.
    TGroupLock lock(DM().HomeDir(), GroupID_);
    if (!lock.Held()) {
        if (!lock.Error().empty()) throw ENntpError(lock.Error());
        throw ENntpError("The headers of " + DisplayName_ +
                         " are being downloaded already (by another Tarnel program on this home folder)");
    }
    {
        TQuery q(DM().Connection(), "select LastMessage from newsgroups where ID = :ID");
        q.SetInteger("ID", GroupID_);
        q.Open();
        if (q.Eof()) throw ENntpError("The group " + DisplayName_ + " is no longer subscribed");
        Group_.NoteLastMessage(q.IsNull("LastMessage") ? -1 : q.AsInteger("LastMessage"));
    }
    if (MarkReadFirst) {
        // What was unread is read now (the queue marked the loaded list when it started this);
        // the unread rows alone, through their index.
        MarkGroupRead(DM().Connection(), GroupID_, true);
    }

    Session_.Open();
    std::string statusLine;
    int code = Session_.Command("group " + GroupName_, statusLine);
    WriteLog("Server returned " + std::to_string(code));
    WriteLog(statusLine);
    if (code != 211) Session_.GroupRefused(GroupName_);
    Session_.CheckTerminated();
    if (!ParseGroupReply(statusLine, ArticleCount_, FirstArticle_, LastArticle_))
        throw ENntpError("The server's reply to \"group " + GroupName_ +
                         "\" holds no article numbers: " + EscapeControls(statusLine));
    WriteLog("Article count = " + std::to_string(ArticleCount_));
    WriteLog("Start No = " + std::to_string(FirstArticle_));
    WriteLog("End No = " + std::to_string(LastArticle_));
    ServerFirst_ = FirstArticle_;
    Session_.CheckTerminated();

    THeaderRange range = ChooseHeaderRange(Group_.LastMessage(), FirstArticle_, LastArticle_,
                                           Settings().DownloadHeaderCount());
    for (const auto& line : range.LogLines)
        WriteLog(line);
    if (range.Command) {
        FirstArticle_ = range.First;
        int count = static_cast<int>(std::min<int64_t>(range.ProgressMax, INT32_MAX));
        Context_.Report([count](TOnlineEvents& e) { e.CountMessage(count); });
        ReadOverview(range);
    }
    if (!Session_.Terminated()) {
        Session_.Close();
    }
    Context_.Report([](TOnlineEvents& e) { e.RefreshMessage(TRefresh::FolderTree, nullptr); });
}

std::vector<std::string> TGetHeaders::OverviewCommands(const THeaderRange& range) {
    // A long range is asked for in parts, a few at a time: the server prepares the next part while
    // this one is stored (some servers build a whole reply before sending any of it).
    if (!range.Command || int64_t(range.Last) - range.First + 1 <= XoverPart)
        return {range.Command.value_or("")};
    std::vector<std::string> commands;
    for (int64_t a = range.First; a <= range.Last; a += XoverPart)
        commands.push_back("XOVER " + std::to_string(a) + "-" +
                           std::to_string(std::min<int64_t>(a + XoverPart - 1, range.Last)));
    return commands;
}

void TGetHeaders::ReadOverview(const THeaderRange& range) {
    THeaderDownloadRunning running;
    TConnection& connection = DM().Connection();
    THeaderBatch batch(connection, ServerID_, GroupID_, BatchRows, BatchMilliseconds);
    TListTextDecoder decoder;
    const std::string downloaded = ClassString("GroupsClass", "DownloadedMessage1");
    const int64_t progressMax = range.ProgressMax;

    // A renumbered group: the headers already stored are known by Message-ID.
    TTextMap stored;
    if (range.Renumbered) {
        TQuery q(connection, "select ID, MessageID from newsmessages where GroupID = :G");
        q.SetInteger("G", GroupID_);
        for (q.Open(); !q.Eof(); q.Next())
            stored.Insert(Trim(q.AsString("MessageID")), static_cast<uint32_t>(q.AsInteger("ID")));
    }

    // Numbers handled so far: ascending ones in order, others in a set (to drop repeats).
    std::vector<int64_t> ascending;
    std::unordered_set<int64_t> outOfOrder;
    int64_t highest = -1;
    int64_t current = 1;
    std::string buffer;
    std::string lastSubject;

    auto postProgress = [&](int64_t c, std::string subject) {
        int percent = progressMax == 0 ? 100 : static_cast<int>(c * 100 / progressMax);
        std::string text =
            ReplaceText(ReplaceText(downloaded, "%%MAXCOUNT%%", std::to_string(int64_t(progressMax) + 1)),
                        "%%CURRENTCOUNT%%", std::to_string(c));
        int64_t total = int64_t(progressMax) + 1;
        Context_.Report([percent, text, subject = std::move(subject), c, total](TOnlineEvents& e) {
            e.ProgressMessage({TJobKind::Headers, percent, text, subject, c, total});
        });
    };
    auto commit = [&](bool force) {
        if (force)
            batch.Commit();
        else if (!batch.MaybeCommit())
            return;
        if (batch.CommittedLastMessage() >= 0) Group_.NoteLastMessage(batch.CommittedLastMessage());
    };

    // What arrived is committed before a long wait on the server: a stalled server must not keep
    // the store locked for the other programs on it.
    TTCPBlockSocket& socket = Session_.Socket();
    socket.SetStallHook(kStallMs, [&] {
        try {
            commit(true);
        } catch (const std::exception& e) {
            WriteLog("Exception raised " + DescribeException(e));
        }
    });
    struct TUnhook {
        TTCPBlockSocket& Socket;
        ~TUnhook() { Socket.SetStallHook(0, {}); }
    } unhook{socket};

    std::vector<std::string> commands = OverviewCommands(range);
    // OVER where the server lists it (the same ranges and reply as XOVER).
    if (Session_.OverviewVerb() == "OVER")
        for (std::string& command : commands)
            if (command.rfind("XOVER ", 0) == 0) command.erase(0, 1);
    size_t sent = 0;
    auto sendAhead = [&](size_t upTo) {
        while (sent < commands.size() && sent <= upTo)
            Session_.Send(commands[sent++]);
    };
    TReadResult result = TReadResult::Complete;
    bool reading = false;
    auto onLine = [&](std::string_view line) {
        if (IsDebug()) WriteLog(line);
        TOverviewFields f = SplitOverviewLine(line);
        int64_t n = f.Number;
        if (n < 0) {
            WriteLog("Error splitting headers EConvertError : the article number is not a number");
            WriteLog(line);
            ++Skipped_;
            return;
        }
        if (n < range.First || n > range.Last) {
            WriteLog("Ignored an overview line outside the range asked for: " + std::to_string(n));
            ++Skipped_;
            return;
        }
        if (n > highest) {
            ascending.push_back(n);
        } else if (std::binary_search(ascending.begin(), ascending.end(), n) ||
                   !outOfOrder.insert(n).second) {
            WriteLog("Ignored a repeated overview line: " + std::to_string(n));
            ++Skipped_;
            return;
        }
        int64_t known = range.Renumbered ? stored.Find(TrimView(f.MessageID)) : -1;
        if (known >= 0) {
            batch.Renumber(static_cast<int32_t>(known), n);
        } else if (int32_t id = batch.Insert(f); id >= 0) {
            if (NewCount_ == 0) FirstNewID_ = id;
            LastNewID_ = id;
            ++NewCount_;
        } else {
            ++Stored_;
        }
        highest = std::max(highest, n);
        batch.SetLastMessage(highest);
        // The subject is decoded only for the progress shown (the index decodes its own).
        if (ProgressDue()) {
            postProgress(current, std::string(decoder.Decode(f.Subject, buffer)));
            lastSubject.clear();
        } else {
            lastSubject.assign(f.Subject);
        }
        current = int64_t(n) - FirstArticle_ + 1;
        commit(false);
    };
    try {
        sendAhead(0);
        for (size_t i = 0; i < commands.size(); ++i) {
            int code = Session_.ReadCode(commands[i]);
            WriteLog("Server returned " + std::to_string(code));
            // No articles in this part of the range: the next part is asked for all the same.
            bool empty = code == 423 || code == 420;
            if (code != 224 && !empty) break;
            sendAhead(i + PartsInFlight);
            if (empty) continue;
            if (!reading) {
                if (Group_.LastMessage() == -1) WriteLog("Temp");
                WriteLog("Reading the header list");
                reading = true;
            }
            result = Session_.ReadMultiLine(TDotRule::None, onLine);
            if (result == TReadResult::Stopped) break;
        }
    } catch (...) {
        // What arrived complete before the failure stays stored.
        commit(true);
        throw;
    }
    // A renumbered group that came back complete continues from the server's last number.
    if (range.Renumbered && result == TReadResult::Complete && highest < range.Last)
        batch.SetLastMessage(range.Last);
    commit(true);
    if (!lastSubject.empty()) postProgress(current, std::string(decoder.Decode(lastSubject, buffer)));
    Context_.Report([](TOnlineEvents& e) { e.ProgressMessage({TJobKind::Headers, 0, "", ""}); });
    if (reading) WriteLog("Finished reading the header list");
}

namespace {

// The end of a header download, on the main thread: whatever fails here, the filter pass runs and
// ends the download (it also purges the headers the server no longer has).
void HeadersDone(TNewsgroup& group, const TGetHeaders& worker) {
    group.ServerFirstArticle = worker.ServerFirstArticle();
    group.SetLastDownload({worker.FirstNewID(), worker.LastNewID(), worker.RunOutcome()});
    try {
        // The download stored LastMessage with its rows; another program may have moved it on
        // since, so the stored value is read back rather than this one written over it.
        TQuery q("select LastMessage from newsgroups where ID = :ID");
        q.SetInteger("ID", group.ID());
        q.Open();
        if (!q.Eof()) group.NoteLastMessage(q.IsNull("LastMessage") ? -1 : q.AsInteger("LastMessage"));
    } catch (const std::exception& e) {
        group.Context().Events().AddError(FailureOf(e, "read back the state of " + group.DisplayName()));
    }
    auto pass = std::make_unique<TFilterThread>(group);
    TFilterThread& started = *pass;
    group.AdoptFilterJob(std::move(pass));
    started.Start();
}

} // namespace

void StartHeaderDownload(TNewsgroup& group, bool markReadFirst) {
    if (group.Busy()) return;
    group.ServerFirstArticle = -1;
    TQuery q("select NNTP from servers where ID = :ID");
    q.SetInteger("ID", group.ServerID());
    q.Open();
    if (q.Eof()) throw EAssertionFailed("The account of " + group.GroupName() + " is missing");
    std::string host = q.AsString("NNTP");
    TServer server(host, false);
    auto job = std::make_unique<TGetHeaders>(group, server.ConnectionSettings());
    TGetHeaders* worker = job.get();
    worker->MarkReadFirst = markReadFirst;
    worker->OnFinished = [&group, worker] { HeadersDone(group, *worker); };
    group.AdoptHeaderJob(std::move(job));
    worker->Start();
}

} // namespace tarnel
