#pragma once

#include "organise/Filters.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tarnel {

class TBaseNewsMessages;
class TNewsgroup;

// What a filter pass did to a list, by message row ID: the messages whose read flag, watch state or
// highlight it changed (their rows written), and the deletions and downloads it asks for.
struct TFilterOutcome {
    std::vector<int32_t> Delete;  // marked for deletion
    std::vector<int32_t> Ignored; // watch state 2 at the end of the pass
    std::vector<int32_t> Watched; // watch state 1 at the end of the pass
    std::vector<int32_t> Read;
    std::vector<std::pair<int32_t, int32_t>> Highlighted; // ID, colour at the end of the pass
    std::vector<int32_t> Download;                        // marked for download (bodies not yet downloaded)
    bool DeleteRequested = false;                         // a delete action ran
    bool DownloadRequested = false; // a download action ran (even when every body was there)
};

// Runs the filters (in priority order) over the threads of a list of the group: each filter
// whose scope covers the group is tested on every thread, and on the thread's first matching
// message its actions reach the whole thread in the order delete (which ends the filter's work on
// the thread), ignore, mark read, download, mark for download, watch, highlight. A pattern that
// does not compile matches nothing. The rows of the messages changed are written at the end, one
// statement each; the caller holds a transaction for them.
TFilterOutcome ApplyFilters(const TBaseNewsMessages& list,
                            const std::vector<std::unique_ptr<TFilter>>& filters, int32_t serverID,
                            int32_t groupID);

// Whether any filter's scope covers the group.
bool GroupHasFilters(int32_t serverID, int32_t groupID);

// How many new rows the filter step takes at a time.
constexpr int32_t kFilterStretch = 20000;

// The filter step of the pass after a header download (filter thread), over the download's new
// rows firstID .. lastID: when a filter covers the group, the new rows are loaded a stretch at a
// time with the stored messages they refer to, into a list of the pass's own, and threaded as the
// group threads them; the filters run on each thread that holds a new message, the deletions are
// made, and the group's loaded list learns the changes on the main thread, where the marked bodies
// are also queued for download. Stored messages that no new one refers to are not read.
void ApplyGroupFilters(TNewsgroup& group, int32_t firstID, int32_t lastID);

// Plugs the filter step into the filter pass.
void InstallFilterHooks();

} // namespace tarnel
