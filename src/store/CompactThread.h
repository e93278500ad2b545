#pragma once

#include "app/Worker.h"
#include "store/Compaction.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnel {

// The compaction as a job. Its reports run on the main thread (posted): a database begins, a
// database ended, and at last the job's completion, after which Results() holds one result per
// database. RequestStop interrupts the database in hand (it stays as it was) and leaves the rest.
class TCompactThread : public TWorker {
  public:
    struct TReports {
        std::function<void(const std::string& name)> Start;
        std::function<void(const TCompactResult& result)> Done;
    };
    TCompactThread(const std::string& homeDir, TReports reports, std::function<void()> finished);
    ~TCompactThread() override; // asks to stop and waits

    // How long another program's hold on the store is waited for.
    void SetInUseWait(std::chrono::milliseconds wait) { Compaction_.InUseWait = wait; }
    // Main thread, after the job ended.
    const std::vector<TCompactResult>& Results() const { return Results_; }
    bool Running() const { return Started() && !Ran(); }

  private:
    void Run() override;
    void Interrupt() override { Compaction_.RequestStop(); }

    TCompaction Compaction_;
    TReports Reports_;
    std::vector<TCompactResult> Results_;
};

} // namespace tarnel
