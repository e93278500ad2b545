#pragma once

#include <cstdint>
#include <string_view>

namespace tarnel {

class TConnection;

// The full-text index's queue of work, kept in the work table: what is queued survives the
// program (and a crash) until the indexer takes it. Entries are written on the caller's
// connection, inside whatever transaction the caller holds, so they commit with the rows they
// describe.
void QueueForIndex(TConnection& connection, int32_t serverID, int32_t groupID, int32_t messageID,
                   std::string_view subject, std::string_view body);

// A header download storing overview lines, for as long as it lives: the index thread gives way
// to it (see TIndexSelectedThread). Any thread.
class THeaderDownloadRunning {
  public:
    THeaderDownloadRunning();
    ~THeaderDownloadRunning();
    THeaderDownloadRunning(const THeaderDownloadRunning&) = delete;
    THeaderDownloadRunning& operator=(const THeaderDownloadRunning&) = delete;
};
bool HeaderDownloadsRunning();

} // namespace tarnel
