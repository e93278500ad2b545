#include "organise/Indexer.h"

#include "organise/IndexQueue.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Rfc2047.h"
#include "app/Settings.h"
#include "content/ListText.h"
#include "model/Groups.h"
#include "model/MessageBody.h"
#include "model/NewsMessage.h"
#include "model/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Schema.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>

namespace tarnel {

// ---- TIndexer

TIndexer::TIndexer(TConnection& connection)
    : Connection_(connection),
      Find_(std::make_unique<TQuery>(connection,
                                     "select max(ID) as ID from documents where ID >= :Lo and ID <= :Hi")),
      InsertDocument_(std::make_unique<TQuery>(connection,
                                               "insert into documents(ID, ServerID, GroupID, MessageID) "
                                               "values(:D, :S, :G, :M) on conflict do nothing")),
      RenumberDocument_(
          std::make_unique<TQuery>(connection, "update documents set ID = :New where ID = :Old")),
      DeleteDocument_(std::make_unique<TQuery>(connection, "delete from documents where ID = :D")),
      // A deleted message stays wholly left out.
      Unindex_(std::make_unique<TQuery>(connection,
                                        "insert into unindexed(MessageID, Below) values(:M, :Below) "
                                        "on conflict(MessageID) do update set Below = "
                                        "max(Below, excluded.Below)")),
      InsertWords_(
          std::make_unique<TQuery>(connection, "insert into wordindex(rowid, Words) values(:D, :W)")),
      DeleteWords_(std::make_unique<TQuery>(
          connection, "insert into wordindex(wordindex, rowid, Words) values('delete', :D, :W)")),
      KeptWords_(
          std::make_unique<TQuery>(connection, "select Words, Clean from documentwords where ID = :D")),
      KeepWords_(std::make_unique<TQuery>(
          connection, "insert or replace into documentwords(ID, Words, Clean) values(:D, :W, :C)")),
      ForgetWords_(std::make_unique<TQuery>(connection, "delete from documentwords where ID = :D")) {}

TIndexer::~TIndexer() = default;

std::string TIndexer::DocumentWords(std::string_view subject, std::string_view body) {
    Words_.Clear();
    Words_.AddWords(subject);
    Words_.AddWords(body);
    return Words_.Joined();
}

bool TIndexer::TakeOutDocument(int64_t document, bool& clean) {
    std::string words;
    KeptWords_->SetInteger("D", document);
    KeptWords_->Open();
    const bool kept = !KeptWords_->Eof();
    if (kept) {
        words = KeptWords_->AsString("Words");
        clean = KeptWords_->AsBoolean("Clean");
    }
    KeptWords_->Close();
    if (!kept) return false;
    // The words as they were written: the index takes out exactly what it was given.
    if (!words.empty()) {
        DeleteWords_->SetInteger("D", document).SetString("W", words);
        DeleteWords_->ExecSQL();
    }
    ForgetWords_->SetInteger("D", document);
    ForgetWords_->ExecSQL();
    return true;
}

bool TIndexer::TakeOutMessage(int32_t messageID) {
    const int64_t first = FirstDocumentNumber(messageID);
    Find_->SetInteger("Lo", first).SetInteger("Hi", first + kDocumentNumbers - 1);
    Find_->Open();
    const bool indexed = !Find_->IsNull("ID");
    const int64_t last = indexed ? Find_->AsInteger("ID") : 0;
    Find_->Close();
    if (!indexed) return true;
    bool clean = false;
    if (!TakeOutDocument(last, clean)) return false;
    if (!clean) return false; // older documents of the message stay, left out by the search
    DeleteDocument_->SetInteger("D", last);
    DeleteDocument_->ExecSQL();
    return true;
}

void TIndexer::Store(int32_t serverID, int32_t groupID, int32_t messageID, const std::string& words) {
    const int64_t first = FirstDocumentNumber(messageID);
    int64_t document = first;
    bool clean = true; // no older document of the message left in the word index
    InsertDocument_->SetInteger("D", first)
        .SetInteger("S", serverID)
        .SetInteger("G", groupID)
        .SetInteger("M", messageID);
    if (InsertDocument_->ExecSQL() == 0) {
        // Indexed before: the message's next number, and the older ones are left out of searches.
        Find_->SetInteger("Lo", first).SetInteger("Hi", first + kDocumentNumbers - 1);
        Find_->Open();
        int64_t last = Find_->IsNull("ID") ? first : Find_->AsInteger("ID");
        Find_->Close();
        if (last == first + kDocumentNumbers - 1) {
            WriteLog("Message " + std::to_string(messageID) + " was indexed too often to be indexed again");
            return;
        }
        document = last + 1;
        RenumberDocument_->SetInteger("New", document).SetInteger("Old", last);
        RenumberDocument_->ExecSQL();
        // The older document goes at once when its words are kept; else the search leaves it out.
        if (!TakeOutDocument(last, clean)) {
            clean = false;
            Unindexed_.emplace_back(messageID, document - first);
        }
    }
    KeepWords_->SetInteger("D", document).SetString("W", words).SetInteger("C", clean ? 1 : 0);
    KeepWords_->ExecSQL();
    if (words.empty()) return;
    InsertWords_->SetInteger("D", document).SetString("W", words);
    InsertWords_->ExecSQL();
}

void TIndexer::WriteUnindexed() {
    for (const auto& [message, below] : Unindexed_) {
        Unindex_->SetInteger("M", message).SetInteger("Below", below);
        Unindex_->ExecSQL();
    }
    Unindexed_.clear();
}

void TIndexer::IndexDocument(int32_t serverID, int32_t groupID, std::string_view body,
                             std::string_view subject, int32_t messageID) {
    Store(serverID, groupID, messageID, DocumentWords(subject, body));
    WriteUnindexed();
}

void TIndexer::IndexMessage(int32_t serverID, int32_t groupID, const TNewsMessage& message) {
    IndexDocument(serverID, groupID, message.GetBody(), message.GetDecodedSubject(), message.ID());
}

// ---- The incremental indexer

namespace {

struct TQueuedEntry {
    int64_t ID; // of the work row
    int32_t ServerID, GroupID, MessageID;
    std::string Words;
    bool Failed = false; // also: a range's place holder, or the message is gone: not indexed
};

struct TQueuedRange {
    int64_t ID; // of the work row
    int32_t ServerID, GroupID, First, Last;
    size_t Slot; // its place holder among the entries
};

// The header rows of the ranges, each with its decoded subject, after the other entries (a row
// deleted since it was queued is simply not there).
void ExpandQueuedRanges(TConnection& c, const std::vector<TQueuedRange>& ranges,
                        std::vector<TQueuedEntry>& entries,
                        std::vector<std::pair<std::string, std::string>>& texts) {
    if (ranges.empty()) return;
    TListTextDecoder decoder;
    std::string buffer;
    TQuery rows(
        c, "select ID, Subject from newsmessages where GroupID = :G and ID >= :A and ID <= :B order by ID");
    for (const TQueuedRange& r : ranges) {
        rows.SetInteger("G", r.GroupID).SetInteger("A", r.First).SetInteger("B", r.Last);
        for (rows.Open(); !rows.Eof(); rows.Next()) {
            sqlite3_stmt* row = rows.Statement();
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
            std::string_view raw(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(row, 1)));
            entries.push_back({r.ID, r.ServerID, r.GroupID, sqlite3_column_int(row, 0), {}});
            texts.emplace_back(std::string(decoder.Decode(raw, buffer)), std::string());
        }
        rows.Close();
    }
}

} // namespace

