/*
 * Tests TWorker, the base for jobs whose Run executes on a thread of its own. Work the job posts,
 * and its OnFinished completion, run on the main thread during MainThread::Pump or PumpWait.
 * TWaitingJob posts a report, blocks until Release or a stop request, posts again and may throw;
 * TProgressJob calls ProgressDue in a loop. The tests check the order of posted work, how a
 * failure or a stop shows in ErrorText and RunOutcome, and that posts of a destroyed job are
 * dropped.
 */
#include "app/MainThread.h"
#include "app/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tarnel;

namespace {

// A job that reports twice, waits until it is told to stop (or released), and may fail.
class TWaitingJob : public TWorker {
  public:
    // The thread is stopped and joined here, before this class's mutex and condition variable,
    // which Run waits on, are destroyed.
    ~TWaitingJob() override { StopAndJoin(); }

    // May stay null, and each posted report checks it on the main thread before use.
    std::vector<std::string>* Reports = nullptr;
    bool Throw = false;
    // Counted on the job's side and read by the test thread, hence atomic.
    std::atomic<int> Interrupts{0};

    void Release() {
        std::lock_guard lock(Lock_);
        // The flag is set under the lock, so a Run between its predicate check and its wait cannot
        // miss the notice.
        Released_ = true;
        Wake_.notify_all();
    }

  protected:
    void Run() override {
        // The lambda captures the Reports pointer by value, not this.
        PostToMain([r = Reports] {
            if (r) r->push_back("first");
        });
        {
            std::unique_lock lock(Lock_);
            // The predicate form rechecks both conditions after every wake-up, including spurious
            // ones.
            Wake_.wait(lock, [this] { return Released_ || StopRequested(); });
        }
        PostToMain([r = Reports] {
            if (r) r->push_back("second");
        });
        if (Throw) throw std::runtime_error("The server went away");
    }
    void Interrupt() override {
        ++Interrupts;
        // Taking the lock before notifying keeps the notice from falling between Run's check and
        // its wait.
        std::lock_guard lock(Lock_);
        Wake_.notify_all();
    }

  private:
    std::mutex Lock_;
    std::condition_variable Wake_;
    bool Released_ = false;
};

bool PumpUntil(const std::function<bool()>& done) {
    // At most 500 waits of 10 ms, about five seconds, before giving up. The final call reports
    // whether done was reached.
    for (int i = 0; i < 500 && !done(); ++i)
        MainThread::PumpWait(10);
    return done();
}

} // namespace

TEST(Worker, ReportsArriveInOrderAndTheCompletionRunsOnceAfterTheThreadEnded) {
    std::vector<std::string> reports;
    TWaitingJob job;
    job.Reports = &reports;
    int finished = 0;
    job.OnFinished = [&] {
        ++finished;
        reports.push_back("finished");
        // The completion runs only after Run has ended.
        EXPECT_TRUE(job.Ran());
    };
    job.Start();
    job.Release();
    ASSERT_TRUE(PumpUntil([&] { return finished > 0; }));
    // An extra pump shows the completion does not run a second time.
    MainThread::PumpWait(20);
    EXPECT_EQ(reports, (std::vector<std::string>{"first", "second", "finished"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(job.ErrorText(), "");
}

TEST(Worker, AFailureBecomesTheErrorTextButNotWhenTheJobWasStopped) {
    for (bool stop : {false, true}) {
        TWaitingJob job;
        job.Throw = true;
        bool finished = false;
        job.OnFinished = [&] { finished = true; };
        job.Start();
        // A stop request wakes the wait through Interrupt, and the later throw is then not
        // reported as a failure.
        if (stop)
            job.RequestStop();
        else
            job.Release();
        ASSERT_TRUE(PumpUntil([&] { return finished; }));
        EXPECT_EQ(job.ErrorText(), stop ? "" : "The server went away") << "stopped: " << stop;
        EXPECT_EQ(job.RunOutcome().Failed(), !stop);
        EXPECT_EQ(job.RunOutcome().Detail(), stop ? "" : "Exception : The server went away");
        EXPECT_EQ(job.Interrupts.load(), stop ? 1 : 0);
    }
}

TEST(Worker, PostsOfAJobDestroyedBeforeTheyArriveAreDropped) {
    std::vector<std::string> reports;
    bool finished = false;
    {
        auto job = std::make_unique<TWaitingJob>();
        job->Reports = &reports;
        job->OnFinished = [&] { finished = true; };
        job->Start();
        job->Release();
        job->Join(); // both reports and the completion are queued, none has run
    }
    // The job is gone, so pumping now runs none of its queued work.
    MainThread::PumpWait(20);
    MainThread::Pump();
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(finished);
}

TEST(Worker, TheCompletionMayDestroyTheJob) {
    auto job = std::make_unique<TWaitingJob>();
    bool finished = false;
    job->OnFinished = [&] {
        // The completion destroys its own job, which must not crash the worker code that called
        // it.
        job.reset();
        finished = true;
    };
    job->Start();
    job->Release();
    ASSERT_TRUE(PumpUntil([&] { return finished; }));
    EXPECT_EQ(job, nullptr);
}

TEST(Worker, DestroyingARunningJobStopsItAndWaits) {
    auto job = std::make_unique<TWaitingJob>();
    job->Start();
    job.reset(); // would hang without the stop request reaching the wait
    SUCCEED();
}

namespace {
class TProgressJob : public TWorker {
  public:
    ~TProgressJob() override { StopAndJoin(); }
    // Due counts the loop checks that returned true, and Final counts the forced check at the end.
    int Due = 0, Final = 0;

  protected:
    void Run() override {
        for (int i = 0; i < 1000; ++i)
            if (ProgressDue()) ++Due;
        if (ProgressDue(true)) ++Final;
    }
};
} // namespace

TEST(Worker, ProgressIsDueAtOnceThenThrottledAndAlwaysAtTheEnd) {
    TProgressJob job;
    job.Start();
    job.Join();
    // Runs any completion the finished job posted.
    MainThread::Pump();
    EXPECT_GE(job.Due, 1);
    EXPECT_LT(job.Due, 1000); // a thousand checks in a tight loop fall within a few intervals
    EXPECT_EQ(job.Final, 1);
}
