#pragma once

#include "app/Worker.h"
#include "model/ConnectionSettings.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tarnel {

// What the prefetch asks for: one message of a group whose body is not stored yet.
struct TPrefetchRequest {
    int32_t ServerID = 0, GroupID = 0;
    std::string GroupName;
    int32_t ID = 0;        // the message's row
    int64_t Number = 0;    // its article number on the server (DownloadMessageID)
    std::string MessageID; // checked against the reply when the server names it
    std::string Subject;   // as stored, for the full-text index
};

// Fetches the body of the message a reader will most likely read next, on a conversation of the
// connection pool, and stores it as any download does. Cancel() (the reader moved elsewhere)
// stops it before the ARTICLE command, or while the article arrives (the conversation is then
// dropped, as it cannot be followed further); a conversation in good order goes back to the pool.
// A failure is logged and not shown: the message is fetched again when it is read.
class TArticlePrefetch : public TWorker {
  public:
    TArticlePrefetch(TConnectionSettings settings, TPrefetchRequest request);
    ~TArticlePrefetch() override;

    const TPrefetchRequest& Request() const { return Request_; }
    // Any thread.
    void Cancel() { Cancel_.store(true); }
    bool Cancelled() const { return Cancel_.load(); }
    // After the job ended: the article is in its row.
    bool Stored() const { return Stored_; }

  private:
    void Run() override;
    void Interrupt() override { Cancel(); }

    TConnectionSettings Settings_;
    TPrefetchRequest Request_;
    std::atomic<bool> Cancel_{false};
    bool Stored_ = false;
};

} // namespace tarnel
