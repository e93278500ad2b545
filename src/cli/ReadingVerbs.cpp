// Reading news from the command line: subscriptions, header downloads, threads, marks, article
// downloads, read state. Every verb goes through the same core as the window (the online queue,
// the group lists).

#include "app/DateTime.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "cli/NewsSession.h"
#include "cli/Verbs.h"
#include "content/ListText.h"
#include "nntp/Groups.h"
#include "nntp/NewsMessages.h"
#include "nntp/OnlineQueue.h"
#include "nntp/PurgeRule.h"
#include "nntp/Servers.h"
#include "nntp/ThreadOrder.h"
#include "organise/Views.h"
#include "store/Query.h"

#include <iostream>
#include <map>

namespace tarnel::cli {

namespace {

std::vector<int32_t> ParseIDs(const std::vector<std::string>& words, size_t from) {
    std::vector<int32_t> ids;
    for (size_t i = from; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.empty() || w.size() > 10 || w.find_first_not_of("0123456789") != std::string::npos)
            throw EUsage("'" + w + "' is not a message ID");
        long long v = std::stoll(w);
        if (v <= 0 || v > INT32_MAX) throw EUsage("'" + w + "' is not a message ID");
        ids.push_back(static_cast<int32_t>(v));
    }
    if (ids.empty()) throw EUsage("missing message ID");
    return ids;
}

int PrintErrors(const TNewsSession& session, const char* verb) {
    for (const auto& e : session.Errors())
        std::cerr << "tarnel-cli " << verb << ": " << Printable(e) << "\n";
    return session.Errors().empty() ? 0 : 1;
}

int RunSubscribe(const std::vector<std::string>& args, bool subscribe) {
    TArgs a(args, {}, {});
    a.ExpectPositional(2, 100000);
    const auto& p = a.Positional();
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i].empty() || p[i].find_first_of(" \t\r\n") != std::string::npos ||
            std::any_of(p[i].begin(), p[i].end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            throw EUsage("'" + Printable(p[i]) + "' is not a group name");
    TNewsSession session;
    TServer& server = session.Account(p[0]);
    int rc = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        if (subscribe) {
            // A new subscription gets the two views the subscription window gives it.
            bool fresh = !server.Newsgroups().IsSubscribed(p[i]);
            TNewsgroup& g = server.Newsgroups().Subscribe(p[i]);
            if (fresh) AddDefaultViews(g.ID());
        } else if (!server.Newsgroups().Unsubscribe(p[i])) {
            std::cerr << "tarnel-cli unsubscribe: " << p[i] << " is not subscribed\n";
            rc = 1;
        }
    }
    return rc;
}

int RunSubscribeVerb(const std::vector<std::string>& args) {
    return RunSubscribe(args, true);
}
int RunUnsubscribeVerb(const std::vector<std::string>& args) {
    return RunSubscribe(args, false);
}

int RunSubscribed(const std::vector<std::string>& args) {
    TArgs a(args, {}, {});
    a.ExpectPositional(0, 1);
    TNewsSession session;
    for (TNewsgroup* g : session.Groups(a.Positional())) {
        TQuery q("select count(*) as N from newsmessages where GroupID = :G");
        q.SetInteger("G", g->ID());
        q.Open();
        TServer* s = session.Servers().FindByID(g->ServerID());
        std::cout << (s ? s->NNTP() : std::string()) << "\t" << Printable(g->GroupName()) << "\t"
                  << g->LastMessage() << "\t" << q.AsInteger("N") << "\t" << g->UnreadCount() << "\n";
    }
    return 0;
}

