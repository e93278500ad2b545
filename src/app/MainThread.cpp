#include "app/MainThread.h"

#include <chrono>
#include <thread>

namespace tarnel {

std::mutex MainThread::Lock_;
std::condition_variable MainThread::Arrived_;
std::deque<MainThread::Task> MainThread::Queue_;
MainThread::Poster MainThread::Poster_;
std::function<void()> MainThread::Processor_;

void MainThread::ProcessEvents() {
    std::function<void()> processor;
    {
        std::lock_guard lock(Lock_);
        processor = Processor_;
    }
    if (processor)
        processor();
    else
        Pump();
}

void MainThread::SetEventProcessor(std::function<void()> processor) {
    std::lock_guard lock(Lock_);
    Processor_ = std::move(processor);
}

bool MainThread::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        ProcessEvents();
        if (done()) return true;
        if (timeoutMs >= 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void MainThread::Post(Task task) {
    Poster poster;
    {
        std::lock_guard lock(Lock_);
        poster = Poster_;
        if (!poster) {
            Queue_.push_back(std::move(task));
            Arrived_.notify_all();
            return;
        }
    }
    poster(std::move(task));
}

void MainThread::SetPoster(Poster poster) {
    std::lock_guard lock(Lock_);
    Poster_ = std::move(poster);
}

int MainThread::Pump() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(Lock_);
        batch.swap(Queue_);
    }
    int n = 0;
    for (auto& t : batch) {
        t();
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

} // namespace tarnel