size_t IndexQueuedWork(size_t maxRows, size_t maxBytes) {
    TConnection& c = DM().Connection();
    using TEntry = TQueuedEntry;
    std::vector<TEntry> entries;
    TIndexer indexer(c);
    std::vector<std::pair<std::string, std::string>> texts; // subject, body
    {
        // The rows are copied out first and the read ends: a read held open while the words are
        // taken out would keep the header download's commits from folding the message store's
        // log back into the file.
        // An entry whose message was deleted meanwhile is taken without indexing it.
        TQuery q(c, "select ID, ServerID, GroupID, MessageID, Subject, Body, Through, exists(select 1 from "
                    "newsmessages where newsmessages.ID = work.MessageID) from work order by ID limit :N");
        q.SetInteger("N", static_cast<int64_t>(maxRows));
        std::vector<TQueuedRange> ranges;
        size_t bytes = 0;
        for (q.Open(); !q.Eof() && bytes < maxBytes && entries.size() < maxRows; q.Next()) {
            sqlite3_stmt* row = q.Statement();
            if (sqlite3_column_type(row, 6) != SQLITE_NULL) {
                // A header download's rows, from one ID to another: their subjects are read from
                // the rows themselves below.
                ranges.push_back({sqlite3_column_int64(row, 0), sqlite3_column_int(row, 1),
                                  sqlite3_column_int(row, 2), sqlite3_column_int(row, 3),
                                  sqlite3_column_int(row, 6), entries.size()});
                entries.push_back({sqlite3_column_int64(row, 0), 0, 0, 0, {}, true});
                texts.emplace_back();
                bytes += 64 * static_cast<size_t>(std::max(1, ranges.back().Last - ranges.back().First + 1));
                continue;
            }
            entries.push_back({sqlite3_column_int64(row, 0),
                               sqlite3_column_int(row, 1),
                               sqlite3_column_int(row, 2),
                               sqlite3_column_int(row, 3),
                               {},
                               sqlite3_column_int(row, 7) == 0});
            auto text = [row](int column) {
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
                return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(row, column)));
            };
            texts.emplace_back(text(4), text(5));
            bytes += texts.back().first.size() + texts.back().second.size();
        }
        q.Close();
        ExpandQueuedRanges(c, ranges, entries, texts);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        TEntry& e = entries[i];
        if (e.Failed) continue;
        try {
            e.Words = indexer.DocumentWords(texts[i].first, texts[i].second);
        } catch (const std::exception& ex) {
            WriteLog("Indexing message " + std::to_string(e.MessageID) + " failed: " + DescribeException(ex));
            e.Failed = true;
        }
        std::string().swap(texts[i].second);
    }
    if (entries.empty()) return 0;
    {
        // The documents first, in index.db alone, so that the header download, which writes the
        // message store, need not wait for them.
        TTransaction tx(c);
        for (const TEntry& e : entries) {
            if (e.Failed) continue;
            try {
                indexer.Store(e.ServerID, e.GroupID, e.MessageID, e.Words);
            } catch (const std::exception& ex) {
                WriteLog("Indexing message " + std::to_string(e.MessageID) +
                         " failed: " + DescribeException(ex));
            }
        }
        tx.Commit();
    }
    // Then, briefly, the message store: the entries leave the queue. Should the program end in
    // between, they are indexed again at the next start, which leaves the same words found.
    TTransaction tx(c);
    indexer.WriteUnindexed();
    TQuery del(c, "delete from work where ID <= :Last");
    int64_t last = 0;
    for (const TEntry& e : entries)
        last = std::max(last, e.ID);
    del.SetInteger("Last", last);
    del.ExecSQL();
    tx.Commit();
    return entries.size();
}