int RunHeaders(const std::vector<std::string>& args) {
    TArgs a(args, {}, {});
    a.ExpectPositional(0, 2);
    TNewsSession session;
    auto groups = session.Groups(a.Positional());
    for (TNewsgroup* g : groups)
        session.Queue().GroupHeaders(*g);
    bool complete = session.Run();
    struct TResult {
        int64_t Fresh = 0, Purged = 0;
        int32_t PurgeDays = 0;
    };
    std::map<int32_t, TResult> results;
    for (const auto& c : session.Completed)
        if (c.CompletedKind == 0) {
            TResult& r = results[c.GroupID];
            r.Fresh += c.NewHeaders;
            r.Purged += c.Purged;
            r.PurgeDays = c.PurgeDays;
        }
    for (TNewsgroup* g : groups) {
        const TResult& r = results[g->ID()];
        std::cout << Printable(g->GroupName()) << "\t" << r.Fresh << " new";
        if (r.Purged > 0) std::cout << "\t" << PurgedText(r.Purged, r.PurgeDays);
        std::cout << "\n";
    }
    int rc = PrintErrors(session, "headers");
    return complete ? rc : 1;
}

std::string Flags(const TNewsMessage& m) {
    std::string f;
    f += m.Read() ? 'R' : '-';
    f += m.Downloaded() ? 'D' : '-';
    f += m.Watched() ? 'W' : m.Ignored() ? 'I' : '-';
    f += m.MarkedForDownload() ? 'M' : '-';
    f += m.CustomHighlight() ? 'H' : '-';
    return f;
}

