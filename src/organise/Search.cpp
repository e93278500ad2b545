/*
 * Keeps the Found Messages list, a FoundMessages table of message IDs with copies loaded
 * incrementally and keyed in `ByID_`, and the searches that fill it. The index search looks the
 * words up in the full-text wordindex, whose rowids hold a message ID in their high bits and a
 * document number below them. It drops documents that the unindexed table marks as stale for their
 * message. The quick search replaces the found list with the index hits. The Find dialog's search
 * instead scans each chosen group's loaded list with a text pattern and adds the matches.
 */
#include "organise/Search.h"

#include "app/Log.h"
#include "app/TextUtils.h"
#include "app/WildcardMask.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/IndexWords.h"
#include "organise/TextPattern.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Schema.h"

#include <algorithm>

#include <sqlite3.h>

namespace tarnel {

// ---- TFoundMessages

TFoundMessages::~TFoundMessages() = default;

void TFoundMessages::Clear() {
    ByID_.clear();
    TBaseNewsMessages::Clear();
}

void TFoundMessages::Load() {
    std::lock_guard lock(LoadLock_);
    struct TRow {
        int64_t ID;
        int32_t MessageID;
    };
    std::vector<TRow> rows;
    {
        // All rows are gathered first, then each message is looked up with one prepared statement.
        TQuery q("select ID, MessageID from FoundMessages where ID > :Last order by MessageID, ID");
        q.SetInteger("Last", LastLoadedID_);
        for (q.Open(); !q.Eof(); q.Next())
            rows.push_back({q.AsInteger("ID"), static_cast<int32_t>(q.AsInteger("MessageID"))});
    }
    TQuery m(std::string("select ") + kMessageListColumns + " from newsmessages where ID = :ID");
    TMessageRow row;
    for (const TRow& r : rows) {
        // Advanced even when the message is gone, so that row is not read again.
        LastLoadedID_ = std::max<int32_t>(LastLoadedID_, static_cast<int32_t>(r.ID));
        m.SetInteger("ID", r.MessageID);
        m.Open();
        if (m.Eof()) continue; // the message is gone
        ReadMessageRow(m.Statement(), row);
        uint32_t record = AddRow(row);
        // emplace keeps the first record in `ByID_`, but every row's copy was added to the list.
        ByID_.emplace(r.MessageID, record); // a second row of one message: its copy stays listed
    }
    BuildThreads();
}

void TFoundMessages::MarkForDownload(const TNewsMessage& m) {
    m.SetMarkedForDownload(true);
}

void TFoundMessages::UnmarkForDownload(const TNewsMessage& m) {
    m.SetMarkedForDownload(false);
}

// False when the message is already loaded or already has a row. `ExecSQL`'s count is 0 when the
// not-exists test skipped the insert.
bool TFoundMessages::Add(int32_t groupID, int32_t messageID) {
    if (ByID_.count(messageID)) return false;
    // Also once only among the rows not loaded yet.
    TQuery q("insert into FoundMessages(GroupID, MessageID) select :GroupID, :MessageID "
             "where not exists (select 1 from FoundMessages where MessageID = :MessageID)");
    q.SetInteger("GroupID", groupID).SetInteger("MessageID", messageID);
    return q.ExecSQL() > 0;
}

void TFoundMessages::AddThread(const std::vector<TNewsMessage>& messages) {
    for (const TNewsMessage& m : messages) {
        // These rows carry no GroupID, so `GroupOf` answers -1 for them.
        if (!ByID_.count(m.ID())) {
            TQuery q("insert into FoundMessages(MessageID) select :MessageID "
                     "where not exists (select 1 from FoundMessages where MessageID = :MessageID)");
            q.SetInteger("MessageID", m.ID());
            q.ExecSQL();
        }
        // Children are visited even when their parent was already listed.
        AddThread(m.Children());
    }
}

// Every row of the message goes from the table, loaded or not. A loaded copy is only marked
// deleted, and the flags have the next build drop it.
void TFoundMessages::Remove(int32_t messageID) {
    TQuery q("delete from FoundMessages where MessageID = :MessageID");
    q.SetInteger("MessageID", messageID);
    q.ExecSQL();
    auto it = ByID_.find(messageID);
    if (it == ByID_.end()) return;
    Data_->Store->MarkDeleted(it->second);
    OrderHasDeleted_ = true;
    ThreadsStale_ = true;
    ByID_.erase(it);
}

void TFoundMessages::RemoveThread(const std::vector<TNewsMessage>& messages) {
    for (const TNewsMessage& m : messages) {
        // The children are copied out before `Remove` marks the parent's record deleted.
        std::vector<TNewsMessage> children = m.Children();
        Remove(m.ID());
        RemoveThread(children);
    }
}

void TFoundMessages::Empty() {
    TQuery q("delete from FoundMessages");
    q.ExecSQL();
    Clear();
}

TNewsMessage TFoundMessages::Find(int32_t messageID) const {
    auto it = ByID_.find(messageID);
    if (it == ByID_.end()) return {};
    return TNewsMessage(Data_, it->second);
}

int32_t TFoundMessages::GroupOf(int32_t messageID) const {
    TQuery q("select GroupID from FoundMessages where MessageID = :MessageID");
    q.SetInteger("MessageID", messageID);
    q.Open();
    // A row from `AddThread` has a null GroupID and gives -1.
    return q.Eof() || q.IsNull("GroupID") ? -1 : static_cast<int32_t>(q.AsInteger("GroupID"));
}

int32_t TFoundMessages::ServerOf(int32_t messageID) const {
    if (!ByID_.count(messageID)) return -1;
    TQuery q("select ServerID from newsgroups where ID = :GroupID");
    q.SetInteger("GroupID", GroupOf(messageID));
    q.Open();
    return q.Eof() ? -1 : static_cast<int32_t>(q.AsInteger("ServerID"));
}

void TFoundMessages::ApplyDownloads(const std::vector<int32_t>& ids) {
    for (int32_t id : ids) {
        TNewsMessage m = Find(id);
        if (m) m.SetDownloaded(true);
    }
}

// ---- The index search

namespace {

// Quotes each word as a phrase, doubling any inner quote, and joins them with op. For example,
// {ab, c"d} with " AND " gives "ab" AND "c""d".
std::string MatchExpression(const std::vector<std::string>& words, const char* op) {
    std::string q;
    for (const std::string& w : words) {
        if (!q.empty()) q += op;
        q += '"';
        for (char c : w) {
            if (c == '"') q += '"';
            q += c;
        }
        q += '"';
    }
    return q;
}

} // namespace

// Returns each matching message once, in ascending ID order, since documents come in rowid order
// and a message's documents are adjacent. `anyWordFound` is true when all words matched, or else
// when at least one word matched anywhere.
std::vector<int32_t> SearchMessageIDs(const std::vector<std::string>& words, bool* anyWordFound) {
    std::vector<int32_t> ids;
    if (anyWordFound) *anyWordFound = false;
    if (words.empty()) return ids;
    std::vector<int64_t> documents;
    {
        TQuery q("select rowid from wordindex where wordindex match :Q order by rowid");
        q.SetString("Q", MatchExpression(words, " AND "));
        for (q.Open(); !q.Eof(); q.Next())
            documents.push_back(sqlite3_column_int64(q.Statement(), 0));
    }
    if (anyWordFound) {
        if (!documents.empty()) {
            *anyWordFound = true;
        } else {
            // Only run when the all-words search found nothing, to tell "no single word known"
            // from "no message with all of them".
            TQuery any("select rowid from wordindex where wordindex match :Q limit 1");
            any.SetString("Q", MatchExpression(words, " OR "));
            any.Open();
            *anyWordFound = !any.Eof();
        }
    }
    if (documents.empty()) return ids;
    // The documents of deleted messages and those indexed again since are left out. The rows
    // for the hits' range of messages are read in one pass when they are few beside the hits
    // (a row read costs a tenth of a look-up); else each hit is looked up.
    const int32_t lo = MessageOfDocument(documents.front()), hi = MessageOfDocument(documents.back());
    // For 10 documents the limit is 16 × 10 + 64 = 224 unindexed rows.
    const size_t readLimit = 16 * documents.size() + 64;
    std::vector<std::pair<int32_t, int64_t>> left; // message, documents below this number go
    {
        TQuery u(
            "select MessageID, Below from unindexed where MessageID >= :Lo and MessageID <= :Hi limit :N");
        u.SetInteger("Lo", lo).SetInteger("Hi", hi).SetInteger("N", static_cast<int64_t>(readLimit));
        for (u.Open(); !u.Eof(); u.Next()) {
            int32_t m = sqlite3_column_int(u.Statement(), 0);
            // Stored as an absolute rowid: documents of m below it are stale.
            left.emplace_back(m, FirstDocumentNumber(m) + sqlite3_column_int64(u.Statement(), 1));
        }
    }
    ids.reserve(documents.size());
    auto keep = [&ids](int64_t document) {
        int32_t id = MessageOfDocument(document);
        if (ids.empty() || ids.back() != id) ids.push_back(id);
    };
    // Fewer rows than the limit means the range was read completely, and a hit is skipped when its
    // message's threshold lies above it.
    if (left.size() < readLimit) {
        auto l = left.begin();
        for (int64_t d : documents) {
            int32_t m = MessageOfDocument(d);
            while (l != left.end() && l->first < m)
                ++l;
            if (l != left.end() && l->first == m && d < l->second) continue;
            keep(d);
        }
    } else {
        // Many: the search again, each hit checked inside the engine.
        documents.clear();
        TQuery q(
            "select rowid from wordindex where wordindex match :Q and not exists (select 1 from "
            "unindexed where MessageID = (wordindex.rowid >> :Bits) and Below > (wordindex.rowid & :Mask)) "
            "order by rowid");
        q.SetString("Q", MatchExpression(words, " AND "))
            .SetInteger("Bits", kDocumentNumberBits)
            .SetInteger("Mask", kDocumentNumbers - 1);
        for (q.Open(); !q.Eof(); q.Next())
            keep(sqlite3_column_int64(q.Statement(), 0));
    }
    return ids;
}

// IDs whose message no longer exists are left out, so there can be fewer hits than IDs.
std::vector<TSearchHit> SearchIndex(const std::vector<std::string>& words, bool* anyWordFound) {
    std::vector<TSearchHit> hits;
    std::vector<int32_t> ids = SearchMessageIDs(words, anyWordFound);
    hits.reserve(ids.size());
    TQuery q("select m.GroupID, g.ServerID from newsmessages m join newsgroups g on g.ID = m.GroupID "
             "where m.ID = :ID");
    for (int32_t id : ids) {
        q.SetInteger("ID", id);
        q.Open();
        if (q.Eof()) continue; // deleted a moment ago
        hits.push_back({id, sqlite3_column_int(q.Statement(), 0), sqlite3_column_int(q.Statement(), 1)});
    }
    return hits;
}

TQuickSearch QuickSearch(TFoundMessages& found, std::string_view text, size_t* hitCount) {
    if (hitCount) *hitCount = 0;
    // If some word is known but no message has them all, the found list is still emptied and
    // `Replaced` comes back with a count of 0.
    if (TrimView(text).empty()) return TQuickSearch::NoText;
    bool any = false;
    std::vector<int32_t> ids = SearchMessageIDs(SearchWords(text), &any);
    if (!any) return TQuickSearch::NotFound;
    found.Empty();
    TConnection& c = DM().Connection();
    TTransaction tx(c);
    // Each hit's row with its group, in one statement.
    TQuery add(c, "insert into FoundMessages(GroupID, MessageID) select GroupID, ID from newsmessages "
                  "where ID = :ID");
    size_t added = 0;
    for (int32_t id : ids) {
        add.SetInteger("ID", id);
        added += static_cast<size_t>(add.ExecSQL());
    }
    tx.Commit();
    if (hitCount) *hitCount = added;
    return TQuickSearch::Replaced;
}

// ---- The Find dialog's search

std::string FindError(const TFindOptions& o) {
    // An empty result means the options are usable. The text is checked as a wildcard mask wrapped
    // in stars, whatever `o.Regex` says.
    if (TrimView(o.Text).empty()) return "You need to enter a search phrase";
    if (!TWildcardMask("*" + o.Text + "*").Valid()) return "'" + o.Text + "' is an invalid mask";
    return {};
}

// Scope 0 searches every server, 1 the groups of `o.ServerID`, and 2 only `o.GroupID` within that
// server; any other scope searches nothing. Each group gets its own transaction, and step receives
// groups done and groups in total. Returns the messages newly added, since `Add` refuses ones
// already found.
int FindMessages(TFoundMessages& found, TServers& servers, const TFindOptions& o,
                 const std::function<void(int, int)>& step) {
    std::vector<TNewsgroup*> groups;
    for (int i = 0; i < servers.Count(); ++i) {
        TServer& s = servers.Item(i);
        if (o.Scope != 0 && s.ID() != o.ServerID) continue;
        for (int j = 0; j < s.Newsgroups().Count(); ++j) {
            TNewsgroup& g = s.Newsgroups().Item(j);
            if (o.Scope == 2 && g.ID() != o.GroupID) continue;
            groups.push_back(&g);
        }
    }
    if (o.Scope < 0 || o.Scope > 2) groups.clear();
    TTextPattern pattern(o.Text, o.Regex);
    int added = 0;
    int done = 0;
    for (TNewsgroup* g : groups) {
        TNewsMessages& list = g->Messages();
        list.Load();
        std::vector<TNewsMessage> messages;
        list.CopyMessages(messages);
        TConnection& c = DM().Connection();
        TTransaction tx(c);
        for (const TNewsMessage& m : messages) {
            bool hit = (o.Subjects && pattern.Matches(m.GetDecodedSubject())) ||
                       (o.Bodies && pattern.Matches(m.GetBody()));
            // A message that hits both in subject and body is added once, and `Add` also refuses
            // duplicates across groups.
            if (hit && found.Add(g->ID(), m.ID())) ++added;
        }
        tx.Commit();
        if (step) step(++done, static_cast<int>(groups.size()));
    }
    return added;
}

} // namespace tarnel
