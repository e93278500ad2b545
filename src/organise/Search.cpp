#include "organise/Search.h"

#include "app/Log.h"
#include "app/TextUtils.h"
#include "app/WildcardMask.h"
#include "nntp/Groups.h"
#include "nntp/NewsMessages.h"
#include "nntp/Servers.h"
#include "organise/IndexWords.h"
#include "organise/TextPattern.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>
#include <unordered_set>

#include <sqlite3.h>

namespace tarnel {

// ---- TFoundMessages

TFoundMessages::~TFoundMessages() {
    if (Hooked_) MessageListHooks().RemoveFromSearchResults = nullptr;
}

void TFoundMessages::InstallHooks() {
    MessageListHooks().RemoveFromSearchResults = [this](int32_t id) { Remove(id); };
    Hooked_ = true;
}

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
        TQuery q("select ID, MessageID from FoundMessages where ID > :Last order by MessageID, ID");
        q.SetInteger("Last", LastLoadedID_);
        for (q.Open(); !q.Eof(); q.Next())
            rows.push_back({q.AsInteger("ID"), static_cast<int32_t>(q.AsInteger("MessageID"))});
    }
    TQuery m(std::string("select ") + kMessageListColumns + " from newsmessages where ID = :ID");
    TMessageRow row;
    for (const TRow& r : rows) {
        LastLoadedID_ = std::max<int32_t>(LastLoadedID_, static_cast<int32_t>(r.ID));
        m.SetInteger("ID", r.MessageID);
        m.Open();
        if (m.Eof()) continue; // the message is gone
        ReadMessageRow(m.Statement(), row);
        uint32_t record = AddRow(row);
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
        if (!ByID_.count(m.ID())) {
            TQuery q("insert into FoundMessages(MessageID) select :MessageID "
                     "where not exists (select 1 from FoundMessages where MessageID = :MessageID)");
            q.SetInteger("MessageID", m.ID());
            q.ExecSQL();
        }
        AddThread(m.Children());
    }
}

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
    return q.Eof() || q.IsNull("GroupID") ? -1 : static_cast<int32_t>(q.AsInteger("GroupID"));
}

int32_t TFoundMessages::ServerOf(int32_t messageID) const {
    if (!ByID_.count(messageID)) return -1;
    TQuery q("select ServerID from newsgroups where ID = :GroupID");
    q.SetInteger("GroupID", GroupOf(messageID));
    q.Open();
    return q.Eof() ? -1 : static_cast<int32_t>(q.AsInteger("ServerID"));
}

void TFoundMessages::ApplyDownloads() {
    for (int32_t id : TSync::Instance().Take()) {
        TNewsMessage m = Find(id);
        if (m) m.SetDownloaded(true);
    }
}

// ---- The index search

namespace {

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

std::vector<TSearchHit> SearchIndex(const std::vector<std::string>& words, bool* anyWordFound) {
    std::vector<TSearchHit> hits;
    if (anyWordFound) *anyWordFound = false;
    if (words.empty()) return hits;
    // Documents of messages deleted since they were indexed, or of groups and accounts that are
    // gone, are left out.
    std::unordered_set<int64_t> groups;
    {
        TQuery g("select newsgroups.ID, newsgroups.ServerID from newsgroups join servers on servers.ID = "
                 "newsgroups.ServerID");
        for (g.Open(); !g.Eof(); g.Next())
            groups.insert(int64_t(sqlite3_column_int(g.Statement(), 1)) << 32 |
                          uint32_t(sqlite3_column_int(g.Statement(), 0)));
    }
    TQuery q("select d.MessageID, d.GroupID, d.ServerID from wordindex w "
             "join documents d on d.ID = w.rowid "
             "join newsmessages m on m.ID = d.MessageID and m.GroupID = d.GroupID "
             "where wordindex match :Q order by d.MessageID");
    q.SetString("Q", MatchExpression(words, " AND "));
    for (q.Open(); !q.Eof(); q.Next()) {
        sqlite3_stmt* row = q.Statement();
        TSearchHit h{sqlite3_column_int(row, 0), sqlite3_column_int(row, 1), sqlite3_column_int(row, 2)};
        if (groups.count(int64_t(h.ServerID) << 32 | uint32_t(h.GroupID))) hits.push_back(h);
    }
    if (anyWordFound) {
        if (!hits.empty()) {
            *anyWordFound = true;
        } else {
            TQuery any("select rowid from wordindex where wordindex match :Q limit 1");
            any.SetString("Q", MatchExpression(words, " OR "));
            any.Open();
            *anyWordFound = !any.Eof();
        }
    }
    return hits;
}

TQuickSearch QuickSearch(TFoundMessages& found, std::string_view text, size_t* hitCount) {
    if (hitCount) *hitCount = 0;
    if (TrimView(text).empty()) return TQuickSearch::NoText;
    bool any = false;
    std::vector<TSearchHit> hits = SearchIndex(SearchWords(text), &any);
    if (!any) return TQuickSearch::NotFound;
    found.Empty();
    TConnection& c = DM().Connection();
    TTransaction tx(c);
    for (const TSearchHit& h : hits)
        found.Add(h.GroupID, h.MessageID);
    tx.Commit();
    if (hitCount) *hitCount = hits.size();
    return TQuickSearch::Replaced;
}

// ---- The Find dialog's search

std::string FindError(const TFindOptions& o) {
    if (TrimView(o.Text).empty()) return "You need to enter a search phrase";
    if (!TWildcardMask("*" + o.Text + "*").Valid()) return "'" + o.Text + "' is an invalid mask";
    return {};
}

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
            if (hit && found.Add(g->ID(), m.ID())) ++added;
        }
        tx.Commit();
        if (step) step(++done, static_cast<int>(groups.size()));
    }
    return added;
}

} // namespace tarnel
