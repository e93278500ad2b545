// Views, filters, the full-text search and the full reindex from the command line.

#include "app/DateTime.h"
#include "app/TextUtils.h"
#include "cli/NewsSession.h"
#include "cli/Verbs.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/Filters.h"
#include "organise/IndexWords.h"
#include "organise/Indexer.h"
#include "organise/Search.h"
#include "organise/TextPattern.h"
#include "organise/Views.h"
#include "store/Query.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace tarnel::cli {

namespace {

// what names the kind in the message, as in "is not a view ID" or "is not a filter ID".
int32_t ParseID(const std::string& word, const char* what) {
    auto v = ParsePlainInt(word);
    if (!v || *v <= 0) throw EUsage("'" + EscapeControls(word) + "' is not a " + what + " ID");
    return *v;
}

// A calendar day, YYYY-MM-DD, as the local midnight that starts it.
TDateTime ParseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // sscanf must fill exactly three fields: a fourth, the %c, means trailing text, so
    // "YYYY-MM-DDx" is refused. The day is checked only against 1 to 31, and mktime normalises a
    // day past a month's end into the next month.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 || d < 1 ||
        d > 31)
        throw EUsage("'" + EscapeControls(text) + "' is not a date (YYYY-MM-DD)");
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // -1 lets mktime decide daylight saving itself, so the result is local midnight either way.
    t.tm_isdst = -1;
    return FromTimeT(std::mktime(&t));
}

std::string Day(TDateTime value) {
    return FormatDateTime("%Y-%m-%d", value);
}

// The pattern options that views and filters share.
#define TARNEL_CLI_PATTERN_OPTIONS                                                                           \
    "--from= --subject= --body= --from-date= --to-date= --from-regex --subject-regex --body-regex"

TCriteriaSettings ReadCriteria(const TArgs& a) {
    TCriteriaSettings c;
    // The three patterns are joined into the one query string the criteria store; an absent option
    // counts as empty.
    c.QueryString = JoinQueryString({a.Option("--from").value_or(""), a.Option("--subject").value_or(""),
                                     a.Option("--body").value_or("")});
    c.FromRegex = a.Flag("--from-regex");
    c.SubjectRegex = a.Flag("--subject-regex");
    c.MessageRegex = a.Flag("--body-regex");
    auto from = a.Option("--from-date"), to = a.Option("--to-date");
    if (from || to) {
        c.DateRange = true;
        // With only one end given, the other is open: no --from-date starts at 0, and no --to-date
        // ends at the local midnight that starts 9999-12-31.
        c.FromDate = from ? ParseDay(*from) : 0;
        c.ToDate = to ? ParseDay(*to) : ParseDay("9999-12-31");
    } else {
        // Without a range, both dates are set to now and DateRange stays false.
        c.FromDate = c.ToDate = Now();
    }
    // Refused with the reason, as the dialogs refuse it.
    std::string error = CriteriaError(c);
    if (!error.empty()) throw EUsage(error);
    return c;
}

std::string DescribeCriteria(const TCriteriaSettings& c) {
    TQueryLines q = SplitQueryString(c.QueryString);
    std::string r;
    // Blank patterns are skipped. A regex shows as name~/pattern/ and a plain pattern as
    // name=pattern, for example " from=bob subject~/^Re:/".
    auto add = [&](const char* name, const std::string& pattern, bool regex) {
        if (TrimView(pattern).empty()) return;
        r += std::string(" ") + name + (regex ? "~/" : "=") + pattern + (regex ? "/" : "");
    };
    add("from", q.From, c.FromRegex);
    add("subject", q.Subject, c.SubjectRegex);
    add("body", q.Body, c.MessageRegex);
    if (c.DateRange) r += " dates=" + Day(c.FromDate) + ".." + Day(c.ToDate);
    if (c.UnreadOnly) r += " unread";
    if (c.WatchedOnly) r += " watched";
    if (c.DownloadedOnly) r += " downloaded";
    // Each part starts with a space, because view list appends the result right after "threads" or
    // "messages", and filter list trims it off.
    return r.empty() ? " (everything)" : r;
}