size_t TakeOutDeletedDocuments(size_t maxMessages) {
    TConnection& c = DM().Connection();
    std::vector<int32_t> messages;
    {
        // A message deleted while work entries queued before it waited: its entry may still be
        // indexed, so the message waits until they are (the unindexed row keeps it out meanwhile).
        TQuery q(c, "select MessageID from unindexqueue where Work is null or Work < "
                    "coalesce((select min(ID) from work), 9223372036854775807) order by MessageID limit :N");
        q.SetInteger("N", static_cast<int64_t>(maxMessages));
        for (q.Open(); !q.Eof(); q.Next())
            messages.push_back(sqlite3_column_int(q.Statement(), 0));
    }
    if (messages.empty()) return 0;
    std::vector<int32_t> clean;
    {
        TTransaction tx(c);
        TIndexer indexer(c);
        for (int32_t m : messages)
            if (indexer.TakeOutMessage(m)) clean.push_back(m);
        tx.Commit();
    }
    // Should the program end in between, the next pass finds these messages' documents gone.
    TTransaction tx(c);
    TQuery dequeue(c, "delete from unindexqueue where MessageID = :M");
    for (int32_t m : messages) {
        dequeue.SetInteger("M", m);
        dequeue.ExecSQL();
    }
    TQuery unleave(c, "delete from unindexed where MessageID = :M");
    for (int32_t m : clean) {
        unleave.SetInteger("M", m);
        unleave.ExecSQL();
    }
    tx.Commit();
    return messages.size();
}

TIndexSelectedThread::~TIndexSelectedThread() {
    StopAndJoin();
}

void TIndexSelectedThread::Interrupt() {
    std::lock_guard lock(Lock_);
    Wake_.notify_all();
}

