#pragma once

#include "app/DateTime.h"
#include "model/AccountChecks.h"
#include "model/ConnectionSettings.h"
#include "model/GroupList.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnel {

class TNewsContext;
class TWorker;
class TNewsgroups;
class TServer;

// The server's descriptions of its groups (group name, description), as LIST NEWSGROUPS gives them.
using TGroupDescriptions = std::vector<std::pair<std::string, std::string>>;

// How a group-list retrieval ended, handed to OnGroupsRetrieved on the main thread.
struct TGroupsResult {
    bool Stopped = false;     // stopped on request: nothing was stored
    std::string ErrorText;    // empty on success
    size_t NamesReceived = 0; // names added to the list in this retrieval
    size_t NamesDropped = 0;  // lines without a valid group name, left out
    size_t NamesStored = 0;   // names in the stored list after a complete retrieval
    double Seconds = 0;       // from start to completion
};

// One news server account: a row of the servers table. Every setter writes its column at once.
class TServer {
  public:
    // Finds the account by host name, creating its row with the defaults when there is none, and
    // (withGroups) loads its subscribed groups.
    // An empty name raises EAssertionFailed "An account needs a server name".
    // An account of a reading session gets the session's context, which its groups use; one made
    // on its own (to read or change its settings) has none, and reading its groups' messages raises.
    explicit TServer(const std::string& hostName, bool withGroups = true, TNewsContext* context = nullptr);
    ~TServer();
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    const std::string& NNTP() const { return NNTP_; }
    int ID() const { return ID_; }
    const std::string& DisplayName() const { return DisplayName_; }
    TLoginMode NNTPLogin() const { return NNTPLogin_; }
    const std::string& NNTPUsername() const { return NNTPUsername_; }
    const std::string& NNTPPassword() const { return NNTPPassword_; }
    int NNTPPort() const { return NNTPPort_; }
    int NNTPTimeout() const { return NNTPTimeout_; }
    int Identity() const { return Identity_; }
    bool NeverUseQP() const { return NeverUseQP_; }
    TDateTime LastUpdate() const { return LastUpdate_; }
    bool Secure() const { return Secure_; }
    bool StartTLS() const { return StartTLS_; }
    bool Compress() const { return Compress_; }
    // Secure wins over StartTLS (a store may hold both set).
    TSecurity Security() const {
        return Secure_ ? TSecurity::ImplicitTLS : StartTLS_ ? TSecurity::StartTLS : TSecurity::None;
    }
    // Article conversations a download of marked articles may hold at a time.
    int Connections() const { return Connections_; }

    // The text setters and SetNNTP raise EInvalidAccountValue for a value an account cannot hold
    // (AccountChecks.h), writing nothing.
    void SetDisplayName(const std::string& value);
    // Refused silently when any account (this one included) already uses the name.
    void SetNNTP(const std::string& value);
    void SetNNTPLogin(TLoginMode value);
    void SetNNTPUsername(const std::string& value);
    void SetNNTPPassword(const std::string& value);
    void SetNNTPPort(int value);
    void SetNNTPTimeout(int value);
    void SetIdentity(int value);
    void SetNeverUseQP(bool value);
    void SetLastUpdate(TDateTime value);
    void SetSecure(bool value);
    void SetStartTLS(bool value);
    void SetCompress(bool value);
    // Sets Secure and StartTLS together.
    void SetSecurity(TSecurity value);
    // Raises EInvalidAccountValue outside kMinConnections to kMaxConnections, writing nothing.
    void SetConnections(int value);

    // NNTPTimeout x 1000.
    int TimeoutMs() const { return NNTPTimeout_ * 1000; }
    // What a conversation needs of this account.
    TConnectionSettings ConnectionSettings() const;

    // The stored group list (AllGroups), one name per entry; empty when none is stored.
    std::vector<std::string> StoredGroups() const;
    // Hands each stored name to onName, in order, reading the list a piece at a time. Names end
    // at LF (a CR before it is not part of the name); empty lines are skipped.
    void ForEachStoredGroup(const std::function<void(std::string_view)>& onName) const;
    size_t StoredGroupCount() const;
    // Replaces AllGroups with the names, CR LF after each.
    void StoreGroups(const std::vector<std::string>& names);
    // The server's descriptions of its groups by group name; empty when none are stored.
    std::unordered_map<std::string, std::string> StoredDescriptions() const;
    // Replaces the stored descriptions with these (one transaction).
    void StoreDescriptions(const TGroupDescriptions& descriptions);

