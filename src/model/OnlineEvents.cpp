/*
 * Keeps one program-wide report receiver and runs posted reports against it on the main thread.
 */
#include "model/OnlineEvents.h"

#include "app/MainThread.h"

namespace tarnel {

namespace {
TOnlineEvents* g_events = nullptr;
}

void SetOnlineEvents(TOnlineEvents* events) {
    g_events = events;
}

TOnlineEvents* OnlineEvents() {
    return g_events;
}

void PostOnlineEvent(std::function<void(TOnlineEvents&)> f) {
    MainThread::Post([f = std::move(f)] {
        // Read when the task runs, so a receiver cleared after posting drops the report.
        if (g_events) f(*g_events);
    });
}

} // namespace tarnel