void TIndexSelectedThread::Run() {
    WriteLog("Index thread executing");
    // Below normal priority: the header download comes first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    using Clock = std::chrono::steady_clock;
    auto lastBatch = Clock::now();
    while (true) {
        // Beside a running header download, which the indexer would slow by a third on a small
        // machine (the two share the processor's caches and the store), one batch every 2 s at
        // most; the queue waits in the store and is drained at full speed when the download ends.
        bool giveWay = HeaderDownloadsRunning() && Clock::now() - lastBatch < kGiveWay;
        size_t taken = 0, takenOut = 0;
        if (!giveWay) {
            try {
                taken = IndexQueuedWork();
                if (taken == 0) takenOut = TakeOutDeletedDocuments();
            } catch (const std::exception& e) {
                WriteLog("Exception raised in the index thread " + DescribeException(e));
            }
            lastBatch = Clock::now();
        }
        Indexed_ += taken;
        std::unique_lock lock(Lock_);
        if (StopRequested()) break;
        Wake_.wait_for(lock,
                       std::chrono::milliseconds(giveWay                ? 20
                                                 : taken + takenOut > 0 ? 2
                                                                        : 100),
                       [this] { return StopRequested(); });
        if (StopRequested()) break;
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

namespace {

// A document of the full reindex, its words taken out.
struct TReindexDocument {
    int32_t MessageID = 0;
    std::string Words;
};

// What the reader of the full reindex hands to the writer: a group's start (with its number of
// messages), documents, or the group's end.
struct TReindexBatch {
    enum TKind { Start, Documents, End } Kind = Documents;
    size_t Group = 0;
    int64_t Count = 0;
    std::vector<TReindexDocument> Docs;
};

// A bounded hand-over between the reader and the writer.
class TReindexPipe {
  public:
    // False once the writer has closed the pipe.
    bool Push(TReindexBatch batch) {
        std::unique_lock lock(Lock_);
        Space_.wait(lock, [this] { return Closed_ || Batches_.size() < kDepth; });
        if (Closed_) return false;
        Batches_.push_back(std::move(batch));
        Ready_.notify_one();
        return true;
    }
    // False when the reader has finished and everything was taken.
    bool Pop(TReindexBatch& batch) {
        std::unique_lock lock(Lock_);
        Ready_.wait(lock, [this] { return Finished_ || !Batches_.empty(); });
        if (Batches_.empty()) return false;
        batch = std::move(Batches_.front());
        Batches_.pop_front();
        Space_.notify_one();
        return true;
    }
    void Finish(std::exception_ptr error = nullptr) {
        std::lock_guard lock(Lock_);
        Finished_ = true;
        Error_ = error;
        Ready_.notify_all();
    }
    void Close() {
        std::lock_guard lock(Lock_);
        Closed_ = true;
        Space_.notify_all();
    }
    std::exception_ptr Error() {
        std::lock_guard lock(Lock_);
        return Error_;
    }

  private:
    static constexpr size_t kDepth = 8;
    std::mutex Lock_;
    std::condition_variable Ready_, Space_;
    std::deque<TReindexBatch> Batches_;
    bool Finished_ = false, Closed_ = false;
    std::exception_ptr Error_;
};

// The reader: every group's rows in one pass each, decoded as the reader shows them (the subject
// in the article's charset, the body decoded; empty when not downloaded), their words taken out.
void ReadForReindex(const std::vector<TReindexGroup>& groups, TReindexPipe& pipe) {
    try {
        TConnection& c = DM().Connection();
        TIndexer words(c);
        const int displayEncoding = Settings().DisplayEncoding();
        const bool viewHTML = Settings().ViewHTML();
        constexpr size_t kBatch = 500;
        for (size_t i = 0; i < groups.size(); ++i) {
            TReindexBatch start;
            start.Kind = TReindexBatch::Start;
            start.Group = i;
            {
                TQuery n(c, "select count(*) as N from newsmessages where GroupID = :G");
                n.SetInteger("G", groups[i].GroupID);
                n.Open();
                start.Count = n.AsInteger("N");
            }
            if (!pipe.Push(std::move(start))) return;
            TQuery q(c,
                     "select ID, Subject, Downloaded, SavedRaw, Headers, Body, RawMessage from newsmessages "
                     "where GroupID = :G order by ID");
            q.SetInteger("G", groups[i].GroupID);
            TReindexBatch batch;
            batch.Group = i;
            for (q.Open(); !q.Eof(); q.Next()) {
                TReindexDocument d;
                d.MessageID = static_cast<int32_t>(q.AsInteger("ID"));
                if (q.AsBoolean("Downloaded")) {
                    std::string headers = CleanHeaders(q.AsString("Headers"));
                    std::string subject = DecodeHeader(q.AsString("Subject"), "UTF-8",
                                                       ArticleCharset(headers, displayEncoding));
                    std::string article =
                        q.AsBoolean("SavedRaw") ? q.AsBlob("RawMessage") : q.AsString("Body");
                    d.Words = words.DocumentWords(
                        subject, DecodeArticleBody(article, headers, displayEncoding, viewHTML).Text);
                } else {
                    d.Words =
                        words.DocumentWords(DecodeHeader(q.AsString("Subject"), "UTF-8", "windows-1252"), {});
                }
                batch.Docs.push_back(std::move(d));
                if (batch.Docs.size() == kBatch) {
                    if (!pipe.Push(std::move(batch))) return;
                    batch = {};
                    batch.Group = i;
                }
            }
            if (!batch.Docs.empty() && !pipe.Push(std::move(batch))) return;
            TReindexBatch end;
            end.Kind = TReindexBatch::End;
            end.Group = i;
            if (!pipe.Push(std::move(end))) return;
        }
        pipe.Finish();
    } catch (...) {
        pipe.Finish(std::current_exception());
    }
}

} // namespace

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
        c.Exec("delete from unindexed");
        c.Exec("delete from unindexqueue");
        c.Exec("delete from documentwords");
        WriteLog("Clearing wordlist table");
        c.Exec("delete from wordlist");
        c.Exec("drop table if exists idx.wordindex");
        c.Exec(CreateWordIndexSql());
        WriteLog("Clearing work table");
        c.Exec("delete from work");
        tx.Commit();
    }
    actionProgress("Complete");

    // Reading and taking out the words runs on a thread of its own, beside the writing here.
    TReindexPipe pipe;
    std::thread reader([&] { ReadForReindex(groups, pipe); });
    bool stopped = false;
    try {
        TIndexer indexer(c);
        std::string lastServer;
        constexpr int kCommitEvery = 5000;
        std::unique_ptr<TTransaction> tx;
        int inTransaction = 0;
        TReindexBatch batch;
        while (!stopped && pipe.Pop(batch)) {
            const TReindexGroup& g = groups[batch.Group];
            if (batch.Kind == TReindexBatch::Start) {
                if (g.ServerName != lastServer) {
                    WriteLog("Loading groups for server " + g.ServerName);
                    lastServer = g.ServerName;
                }
                WriteLog("Loading messages for group " + g.GroupName);
                std::string row = g.DisplayName + " (" + std::to_string(batch.Count) + " messages)";
                action(row, "Processing...");
                WriteLog(row);
                continue;
            }
            if (batch.Kind == TReindexBatch::End) {
                indexer.WriteUnindexed();
                if (tx) tx->Commit();
                tx.reset();
                inTransaction = 0;
                if (progress.Step) progress.Step();
                actionProgress("Complete");
                continue;
            }
            for (const TReindexDocument& d : batch.Docs) {
                if (!tx) tx = std::make_unique<TTransaction>(c);
                indexer.Store(g.ServerID, g.GroupID, d.MessageID, d.Words);
                if (++inTransaction == kCommitEvery) {
                    indexer.WriteUnindexed();
                    tx->Commit();
                    tx.reset();
                    inTransaction = 0;
                }
                if (stop.load()) {
                    stopped = true;
                    break;
                }
            }
        }
        indexer.WriteUnindexed();
        if (tx) tx->Commit();
    } catch (...) {
        pipe.Close();
        reader.join();
        throw;
    }
    pipe.Close();
    reader.join();
    if (std::exception_ptr error = pipe.Error()) std::rethrow_exception(error);
    std::string status = stopped ? "Indexing cancelled" : "Indexing complete";
    WriteLog(status);
    if (progress.Status) progress.Status(status);
    return !stopped;
}

