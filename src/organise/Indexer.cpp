#include "organise/Indexer.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Rfc2047.h"
#include "content/NewsMessage.h"
#include "nntp/Groups.h"
#include "nntp/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Schema.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace tarnel {

// ---- TIndexer

TIndexer::TIndexer(TConnection& connection)
    : Connection_(connection),
      Find_(std::make_unique<TQuery>(
          connection, "select ID from documents where ServerID = :S and GroupID = :G and MessageID = :M")),
      InsertDocument_(std::make_unique<TQuery>(
          connection, "insert into documents(ServerID, GroupID, MessageID) values(:S, :G, :M)")),
      DeleteWords_(std::make_unique<TQuery>(connection, "delete from wordindex where rowid = :D")),
      InsertWords_(
          std::make_unique<TQuery>(connection, "insert into wordindex(rowid, Words) values(:D, :W)")) {}

TIndexer::~TIndexer() = default;

void TIndexer::IndexDocument(int32_t serverID, int32_t groupID, std::string_view body,
                             std::string_view subject, int32_t messageID) {
    Words_.Clear();
    Words_.AddWords(subject);
    Words_.AddWords(body);
    int64_t document = 0;
    if (!Fresh_) {
        Find_->SetInteger("S", serverID).SetInteger("G", groupID).SetInteger("M", messageID);
        Find_->Open();
        if (!Find_->Eof()) document = Find_->AsInteger("ID");
    }
    if (document > 0) {
        DeleteWords_->SetInteger("D", document);
        DeleteWords_->ExecSQL();
    } else {
        InsertDocument_->SetInteger("S", serverID).SetInteger("G", groupID).SetInteger("M", messageID);
        InsertDocument_->ExecSQL();
        document = InsertDocument_->LastInsertID();
    }
    std::string words = Words_.Joined();
    if (words.empty()) return;
    InsertWords_->SetInteger("D", document).SetString("W", words);
    InsertWords_->ExecSQL();
}

void TIndexer::IndexMessage(int32_t serverID, int32_t groupID, const TNewsMessage& message) {
    IndexDocument(serverID, groupID, message.GetBody(), message.GetDecodedSubject(), message.ID());
}

// ---- The incremental indexer

size_t IndexQueuedWork(size_t maxRows) {
    TConnection& c = DM().Connection();
    struct TEntry {
        int64_t ID;
        int32_t ServerID, GroupID, MessageID;
        std::string Subject, Body;
    };
    std::vector<TEntry> entries;
    TTransaction tx(c);
    {
        TQuery q(c, "select ID, ServerID, GroupID, MessageID, Subject, Body from work order by ID limit :N");
        q.SetInteger("N", static_cast<int64_t>(maxRows));
        for (q.Open(); !q.Eof(); q.Next())
            entries.push_back({q.AsInteger("ID"), static_cast<int32_t>(q.AsInteger("ServerID")),
                               static_cast<int32_t>(q.AsInteger("GroupID")),
                               static_cast<int32_t>(q.AsInteger("MessageID")), q.AsString("Subject"),
                               q.AsString("Body")});
    }
    if (entries.empty()) return 0;
    TIndexer indexer(c);
    for (const TEntry& e : entries) {
        try {
            indexer.IndexDocument(e.ServerID, e.GroupID, e.Body, e.Subject, e.MessageID);
        } catch (const std::exception& ex) {
            WriteLog("Indexing message " + std::to_string(e.MessageID) + " failed: " + DescribeException(ex));
        }
    }
    TQuery del(c, "delete from work where ID <= :Last");
    del.SetInteger("Last", entries.back().ID);
    del.ExecSQL();
    tx.Commit();
    return entries.size();
}

TIndexSelectedThread::TIndexSelectedThread() = default;

TIndexSelectedThread::~TIndexSelectedThread() {
    Terminate();
    Join();
}

void TIndexSelectedThread::Start() {
    Thread_ = std::thread([this] { Execute(); });
}

void TIndexSelectedThread::Terminate() {
    std::lock_guard lock(Lock_);
    Stop_ = true;
    Wake_.notify_all();
}

void TIndexSelectedThread::Join() {
    if (Thread_.joinable()) Thread_.join();
}

void TIndexSelectedThread::Execute() {
    WriteLog("Index thread executing");
    // Below normal priority: the header download comes first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    while (true) {
        size_t taken = 0;
        try {
            taken = IndexQueuedWork();
        } catch (const std::exception& e) {
            WriteLog("Exception raised in the index thread " + DescribeException(e));
        }
        Indexed_ += taken;
        std::unique_lock lock(Lock_);
        if (Stop_) break;
        Wake_.wait_for(lock, std::chrono::milliseconds(taken > 0 ? 2 : 100), [this] { return Stop_; });
        if (Stop_) break;
    }
}

// ---- The full reindex

