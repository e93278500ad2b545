#pragma once

#include "ui/Wizard.h"

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;

namespace tarnel {
class TPercentJob;
} // namespace tarnel

namespace tarnel::ui {

// The backup wizard: introduction, whether the settings go in too, where the archive goes, and
// the page that runs the backup on a worker thread with a progress bar (the window stays
// responsive; Cancel stops it, leaving no archive).
class TBackupWizard : public TWizardBase {
    Q_OBJECT
  public:
    explicit TBackupWizard(QWidget* parent = nullptr);
    ~TBackupWizard() override;
    bool Execute() override;
    void Navigate(int direction) override;

    // Asks where the archive goes; empty when the user cancelled. Tests answer it; unset, a save
    // dialog asks (it asks before overwriting a file).
    std::function<QString()> ChooseFile;
    int Counter() const { return Counter_; }
    QString FileName() const { return FileName_; }
    bool Running() const { return Job_ != nullptr; }

  public slots:
    void reject() override;

  private:
    QString AskForFile();
    void RunBackup();
    void Finished();

    int Counter_ = 0;
    TWizardChild* Pages_[4];
    QCheckBox* IncludeSettings_;
    QLabel* Target_;
    QLabel* Working_;
    QProgressBar* Progress_;
    QString FileName_;
    std::unique_ptr<TPercentJob> Job_;
};

} // namespace tarnel::ui
