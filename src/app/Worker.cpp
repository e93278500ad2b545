/*
 * Runs a subclass's Run() once, on a thread Start() creates or on the caller's thread through
 * RunHere(); both set Started_, so only the first call of either does anything. Execute() records
 * an escaping exception, sets Ran_, and posts one completion that joins the thread before calling
 * OnFinished. The destructor resets the life token before joining, so queued posts are dropped.
 */
#include "app/Worker.h"

#include "app/Exceptions.h"
#include "app/Log.h"

namespace tarnel {

TWorker::TWorker() = default;

TWorker::~TWorker() {
    // Posts still on their way find the token gone and are dropped.
    Life_.Reset();
    StopAndJoin();
}

void TWorker::Start() {
    if (Started_) return;
    Started_ = true;
    Thread_ = std::thread([this] { Execute(); });
}

void TWorker::RunHere() {
    if (Started_) return;
    Started_ = true;
    Execute();
}

void TWorker::RequestStop() {
    StopRequested_.store(true);
    Interrupt();
}

void TWorker::Join() {
    if (Thread_.joinable() && Thread_.get_id() != std::this_thread::get_id()) Thread_.join();
}

void TWorker::StopAndJoin() {
    if (Thread_.joinable() && !Ran_.load()) RequestStop();
    Join();
}

void TWorker::PostToMain(std::function<void()> f) {
    Life_.Post(std::move(f));
}

bool TWorker::ProgressDue(bool final) {
    const auto now = std::chrono::steady_clock::now();
    if (!final && now - LastProgress_ < ProgressInterval) return false;
    LastProgress_ = now;
    return true;
}

void TWorker::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        WriteLog("Exception raised " + DescribeException(e));
        // A failure already set through SetFailure, or a stop request, keeps the exception from
        // replacing the outcome.
        if (!StopRequested() && Outcome_.Ok()) Outcome_ = FailureOf(e);
    }
    Ran_.store(true);
    PostToMain([this] {
        Join();
        // A copy: the completion may destroy this job and with it OnFinished.
        if (auto done = OnFinished) done();
    });
}

} // namespace tarnel
