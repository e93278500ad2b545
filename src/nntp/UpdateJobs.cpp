/*
 * Runs the updater's version check and its download-and-unpack step as worker jobs. Each
 * constructor builds its own TUpdater from the address and directories and stores the finished
 * callback in OnFinished, and each destructor stops and joins the worker. Run calls the updater on
 * the worker thread and keeps the result for the main thread to read after the job ends. An
 * exception is logged and recorded as the job's failure.
 */
#include "nntp/UpdateJobs.h"

#include "app/Log.h"

namespace tarnel {

TUpdateCheckJob::TUpdateCheckJob(std::string address, std::string homeDir, std::string programDir,
                                 std::function<void()> done)
    : Updater_(std::move(address), std::move(homeDir), std::move(programDir)) {
    OnFinished = std::move(done);
}

TUpdateCheckJob::~TUpdateCheckJob() {
    StopAndJoin();
}

void TUpdateCheckJob::Run() {
    try {
        Archives_ = Updater_.Check();
    } catch (const std::exception& e) {
        WriteLog("Update check failed: " + DescribeException(e));
        SetFailure(FailureOf(e));
    }
}

TUpdateDownloadJob::TUpdateDownloadJob(std::string address, std::string homeDir, std::string programDir,
                                       std::vector<TUpdateArchive> archives, TReports reports,
                                       std::function<void()> done)
    : Updater_(std::move(address), std::move(homeDir), std::move(programDir)), Archives_(std::move(archives)),
      Reports_(std::move(reports)) {
    OnFinished = std::move(done);
}

TUpdateDownloadJob::~TUpdateDownloadJob() {
    StopAndJoin();
}

void TUpdateDownloadJob::Run() {
    if (Reports_.Step)
        Updater_.OnStep = [this](const std::string& archive) {
            PostToMain([f = Reports_.Step, archive] { f(archive); });
        };
    if (Reports_.Bytes)
        Updater_.OnBytes = [this](int64_t received, int64_t total) {
            // The final flag is true once the announced size has fully arrived, so the last count
            // is never held back; a total of zero never counts as final.
            if (!ProgressDue(total > 0 && received >= total)) return;
            PostToMain([f = Reports_.Bytes, received, total] { f(received, total); });
        };
    try {
        Instructions_ = Updater_.DownloadAndUnpack(Archives_);
    } catch (const std::exception& e) {
        WriteLog("Update download failed: " + DescribeException(e));
        // An exception raised after a stop request is logged but not recorded as the job's
        // failure.
        if (!StopRequested()) SetFailure(FailureOf(e));
    }
}

} // namespace tarnel
