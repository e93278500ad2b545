/*
 * Starts the main window's backup and restore wizards, passing each the hook that answers its file
 * question; the restore wizard runs only while the window's store is closed.
 */
#include "ui/Backups.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "ui/BackupWizard.h"
#include "ui/MainForm.h"
#include "ui/RestoreWizard.h"

#include <QMessageBox>

namespace tarnel::ui {

TBackups::TBackups(TMain& window) : QObject(&window), W_(window) {
    setObjectName("Backups");
}

void TBackups::DoBackupWizard() {
    TBackupWizard wizard(&W_);
    wizard.ChooseFile = ChooseBackupFile;
    wizard.Execute();
}

void TBackups::DoRestoreWizard() {
    try {
        W_.WithStoreClosed([this] {
            TRestoreWizard wizard(&W_);
            wizard.ChooseFile = ChooseRestoreFile;
            wizard.Execute();
        });
    } catch (const std::exception& e) {
        // A failure anywhere in the closed-store cycle is logged in full; the user sees only its
        // short reason.
        WriteLog(DescribeException(e));
        QMessageBox::critical(&W_, W_.windowTitle(), QString::fromStdString(UserReason(e)));
    }
}

} // namespace tarnel::ui
