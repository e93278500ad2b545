#pragma once

#include "ui/Wizard.h"

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace tarnel {
class TPercentJob;
} // namespace tarnel

namespace tarnel::ui {

// The restore wizard: introduction (with what a restore replaces), the archive to restore, and the
// page that puts it back on a worker thread with a progress bar. It runs while the store is closed
// (the main window's WithStoreClosed); a refused archive changes nothing.
class TRestoreWizard : public TWizardBase {
    Q_OBJECT
  public:
    explicit TRestoreWizard(QWidget* parent = nullptr);
    ~TRestoreWizard() override;
    bool Execute() override;
    void Navigate(int direction) override;

    // Asks for the archive; empty when the user cancelled. Tests answer it; unset, an open dialog
    // asks.
    std::function<QString()> ChooseFile;
    int Counter() const { return Counter_; }
    QString FileName() const { return FileName_; }
    bool Running() const { return Job_ != nullptr; }
    // Whether the last run put a backup back.
    bool Restored() const { return Restored_; }

  public slots:
    void reject() override;

  private:
    QString AskForFile();
    void RunRestore();
    void Finished();

    int Counter_ = 0;
    TWizardChild* Pages_[3];
    QLabel* Source_;
    QLabel* Working_;
    QProgressBar* Progress_;
    QString FileName_;
    bool Restored_ = false;
    std::unique_ptr<TPercentJob> Job_;
};

} // namespace tarnel::ui
