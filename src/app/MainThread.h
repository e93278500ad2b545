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

    // Lets the main thread handle what is waiting (posted tasks, and in the Qt program its
    // window events) while it waits for a worker: the 10 ms polling rule of every such wait.
    static void ProcessEvents();
    static void SetEventProcessor(std::function<void()> processor);
    // Waits on the main thread, processing events and sleeping 10 ms between checks, until done()
    // is true or timeoutMs has passed (a negative time-out waits without limit). True when done.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = -1);

    // Built-in queue: runs every task queued so far; returns how many ran.
    static int Pump();
    // Waits up to timeoutMs for a task to arrive, then pumps; returns how many ran.
    static int PumpWait(int timeoutMs);

private:
    static std::mutex Lock_;
    static std::condition_variable Arrived_;
    static std::deque<Task> Queue_;
    static Poster Poster_;
    static std::function<void()> Processor_;
};

} // namespace tarnel