int RunThreads(const std::vector<std::string>& args) {
    TArgs a(args, {"--sort"}, {"--reverse"});
    a.ExpectPositional(2, 2);
    int column = StoredSortColumn();
    int direction = StoredSortDirection();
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
    g.Messages().Load();
    TListTextDecoder decoder;
    std::string line;
    for (const TDisplayRow& row : DisplayOrder(g.Messages(), column, direction)) {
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

int RunMark(const std::vector<std::string>& args, bool mark) {
    TArgs a(args, {}, {"--thread"});
    a.ExpectPositional(3, 100000);
    TNewsSession session;
    TNewsgroup* group = nullptr;
    auto messages = ChosenMessages(session, a.Positional(), group);
    TNewsgroup& g = *group;
    for (const TNewsMessage& m : messages) {
        if (a.Flag("--thread")) {
            TNewsMessage root = m;
            while (TNewsMessage parent = root.Parent())
                root = parent;
            g.Messages().ApplyToThread(root, mark ? maMarkForDownload : maUnmarkForDownload);
        } else if (mark) {
            g.Messages().ApplyAction(m, maMarkForDownload);
        } else {
            g.Messages().UnmarkForDownload(m);
        }
    }
    std::cout << g.Messages().MarkedCount() << " marked in " << Printable(g.GroupName()) << "\n";
    return 0;
}

int RunMarkVerb(const std::vector<std::string>& args) {
    return RunMark(args, true);
}
int RunUnmarkVerb(const std::vector<std::string>& args) {
    return RunMark(args, false);
}

int RunDownload(const std::vector<std::string>& args) {
    TArgs a(args, {}, {});
    a.ExpectPositional(0, 2);
    TNewsSession session;
    auto groups = session.Groups(a.Positional());
    std::map<int32_t, int> before;
    for (TNewsgroup* g : groups) {
        before[g->ID()] = g->Messages().MarkedCount();
        if (before[g->ID()] > 0)
            session.Queue().Add("Download messages for " + g->DisplayName(), "", *g, qkArticles);
    }
    bool complete = session.Run();
    int problems = 0;
    for (TNewsgroup* g : groups) {
        if (!before[g->ID()]) continue;
        const auto& r = g->Messages().LastRetrieval;
        int left = g->Messages().MarkedCount();
        std::cout << Printable(g->GroupName()) << "\t" << r.Downloaded << " downloaded\t" << r.Failed
                  << " failed\t" << left << " still marked\n";
        problems += r.Failed + left;
    }
    int rc = PrintErrors(session, "download");
    if (problems > 0) rc = 1;
    return complete ? rc : 1;
}

int RunRead(const std::vector<std::string>& args, bool read) {
    TArgs a(args, {}, {"--thread"});
    a.ExpectPositional(3, 100000);
    TNewsSession session;
    TNewsgroup* group = nullptr;
    for (const TNewsMessage& m : ChosenMessages(session, a.Positional(), group)) {
        // With --thread: the message and everything below it.
        std::vector<TNewsMessage> targets = a.Flag("--thread") ? m.GetThreadMessages() : std::vector{m};
        for (const TNewsMessage& t : targets)
            t.SetRead(read);
    }
    group->ClearCaches();
    return 0;
}

int RunReadVerb(const std::vector<std::string>& args) {
    return RunRead(args, true);
}
int RunUnreadVerb(const std::vector<std::string>& args) {
    return RunRead(args, false);
}

// A group's display name and purge rule, shown and (with --name, --purge) changed. Every value is
// checked before anything is written.
int RunGroup(const std::vector<std::string>& args) {
    TArgs a(args, {"--name", "--purge"}, {});
    a.ExpectPositional(2, 2);
    std::optional<TPurgeRule> rule;
    if (auto purge = a.Option("--purge")) {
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
        if (rule->Mode == pmByAge) g.SetPurgeDays(rule->Days);
    }
    std::cout << a.Positional()[0] << "\t" << Printable(g.GroupName()) << "\t" << Printable(g.DisplayName())
              << "\t" << PurgeRuleText({g.DoPurge(), g.PurgeDays()}) << "\n";
    return 0;
}

int RunReset(const std::vector<std::string>& args) {
    TArgs a(args, {}, {});
    a.ExpectPositional(2, 2);
    TNewsSession session;
    session.Group(a.Positional()[0], a.Positional()[1]).SetLastMessage(-1);
    return 0;
}

} // namespace

TARNEL_CLI_VERB("subscribe", "subscribe HOST GROUP...                 subscribe to groups", RunSubscribeVerb)
TARNEL_CLI_VERB("unsubscribe", "unsubscribe HOST GROUP...               drop groups with their messages",
                RunUnsubscribeVerb)
TARNEL_CLI_VERB(
    "subscribed",
    "subscribed [HOST]                       HOST, GROUP, LastMessage, messages, unread (tab-separated)",
    RunSubscribed)
TARNEL_CLI_VERB(
    "headers",
    "headers [HOST [GROUP]]                  download new headers; GROUP<TAB>N new per group\n"
    "                                          (<TAB>M purged (older than D days) when some went)",
    RunHeaders)
TARNEL_CLI_VERB(
    "group",
    "group HOST GROUP [--name TEXT] [--purge never|gone|DAYS]\n"
    "                                          show or set a group's display name and purge rule:\n"
    "                                          HOST, GROUP, display name, purge (never, gone, N days)",
    RunGroup)
TARNEL_CLI_VERB(
    "threads",
    "threads HOST GROUP [--sort thread|subject|from|date|lines [--descending]]\n"
    "                                          depth, ID, number, Message-ID, flags, From, Subject",
    RunThreads)
TARNEL_CLI_VERB("mark",
                "mark HOST GROUP ID... [--thread]        mark messages (or their threads) for download",
                RunMarkVerb)
TARNEL_CLI_VERB("unmark", "unmark HOST GROUP ID... [--thread]      take download marks off", RunUnmarkVerb)
TARNEL_CLI_VERB("download", "download [HOST [GROUP]]                 download the marked articles",
                RunDownload)
TARNEL_CLI_VERB("read",
                "read HOST GROUP ID... [--thread]        mark read (with --thread: with the replies below)",
                RunReadVerb)
TARNEL_CLI_VERB("unread", "unread HOST GROUP ID... [--thread]      mark unread", RunUnreadVerb)
TARNEL_CLI_VERB("reset",
                "reset HOST GROUP                        download the group's headers afresh next time",
                RunReset)

} // namespace tarnel::cli
