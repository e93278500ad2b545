/*
 * Keeps news server accounts in step with rows of the servers table. TServer reads its row,
 * creating it with defaults when missing, and writes each setting to its column as it is set. It
 * keeps the password in the keyring where there is one, and moves it when the host or user name
 * changes. It also stores the group list as a blob written and read in pieces, stores the group
 * descriptions, and takes in the result of a group-list job it owns. TServers loads every account
 * sorted by display name, adds accounts, and deletes them after stopping their workers.
 */
#include "model/Servers.h"

#include "app/Exceptions.h"
#include "app/Keyring.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "app/Worker.h"
#include "model/AccountChecks.h"
#include "model/Groups.h"
#include "store/BlobStream.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>

namespace tarnel {

// ---- TServer ----

namespace {

// Keyring entries are keyed by host and user name, so changing either needs MovePassword.
TSecretKey PasswordKey(const std::string& host, const std::string& user) {
    return {"nntp", host, user};
}

// After a change of the account's host or user name: a password the keyring holds follows it
// (one in the store goes with the row).
void MovePassword(const std::string& password, const TSecretKey& from, const TSecretKey& to) {
    if (password.empty() || !TKeyring::Available()) return;
    std::optional<std::string> kept = TKeyring::Lookup(from);
    if (!kept) return;
    // The old entry is cleared only once the new one is stored, so a refused store leaves the
    // password under the old key.
    if (TKeyring::Store(to, *kept)) TKeyring::Clear(from);
}

} // namespace

TServer::TServer(const std::string& hostName, bool withGroups, TNewsContext* context)
    : NNTP_(hostName), Context_(context) {
    // Raised before Load, so no row with an empty host is ever created.
    if (hostName.empty()) throw EAssertionFailed("An account needs a server name");
    Load();
    // Without groups, Newsgroups_ stays null until Newsgroups() builds it.
    if (withGroups) Newsgroups_ = std::make_unique<TNewsgroups>(ID_, Context_);
}

TNewsgroups& TServer::Newsgroups() {
    if (!Newsgroups_) Newsgroups_ = std::make_unique<TNewsgroups>(ID_, Context_);
    return *Newsgroups_;
}

TServer::~TServer() {
    // The groups are released first, then any group-list job is stopped and joined, so its thread
    // has ended before the account is gone.
    Newsgroups_.reset();
    if (GroupsJob_) {
        GroupsJob_->StopAndJoin();
        GroupsJob_.reset();
    }
}

void TServer::Load() {
    // Reused after an insert to read back the new row with the same query.
    auto select = [this](TQuery& q) {
        q.SetString("NNTP", NNTP_);
        q.Open();
        return !q.Eof();
    };
    // Every column but the group list, which can be megabytes and is read only when asked for.
    TQuery q(
        "select ID, DisplayName, NNTPLogin, NNTPUsername, NNTPPassword, NNTPPort, NNTPTimeout, Identity, "
        "NeverUseQP, LastUpdate, Secure, StartTLS, Compress, Connections from servers where NNTP = :NNTP");
    if (!select(q)) {
        // Connections is left out of the insert, so a new row reads back as kDefaultConnections.
        TQuery ins("insert into servers(NNTP, DisplayName, NNTPLogin, NNTPUsername, NNTPPassword, NNTPPort, "
                   "NNTPTimeout, Identity, NeverUseQP, LastUpdate, Secure, StartTLS, Compress) values(:NNTP, "
                   ":DisplayName, 0, '', '', 119, 15, -1, 0, -1.0, 0, 0, 1)");
        ins.SetString("NNTP", NNTP_).SetString("DisplayName", NNTP_);
        ins.ExecSQL();
        if (!select(q)) throw EAssertionFailed("The new server row for " + NNTP_ + " cannot be read back");
    }
    ID_ = static_cast<int>(q.AsInteger("ID"));
    DisplayName_ = q.AsString("DisplayName");
    // Clamping keeps a stray stored value a valid mode: 7 becomes 2, and -1 becomes 0.
    NNTPLogin_ = static_cast<TLoginMode>(std::clamp<int64_t>(q.AsInteger("NNTPLogin"), 0, 2));
    NNTPUsername_ = q.AsString("NNTPUsername");
    NNTPPassword_ = q.AsString("NNTPPassword");
    NNTPPort_ = static_cast<int>(q.AsInteger("NNTPPort"));
    NNTPTimeout_ = static_cast<int>(q.AsInteger("NNTPTimeout"));
    // A null Identity reads as -1, the same value the insert writes.
    Identity_ = q.IsNull("Identity") ? -1 : static_cast<int>(q.AsInteger("Identity"));
    NeverUseQP_ = q.AsBoolean("NeverUseQP");
    LastUpdate_ = q.AsDateTime("LastUpdate");
    Secure_ = q.AsBoolean("Secure");
    StartTLS_ = q.AsBoolean("StartTLS");
    Compress_ = q.AsBoolean("Compress");
    // A row made before the column had a value (or by an older program) takes the default.
    Connections_ = q.IsNull("Connections")
                       ? kDefaultConnections
                       : static_cast<int>(std::clamp<int64_t>(q.AsInteger("Connections"), kMinConnections,
                                                              kMaxConnections));
    // The password: in the keyring when there is one; a password kept in the store before a
    // keyring was there moves into it and leaves the store (or stays, when the keyring refuses it).
    if (!TKeyring::Available()) {
        // Without a keyring a stored password stays in the row, and KeptInStore is told.
        if (!NNTPPassword_.empty()) TKeyring::KeptInStore();
    } else if (!NNTPPassword_.empty()) {
        // The column is blanked only after the keyring accepts the password; NNTPPassword_ keeps
        // the value in memory either way.
        if (TKeyring::Store(PasswordKey(NNTP_, NNTPUsername_), NNTPPassword_))
            UpdateColumn("NNTPPassword", [](TQuery& q) { q.SetString("Value", ""); });
    } else if (std::optional<std::string> kept = TKeyring::Lookup(PasswordKey(NNTP_, NNTPUsername_))) {
        NNTPPassword_ = *kept;
    }
}

void TServer::UpdateColumn(const char* column, const std::function<void(TQuery&)>& bind) {
    // The column name comes from the setters' literals and is quoted as an identifier; only the
    // value is bound.
    TQuery q(std::string("update servers set \"") + column + "\" = :Value where ID = :ID");
    bind(q);
    q.SetInteger("ID", ID_);
    q.ExecSQL();
}

// An unchanged value writes nothing, and the column is written before the member, so if
// UpdateColumn raises, the member keeps its old value.
#define TARNEL_SERVER_SETTER(Name, Type, Setter)                                                             \
    void TServer::Set##Name(Type value) {                                                                    \
        if (value == Name##_) return;                                                                        \
        UpdateColumn(#Name, [&](TQuery& q) { q.Setter("Value", value); });                                   \
        Name##_ = value;                                                                                     \
    }

// Text setters refuse what an account cannot hold (control characters, endless values).
#define TARNEL_SERVER_TEXT_SETTER(Name, What)                                                                \
    void TServer::Set##Name(const std::string& value) {                                                      \
        if (value == Name##_) return;                                                                        \
        CheckAccountText(What, value);                                                                       \
        UpdateColumn(#Name, [&](TQuery& q) { q.SetString("Value", value); });                                \
        Name##_ = value;                                                                                     \
    }

// Only the display name uses this macro; the user name and password have their own setters because
// the keyring must follow them.
TARNEL_SERVER_TEXT_SETTER(DisplayName, "the account name")
#undef TARNEL_SERVER_TEXT_SETTER

void TServer::SetNNTPUsername(const std::string& value) {
    if (value == NNTPUsername_) return;
    CheckAccountText("the user name", value);
    UpdateColumn("NNTPUsername", [&](TQuery& q) { q.SetString("Value", value); });
    // The old key is taken before the member changes, so MovePassword can find the entry under the
    // old user name.
    const TSecretKey before = PasswordKey(NNTP_, NNTPUsername_);
    NNTPUsername_ = value;
    MovePassword(NNTPPassword_, before, PasswordKey(NNTP_, NNTPUsername_));
}

// The keyring keeps the password when there is one; the store only where there is none, or when
// the keyring refused it (a password is never dropped).
void TServer::SetNNTPPassword(const std::string& value) {
    if (value == NNTPPassword_) return;
    CheckAccountText("the password", value);
    // An empty value clears the keyring entry, and inKeyring is then whatever Clear reports;
    // otherwise the value is stored under the current host and user.
    const bool inKeyring =
        TKeyring::Available() && (value.empty() ? TKeyring::Clear(PasswordKey(NNTP_, NNTPUsername_))
                                                : TKeyring::Store(PasswordKey(NNTP_, NNTPUsername_), value));
    if (!inKeyring && !value.empty()) TKeyring::KeptInStore();
    // The column holds the password only when no keyring took it; otherwise it is written empty.
    UpdateColumn("NNTPPassword", [&](TQuery& q) { q.SetString("Value", inKeyring ? std::string() : value); });
    NNTPPassword_ = value;
}
TARNEL_SERVER_SETTER(NNTPPort, int, SetInteger)
TARNEL_SERVER_SETTER(NNTPTimeout, int, SetInteger)
TARNEL_SERVER_SETTER(Identity, int, SetInteger)
TARNEL_SERVER_SETTER(NeverUseQP, bool, SetBoolean)
TARNEL_SERVER_SETTER(LastUpdate, TDateTime, SetDateTime)
TARNEL_SERVER_SETTER(Secure, bool, SetBoolean)
TARNEL_SERVER_SETTER(StartTLS, bool, SetBoolean)
TARNEL_SERVER_SETTER(Compress, bool, SetBoolean)
#undef TARNEL_SERVER_SETTER

void TServer::SetSecurity(TSecurity value) {
    // Two writes, each skipped when unchanged: ImplicitTLS sets Secure true and StartTLS false,
    // while None clears both.
    SetSecure(value == TSecurity::ImplicitTLS);
    SetStartTLS(value == TSecurity::StartTLS);
}

void TServer::SetConnections(int value) {
    // The range is checked before the equality test, so an out-of-range value raises even when
    // nothing would change.
    if (value < kMinConnections || value > kMaxConnections)
        throw EInvalidAccountValue("The number of connections must be from " +
                                   std::to_string(kMinConnections) + " to " +
                                   std::to_string(kMaxConnections));
    if (value == Connections_) return;
    UpdateColumn("Connections", [&](TQuery& q) { q.SetInteger("Value", value); });
    Connections_ = value;
}

void TServer::SetNNTPLogin(TLoginMode value) {
    if (value == NNTPLogin_) return;
    UpdateColumn("NNTPLogin", [&](TQuery& q) { q.SetInteger("Value", static_cast<int>(value)); });
    NNTPLogin_ = value;
}

void TServer::SetNNTP(const std::string& value) {
    if (value == NNTP_) return;
    CheckHostName(value);
    TQuery count("select count(*) as N from servers where NNTP = :Value");
    count.SetString("Value", value);
    count.Open();
    // Since value differs from NNTP_, any row counted belongs to another account, and the change
    // is dropped without an error.
    if (count.AsInteger("N") > 0) return; // a host name already used by an account
    UpdateColumn("NNTP", [&](TQuery& q) { q.SetString("Value", value); });
    const TSecretKey before = PasswordKey(NNTP_, NNTPUsername_);
    NNTP_ = value;
    MovePassword(NNTPPassword_, before, PasswordKey(NNTP_, NNTPUsername_));
}

int OtherAccountsWithHost(const std::string& hostName, int accountID) {
    TQuery q("select count(*) as N from servers where NNTP = :Value and ID <> :ID");
    q.SetString("Value", hostName).SetInteger("ID", accountID);
    q.Open();
    return static_cast<int>(q.AsInteger("N"));
}

TConnectionSettings TServer::ConnectionSettings() const {
    TConnectionSettings s;
    s.Host = NNTP_;
    s.Port = NNTPPort_;
    s.TimeoutSeconds = NNTPTimeout_;
    s.Secure = Secure_;
    // StartTLS is passed on only without Secure, matching Security(): a row with both set connects
    // with implicit TLS.
    s.StartTLS = StartTLS_ && !Secure_;
    s.Compress = Compress_;
    s.LoginMode = NNTPLogin_;
    // Credentials go out only when the login mode uses them.
    if (NNTPLogin_ != TLoginMode::NoLogin) {
        s.Username = NNTPUsername_;
        s.Password = NNTPPassword_;
    }
    s.DisplayName = DisplayName_;
    s.Connections = Connections_;
    return s;
}

void TServer::ForEachStoredGroup(const std::function<void(std::string_view)>& onName) const {
    // partial holds the text after the last LF seen so far, carried into the next chunk.
    std::string partial; // a line cut by the end of a piece
    auto line = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (!text.empty()) onName(text);
    };
    ReadBlobChunks(DM().Connection(), "main", "servers", "AllGroups", ID_, [&](std::string_view chunk) {
        // Each LF ends a line. For example, chunks "alt.a\r\nalt." and "b\r\n" give "alt.a", then
        // partial "alt." plus "b\r", which is "alt.b" once line drops the CR.
        for (size_t lf; (lf = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(lf + 1)) {
            if (partial.empty()) {
                line(chunk.substr(0, lf));
            } else {
                partial.append(chunk.substr(0, lf));
                line(partial);
                partial.clear();
            }
        }
        // After the loop, chunk holds only the text following its last LF.
        partial.append(chunk);
    });
    // A last name with no LF after it is still delivered, and an empty remainder is skipped by
    // line.
    line(partial);
}

std::vector<std::string> TServer::StoredGroups() const {
    std::vector<std::string> names;
    ForEachStoredGroup([&](std::string_view name) { names.emplace_back(name); });
    return names;
}

size_t TServer::StoredGroupCount() const {
    size_t n = 0;
    ForEachStoredGroup([&](std::string_view) { ++n; });
    return n;
}

void TServer::WriteGroups(std::string_view text, const TDateTime* lastUpdate) {
    // One statement for the row: any update of a row reads and writes its whole record, list
    // included. The list's blob is made at its size (SQLite does not build a zero blob in memory),
    // then filled in place, so no statement holds a copy of the list.
    TConnection& c = DM().Connection();
    // The size write and the fill are committed together.
    TTransaction tx(c);
    TQuery q(c,
             lastUpdate
                 ? "update servers set AllGroups = zeroblob(:Size), LastUpdate = :LastUpdate where ID = :ID"
                 : "update servers set AllGroups = zeroblob(:Size) where ID = :ID");
    q.SetInteger("Size", static_cast<int64_t>(text.size())).SetInteger("ID", ID_);
    if (lastUpdate) q.SetDateTime("LastUpdate", *lastUpdate);
    q.ExecSQL();
    FillBlob(c, "main", "servers", "AllGroups", ID_, text);
    tx.Commit();
    // The member changes only after the commit.
    if (lastUpdate) LastUpdate_ = *lastUpdate;
}

void TServer::StoreGroups(const std::vector<std::string>& names) {
    size_t total = 0;
    // Two bytes per name for CR LF, so the text is allocated once.
    for (auto& n : names)
        total += n.size() + 2;
    std::string text;
    text.reserve(total);
    for (auto& n : names)
        text.append(n).append("\r\n");
    WriteGroups(text, nullptr);
}

void TServer::AdoptGroupsJob(std::unique_ptr<TWorker> job) {
    GroupsJob_ = std::move(job);
}

std::unordered_map<std::string, std::string> TServer::StoredDescriptions() const {
    std::unordered_map<std::string, std::string> out;
    TQuery q("select GroupName, Description from groupdescriptions where ServerID = :ID");
    q.SetInteger("ID", ID_);
    for (q.Open(); !q.Eof(); q.Next())
        out.emplace(q.AsString("GroupName"), q.AsString("Description"));
    return out;
}

void TServer::StoreDescriptions(const TGroupDescriptions& descriptions) {
    // The delete and all inserts are committed as one transaction.
    TTransaction tx(DM().Connection());
    TQuery clear("delete from groupdescriptions where ServerID = :ID");
    clear.SetInteger("ID", ID_).ExecSQL();
    TQuery insert("insert or replace into groupdescriptions(ServerID, GroupName, Description) "
                  "values(:ID, :Name, :Description)");
    for (const auto& [name, description] : descriptions) {
        insert.SetInteger("ID", ID_).SetString("Name", name).SetString("Description", description);
        insert.ExecSQL();
    }
    tx.Commit();
}

void TServer::GroupsRetrieved(const TGroupsResult& result, const TGroupList& list, TDateTime requested,
                              const TGroupDescriptions* descriptions) {
    // Without an adopted job there is nothing to finish.
    if (!GroupsJob_) return;
    // Joining first ensures the worker has ended before its result and list are used here.
    GroupsJob_->Join();
    TGroupsResult r = result;
    // Only a complete retrieval replaces the stored list and moves LastUpdate on: a stopped or
    // failed one keeps what was stored, so no group is lost or skipped by the next NEWGROUPS.
    if (!r.Stopped && r.ErrorText.empty()) {
        try {
            WriteGroups(list.Text(), &requested);
            r.NamesStored = list.Count();
        } catch (const std::exception& e) {
            WriteLog(DescribeException(e));
            // A storing failure turns the result into an error, so the descriptions are not
            // written and the callback sees the failure.
            r.ErrorText = FailureOf(e, "store the group list").UserText();
        }
        // The descriptions only add to the names: a failure to keep them is logged, the list stands.
        if (descriptions && r.ErrorText.empty()) try {
                StoreDescriptions(*descriptions);
            } catch (const std::exception& e) {
                WriteLog(DescribeException(e));
            }
    }
    // GroupsJob_ is null before the callback, so RetrievingGroups() is false inside it and the
    // wait in StopWorkers ends.
    auto job = std::move(GroupsJob_); // forget the job before telling anyone
    job.reset();                      // and free its list
    if (OnGroupsRetrieved) OnGroupsRetrieved(*this, r);
}

void TServer::StopWorkers() {
    if (GroupsJob_) {
        // The stop is only requested here; the wait processes events until GroupsRetrieved clears
        // GroupsJob_.
        GroupsJob_->RequestStop();
        MainThread::WaitUntil([this] { return GroupsJob_ == nullptr; });
    }
    if (Newsgroups_)
        for (int i = 0; i < Newsgroups_->Count(); ++i)
            Newsgroups_->Item(i).StopWorkers();
}

void TServer::DeleteRows() {
    TTransaction tx(DM().Connection());
    // Messages and views go before their groups, and the groups before the server row, all in one
    // transaction.
    TQuery messages(
        "delete from newsmessages where GroupID in (select ID from newsgroups where ServerID = :ID)");
    messages.SetInteger("ID", ID_).ExecSQL();
    TQuery views("delete from views where GroupID in (select ID from newsgroups where ServerID = :ID)");
    views.SetInteger("ID", ID_).ExecSQL();
    TQuery groups("delete from newsgroups where ServerID = :ID");
    groups.SetInteger("ID", ID_).ExecSQL();
    TQuery descriptions("delete from groupdescriptions where ServerID = :ID");
    descriptions.SetInteger("ID", ID_).ExecSQL();
    TQuery server("delete from servers where ID = :ID");
    server.SetInteger("ID", ID_).ExecSQL();
    tx.Commit();
    // The keyring entry is cleared only after the rows are committed, and only when a password is
    // known.
    if (!NNTPPassword_.empty() && TKeyring::Available()) TKeyring::Clear(PasswordKey(NNTP_, NNTPUsername_));
}

// ---- TServers ----

TServers::TServers(TNewsContext& context) : Context_(&context) {
    LoadAll();
}

TServers::TServers() {
    LoadAll();
}

void TServers::LoadAll() {
    // The host names are collected and the query is finished before any TServer is built, since
    // each one runs queries of its own.
    TQuery q("select NNTP from servers order by ID");
    std::vector<std::string> hosts;
    for (q.Open(); !q.Eof(); q.Next())
        hosts.push_back(q.AsString("NNTP"));
    for (auto& h : hosts)
        Items_.push_back(std::make_unique<TServer>(h, true, Context_));
    // The sort is stable, so display names that are equal ignoring case keep their ID order.
    std::stable_sort(Items_.begin(), Items_.end(), [](const auto& a, const auto& b) {
        return UpperCase(a->DisplayName()) < UpperCase(b->DisplayName());
    });
}

TServers::~TServers() {
    Clear();
}

TServer& TServers::Item(int index) const {
    if (index == -1) throw EAssertionFailed("-1 Passed as index to servers list");
    // Any other bad index makes at() raise std::out_of_range.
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
    CheckHostName(hostName);
    // The TServer is built first, creating the row when absent, and is discarded if its host is
    // already listed.
    auto server = std::make_unique<TServer>(hostName, true, Context_);
    if (TServer* existing = FindByHost(server->NNTP())) return *existing;
    Items_.push_back(std::move(server));
    return *Items_.back();
}

int TServers::LoadNew() {
    std::vector<std::string> hosts;
    {
        TQuery q("select NNTP from servers order by ID");
        for (q.Open(); !q.Eof(); q.Next())
            hosts.push_back(q.AsString("NNTP"));
    }
    int added = 0;
    for (const std::string& host : hosts) {
        // Empty host names, which the TServer constructor rejects, and hosts already listed are
        // skipped; new accounts are appended unsorted.
        if (host.empty() || FindByHost(host)) continue;
        Items_.push_back(std::make_unique<TServer>(host, true, Context_));
        ++added;
    }
    return added;
}

bool TServers::Delete(TServer* server) {
    if (!server) throw EAssertionFailed("There is no account to delete");
    try {
        // Workers are stopped before the rows go. On any failure the error is logged, the account
        // stays listed, and false is returned.
        server->StopWorkers();
        server->DeleteRows();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        return false;
    }
    auto it =
        std::find_if(Items_.begin(), Items_.end(), [server](const auto& s) { return s.get() == server; });
    // Erasing the entry destroys the TServer, whose destructor releases its groups and job.
    if (it != Items_.end()) Items_.erase(it);
    return true;
}

void TServers::Clear() {
    Items_.clear();
}

} // namespace tarnel
