/*
 * Report drives a progress window for the store upgrade. Each call measures time from the call
 * with done 0. The window is created once ShowAfter_ has passed and is then set to done per
 * thousand of total. Pending events are processed so the window paints while the main thread does
 * the work.
 */
#include "ui/StoreUpgradeProgress.h"

#include <QApplication>
#include <QProgressDialog>

namespace tarnel::ui {

TStoreUpgradeProgress::TStoreUpgradeProgress(std::chrono::milliseconds showAfter) : ShowAfter_(showAfter) {}

TStoreUpgradeProgress::~TStoreUpgradeProgress() = default;

void TStoreUpgradeProgress::Report(const std::string& what, int64_t done, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (done <= 0) Started_ = now;
    // done reaching total closes the window at once. WasShown_ and LastPosition_ keep the values
    // they had.
    if (done >= total) {
        Dialog_.reset();
        return;
    }
    if (!Dialog_ && now - Started_ >= ShowAfter_) {
        Dialog_ = std::make_unique<QProgressDialog>();
        Dialog_->setWindowTitle("Tarnel 2");
        Dialog_->setLabelText(QString::fromStdString(
            "Upgrading the message store for this version of Tarnel.\n" + what + " (this happens once) ..."));
        Dialog_->setCancelButton(nullptr);
        Dialog_->setRange(0, 1000);
        Dialog_->setMinimumDuration(0);
        Dialog_->setMinimumWidth(420);
        Dialog_->setWindowModality(Qt::ApplicationModal);
        Dialog_->show();
        WasShown_ = true;
    }
    if (!Dialog_) return;
    // Example: done 3 of total 7 gives 3 × 1000 / 7 = 428. Multiplying before dividing keeps the
    // fraction; dividing first would give 0 here.
    LastPosition_ = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
    Dialog_->setValue(LastPosition_);
    QApplication::processEvents();
}

} // namespace tarnel::ui
