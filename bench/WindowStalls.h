#pragma once

// How the main thread keeps up while a window works: a 2 ms probe timer on the event loop, every
// gap between two of its ticks being time the window could not answer.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace tarnel::bench {

struct TStalls {
    double Longest = 0; // ms
    int Over100 = 0;
    double Seconds = 0;
};

// Runs the event loop until done() holds.
inline TStalls WatchMainThread(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    TStalls stalls;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double gap = static_cast<double>(now - last);
        stalls.Longest = std::max(stalls.Longest, gap);
        if (gap > 100) ++stalls.Over100;
        last = now;
    });
    probe.start();
    const auto t0 = std::chrono::steady_clock::now();
    while (!done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    stalls.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return stalls;
}

} // namespace tarnel::bench