std::vector<TReindexGroup> SubscribedGroups(const TServers& servers) {
    std::vector<TReindexGroup> r;
    for (int i = 0; i < servers.Count(); ++i) {
        TServer& s = servers.Item(i);
        for (int j = 0; j < s.Newsgroups().Count(); ++j) {
            TNewsgroup& g = s.Newsgroups().Item(j);
            r.push_back({s.ID(), g.ID(), s.NNTP(), g.GroupName(), g.DisplayName()});
        }
    }
    return r;
}

bool Reindex(const std::vector<TReindexGroup>& groups, const TReindexProgress& progress,
             const std::atomic<bool>& stop) {
    WriteLog("Index thread executing");
    auto action = [&](const std::string& text, const std::string& state) {
        if (progress.Action) progress.Action(text, state);
    };
    auto actionProgress = [&](const std::string& state) {
        if (progress.ActionProgress) progress.ActionProgress(state);
    };
    TConnection& c = DM().Connection();
    action("Deleting old indexes", "Processing...");
    {
        TTransaction tx(c);
        WriteLog("Clearing documents table");
        c.Exec("delete from documents");
        WriteLog("Clearing wordlist table");
        c.Exec("delete from wordlist");
        c.Exec("drop table if exists idx.wordindex");
        c.Exec(CreateWordIndexSql());
        WriteLog("Clearing work table");
        c.Exec("delete from work");
        tx.Commit();
    }
    actionProgress("Complete");

    TIndexer indexer(c);
    indexer.SetFresh(true);
    bool stopped = false;
    std::string lastServer;
    constexpr int kBatch = 5000;
    for (const TReindexGroup& g : groups) {
        if (g.ServerName != lastServer) {
            WriteLog("Loading groups for server " + g.ServerName);
            lastServer = g.ServerName;
        }
        WriteLog("Loading messages for group " + g.GroupName);
        int64_t count = 0;
        {
            TQuery n(c, "select count(*) as N from newsmessages where GroupID = :G");
            n.SetInteger("G", g.GroupID);
            n.Open();
            count = n.AsInteger("N");
        }
        std::string row = g.DisplayName + " (" + std::to_string(count) + " messages)";
        action(row, "Processing...");
        WriteLog(row);
        // Headers are read in one pass; a downloaded message's body is read with it.
        TQuery q(c, "select ID, Subject, Downloaded from newsmessages where GroupID = :G order by ID");
        q.SetInteger("G", g.GroupID);
        std::unique_ptr<TTransaction> tx = std::make_unique<TTransaction>(c);
        int inBatch = 0;
        for (q.Open(); !q.Eof(); q.Next()) {
            int32_t id = static_cast<int32_t>(q.AsInteger("ID"));
            if (q.AsBoolean("Downloaded")) {
                TNewsMessage m = TNewsMessage::Load(id);
                if (m) indexer.IndexMessage(g.ServerID, g.GroupID, m);
            } else {
                indexer.IndexDocument(g.ServerID, g.GroupID, {},
                                      DecodeHeader(q.AsString("Subject"), "UTF-8", "windows-1252"), id);
            }
            if (++inBatch == kBatch) {
                tx->Commit();
                tx = std::make_unique<TTransaction>(c);
                inBatch = 0;
            }
            if (stop.load()) {
                stopped = true;
                break;
            }
        }
        tx->Commit();
        if (stopped) break;
        if (progress.Step) progress.Step();
        actionProgress("Complete");
    }
    std::string status = stopped ? "Indexing cancelled" : "Indexing complete";
    WriteLog(status);
    if (progress.Status) progress.Status(status);
    return !stopped;
}

TIndexThread::TIndexThread(std::vector<TReindexGroup> groups, TReindexProgress progress,
                           std::function<void()> done)
    : Groups_(std::move(groups)), Progress_(std::move(progress)), Done_(std::move(done)) {}

TIndexThread::~TIndexThread() {
    Terminate();
    Join();
}

void TIndexThread::Start() {
    Running_ = true;
    Thread_ = std::thread([this] {
        // The callbacks go to the main thread.
        TReindexProgress posted;
        const TReindexProgress& p = Progress_;
        if (p.Action)
            posted.Action = [&p](const std::string& a, const std::string& s) {
                MainThread::Post([f = p.Action, a, s] { f(a, s); });
            };
        if (p.ActionProgress)
            posted.ActionProgress = [&p](const std::string& s) {
                MainThread::Post([f = p.ActionProgress, s] { f(s); });
            };
        if (p.Step) posted.Step = [&p] { MainThread::Post(p.Step); };
        if (p.Status)
            posted.Status = [&p](const std::string& s) { MainThread::Post([f = p.Status, s] { f(s); }); };
        try {
            Reindex(Groups_, posted, Stop_);
        } catch (const std::exception& e) {
            Error_ = DescribeException(e);
            WriteLog("Exception raised in the index thread " + Error_);
        }
        Running_ = false;
        if (Done_) MainThread::Post(Done_);
    });
}

void TIndexThread::Join() {
    if (Thread_.joinable()) Thread_.join();
}

} // namespace tarnel
