/*
 * Keeps one row of the servers table per news account, found by host name. Building a TServer
 * reads that row, and inserts a row of defaults first when the host is new. Each setter writes one
 * column and then the cached field. The group list lives in the AllGroups blob and is read only on
 * demand. A TGetGroups worker refreshes it and reports back through GroupsWorkerDone, which stores
 * the list and LastUpdate only when the run completed. TServers loads every row, sorts by display
 * name ignoring case, and owns the TServer objects. Its Delete stops their workers and removes
 * their rows in one transaction before dropping the object.
 */
#include "nntp/Servers.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "nntp/GetGroups.h"
#include "nntp/Groups.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>

namespace tarnel {

// ---- TServer ----

TServer::TServer(const std::string& hostName, bool withGroups) : NNTP_(hostName) {
    // An empty host is refused before any query, since Load would otherwise look up, or insert, a
    // row keyed by an empty NNTP.
    if (hostName.empty()) throw EAssertionFailed("Trying to create a server with no server name passed");
    Load();
    // With withGroups false the collection is made later, on the first call of Newsgroups().
    if (withGroups) Newsgroups_ = std::make_unique<TNewsgroups>(ID_);
}

TNewsgroups& TServer::Newsgroups() {
    if (!Newsgroups_) Newsgroups_ = std::make_unique<TNewsgroups>(ID_);
    return *Newsgroups_;
}

TServer::~TServer() {
    Newsgroups_.reset();
    // The worker was given a reference to this server, so it is stopped and joined before the
    // object goes away.
    if (Worker_) {
        Worker_->Stop();
        Worker_->Join();
        Worker_.reset();
    }
}

// Selects by host name. On a miss it inserts a row of defaults and selects again, so the fields
// always come from what is stored.
void TServer::Load() {
    auto select = [this](TQuery& q) {
        q.SetString("NNTP", NNTP_);
        q.Open();
        return !q.Eof();
    };
    // Every column but the group list, which can be megabytes and is read only when asked for.
    TQuery q(
        "select ID, DisplayName, NNTPLogin, NNTPUsername, NNTPPassword, NNTPPort, NNTPTimeout, Identity, "
        "NeverUseQP, LastUpdate, Secure from servers where NNTP = :NNTP");
    if (!select(q)) {
        TQuery ins(
            "insert into servers(NNTP, DisplayName, NNTPLogin, NNTPUsername, NNTPPassword, NNTPPort, "
            "NNTPTimeout, Identity, NeverUseQP, LastUpdate, Secure) values(:NNTP, :DisplayName, 0, '', '', "
            "119, 15, -1, 0, -1.0, 0)");
        ins.SetString("NNTP", NNTP_).SetString("DisplayName", NNTP_);
        ins.ExecSQL();
        // A row just inserted that cannot be read back is treated as a broken store, not as a
        // missing server.
        if (!select(q)) throw EAssertionFailed("The new server row for " + NNTP_ + " cannot be read back");
    }
    ID_ = static_cast<int>(q.AsInteger("ID"));
    DisplayName_ = q.AsString("DisplayName");
    // A stored value outside 0..2 is clamped, so 7 becomes 2 and -3 becomes 0, and the cast always
    // yields one of the three modes.
    NNTPLogin_ = static_cast<TLoginMode>(std::clamp<int64_t>(q.AsInteger("NNTPLogin"), 0, 2));
    NNTPUsername_ = q.AsString("NNTPUsername");
    NNTPPassword_ = q.AsString("NNTPPassword");
    NNTPPort_ = static_cast<int>(q.AsInteger("NNTPPort"));
    NNTPTimeout_ = static_cast<int>(q.AsInteger("NNTPTimeout"));
    // A NULL Identity reads as -1, the same value a freshly inserted row gets.
    Identity_ = q.IsNull("Identity") ? -1 : static_cast<int>(q.AsInteger("Identity"));
    NeverUseQP_ = q.AsBoolean("NeverUseQP");
    LastUpdate_ = q.AsDateTime("LastUpdate");
    Secure_ = q.AsBoolean("Secure");
}

void TServer::UpdateColumn(const char* column, const std::function<void(TQuery&)>& bind) {
    // A parameter cannot name a column, so the column goes into the SQL text and only the value
    // and ID are bound.
    TQuery q(std::string("update servers set \"") + column + "\" = :Value where ID = :ID");
    bind(q);
    q.SetInteger("ID", ID_);
    q.ExecSQL();
}

// An unchanged value causes no write. The row is updated before the field, so if ExecSQL throws,
// the cached field keeps its old value.
#define TARNEL_SERVER_SETTER(Name, Type, Setter)                                                             \
    void TServer::Set##Name(Type value) {                                                                    \
        if (value == Name##_) return;                                                                        \
        UpdateColumn(#Name, [&](TQuery& q) { q.Setter("Value", value); });                                   \
        Name##_ = value;                                                                                     \
    }

// Each column name comes from #Name, so it is the field name without the trailing underscore.
TARNEL_SERVER_SETTER(DisplayName, const std::string&, SetString)
TARNEL_SERVER_SETTER(NNTPUsername, const std::string&, SetString)
TARNEL_SERVER_SETTER(NNTPPassword, const std::string&, SetString)
TARNEL_SERVER_SETTER(NNTPPort, int, SetInteger)
TARNEL_SERVER_SETTER(NNTPTimeout, int, SetInteger)
TARNEL_SERVER_SETTER(Identity, int, SetInteger)
TARNEL_SERVER_SETTER(NeverUseQP, bool, SetBoolean)
TARNEL_SERVER_SETTER(LastUpdate, TDateTime, SetDateTime)
TARNEL_SERVER_SETTER(Secure, bool, SetBoolean)
#undef TARNEL_SERVER_SETTER

void TServer::SetNNTPLogin(TLoginMode value) {
    if (value == NNTPLogin_) return;
    // The enum is stored as its integer, the same 0..2 range Load clamps to.
    UpdateColumn("NNTPLogin", [&](TQuery& q) { q.SetInteger("Value", static_cast<int>(value)); });
    NNTPLogin_ = value;
}

void TServer::SetNNTP(const std::string& value) {
    if (value == NNTP_) return;
    TQuery count("select count(*) as N from servers where NNTP = :Value");
    count.SetString("Value", value);
    count.Open();
    // Renaming to a host another account already uses is ignored without an error. This keeps NNTP
    // unique, which Load and FindByHost rely on. Callers can compare NNTP() afterwards to see
    // whether the rename took.
    if (count.AsInteger("N") > 0) return; // a host name already used by an account
    UpdateColumn("NNTP", [&](TQuery& q) { q.SetString("Value", value); });
    NNTP_ = value;
}

TConnectionSettings TServer::ConnectionSettings() const {
    TConnectionSettings s;
    s.Host = NNTP_;
    s.Port = NNTPPort_;
    s.TimeoutSeconds = NNTPTimeout_;
    s.Secure = Secure_;
    s.LoginMode = NNTPLogin_;
    // With NoLogin the username and password stay empty in the settings, whatever is stored.
    if (NNTPLogin_ != TLoginMode::NoLogin) {
        s.Username = NNTPUsername_;
        s.Password = NNTPPassword_;
    }
    s.DisplayName = DisplayName_;
    return s;
}

// Reads the blob from the store on every call; nothing is cached in the object.
std::vector<std::string> TServer::StoredGroups() const {
    TQuery q("select AllGroups from servers where ID = :ID");
    q.SetInteger("ID", ID_);
    q.Open();
    if (q.Eof()) return {};
    return SplitLines(q.AsBlob("AllGroups"));
}

size_t TServer::StoredGroupCount() const {
    TQuery q("select AllGroups from servers where ID = :ID");
    q.SetInteger("ID", ID_);
    q.Open();
    if (q.Eof()) return 0;
    std::string text = q.AsBlob("AllGroups");
    // Counts one line per LF, plus a last line without one. So "a\r\nb" and "a\r\nb\r\n" both give
    // 2, and an empty blob gives 0.
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    if (!text.empty() && text.back() != '\n') ++n;
    return n;
}

void TServer::StoreGroups(const std::vector<std::string>& names) {
    size_t total = 0;
    // Each name takes its length plus CRLF, so "alt" and "comp" reserve 3+2+4+2 = 11 bytes.
    for (auto& n : names)
        total += n.size() + 2;
    std::string text;
    text.reserve(total);
    for (auto& n : names)
        text.append(n).append("\r\n");
    UpdateColumn("AllGroups", [&](TQuery& q) { q.SetBlob("Value", text); });
}

void TServer::RetrieveGroups(bool startAfresh) {
    // Only one retrieval runs at a time; a call while a worker exists does nothing.
    if (Worker_) return;
    std::vector<std::string> list;
    if (!startAfresh) list = StoredGroups();
    // Only new groups are asked for when a stored list exists and LastUpdate has been set.
    // startAfresh skips reading the list, which forces the whole list.
    bool newGroupsOnly = !list.empty() && LastUpdate_ != kNever;
    if (!newGroupsOnly) list.clear(); // a whole LIST replaces what was stored
    Worker_ = std::make_unique<TGetGroups>(*this, std::move(list), newGroupsOnly);
    Worker_->Start();
}

void TServer::GroupsWorkerDone(const TGroupsResult& result, std::vector<std::string>* list,
                               TDateTime requested) {
    // A completion that arrives when no worker is held is ignored.
    if (!Worker_) return;
    Worker_->Join();
    // A copy, so a failure to store the list can be reported through ErrorText without changing
    // the caller's result.
    TGroupsResult r = result;
    // Only a complete retrieval replaces the stored list and moves LastUpdate on: a stopped or
    // failed one keeps what was stored, so no group is lost or skipped by the next NEWGROUPS.
    if (!r.Stopped && r.ErrorText.empty()) {
        try {
            StoreGroups(*list);
            // LastUpdate takes the time passed in as requested, not the time of storing.
            SetLastUpdate(requested);
        } catch (const std::exception& e) {
            WriteLog(DescribeException(e));
            r.ErrorText = e.what();
        }
    }
    // Worker_ is already null while the callback runs, so the callback can start a new retrieval
    // and StopWorkers' wait ends. The old worker is destroyed when this function returns.
    auto worker = std::move(Worker_); // forget the worker before telling anyone
    if (OnGroupsRetrieved) OnGroupsRetrieved(*this, r);
}

void TServer::StopWorkers() {
    if (Worker_) {
        Worker_->Stop();
        // Waits on the main thread until GroupsWorkerDone has let go of the worker.
        MainThread::WaitUntil([this] { return Worker_ == nullptr; });
    }
    if (Newsgroups_)
        for (int i = 0; i < Newsgroups_->Count(); ++i)
            Newsgroups_->Item(i).StopWorkers();
}

void TServer::DeleteRows() {
    // Messages and views are found through the newsgroups rows, so they are deleted before those
    // rows, and the server row goes last. All four deletes are committed together.
    TTransaction tx(DM().Connection());
    TQuery messages(
        "delete from newsmessages where GroupID in (select ID from newsgroups where ServerID = :ID)");
    messages.SetInteger("ID", ID_).ExecSQL();
    TQuery views("delete from views where GroupID in (select ID from newsgroups where ServerID = :ID)");
    views.SetInteger("ID", ID_).ExecSQL();
    TQuery groups("delete from newsgroups where ServerID = :ID");
    groups.SetInteger("ID", ID_).ExecSQL();
    TQuery server("delete from servers where ID = :ID");
    server.SetInteger("ID", ID_).ExecSQL();
    tx.Commit();
}

// ---- TServers ----

TServers::TServers() {
    // Host names are gathered before any TServer is built, so each constructor's own queries run
    // after this loop is done.
    TQuery q("select NNTP from servers order by ID");
    std::vector<std::string> hosts;
    for (q.Open(); !q.Eof(); q.Next())
        hosts.push_back(q.AsString("NNTP"));
    for (auto& h : hosts)
        Items_.push_back(std::make_unique<TServer>(h));
    // A stable sort, so display names that differ only in case keep their ID order.
    std::stable_sort(Items_.begin(), Items_.end(), [](const auto& a, const auto& b) {
        return UpperCase(a->DisplayName()) < UpperCase(b->DisplayName());
    });
}

TServers::~TServers() {
    Clear();
}

TServer& TServers::Item(int index) const {
    // -1 gets its own message; any other index out of range throws std::out_of_range from at().
    if (index == -1) throw EAssertionFailed("-1 Passed as index to servers list");
    return *Items_.at(static_cast<size_t>(index));
}

TServer* TServers::FindByHost(const std::string& hostName) const {
    for (auto& s : Items_)
        if (s->NNTP() == hostName) return s.get();
    return nullptr;
}

TServer* TServers::FindByID(int id) const {
    for (auto& s : Items_)
        if (s->ID() == id) return s.get();
    return nullptr;
}

TServer& TServers::Add(const std::string& hostName) {
    // Constructing first inserts the row when the host is new. For a known host the new object is
    // dropped and the listed one is returned, so no host appears twice.
    auto server = std::make_unique<TServer>(hostName);
    if (TServer* existing = FindByHost(server->NNTP())) return *existing;
    Items_.push_back(std::move(server));
    return *Items_.back();
}

bool TServers::Delete(TServer* server) {
    if (!server) throw EAssertionFailed("Cannot delete a NULL server");
    try {
        // If stopping or deleting throws, the server stays in the list and false is returned.
        server->StopWorkers();
        server->DeleteRows();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        return false;
    }
    auto it =
        std::find_if(Items_.begin(), Items_.end(), [server](const auto& s) { return s.get() == server; });
    if (it != Items_.end()) Items_.erase(it);
    return true;
}

void TServers::Clear() {
    Items_.clear();
}

} // namespace tarnel
