/*
 * Runs a TCompaction on a worker thread and passes its begin and end reports to the main thread by
 * posting tasks that carry copies of the callbacks and their arguments. The results are stored
 * when Run returns, and a raised exception becomes the worker's failure.
 */
#include "store/CompactThread.h"

#include "app/Exceptions.h"
#include "app/Log.h"

namespace tarnel {

TCompactThread::TCompactThread(const std::string& homeDir, TReports reports, std::function<void()> finished)
    : Compaction_(homeDir), Reports_(std::move(reports)) {
    OnFinished = std::move(finished);
}

TCompactThread::~TCompactThread() {
    StopAndJoin();
}

void TCompactThread::Run() {
    WriteLog("Compacting thread executing");
    if (Reports_.Start)
        Compaction_.OnStart = [this](const std::string& name) {
            // Captured by value, so the posted task does not read Reports_ on the main thread.
            PostToMain([f = Reports_.Start, name] { f(name); });
        };
    if (Reports_.Done)
        Compaction_.OnDone = [this](const TCompactResult& r) {
            PostToMain([f = Reports_.Done, r] { f(r); });
        };
    try {
        Results_ = Compaction_.Run();
    } catch (const std::exception& e) {
        WriteLog("Exception raised in the compacting thread " + DescribeException(e));
        SetFailure(FailureOf(e, "compact the store"));
    }
}

} // namespace tarnel
