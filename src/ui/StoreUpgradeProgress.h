#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class QProgressDialog;

namespace tarnel::ui {

// The window that shows how far an upgrade of the store at start has come. It appears only once
// the upgrade has taken longer than showAfter (a short one passes unseen), is moved on by Report
// (the upgrade runs on the main thread before the main window exists, so Report lets the window
// paint), and goes when the work is done.
class TStoreUpgradeProgress {
  public:
    explicit TStoreUpgradeProgress(std::chrono::milliseconds showAfter = std::chrono::milliseconds(400));
    ~TStoreUpgradeProgress();
    TStoreUpgradeProgress(const TStoreUpgradeProgress&) = delete;
    TStoreUpgradeProgress& operator=(const TStoreUpgradeProgress&) = delete;

    // done of total steps of the work called what (done 0: it starts; done == total: it ended).
    void Report(const std::string& what, int64_t done, int64_t total);

    // The window while it is shown, else null.
    QProgressDialog* Window() const { return Dialog_.get(); }
    // Whether the window was shown, and the last position it showed (of 1000).
    bool WasShown() const { return WasShown_; }
    int LastPosition() const { return LastPosition_; }

  private:
    std::chrono::milliseconds ShowAfter_;
    std::chrono::steady_clock::time_point Started_;
    std::unique_ptr<QProgressDialog> Dialog_;
    bool WasShown_ = false;
    int LastPosition_ = -1;
};

} // namespace tarnel::ui