TIndexThread::TIndexThread(std::vector<TReindexGroup> groups, TReindexProgress progress,
                           std::function<void()> done)
    : Groups_(std::move(groups)), Progress_(std::move(progress)) {
    OnFinished = std::move(done);
}

TIndexThread::~TIndexThread() {
    StopAndJoin();
}

void TIndexThread::Run() {
    // The callbacks go to the main thread, while this job lives.
    TReindexProgress posted;
    const TReindexProgress& p = Progress_;
    if (p.Action)
        posted.Action = [this, &p](const std::string& a, const std::string& s) {
            PostToMain([f = p.Action, a, s] { f(a, s); });
        };
    if (p.ActionProgress)
        posted.ActionProgress = [this, &p](const std::string& s) {
            PostToMain([f = p.ActionProgress, s] { f(s); });
        };
    if (p.Step) posted.Step = [this, &p] { PostToMain(p.Step); };
    if (p.Status)
        posted.Status = [this, &p](const std::string& s) { PostToMain([f = p.Status, s] { f(s); }); };
    try {
        Reindex(Groups_, posted, Stop_);
    } catch (const std::exception& e) {
        WriteLog("Exception raised in the index thread " + DescribeException(e));
        SetFailure(FailureOf(e, "rebuild the full-text index"));
    }
}

} // namespace tarnel
