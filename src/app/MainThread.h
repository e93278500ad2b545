#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tarnel {

// Workers never touch windows: they post closures that run on the main thread. Every closure goes
// into one queue, run in the order posted. The command line and the tests pump it themselves; the
// Qt program installs a waker that makes its event loop pump the queue soon after a post.
//
// A wait on the main thread (WaitUntil) runs only these closures: never a window's events, so a
// person's clicks and keys, timers and repaints wait until the waiting code has returned, and no
// code is entered again from a nested event loop.
class MainThread {
  public:
    using Task = std::function<void()>;
    using Waker = std::function<void()>;

    // Posts a task to the main thread (thread-safe).
    static void Post(Task task);
    // Sets what makes the main thread's event loop call Pump after a post (the Qt program calls
    // this once at start; empty: nobody is woken and the owner pumps). It is called from the
    // posting thread, at most once until the next Pump.
    static void SetWaker(Waker waker);

    // Waits on the main thread, running posted tasks as they arrive, until done() is true or
    // timeoutMs has passed (a negative time-out waits without limit). done() is checked after
    // every batch of tasks and at least every 10 ms. True when done.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = -1);

    // Runs every task queued so far; returns how many ran.
    static int Pump();
    // Waits up to timeoutMs for a task to arrive, then pumps; returns how many ran.
    static int PumpWait(int timeoutMs);

  private:
    static std::mutex Lock_;
    static std::condition_variable Arrived_;
    static std::deque<Task> Queue_;
    static Waker Waker_;
    static bool WakePending_;
};

} // namespace tarnel
