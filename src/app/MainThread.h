#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tarnel {

// Workers never touch windows: they post closures that run on the main thread.
// The Qt program installs a poster that queues the closure on the UI thread; tests and the
// command-line program use the built-in queue and pump it.
class MainThread {
public:
    using Task = std::function<void()>;
    using Poster = std::function<void(Task)>;

    // Posts a task to the main thread (thread-safe).
    static void Post(Task task);
    // Replaces the poster (the Qt program calls this once at start). An empty poster restores the
    // built-in queue.
    static void SetPoster(Poster poster);

    // Built-in queue: runs every task queued so far; returns how many ran.
    static int Pump();
    // Waits up to timeoutMs for a task to arrive, then pumps; returns how many ran.
    static int PumpWait(int timeoutMs);

private:
    static std::mutex Lock_;
    static std::condition_variable Arrived_;
    static std::deque<Task> Queue_;
    static Poster Poster_;
};

} // namespace tarnel
