// "account add|list|delete" and "groups": accounts and their group lists.

#include "app/DateTime.h"
#include "app/Folders.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "app/WildcardMask.h"
#include "cli/SecretInput.h"
#include "cli/Verbs.h"
#include "model/AccountChecks.h"
#include "model/Servers.h"
#include "nntp/GetGroups.h"
#include "store/DataModule.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

namespace tarnel::cli {

namespace {

// Opens the store in the folder CreateHomeDir gives. A failed check is printed, but the store is
// still returned and the command goes on. Each caller keeps the result alive while it uses
// TServers.
std::unique_ptr<TDM> OpenStore() {
    auto dm = std::make_unique<TDM>(CreateHomeDir());
    if (dm->CheckError().Failed()) std::cerr << "tarnel-cli: " << dm->CheckError().UserText() << "\n";
    return dm;
}

// The account for a host name; a missing one is reported and raises.
TServer& FindAccount(TServers& servers, const std::string& host) {
    // The host comes from the command line, so it is escaped in the message.
    TServer* s = servers.FindByHost(host);
    if (!s) throw Exception("no account for " + EscapeControls(host));
    return *s;
}

// Stored text (names, server replies) shown on a terminal: control characters escaped.
std::string Shown(std::string_view text) {
    return EscapeControls(text);
}

// Any mode other than normal or force prints as "none".
const char* LoginName(TLoginMode mode) {
    switch (mode) {
    case TLoginMode::NormalLogin:
        return "normal";
    case TLoginMode::ForceLogin:
        return "force";
    default:
        return "none";
    }
}

// Anything other than the two TLS modes prints as "plain".
const char* SecurityName(TSecurity security) {
    switch (security) {
    case TSecurity::ImplicitTLS:
        return "tls";
    case TSecurity::StartTLS:
        return "starttls";
    default:
        return "plain";
    }
}

// The first positional picks the action. list and delete take an exact number of positionals, and
// add checks every option before the store is opened.
int RunAccount(const TArgs& a) {
    const auto& p = a.Positional();
    if (p.empty()) throw EUsage("missing add, list or delete");
    const std::string& action = p[0];
    if (action == "list") {
        a.ExpectPositional(1, 1);
        auto dm = OpenStore();
        TServers servers;
        // Prints one tab-separated line per account: name, host, port, security, login mode and
        // stored group count.
        for (int i = 0; i < servers.Count(); ++i) {
            TServer& s = servers.Item(i);
            std::cout << Shown(s.DisplayName()) << "\t" << Shown(s.NNTP()) << "\t" << s.NNTPPort() << "\t"
                      << SecurityName(s.Security()) << "\t" << LoginName(s.NNTPLogin()) << "\t"
                      << s.StoredGroupCount() << "\n";
        }
        return 0;
    }
    if (action == "delete") {
        a.ExpectPositional(2, 2);
        auto dm = OpenStore();
        TServers servers;
        // Exits 1 when Delete reports failure.
        return servers.Delete(&FindAccount(servers, p[1])) ? 0 : 1;
    }
    if (action != "add") throw EUsage("unknown action '" + action + "'");
    a.ExpectPositional(2, 2);
    const std::string& host = p[1];
    // Check every argument before anything is written, with the checks the account applies.
    if (std::string why = HostNameProblem(host); !why.empty()) throw EUsage(why);
    // Each bounded option is empty when not given, so below only the options actually given change
    // the new account.
    auto port = a.IntOption("--port", 1, 65535);
    auto timeout = a.IntOption("--timeout", 1, 3600);
    auto connections = a.IntOption("--connections", kMinConnections, kMaxConnections);
    std::optional<TLoginMode> login;
    if (auto l = a.Option("--login")) {
        if (*l == "none")
            login = TLoginMode::NoLogin;
        else if (*l == "normal")
            login = TLoginMode::NormalLogin;
        else if (*l == "force")
            login = TLoginMode::ForceLogin;
        else
            throw EUsage("--login takes none, normal or force");
    }
    // --secure is the older name of --tls.
    const bool tls = a.Flag("--tls") || a.Flag("--secure");
    const bool startTls = a.Flag("--starttls");
    // The two TLS modes cannot both be given.
    if (tls && startTls) throw EUsage("--starttls and --tls exclude each other");
    // A --name given as empty is refused; --name and --user then go through the account's own text
    // checks.
    if (auto n = a.Option("--name"); n && n->empty()) throw EUsage("--name must not be empty");
    for (const char* option : {"--name", "--user"})
        if (auto v = a.Option(option))
            if (std::string why = AccountTextProblem(option, *v); !why.empty()) throw EUsage(why);
    // "--password -": from standard input or a prompt, never from the command line others can see.
    std::optional<std::string> password = a.Option("--password");
    // A "-" is replaced by ReadSecret's answer, which is then checked like any other password.
    if (password && *password == "-") password = ReadSecret("Password for " + host + ": ");
    if (password)
        if (std::string why = AccountTextProblem("--password", *password); !why.empty()) throw EUsage(why);

    auto dm = OpenStore();
    TServers servers;
    // An existing account for the host is reported with exit 1 and left unchanged.
    if (servers.FindByHost(host)) {
        std::cerr << "tarnel-cli account: an account for " << host << " already exists\n";
        return 1;
    }
    TServer& s = servers.Add(host);
    if (auto n = a.Option("--name")) s.SetDisplayName(*n);
    // Port 563 is set first, so an explicit --port applied below still wins.
    if (tls) {
        s.SetSecurity(TSecurity::ImplicitTLS);
        s.SetNNTPPort(563);
    }
    // STARTTLS keeps the port as it is.
    if (startTls) s.SetSecurity(TSecurity::StartTLS);
    if (a.Flag("--no-compress")) s.SetCompress(false);
    if (port) s.SetNNTPPort(*port);
    if (timeout) s.SetNNTPTimeout(*timeout);
    if (connections) s.SetConnections(*connections);
    if (login) s.SetNNTPLogin(*login);
    if (auto u = a.Option("--user")) s.SetNNTPUsername(*u);
    if (password) s.SetNNTPPassword(*password);
    return 0;
}

// Ctrl+C during a retrieval: only a flag is set here; the wait loop stops the worker.
volatile std::sig_atomic_t g_interrupted = 0;
// Writing the sig_atomic_t flag is all the handler does; the wait loop below acts on it.
void OnInterrupt(int) {
    g_interrupted = 1;
}

// With --list, prints stored names matching MASK (default "*") without a retrieval. Otherwise it
// starts a retrieval and waits on the main thread until OnGroupsRetrieved fires.
int RunGroups(const TArgs& a) {
    const auto& p = a.Positional();
    if (a.Flag("--list")) {
        a.ExpectPositional(1, 2);
        std::string mask = p.size() > 1 ? p[1] : "*";
        TWildcardMask m(mask);
        if (!m.Valid()) throw EUsage("'" + mask + "' is not a valid mask");
        auto dm = OpenStore();
        TServers servers;
        FindAccount(servers, p[0]).ForEachStoredGroup([&](std::string_view name) {
            if (m.Matches(name)) std::cout << Shown(name) << "\n";
        });
        return 0;
    }
    a.ExpectPositional(1, 1);
    auto dm = OpenStore();
    TServers servers;
    TServer* s = &FindAccount(servers, p[0]);
    bool done = false;
    TGroupsResult result;
    // The handler captures locals by reference; setting done ends the wait.
    s->OnGroupsRetrieved = [&](TServer&, const TGroupsResult& r) {
        result = r;
        done = true;
    };
    // Installed before the retrieval starts, so Ctrl+C is caught from the beginning.
    std::signal(SIGINT, OnInterrupt);
    RetrieveGroups(*s, a.Flag("--fresh"));
    MainThread::WaitUntil([&] {
        // While the flag is set and the retrieval runs, StopWorkers is called at each check. The
        // wait still lasts until the handler sets done.
        if (g_interrupted && s->RetrievingGroups()) s->StopWorkers();
        return done;
    });
    // A stop and an error text both exit 1, and the stop is checked first.
    if (result.Stopped) {
        std::cerr << "tarnel-cli groups: stopped; the stored list is unchanged\n";
        return 1;
    }
    if (!result.ErrorText.empty()) {
        std::cerr << "tarnel-cli groups: " << Shown(result.ErrorText) << "\n";
        return 1;
    }
    std::printf("%zu group names received, %zu stored", result.NamesReceived, result.NamesStored);
    // Dropped lines are mentioned only when there are any.
    if (result.NamesDropped > 0)
        std::printf(", %zu lines without a valid group name dropped", result.NamesDropped);
    std::printf(", in %.3f s\n", result.Seconds);
    return 0;
}

} // namespace

// Registers the verb with its usage text, its accepted options (a trailing '=' marks those that
// take a value) and its handler.
TARNEL_CLI_VERB(
    "account",
    "account add HOST [--port N] [--tls|--starttls] [--no-compress] [--login none|normal|force]\n"
    "                [--user U] [--password P|-] [--timeout S] [--name NAME] [--connections N]\n"
    "                                          --tls: TLS from the start (port 563; --secure too),\n"
    "                                          --starttls: STARTTLS on the plain port, never in clear\n"
    "                                          N: article connections at a time, 1 to 50 (4)\n"
    "                                          --password - reads the password from standard input\n"
    "                                          (on a terminal: a prompt, without echo)\n"
    "  account list | account delete HOST      news server accounts",
    "--port= --secure --tls --starttls --no-compress --login= --user= --password= --timeout= --name= "
    "--connections=",
    RunAccount)
TARNEL_CLI_VERB("groups",
                "groups HOST [--fresh]                     fetch the group list (new groups unless --fresh)\n"
                "  groups HOST --list [MASK]                 stored group names matching the mask",
                "--fresh --list", RunGroups)

} // namespace tarnel::cli
