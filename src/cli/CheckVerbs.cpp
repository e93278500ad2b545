// "check": the counts each group keeps of its messages, counted again and mended where wrong.

#include "app/Folders.h"
#include "cli/NewsSession.h"
#include "cli/Verbs.h"
#include "store/DataModule.h"
#include "store/GroupCounts.h"
#include "store/Query.h"

#include <iostream>

namespace tarnel::cli {

namespace {

// Gives text such as "10 messages, 3 unread, 1 watched unread".
std::string CountsText(const TGroupCounts& n) {
    return std::to_string(n.Messages) + " messages, " + std::to_string(n.Unread) + " unread, " +
           std::to_string(n.WatchedUnread) + " watched unread";
}

// Unlike the other verbs, a failed store check ends this one with exit 1. Each group RecountGroups
// returns gets a line with its kept and counted figures.
int RunCheck(const TArgs& a) {
    a.ExpectPositional(0, 0);
    TDM dm(CreateHomeDir());
    if (dm.CheckError().Failed()) {
        std::cerr << "tarnel-cli check: " << dm.CheckError().UserText() << "\n";
        return 1;
    }
    std::vector<TMendedGroup> mended = RecountGroups(dm.Connection(), {});
    for (const TMendedGroup& g : mended) {
        // One query per mended group, to show its name.
        TQuery q("select GroupName from newsgroups where ID = :ID");
        q.SetInteger("ID", g.GroupID);
        q.Open();
        std::cout << Printable(q.AsString("GroupName")) << ": mended: kept " << CountsText(g.Kept)
                  << ", counted " << CountsText(g.Counted) << "\n";
    }
    // The all-right line is printed only when nothing was mended; the exit is 0 either way.
    std::cout << (mended.empty() ? "the counts of every group are right\n" : "");
    return 0;
}

} // namespace

TARNEL_CLI_VERB("check",
                "check                         count every group's messages again and mend the kept counts",
                "", RunCheck)

} // namespace tarnel::cli
