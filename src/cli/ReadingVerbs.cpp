// Reading news from the command line: subscriptions, header downloads, threads, marks, article
// downloads, read state. Every verb goes through the same core as the window (the online queue,
// the group lists).

#include "app/DateTime.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "cli/NewsSession.h"
#include "cli/Verbs.h"
#include "content/ListText.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/PurgeRule.h"
#include "model/Servers.h"
#include "model/ThreadOrder.h"
#include "nntp/OnlineQueue.h"
#include "organise/Views.h"
#include "store/Query.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

namespace tarnel::cli {

namespace {

std::vector<int32_t> ParseIDs(const std::vector<std::string>& words, size_t from) {
    std::vector<int32_t> ids;
    for (size_t i = from; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Only plain digits are accepted, at most 10 of them, so stoll cannot overflow. The range
        // check then keeps 1 to INT32_MAX. For example, "007" gives 7, while "0" and the ten-digit
        // "2147483648" are both refused.
        if (w.empty() || w.size() > 10 || w.find_first_not_of("0123456789") != std::string::npos)
            throw EUsage("'" + w + "' is not a message ID");
        long long v = std::stoll(w);
        if (v <= 0 || v > INT32_MAX) throw EUsage("'" + w + "' is not a message ID");
        ids.push_back(static_cast<int32_t>(v));
    }
    // A command that names no ID at all is a usage error.
    if (ids.empty()) throw EUsage("missing message ID");
    return ids;
}

int PrintErrors(const TNewsSession& session, const char* verb) {
    for (const auto& e : session.Errors())
        std::cerr << "tarnel-cli " << verb << ": " << Printable(e) << "\n";
    // Every error collected by the session is printed; the result is 1 when there was at least
    // one.
    return session.Errors().empty() ? 0 : 1;
}

// The groups among `names` that the account's stored group list (what "groups HOST" fetched)
// does not hold, each said on standard error with the reason; read in one pass over the list.
std::vector<std::string> RefuseUnlisted(const TServer& server, const std::vector<std::string>& names) {
    // The set holds views into `names`, so those strings must outlive it. Each stored group name
    // found is erased from the set. listStored separates an account with no stored list from one
    // whose list simply lacks the name, and the two cases get different advice.
    std::set<std::string_view> missing(names.begin(), names.end());
    bool listStored = false;
    server.ForEachStoredGroup([&](std::string_view name) {
        listStored = true;
        missing.erase(name);
    });
    const std::string host = Printable(server.NNTP());
    std::vector<std::string> refused;
    for (const std::string& name : names) {
        // A name given twice is reported and returned only once.
        if (!missing.count(name) || std::find(refused.begin(), refused.end(), name) != refused.end())
            continue;
        refused.push_back(name);
        std::cerr << "tarnel-cli subscribe: not subscribed to " << Printable(name) << ": ";
        if (listStored)
            std::cerr << "the group list of " << host
                      << " does not hold it (check the name; 'tarnel-cli groups " << host
                      << "' fetches the groups that are new; --force subscribes all the same)\n";
        else
            std::cerr << "no group list of " << host << " is stored to check the name against; fetch it with "
                      << "'tarnel-cli groups " << host << "', or subscribe with --force\n";
    }
    return refused;
}

int RunSubscribe(const TArgs& a, bool subscribe) {
    a.ExpectPositional(2, 100000);
    const auto& p = a.Positional();
    // Group names are checked before the session opens. Empty names, names with blanks and names
    // with any byte below 0x20 are usage errors.
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i].empty() || p[i].find_first_of(" \t\r\n") != std::string::npos ||
            std::any_of(p[i].begin(), p[i].end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            throw EUsage("'" + Printable(p[i]) + "' is not a group name");
    TNewsSession session;
    TServer& server = session.Account(p[0]);
    // A group the server's list does not hold is refused (a misspelt name would otherwise become
    // a subscription that fails at every download), unless --force says to take it all the same.
    std::vector<std::string> refused;
    // The list check only applies to groups not yet subscribed, and only when subscribing without
    // --force.
    if (subscribe && !a.Flag("--force")) {
        std::vector<std::string> fresh;
        for (size_t i = 1; i < p.size(); ++i)
            if (!server.Newsgroups().IsSubscribed(p[i])) fresh.push_back(p[i]);
        if (!fresh.empty()) refused = RefuseUnlisted(server, fresh);
    }
    // Refused groups make the exit code 1, but the other groups on the same command are still
    // subscribed.
    int rc = refused.empty() ? 0 : 1;
    for (size_t i = 1; i < p.size(); ++i) {
        if (subscribe) {
            if (std::find(refused.begin(), refused.end(), p[i]) != refused.end()) continue;
            // A new subscription gets the two views the subscription window gives it.
            SubscribeWithViews(server.Newsgroups(), p[i]);
        } else if (!server.Newsgroups().Unsubscribe(p[i])) {
            std::cerr << "tarnel-cli unsubscribe: " << Printable(p[i]) << " is not subscribed\n";
            rc = 1;
        }
    }
    return rc;
}

int RunSubscribeVerb(const TArgs& a) {
    return RunSubscribe(a, true);
}
int RunUnsubscribeVerb(const TArgs& a) {
    return RunSubscribe(a, false);
}

int RunSubscribed(const TArgs& a) {
    a.ExpectPositional(0, 1);
    TNewsSession session;
    for (TNewsgroup* g : session.Groups(a.Positional())) {
        // The account is looked up by the group's server ID. If none is found, the host column is
        // left empty.
        TServer* s = session.Servers().FindByID(g->ServerID());
        std::cout << (s ? s->NNTP() : std::string()) << "\t" << Printable(g->GroupName()) << "\t"
                  << g->LastMessage() << "\t" << g->MessageCount() << "\t" << g->UnreadCount() << "\n";
    }
    return 0;
}

int RunHeaders(const TArgs& a) {
    a.ExpectPositional(0, 2);
    TNewsSession session;
    auto groups = session.Groups(a.Positional());
    // Every selected group gets a header job. Run's result says whether the queue finished, and an
    // unfinished run always exits with 1 whatever the errors were.
    for (TNewsgroup* g : groups)
        session.Queue().GroupHeaders(*g);
    bool complete = session.Run();
    struct TResult {
        int64_t Fresh = 0, Purged = 0;
        int32_t PurgeDays = 0;
    };
    std::map<int32_t, TResult> results;
    // One group can have several completed header jobs. New and purged counts are summed, while
    // PurgeDays keeps the value of the last such job.
    for (const auto& c : session.Completed)
        if (c.CompletedKind == TJobKind::Headers) {
            TResult& r = results[c.GroupID];
            r.Fresh += c.NewHeaders;
            r.Purged += c.Purged;
            r.PurgeDays = c.PurgeDays;
        }
    for (TNewsgroup* g : groups) {
        // operator[] inserts a zero entry for a group that has no completed job, so it prints "0
        // new".
        const TResult& r = results[g->ID()];
        std::cout << Printable(g->GroupName()) << "\t" << r.Fresh << " new";
        if (r.Purged > 0) std::cout << "\t" << PurgedText(r.Purged, r.PurgeDays);
        std::cout << "\n";
    }
    int rc = PrintErrors(session, "headers");
    return complete ? rc : 1;
}

// The flags form five fixed columns. The third shows W when a message is both watched and ignored,
// so a read, downloaded, marked message reads "RD-M-".
std::string Flags(const TNewsMessage& m) {
    std::string f;
    f += m.Read() ? 'R' : '-';
    f += m.Downloaded() ? 'D' : '-';
    f += m.Watched() ? 'W' : m.Ignored() ? 'I' : '-';
    f += m.MarkedForDownload() ? 'M' : '-';
    f += m.CustomHighlight() ? 'H' : '-';
    return f;
}

int RunThreads(const TArgs& a) {
    a.ExpectPositional(2, 2);
    int column = StoredSortColumn();
    int direction = StoredSortDirection();
    // --sort chooses the column and resets the direction to 0, so the stored direction only
    // applies without --sort. --reverse then flips 0 and 1: a stored direction of 1 with --reverse
    // gives 0, and --sort date --reverse gives 1.
    if (auto s = a.Option("--sort")) {
        static const std::map<std::string, int> columns{{"thread", scNone},
                                                        {"subject", scSubject},
                                                        {"from", scSender},
                                                        {"date", scDate},
                                                        {"lines", scLines}};
        auto it = columns.find(*s);
        if (it == columns.end()) throw EUsage("--sort takes thread, subject, from, date or lines");
        column = it->second;
        direction = 0;
    }
    if (a.Flag("--reverse")) direction = 1 - direction;
    TNewsSession session;
    TNewsgroup& g = session.Group(a.Positional()[0], a.Positional()[1]);
    // The message list must be loaded before DisplayOrder walks it.
    g.Messages().Load();
    TListTextDecoder decoder;
    std::string line;
    for (const TDisplayRow& row : DisplayOrder(g.Messages(), column, direction)) {
        // Each display row points at a stored record. Depth is the reply level used for the first
        // column.
        TNewsMessage m(g.Messages().Data(), row.Record);
        line.clear();
        line += std::to_string(row.Depth) + "\t" + std::to_string(m.ID()) + "\t" +
                std::to_string(m.ServerID()) + "\t" + Printable(m.MessageID()) + "\t" + Flags(m) + "\t" +
                Printable(decoder.Decode(m.From())) + "\t" + Printable(decoder.Decode(m.Subject())) + "\n";
        std::cout << line;
    }
    return 0;
}

// The messages that "HOST GROUP ID..." names, in the group's loaded list; an unknown ID is a usage
// error.
std::vector<TNewsMessage> ChosenMessages(TNewsSession& session, const std::vector<std::string>& words,
                                         TNewsgroup*& group) {
    // IDs are parsed before the group is looked up, and every message is found before any is
    // returned. A bad or unknown ID therefore stops the verb before the caller changes anything.
    auto ids = ParseIDs(words, 2);
    group = &session.Group(words[0], words[1]);
    group->Messages().Load();
    std::vector<TNewsMessage> r;
    for (int32_t id : ids) {
        TNewsMessage m = group->Messages().FindByID(id);
        if (!m) throw EUsage("no message " + std::to_string(id) + " in " + group->GroupName());
        r.push_back(m);
    }
    return r;
}

int RunMark(const TArgs& a, bool mark) {
    a.ExpectPositional(3, 100000);
    TNewsSession session;
    TNewsgroup* group = nullptr;
    auto messages = ChosenMessages(session, a.Positional(), group);
    TNewsgroup& g = *group;
    // The marked count before and after gives the number this call changed. For example, with 3
    // marked and two new marks, the output is "2 marked (5 in all)".
    const int before = g.Messages().MarkedCount();
    for (const TNewsMessage& m : messages) {
        if (a.Flag("--thread")) {
            TNewsMessage root = m;
            // Parent links are followed up to the top message, so --thread acts on the whole
            // thread, not only the replies below the given message.
            while (TNewsMessage parent = root.Parent())
                root = parent;
            g.Messages().ApplyToThread(root, mark ? maMarkForDownload : maUnmarkForDownload);
        } else if (mark) {
            g.Messages().ApplyAction(m, maMarkForDownload);
        } else {
            g.Messages().UnmarkForDownload(m);
        }
    }
    // What this call changed, and the group's marks after it (messages marked already, or
    // downloaded, are not counted again).
    const int after = g.Messages().MarkedCount();
    if (mark)
        std::cout << after - before << " marked in " << Printable(g.GroupName()) << " (" << after
                  << " in all)\n";
    else
        std::cout << before - after << " unmarked in " << Printable(g.GroupName()) << " (" << after
                  << " still marked)\n";
    return 0;
}

int RunMarkVerb(const TArgs& a) {
    return RunMark(a, true);
}
int RunUnmarkVerb(const TArgs& a) {
    return RunMark(a, false);
}

int RunDownload(const TArgs& a) {
    a.ExpectPositional(0, 2);
    TNewsSession session;
    auto groups = session.Groups(a.Positional());
    std::map<int32_t, int> before;
    for (TNewsgroup* g : groups) {
        // Only groups with marked messages get a download job. Groups without marks are also left
        // out of the report below.
        before[g->ID()] = g->Messages().MarkedCount();
        if (before[g->ID()] > 0)
            session.Queue().Add("Download messages for " + g->DisplayName(), "", *g, TJobKind::Articles);
    }
    bool complete = session.Run();
    int problems = 0;
    for (TNewsgroup* g : groups) {
        if (!before[g->ID()]) continue;
        const auto& r = g->Messages().LastRetrieval;
        int left = g->Messages().MarkedCount();
        std::cout << Printable(g->GroupName()) << "\t" << r.Downloaded << " downloaded\t" << r.Failed
                  << " failed\t" << left << " still marked\n";
        // Both failed downloads and marks still present after the run count as problems, and any
        // problem makes the exit code 1.
        problems += r.Failed + left;
    }
    int rc = PrintErrors(session, "download");
    if (problems > 0) rc = 1;
    return complete ? rc : 1;
}

int RunRead(const TArgs& a, bool read) {
    a.ExpectPositional(3, 100000);
    TNewsSession session;
    TNewsgroup* group = nullptr;
    for (const TNewsMessage& m : ChosenMessages(session, a.Positional(), group)) {
        // With --thread: the message and everything below it.
        std::vector<TNewsMessage> targets = a.Flag("--thread") ? m.GetThreadMessages() : std::vector{m};
        for (const TNewsMessage& t : targets)
            t.SetRead(read);
    }
    // Caches are cleared once, after every read state has been set.
    group->ClearCaches();
    return 0;
}

int RunReadVerb(const TArgs& a) {
    return RunRead(a, true);
}
int RunUnreadVerb(const TArgs& a) {
    return RunRead(a, false);
}

// A group's display name and purge rule, shown and (with --name, --purge) changed. Every value is
// checked before anything is written.
int RunGroup(const TArgs& a) {
    a.ExpectPositional(2, 2);
    std::optional<TPurgeRule> rule;
    if (auto purge = a.Option("--purge")) {
        // The rule is parsed before the session opens, so a bad --purge or --name changes nothing.
        rule = ParsePurgeRule(*purge);
        if (!rule)
            throw EUsage("'" + Printable(*purge) +
                         "' is not a purge rule: never, gone or a number of days from 1 to " +
                         std::to_string(kMaxPurgeDays));
    }
    std::optional<std::string> name = a.Option("--name");
    if (name && !IsValidGroupDisplayName(*name))
        throw EUsage("'" + Printable(*name) +
                     "' is not a display name: it needs a character other than blanks, no control "
                     "characters, at most 255 bytes");
    TNewsSession session;
    TNewsgroup& g = session.Group(a.Positional()[0], a.Positional()[1]);
    if (name) g.SetDisplayName(*name);
    if (rule) {
        g.SetDoPurge(rule->Mode);
        // Days are only written for the by-age mode; the other modes keep the stored day count.
        if (rule->Mode == pmByAge) g.SetPurgeDays(rule->Days);
    }
    // The group's values are printed as they are after any change, so without options the verb
    // only shows them. The host is echoed as given.
    std::cout << a.Positional()[0] << "\t" << Printable(g.GroupName()) << "\t" << Printable(g.DisplayName())
              << "\t" << PurgeRuleText({g.DoPurge(), g.PurgeDays()}) << "\n";
    return 0;
}

int RunReset(const TArgs& a) {
    a.ExpectPositional(2, 2);
    TNewsSession session;
    // Only LastMessage changes here; nothing is fetched until the next "headers" run.
    session.Group(a.Positional()[0], a.Positional()[1]).SetLastMessage(-1);
    return 0;
}

} // namespace

// "unsubscribe" shares RunSubscribe but has no options, so --force only ever applies to
// subscribing.
TARNEL_CLI_VERB(
    "subscribe",
    "subscribe HOST GROUP... [--force]       subscribe to groups of the stored group list\n"
    "                                          (groups HOST); --force: to groups it does not hold",
    "--force", RunSubscribeVerb)
TARNEL_CLI_VERB("unsubscribe", "unsubscribe HOST GROUP...               drop groups with their messages", "",
                RunUnsubscribeVerb)
TARNEL_CLI_VERB(
    "subscribed",
    "subscribed [HOST]                       HOST, GROUP, LastMessage, messages, unread (tab-separated)", "",
    RunSubscribed)
TARNEL_CLI_VERB(
    "headers",
    "headers [HOST [GROUP]]                  download new headers; GROUP<TAB>N new per group\n"
    "                                          (<TAB>M purged (older than D days) when some went)",
    "", RunHeaders)
TARNEL_CLI_VERB(
    "group",
    "group HOST GROUP [--name TEXT] [--purge never|gone|DAYS]\n"
    "                                          show or set a group's display name and purge rule:\n"
    "                                          HOST, GROUP, display name, purge (never, gone, N days)",
    "--name= --purge=", RunGroup)
TARNEL_CLI_VERB(
    "threads",
    "threads HOST GROUP [--sort thread|subject|from|date|lines] [--reverse]\n"
    "                                          depth, ID, number, Message-ID, flags, From, Subject;\n"
    "                                          sorted as the window sorts (newest first unless\n"
    "                                          sorted otherwise); --reverse turns the order round",
    "--sort= --reverse", RunThreads)
TARNEL_CLI_VERB("mark",
                "mark HOST GROUP ID... [--thread]        mark messages (or their threads) for download",
                "--thread", RunMarkVerb)
TARNEL_CLI_VERB("unmark", "unmark HOST GROUP ID... [--thread]      take download marks off", "--thread",
                RunUnmarkVerb)
TARNEL_CLI_VERB("download", "download [HOST [GROUP]]                 download the marked articles", "",
                RunDownload)
TARNEL_CLI_VERB("read",
                "read HOST GROUP ID... [--thread]        mark read (with --thread: with the replies below)",
                "--thread", RunReadVerb)
TARNEL_CLI_VERB("unread", "unread HOST GROUP ID... [--thread]      mark unread", "--thread", RunUnreadVerb)
TARNEL_CLI_VERB("reset",
                "reset HOST GROUP                        download the group's headers afresh next time", "",
                RunReset)

} // namespace tarnel::cli
