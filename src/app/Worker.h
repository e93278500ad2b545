#pragma once

#include "app/LifeToken.h"
#include "app/Outcome.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarnel {

// Background work in one shape: a job runs Run() on a thread of its own, is asked to stop from
// any thread, reports throttled progress and one completion to the main thread, and is joined
// once. Everything a job posts to the main thread carries the job's life token: a post that
// arrives after the job was destroyed is dropped, so no closure ever runs against a dead job and
// no owner has to wait for one to drain.
//
// REQUIRES: a job is created, started, joined and destroyed on the main thread. A subclass whose
// Run() uses its own members calls StopAndJoin() in its destructor (the base destructor runs after
// those members are gone).
class TWorker {
  public:
    TWorker();
    virtual ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Runs Run() on a new thread (once). When Run() returns, OnFinished runs on the main thread.
    void Start();
    // Runs Run() on the calling thread instead (the command line, tests); the job's posts and its
    // completion still go to the main thread.
    void RunHere();
    // From any thread: sets the stop flag and interrupts what the job waits on (a socket, say).
    // The job ends at its next check and still completes as usual.
    void RequestStop();
    bool StopRequested() const { return StopRequested_.load(); }
    // Waits for the thread to end; does nothing when it never started, was joined, or when called
    // on the job's own thread.
    void Join();
    void StopAndJoin();
    bool Started() const { return Started_; }
    // True once Run() has returned (any thread).
    bool Ran() const { return Ran_.load(); }

    // Read on the main thread after the job ended: the failure that ended the job, or the last
    // failure of a job that goes on after one; success when it went well or was stopped.
    const TOutcome& RunOutcome() const { return Outcome_; }
    // The outcome's user text ("" when it went well or was stopped).
    const std::string& ErrorText() const { return Outcome_.UserText(); }

    // Runs on the main thread after Run() returned and the thread was joined; never after the job
    // was destroyed. It may destroy the job.
    std::function<void()> OnFinished;

    // Least time between two progress reports of a job.
    static constexpr std::chrono::milliseconds ProgressInterval{50};

  protected:
    // The work, on the job's thread. An exception that escapes is recorded as the outcome
    // (unless a stop was requested or a failure was recorded already).
    virtual void Run() = 0;
    // Called by RequestStop (any thread): wakes what Run() waits on.
    virtual void Interrupt() {}
    // Worker thread: records the failure that ends the job.
    void SetFailure(TOutcome failure) { Outcome_ = std::move(failure); }
    // Worker thread: runs f on the main thread while this job exists.
    void PostToMain(std::function<void()> f);
    // Worker thread: true when a progress report is due (at most one per ProgressInterval);
    // always true when final is set.
    bool ProgressDue(bool final = false);

  private:
    void Execute();

    std::thread Thread_;
    bool Started_ = false;
    std::atomic<bool> StopRequested_{false};
    std::atomic<bool> Ran_{false};
    TOutcome Outcome_;
    std::chrono::steady_clock::time_point LastProgress_{};
    TLifeToken Life_;
};

// A job made of one function, for work that needs nothing beyond the shape above (it is not
// interrupted: a stop request waits for the function to return).
class TFunctionJob : public TWorker {
  public:
    explicit TFunctionJob(std::function<void()> work) : Work_(std::move(work)) {}
    ~TFunctionJob() override { StopAndJoin(); }

  private:
    void Run() override { Work_(); }

    std::function<void()> Work_;
};

// A job made of one function that reports its progress in percent through the callback it is
// given; the reports reach `shown` on the main thread at most once per ProgressInterval (the last
// one always). When stoppable, a stop request makes the callback answer false, which the work
// takes as the word to stop.
class TPercentJob : public TWorker {
  public:
    using TWork = std::function<void(const std::function<bool(int percent)>& progress)>;
    TPercentJob(TWork work, std::function<void(int percent)> shown, bool stoppable)
        : Work_(std::move(work)), Shown_(std::move(shown)), Stoppable_(stoppable) {}
    ~TPercentJob() override { StopAndJoin(); }

  private:
    void Run() override {
        Work_([this](int percent) {
            if (Stoppable_ && StopRequested()) return false;
            if (percent != Last_ && ProgressDue(percent == 100)) {
                Last_ = percent;
                PostToMain([this, percent] { Shown_(percent); });
            }
            return true;
        });
    }

    TWork Work_;
    std::function<void(int)> Shown_;
    bool Stoppable_;
    int Last_ = -1;
};

} // namespace tarnel
