// Settings getter throughput and store creation time.

#include "app/FileUtils.h"
#include "app/Settings.h"
#include "store/DataModule.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace tarnel;
using Clock = std::chrono::steady_clock;

static double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

int main() {
    TTempDir dir;
    std::string home = dir.Path() + "home/";
    std::filesystem::create_directories(home);

    TSettings settings(home);
    // A realistic file: every option written once.
    for (auto& o : TSettings::Options()) {
        if (o.Type == TOptionType::String)
            settings.SetString(o.Name, o.StrDefault);
        else
            settings.SetInteger(o.Name, o.IntDefault);
    }

    const int getters = 1'000'000;
    auto t0 = Clock::now();
    long sum = 0;
    for (int i = 0; i < getters; ++i)
        sum += settings.DownloadHeaderCount() + (settings.ViewHTML() ? 1 : 0);
    auto t1 = Clock::now();
    // Each iteration makes two getter calls, hence twice getters in the rate.
    double rate = 2.0 * getters / Seconds(t0, t1);
    std::printf("settings getters (file unchanged):        %12.0f calls/s  (%.2f us/call)\n", rate,
                1e6 / rate);

    const int mixed = 2'000;
    t0 = Clock::now();
    for (int i = 0; i < mixed; ++i) {
        // Each pair calls a setter and then reads the same value back.
        settings.SetCurrentTip(i);
        sum += settings.CurrentTip();
    }
    t1 = Clock::now();
    std::printf("setter + getter pairs (atomic rewrite):   %12.0f pairs/s (%.1f us/pair)\n",
                mixed / Seconds(t0, t1), 1e6 * Seconds(t0, t1) / mixed);

    const int stores = 20;
    double total = 0, best = 1e9;
    // Twenty fresh directories, each with a newly created store; the mean and the best time are
    // printed.
    for (int i = 0; i < stores; ++i) {
        std::string h = dir.Path() + "store" + std::to_string(i) + "/";
        std::filesystem::create_directories(h);
        auto a = Clock::now();
        { TDM dm(h); }
        double s = Seconds(a, Clock::now());
        total += s;
        best = std::min(best, s);
    }
    std::printf("store creation (15 tables, default rows): %9.1f ms mean, %.1f ms best over %d\n",
                1000 * total / stores, 1000 * best, stores);
    auto a = Clock::now();
    { TDM dm(dir.Path() + "store0/"); }
    std::printf("store open + check of an existing store:  %9.1f ms\n", 1000 * Seconds(a, Clock::now()));
    // The exit status depends on sum, so the getter calls cannot be dropped as unused.
    return sum == 42 ? 1 : 0;
}
