// My Threads from the command line: the followed threads, following and unfollowing one, and the
// synchronisation of the "Synchronise threads" action.

#include "app/TextUtils.h"
#include "cli/NewsSession.h"
#include "cli/Verbs.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/MyThreads.h"

#include <iostream>

namespace tarnel::cli {

namespace {

// Zero and negative numbers are refused as well as non-numbers. The word is shown with its control
// characters escaped.
int32_t ParseID(const std::string& word) {
    auto v = ParsePlainInt(word);
    if (!v || *v <= 0) throw EUsage("'" + EscapeControls(word) + "' is not a message ID");
    return *v;
}

int RunMyThreads(const TArgs& a) {
    const auto& p = a.Positional();
    // With no words the action is list, so both "mythreads" and "mythreads list" list;
    // ExpectPositional(0, 1) accepts either.
    const std::string action = p.empty() ? "list" : p[0];
    TNewsSession session;
    TMyThreads& threads = session.MyThreads();
    if (action == "list") {
        a.ExpectPositional(0, 1);
        threads.Load();
        // One line per thread: the top-level message's ID, the group, the messages followed in
        // the thread, the subject.
        for (int i = 0; i < threads.RootCount(); ++i) {
            TNewsMessage root = threads.Root(i);
            std::string group;
            // The group column stays empty when the thread's account or group is no longer known.
            if (TServer* s = session.Servers().FindByID(threads.ServerOf(root.ID())))
                if (TNewsgroup* g = s->Newsgroups().FindByID(threads.GroupOf(root.ID())))
                    group = g->GroupName();
            std::cout << root.ID() << "\t" << Printable(group) << "\t" << root.GetThreadMessages().size()
                      << "\t" << Printable(root.GetInlineSubject()) << "\n";
        }
        return 0;
    }
    if (action == "follow") {
        a.ExpectPositional(4, 4);
        // Group raises when the host has no account or the group is not subscribed there.
        TNewsgroup& g = session.Group(p[1], p[2]);
        int32_t id = ParseID(p[3]);
        // The group's messages are loaded first so FindByID and the Parent links below can see
        // them.
        g.Messages().Load();
        TNewsMessage m = g.Messages().FindByID(id);
        if (!m) {
            std::cerr << "tarnel-cli mythreads: no message " << id << " in " << Printable(p[2]) << "\n";
            return 1;
        }
        // The whole thread, from its top-level message.
        while (m.Parent())
            m = m.Parent();
        threads.FollowThread(m, g.ServerID(), g.ID());
        return 0;
    }
    if (action == "unfollow") {
        a.ExpectPositional(2, 2);
        int32_t id = ParseID(p[1]);
        threads.Load();
        TNewsMessage m = threads.FindByID(id);
        if (!m) {
            std::cerr << "tarnel-cli mythreads: message " << id << " is not followed\n";
            return 1;
        }
        threads.UnfollowThread(m);
        return 0;
    }
    // Any word other than list, follow, unfollow and sync is a usage error; sync takes no further
    // words.
    if (action != "sync") throw EUsage("unknown action '" + action + "'");
    a.ExpectPositional(1, 1);
    threads.Load();
    // The number SyncAccountThreads returns is printed as the count of newly followed messages.
    int added = threads.SyncAccountThreads(session.Servers());
    // Articles marked for download (MTWatched) are fetched as the window's queue would.
    bool complete = session.Run();
    int fetched = 0;
    // Each completed Articles job is counted once; the output line calls them groups.
    for (const auto& c : session.Completed)
        if (c.CompletedKind == TJobKind::Articles) fetched += 1;
    std::cout << added << " new messages followed";
    if (fetched > 0)
        std::cout << ", articles fetched for " << fetched << (fetched == 1 ? " group" : " groups");
    std::cout << "\n";
    int rc = 0;
    for (const auto& e : session.Errors()) {
        std::cerr << "tarnel-cli mythreads: " << Printable(e) << "\n";
        rc = 1;
    }
    // Exit 1 when Run was interrupted or any worker error was collected; otherwise 0.
    return complete ? rc : 1;
}

} // namespace

TARNEL_CLI_VERB("mythreads",
                "mythreads [sync]                          followed threads (ID, group, messages, subject);\n"
                "                                            sync follows their new replies\n"
                "  mythreads follow HOST GROUP ID | mythreads unfollow ID",
                "", RunMyThreads)

} // namespace tarnel::cli
