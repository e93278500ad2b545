#include "app/MainThread.h"

#include <algorithm>
#include <chrono>

namespace tarnel {

std::mutex MainThread::Lock_;
std::condition_variable MainThread::Arrived_;
std::deque<MainThread::Task> MainThread::Queue_;
MainThread::Waker MainThread::Waker_;
bool MainThread::WakePending_ = false;

void MainThread::Post(Task task) {
    Waker wake;
    {
        std::lock_guard lock(Lock_);
        Queue_.push_back(std::move(task));
        Arrived_.notify_all();
        if (Waker_ && !WakePending_) {
            WakePending_ = true;
            wake = Waker_;
        }
    }
    if (wake) wake();
}

void MainThread::SetWaker(Waker waker) {
    Waker wake;
    {
        std::lock_guard lock(Lock_);
        Waker_ = std::move(waker);
        WakePending_ = Waker_ && !Queue_.empty();
        if (WakePending_) wake = Waker_; // tasks posted before there was a loop to wake
    }
    if (wake) wake();
}

int MainThread::Pump() {
    size_t due;
    {
        std::lock_guard lock(Lock_);
        due = Queue_.size();
        // A post from here on wakes the loop again.
        WakePending_ = false;
    }
    // One task at a time from the front: a task that waits (and so pumps) runs the ones after it
    // in their order, and the tasks posted meanwhile wait for the next pump.
    int n = 0;
    for (; due > 0; --due) {
        Task task;
        {
            std::lock_guard lock(Lock_);
            if (Queue_.empty()) break;
            task = std::move(Queue_.front());
            Queue_.pop_front();
        }
        task();
        ++n;
    }
    return n;
}

int MainThread::PumpWait(int timeoutMs) {
    {
        std::unique_lock lock(Lock_);
        Arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !Queue_.empty(); });
    }
    return Pump();
}

bool MainThread::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (;;) {
        Pump();
        if (done()) return true;
        int wait = 10;
        if (timeoutMs >= 0) {
            const auto passed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (passed >= timeoutMs) return false;
            wait = static_cast<int>(std::min<long long>(wait, timeoutMs - passed));
        }
        std::unique_lock lock(Lock_);
        Arrived_.wait_for(lock, std::chrono::milliseconds(wait), [] { return !Queue_.empty(); });
    }
}

} // namespace tarnel