// Searches every account's groups and returns the first match; the name is empty when no account
// has the group.
std::string GroupName(TNewsSession& session, int32_t groupID) {
    for (int i = 0; i < session.Servers().Count(); ++i)
        if (TNewsgroup* g = session.Servers().Item(i).Newsgroups().FindByID(groupID)) return g->GroupName();
    return "";
}

// ---- view

void PrintThreads(const TBaseNewsMessages& list) {
    // A std::function lets the lambda call itself. Each message is followed by its children, depth
    // first, indented two spaces per level.
    std::function<void(const TNewsMessage&, int)> walk = [&](const TNewsMessage& m, int depth) {
        std::cout << m.ID() << "\t" << std::string(static_cast<size_t>(depth) * 2, ' ')
                  << Printable(m.GetDecodedFrom()) << "\t" << Printable(m.GetInlineSubject()) << "\n";
        for (const TNewsMessage& c : m.Children())
            walk(c, depth + 1);
    };
    for (int i = 0; i < list.RootCount(); ++i)
        walk(list.Root(i), 0);
}

int RunView(const TArgs& a) {
    const auto& p = a.Positional();
    if (p.empty()) throw EUsage("an action is needed");
    const std::string& action = p[0];
    TNewsSession session;
    // The group, the name and the criteria are all checked before views.Add, so a refused command
    // creates no view.
    if (action == "add") {
        a.ExpectPositional(4, 4);
        TNewsgroup& g = session.Group(p[1], p[2]);
        if (TrimView(p[3]).empty()) throw EUsage("The view must have a name");
        TCriteriaSettings c = ReadCriteria(a);
        c.UnreadOnly = a.Flag("--unread");
        c.WatchedOnly = a.Flag("--watched");
        c.DownloadedOnly = a.Flag("--downloaded");
        TViews views(g.ID(), g.Messages());
        TView& v = views.Add();
        v.SetName(p[3]);
        v.SetQueryString(c.QueryString);
        v.SetFullThread(!a.Flag("--single"));
        v.SetFromRegex(c.FromRegex);
        v.SetSubjectRegex(c.SubjectRegex);
        v.SetMessageRegex(c.MessageRegex);
        v.SetDateRange(c.DateRange);
        v.SetFromDate(c.FromDate);
        v.SetToDate(c.ToDate);
        v.SetUnreadOnly(c.UnreadOnly);
        v.SetWatchedOnly(c.WatchedOnly);
        v.SetDownloadedOnly(c.DownloadedOnly);
        // Only the new view's ID is printed, for scripts to keep.
        std::cout << v.ID() << "\n";
        return 0;
    }
    if (action == "list") {
        a.ExpectPositional(1, 3);
        // One line per view: ID, group, name, messages shown, unread among them, the selection.
        for (TNewsgroup* g : session.Groups({p.begin() + 1, p.end()})) {
            TViews views(g->ID(), g->Messages());
            for (int i = 0; i < views.Count(); ++i) {
                TView& v = views.Item(i);
                v.Load();
                std::cout << v.ID() << "\t" << Printable(g->GroupName()) << "\t" << Printable(v.Name())
                          << "\t" << v.Count() << "\t" << v.UnreadCount() << "\t"
                          << (v.FullThread() ? "threads" : "messages")
                          << Printable(DescribeCriteria(v.Criteria())) << "\n";
            }
        }
        return 0;
    }
    if (action != "show" && action != "delete")
        throw EUsage("unknown action '" + EscapeControls(action) + "'");
    a.ExpectPositional(2, 2);
    int32_t id = ParseID(p[1], "view");
    // The view's group is read from the views table by view ID, then looked up in every account's
    // subscribed groups.
    TQuery q("select GroupID from views where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    TNewsgroup* group = nullptr;
    // With no such row, or a group that is no longer subscribed, group stays null and the verb
    // reports that there is no view.
    if (!q.Eof())
        for (int i = 0; i < session.Servers().Count() && !group; ++i)
            group =
                session.Servers().Item(i).Newsgroups().FindByID(static_cast<int32_t>(q.AsInteger("GroupID")));
    TViews* views = nullptr;
    // owned keeps the TViews alive while v points into it until the verb returns.
    std::unique_ptr<TViews> owned;
    if (group) {
        owned = std::make_unique<TViews>(group->ID(), group->Messages());
        views = owned.get();
    }
    TView* v = views ? views->FindByID(id) : nullptr;
    if (!v) {
        std::cerr << "tarnel-cli view: no view " << id << "\n";
        return 1;
    }
    if (action == "delete") {
        // Deleting does not load the view's messages.
        views->Delete(v);
        return 0;
    }
    v->Load();
    // group is not null here: v can only be found through that group's views.
    std::cout << "# " << Printable(v->Name()) << " in " << Printable(group->GroupName()) << ": " << v->Count()
              << " messages, " << v->UnreadCount() << " unread\n";
    PrintThreads(*v);
    return 0;
}

// ---- filter

std::string Actions(const TFilter& f) {
    std::string r;
    // Actions are joined with commas in this fixed order, with "none" when no action is set.
    auto add = [&](bool on, const char* name) {
        if (on) r += std::string(r.empty() ? "" : ",") + name;
    };
    add(f.ActionDelete(), "delete");
    add(f.ActionIgnore(), "ignore");
    add(f.ActionMarkRead(), "read");
    add(f.ActionDownload(), "download");
    add(f.ActionMarkDownload(), "mark-download");
    add(f.ActionWatch(), "watch");
    if (f.ActionHighlight()) {
        char colour[16];
        // Shown as #RRGGBB; stored with blue in the high byte.
        int32_t c = f.HighlightColour();
        // For example, a stored value of 0x0000FF prints as "#FF0000".
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        r += std::string(r.empty() ? "" : ",") + "highlight" + colour;
    }
    return r.empty() ? "none" : r;
}

int32_t ParseColour(const std::string& text) {
    // A leading '#' is optional; rfind with position 0 only tests whether the text starts with it.
    std::string t = text.rfind('#', 0) == 0 ? text.substr(1) : text;
    if (t.size() != 6 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw EUsage("'" + EscapeControls(text) + "' is not a colour (#RRGGBB)");
    uint32_t rgb = static_cast<uint32_t>(std::stoul(t, nullptr, 16));
    // The red and blue bytes are swapped for storage: "#FF8000" becomes rgb 0xFF8000 and is stored
    // as 0x0080FF, which Actions prints back as #FF8000.
    return static_cast<int32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

int RunFilter(const TArgs& a) {
    const auto& p = a.Positional();
    if (p.empty()) throw EUsage("an action is needed");
    const std::string& action = p[0];
    TNewsSession session;
    TFilters filters;
    if (action == "add") {
        a.ExpectPositional(2, 2);
        if (TrimView(p[1]).empty()) throw EUsage("The filter must have a name");
        TCriteriaSettings c = ReadCriteria(a);
        // The priority must be 1 to 9999 and defaults to 1.
        int priority = a.IntOption("--priority", 1, 9999).value_or(1);
        std::optional<int32_t> colour;
        if (auto h = a.Option("--highlight")) colour = ParseColour(*h);
        // The scope is all, with both IDs -1, unless --server names an account (Account raises
        // when there is none); --group then narrows it to a subscribed group of that host. All of
        // this is checked before filters.Add, so a refused command adds no filter.
        int32_t scope = fsAll, serverID = -1, groupID = -1;
        if (auto host = a.Option("--server")) {
            serverID = session.Account(*host).ID();
            scope = fsServer;
            if (auto group = a.Option("--group")) {
                groupID = session.Group(*host, *group).ID();
                scope = fsGroup;
            }
        } else if (a.Option("--group")) {
            throw EUsage("--group needs --server");
        }
        TFilter& f = filters.Add(p[1]);
        f.SetQueryString(c.QueryString);
        f.SetFromRegex(c.FromRegex);
        f.SetSubjectRegex(c.SubjectRegex);
        f.SetMessageRegex(c.MessageRegex);
        f.SetDateRange(c.DateRange);
        f.SetFromDate(c.FromDate);
        f.SetToDate(c.ToDate);
        f.SetPriority(priority);
        f.SetActionDelete(a.Flag("--delete"));
        f.SetActionIgnore(a.Flag("--ignore"));
        f.SetActionMarkRead(a.Flag("--read"));
        f.SetActionDownload(a.Flag("--download"));
        f.SetActionMarkDownload(a.Flag("--mark-download"));
        f.SetActionWatch(a.Flag("--watch"));
        // Highlighting is on only when --highlight was given and parsed.
        f.SetActionHighlight(colour.has_value());
        if (colour) f.SetHighlightColour(*colour);
        f.SetScope(scope);
        f.SetServerID(serverID);
        f.SetGroupID(groupID);
        std::cout << f.ID() << "\n";
        return 0;
    }
    if (action == "list") {
        a.ExpectPositional(1, 1);
        // One line per filter, in the order they run: ID, priority, name, scope, actions, tests.
        for (int i = 0; i < filters.PriorityCount(); ++i) {
            TFilter& f = filters.PriorityItem(i);
            std::string scope = "all";
            // The scope column is the host for server scope and the host plus the group name for
            // group scope. It is "(no account)" when the account is gone, with the group name left
            // out, and "(never)" for any other scope value.
            if (f.Scope() == fsServer || f.Scope() == fsGroup) {
                TServer* s = session.Servers().FindByID(f.ServerID());
                scope = s ? s->NNTP() : "(no account)";
                if (f.Scope() == fsGroup)
                    scope += " " + (s ? GroupName(session, f.GroupID()) : std::string());
            } else if (f.Scope() != fsAll) {
                scope = "(never)";
            }
            std::cout << f.ID() << "\t" << f.Priority() << "\t" << Printable(f.Name()) << "\t"
                      << Printable(scope) << "\t" << Actions(f) << "\t"
                      << Printable(TrimView(DescribeCriteria(f.Criteria()))) << "\n";
        }
        return 0;
    }
    if (action != "delete") throw EUsage("unknown action '" + EscapeControls(action) + "'");
    a.ExpectPositional(2, 2);
    int32_t id = ParseID(p[1], "filter");
    TFilter* f = filters.FindByID(id);
    if (!f) {
        std::cerr << "tarnel-cli filter: no filter " << id << "\n";
        return 1;
    }
    filters.Delete(f);
    return 0;
}

// ---- search

int RunSearch(const TArgs& a) {
    if (a.Positional().empty()) throw EUsage("words to search for are needed");
    std::string text;
    for (const std::string& w : a.Positional())
        text += w + " ";
    TNewsSession session;
    // What the index thread has not taken yet is indexed first.
    while (IndexQueuedWork() > 0) {
    }
    // The arguments are joined with spaces and split again by SearchWords; when it finds no words,
    // this is a usage error.
    std::vector<std::string> words = SearchWords(text);
    if (words.empty()) throw EUsage("no words to search for in '" + EscapeControls(text) + "'");
    std::optional<std::string> group = a.Option("--group");
    std::optional<TTextPattern> from;
    if (auto f = a.Option("--from")) from.emplace(*f, false);
    TFoundMessages& found = session.Found();
    bool any = false;
    // The Found Messages are emptied only when SearchIndex sets any; otherwise the earlier list
    // stays and the hits are added to it.
    std::vector<TSearchHit> hits = SearchIndex(words, &any);
    // The hits (ID, group, From, Subject), which also become the Found Messages.
    if (any) found.Empty();
    size_t shown = 0;
    for (const TSearchHit& h : hits) {
        std::string groupName = GroupName(session, h.GroupID);
        // --group compares group names across all accounts, so a hit whose group is unknown has an
        // empty name and is dropped.
        if (group && groupName != *group) continue;
        TNewsMessage m = TNewsMessage::Load(h.MessageID);
        // Hits whose message cannot be loaded are skipped without a message.
        if (!m) continue;
        std::string sender = m.GetDecodedFrom();
        if (from && !from->Matches(sender)) continue;
        found.Add(h.GroupID, h.MessageID);
        std::cout << h.MessageID << "\t" << Printable(groupName) << "\t" << Printable(sender) << "\t"
                  << Printable(m.GetInlineSubject()) << "\n";
        ++shown;
    }
    // No hits is an answer, not a failure: standard output stays empty for scripts, and a person
    // is told what was looked for.
    if (shown == 0) {
        std::string what;
        for (const std::string& w : words)
            what += (what.empty() ? "\"" : "\" and \"") + w;
        std::cerr << "tarnel-cli search: no messages hold " << Printable(what) << "\"";
        if (group) std::cerr << " in " << Printable(*group);
        if (from) std::cerr << " from " << Printable(*a.Option("--from"));
        std::cerr << "\n";
    }
    // Always 0: an empty result is still a successful search.
    return 0;
}

// ---- reindex

std::atomic<bool> g_stop{false};
extern "C" void OnReindexInterrupt(int) {
    g_stop = true;
}

int RunReindex(const TArgs& a) {
    a.ExpectPositional(0, 0);
    TNewsSession session;
    std::vector<TReindexGroup> groups = SubscribedGroups(session.Servers());
    const bool terminal = isatty(STDERR_FILENO) == 1;
    size_t done = 0;
    std::string current;
    // Redraws a single progress line such as "[3/12] action" on a terminal only; nothing is drawn
    // when standard error is redirected.
    auto show = [&] {
        if (!terminal) return;
        std::cerr << "\r\x1b[K[" << done << "/" << groups.size() << "] " << Printable(current) << std::flush;
    };
    TReindexProgress progress;
    // Only the action text is shown; the second argument is ignored.
    progress.Action = [&](const std::string& action, const std::string&) {
        current = action;
        show();
    };
    progress.Step = [&] {
        ++done;
        show();
    };
    std::string status;
    progress.Status = [&](const std::string& s) { status = s; };
    g_stop = false;
    auto old = std::signal(SIGINT, OnReindexInterrupt);
    bool complete = false;
    // On both the normal and the exception path, the previous SIGINT handler is restored and the
    // progress line erased before anything else is printed.
    try {
        complete = Reindex(groups, progress, g_stop);
    } catch (...) {
        std::signal(SIGINT, old);
        if (terminal) std::cerr << "\r\x1b[K";
        throw;
    }
    std::signal(SIGINT, old);
    if (terminal) std::cerr << "\r\x1b[K";
    std::cout << status << ": " << done << " of " << groups.size() << " groups, "
              << *SelectInteger("select count(*) from documents") << " messages indexed\n";
    // Exit 1 whenever Reindex returns false.
    return complete ? 0 : 1;
}

} // namespace

TARNEL_CLI_VERB(
    "view",
    "view add HOST GROUP NAME [--from P] [--subject P] [--body P] [--from-regex]\n"
    "       [--subject-regex] [--body-regex] [--from-date YYYY-MM-DD] [--to-date YYYY-MM-DD]\n"
    "       [--unread] [--watched] [--downloaded] [--single]   a view (whole threads unless --single)\n"
    "  view list [HOST [GROUP]]                  ID, group, name, messages, unread, selection\n"
    "  view show ID | view delete ID             a view's threads (ID, From, Subject)",
    TARNEL_CLI_PATTERN_OPTIONS " --unread --watched --downloaded --single", RunView)
TARNEL_CLI_VERB(
    "filter",
    "filter add NAME [--from P] [--subject P] [--body P] [--from-regex] [--subject-regex]\n"
    "       [--body-regex] [--from-date D] [--to-date D] [--priority 1-9999] [--delete] [--ignore]\n"
    "       [--read] [--download] [--mark-download] [--watch] [--highlight #RRGGBB]\n"
    "       [--server HOST [--group GROUP]]\n"
    "  filter list                               in the order they run\n"
    "  filter delete ID",
    TARNEL_CLI_PATTERN_OPTIONS
    " --priority= --highlight= --server= --group= --delete --ignore --read --download"
    " --mark-download --watch",
    RunFilter)
TARNEL_CLI_VERB("search",
                "search WORDS... [--group G] [--from X]    messages holding every word (ID, group, From,\n"
                "                                            Subject); they become the Found Messages",
                "--group= --from=", RunSearch)
TARNEL_CLI_VERB("reindex", "reindex                                   index every message again", "",
                RunReindex)

} // namespace tarnel::cli
