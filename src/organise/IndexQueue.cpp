/*
 * Writes index work rows on a connection the caller supplies. It also keeps a process-wide count
 * of header downloads in progress: each THeaderDownloadRunning raises the count while it lives,
 * and HeaderDownloadsRunning reports whether any exist.
 */
#include "organise/IndexQueue.h"

#include "store/Query.h"

#include <atomic>

namespace tarnel {

void QueueForIndex(TConnection& connection, int32_t serverID, int32_t groupID, int32_t messageID,
                   std::string_view subject, std::string_view body) {
    TQuery q(connection, "insert into work(ServerID, GroupID, MessageID, Subject, Body) "
                         "values(:ServerID, :GroupID, :MessageID, :Subject, :Body)");
    q.SetInteger("ServerID", serverID)
        .SetInteger("GroupID", groupID)
        .SetInteger("MessageID", messageID)
        .SetString("Subject", subject)
        .SetString("Body", body);
    // Through runs no statement here, so this single entry's row is left null.
    q.ExecSQL();
}

namespace {
// Atomic because the guards may be made and destroyed on any thread.
std::atomic<int> g_headerDownloads{0};
}

THeaderDownloadRunning::THeaderDownloadRunning() {
    ++g_headerDownloads;
}
THeaderDownloadRunning::~THeaderDownloadRunning() {
    --g_headerDownloads;
}
bool HeaderDownloadsRunning() {
    // The relaxed load is only a hint: a download may start or end right after the read.
    return g_headerDownloads.load(std::memory_order_relaxed) > 0;
}

} // namespace tarnel
