#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tarnel::ui {

class TMain;

// The main window's File > Backup... and Restore...: the backup wizard beside the running program,
// and the restore wizard inside the main window's cycle of finish-up, disconnect, restore,
// reconnect and start-up (run also when the wizard is cancelled).
class TBackups : public QObject {
    Q_OBJECT
  public:
    explicit TBackups(TMain& window);

    // Answer the wizards' file questions in tests; unset, file dialogs ask.
    std::function<QString()> ChooseBackupFile;
    std::function<QString()> ChooseRestoreFile;

  public slots:
    void DoBackupWizard();
    void DoRestoreWizard();

  private:
    TMain& W_;
};

} // namespace tarnel::ui
