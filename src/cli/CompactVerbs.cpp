// "compact": the store's databases packed, each with its size before and after.

#include "app/Folders.h"
#include "cli/Verbs.h"
#include "store/Compaction.h"
#include "store/DataModule.h"

#include <csignal>
#include <iostream>

namespace tarnel::cli {

namespace {

// Points at the compaction that RunCompact is running, so the SIGINT handler can reach it. It is
// null before and after that run, so an interrupt outside it does nothing here.
TCompaction* g_compaction = nullptr;

// The signal handler only asks the running compaction to stop, through the method meant for use
// inside a signal handler; the run itself decides when to return.
extern "C" void OnCompactInterrupt(int) {
    if (g_compaction) g_compaction->RequestStopSignalSafe();
}

std::string SizeText(int64_t bytes) {
    return HumanSize(bytes) + " (" + std::to_string(bytes) + " bytes)";
}

int RunCompact(const TArgs& a) {
    a.ExpectPositional(0, 0);
    const std::string home = CreateHomeDir();
    TCompaction compaction(home);
    // --wait takes 0 to 3600 seconds; without it, InUseWait keeps the value the compaction already
    // has.
    if (auto wait = a.IntOption("--wait", 0, 3600)) compaction.InUseWait = std::chrono::seconds(*wait);
    g_compaction = &compaction;
    // The previous SIGINT handler is kept and put back on both the normal and the exception path,
    // and g_compaction is cleared on both. This way no handler is left pointing at the local
    // compaction once it is gone.
    auto old = std::signal(SIGINT, OnCompactInterrupt);
    std::vector<TCompactResult> results;
    try {
        results = compaction.Run();
    } catch (...) {
        std::signal(SIGINT, old);
        g_compaction = nullptr;
        throw;
    }
    std::signal(SIGINT, old);
    g_compaction = nullptr;
    for (const TCompactResult& r : results) {
        if (r.State == TCompactState::Compacted)
            std::cout << r.Name << ": " << SizeText(r.Before) << " -> " << SizeText(r.After) << "\n";
        else
            std::cout << r.Name << ": " << SizeText(r.Before) << ", not compacted: " << r.Reason << "\n";
    }
    // The store opened again as the program opens it: its tables checked.
    TDM dm(home);
    if (dm.CheckError().Failed()) std::cerr << "tarnel-cli compact: " << dm.CheckError().UserText() << "\n";
    // Exit 0 only when every database was compacted and the reopened store passed its check;
    // otherwise 1.
    return TCompaction::AllCompacted(results) && dm.CheckError().Ok() ? 0 : 1;
}

} // namespace

TARNEL_CLI_VERB(
    "compact",
    "compact [--wait SECONDS]          pack tarnel.db and index.db: NAME: BEFORE -> AFTER\n"
    "                                  (waits SECONDS, default 10, for another program to let go)",
    "--wait=", RunCompact)

} // namespace tarnel::cli