    // The account's group-list retrieval (started by the protocol layer's RetrieveGroups): the
    // account owns the job from its start until GroupsRetrieved.
    void AdoptGroupsJob(std::unique_ptr<TWorker> job);
    bool RetrievingGroups() const { return GroupsJob_ != nullptr; }
    // The end of the retrieval (main thread): a complete list is stored with LastUpdate set to
    // the moment it was requested, the job is released, and OnGroupsRetrieved told.
    // descriptions: what the server said of its groups, when it was asked (a whole list).
    void GroupsRetrieved(const TGroupsResult& result, const TGroupList& list, TDateTime requested,
                         const TGroupDescriptions* descriptions = nullptr);
    // Stops this account's running workers and waits for them, processing events.
    void StopWorkers();

    // The subscribed groups; loaded on first use for an account made without them.
    TNewsgroups& Newsgroups();

    // Main-thread callbacks. Progress comes at most about 20 times a second, always with the
    // last value: the running number of names and the latest name.
    std::function<void(TServer&, size_t count, const std::string& name)> OnGroupsProgress;
    std::function<void(TServer&, const TGroupsResult&)> OnGroupsRetrieved;

    // Removes the account's rows (groups, their messages and views, then the account itself).
    void DeleteRows();

  private:
    friend class TWorker;
    void Load();
    void UpdateColumn(const char* column, const std::function<void(class TQuery&)>& bind);
    // Replaces AllGroups with the text, and sets LastUpdate in the same statement when given.
    void WriteGroups(std::string_view text, const TDateTime* lastUpdate);

    std::string NNTP_;
    int ID_ = 0;
    std::string DisplayName_;
    TLoginMode NNTPLogin_ = TLoginMode::NoLogin;
    std::string NNTPUsername_, NNTPPassword_;
    int NNTPPort_ = 119;
    int NNTPTimeout_ = 15;
    int Identity_ = -1;
    bool NeverUseQP_ = false;
    TDateTime LastUpdate_ = kNever;
    bool Secure_ = false;
    bool StartTLS_ = false;
    bool Compress_ = true;
    int Connections_ = kDefaultConnections;
    std::unique_ptr<TWorker> GroupsJob_;
    std::unique_ptr<TNewsgroups> Newsgroups_;
    TNewsContext* Context_ = nullptr;
};

// How many accounts other than the one of this ID use the host name (compared exactly, as stored):
// more than none means the name cannot be given to that account.
int OtherAccountsWithHost(const std::string& hostName, int accountID);

// The accounts, sorted by display name (case-insensitive) when loaded; later ones are appended.
class TServers {
  public:
    // Loads every account from the store, for a reading session whose context the accounts' groups
    // use (the context outlives the list).
    explicit TServers(TNewsContext& context);
    // Loads every account from the store to read or change the accounts alone: reading a group's
    // messages through them raises EAssertionFailed.
    TServers();
    ~TServers();

    int Count() const { return static_cast<int>(Items_.size()); }
    // Index -1 raises EAssertionFailed "-1 Passed as index to servers list".
    TServer& Item(int index) const;
    // The account whose host name equals the name exactly, or null.
    TServer* FindByHost(const std::string& hostName) const;
    TServer* FindByID(int id) const;
    // Creates the account (or finds its row) and appends it unless an account of that host name is
    // already listed; returns the listed account. A host that is not a host name or an IP address
    // raises EInvalidAccountValue.
    TServer& Add(const std::string& hostName);
    // Lists the accounts whose rows were added to the store since the list was loaded (by another
    // program, such as the command line); returns how many were added.
    int LoadNew();
    // Deletes the account's rows and removes it from the list. False when anything failed.
    bool Delete(TServer* server);
    void Clear();

  private:
    void LoadAll();

    std::vector<std::unique_ptr<TServer>> Items_;
    TNewsContext* Context_ = nullptr;
};

} // namespace tarnel
