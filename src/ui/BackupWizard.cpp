/*
 * Runs a four-step wizard that writes the program's store, with or without the settings, into one
 * ZIP archive on a background job. Counter_ holds the current step from 1 to 4, and Pages_ is
 * indexed by Counter_ - 1. Navigate moves between the steps, asks for the archive file when
 * leaving step 3, and starts RunBackup when Next, now labelled Finish, is pressed on step 4.
 * RunBackup hands the work to a TPercentJob: its progress callback drives the bar, and its
 * OnFinished runs Finished, which reports the outcome and closes the wizard. While the job runs,
 * Navigate ignores input and Cancel becomes a stop request.
 */
#include "ui/BackupWizard.h"

#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/Worker.h"
#include "store/StoreBackup.h"
#include "ui/TranslateForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

QString Lang(const char* section, const char* key, const char* text) {
    return QString::fromStdString(LangString(section, key, text));
}

} // namespace

TBackupWizard::TBackupWizard(QWidget* parent) : TWizardBase(parent) {
    setObjectName("BackupWizard");
    setWindowTitle("Backup");
    setProperty("helpPage", "backup.htm");

    Pages_[0] =
        WizardPage(Host(), "BackupWizardStep1", "Backup Wizard", "Introduction to the backup wizard.");
    Pages_[0]->Content()->addWidget(
        WizardText(Pages_[0], "IntroText",
                   "This wizard saves your accounts, newsgroups, messages, local folders, views, filters, "
                   "identities, blocked senders and the full-text index into one ZIP archive, and your "
                   "settings too if you wish.\n\nTarnel keeps running while the backup is made.\n\n"
                   "Click Next to go on."));
    Pages_[0]->Content()->addStretch(1);

    Pages_[1] =
        WizardPage(Host(), "BackupWizardStep2", "Settings", "Select whether to backup your settings.");
    IncludeSettings_ = new QCheckBox("Include Tarnel personal settings in the backup.", Pages_[1]);
    IncludeSettings_->setObjectName("IncludeSettings");
    IncludeSettings_->setChecked(true);
    Pages_[1]->Content()->addWidget(IncludeSettings_);
    Pages_[1]->Content()->addWidget(
        WizardText(Pages_[1], "SettingsText",
                   "The settings are the options, the toolbars and the mail settings of settings.ini."));
    Pages_[1]->Content()->addStretch(1);

    Pages_[2] = WizardPage(Host(), "BackupWizardStep3", "Location", "Select the backup file location.");
    Pages_[2]->Content()->addWidget(WizardText(
        Pages_[2], "LocationText", "Click Next to choose the folder and the name of the backup archive."));
    Pages_[2]->Content()->addStretch(1);

    Pages_[3] = WizardPage(Host(), "BackupWizardStep4", "Ready", "Ready to create the backup.");
    Target_ = WizardText(Pages_[3], "TargetText", "");
    Target_->setTextFormat(Qt::PlainText);
    Working_ = WizardText(Pages_[3], "WorkingLabel", "Performing backup - please wait...");
    Working_->hide();
    Progress_ = new QProgressBar(Pages_[3]);
    Progress_->setObjectName("ProgressBar");
    Progress_->setRange(0, 100);
    Progress_->hide();
    Pages_[3]->Content()->addWidget(Target_);
    Pages_[3]->Content()->addSpacing(12);
    Pages_[3]->Content()->addWidget(Working_);
    Pages_[3]->Content()->addWidget(Progress_);
    Pages_[3]->Content()->addStretch(1);

    TranslateForm(this);
    for (TWizardChild* page : Pages_)
        TranslateForm(page);
    resize(520, 360);
}

TBackupWizard::~TBackupWizard() = default;

bool TBackupWizard::Execute() {
    // Counter_ starts at 0, so Navigate(1) raises it to 1 and shows the first page.
    Counter_ = 0;
    Navigate(1);
    return TWizardBase::Execute();
}

// direction 1 is Next and 2 is Previous.
void TBackupWizard::Navigate(int direction) {
    if (Running()) return;
    // On the last step, Next starts the backup instead of moving on.
    if (direction == 1 && Counter_ == 4) {
        RunBackup();
        return;
    }
    if (direction == 1 && Counter_ == 3) {
        const QString file = AskForFile();
        if (file.isEmpty()) return; // stays on the page
        FileName_ = file;
        Target_->setText(
            "The backup will be written to\n" + QDir::toNativeSeparators(FileName_) +
            (IncludeSettings_->isChecked() ? "\nwith your settings." : "\nwithout your settings.") +
            "\n\nClick Finish to start.");
    }
    // For example, at step 3 with a file chosen, Counter_ becomes 4 and the button reads Finish.
    if (direction == 1 && Counter_ < 4) ++Counter_;
    // Previous never goes below step 1.
    if (direction == 2 && Counter_ > 1) --Counter_;
    ShowPage(Pages_[Counter_ - 1]);
    PreviousButton()->setEnabled(Counter_ > 1);
    NextButton()->setText(Counter_ == 4 ? Lang("BackupWizard", "FinishMessage", "Finish")
                                        : Lang("BackupWizard", "NextMessage", "Next"));
}

QString TBackupWizard::AskForFile() {
    QString file;
    // When ChooseFile is set, it supplies the path in place of the file dialog.
    if (ChooseFile) {
        file = ChooseFile();
    } else {
        QFileDialog dialog(this, "Select backup location", QString::fromStdString(CreateHomeDir()));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters({"Backup Archive (backup.zip)", "ZIP archives (*.zip)"});
        dialog.setDefaultSuffix("zip");
        dialog.selectFile("backup.zip");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().first();
    }
    // A name without any suffix gets ".zip", so "backup2" becomes "backup2.zip", while a name such
    // as "backup.old" is kept as it is.
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty()) file += ".zip";
    return file;
}

void TBackupWizard::RunBackup() {
    Target_->setText("The backup is being written to\n" + QDir::toNativeSeparators(FileName_) +
                     (IncludeSettings_->isChecked() ? "\nwith your settings." : "\nwithout your settings."));
    Working_->show();
    Progress_->setValue(0);
    Progress_->show();
    PreviousButton()->setEnabled(false);
    NextButton()->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // The archive replaces a file of that name only once it is complete.
    Job_ = std::make_unique<TPercentJob>(
        [archive = QFile::encodeName(FileName_).toStdString(), settings = IncludeSettings_->isChecked()](
            const TZipProgress& progress) { BackupStore(CreateHomeDir(), archive, settings, progress); },
        [this](int percent) { Progress_->setValue(percent); }, true);
    // Set before Start, so the finish callback is already in place when the job begins.
    Job_->OnFinished = [this] { Finished(); };
    Job_->Start();
}

void TBackupWizard::Finished() {
    // The stop flag and the error text are read before reset destroys the job.
    const bool stopped = Job_->StopRequested();
    const std::string error = Job_->ErrorText();
    Job_.reset();
    unsetCursor();
    Working_->hide();
    Progress_->hide();
    if (stopped) {
        // After a cancel, the wizard closes as rejected without any message.
        QDialog::reject();
        return;
    }
    if (error.empty()) {
        Progress_->setValue(100);
        QMessageBox::information(
            this, windowTitle(),
            Lang("BackupWizardStep4", "SuccessMessage", "The backup has been completed"));
    } else {
        QMessageBox::critical(this, windowTitle(),
                              Lang("BackupWizardStep4", "FailureMessage", "Unable to process the backup") +
                                  "\n\n" + QString::fromStdString(error));
    }
    // Closes the wizard as accepted after either message, so a failed backup also ends with
    // accept.
    accept();
}

void TBackupWizard::reject() {
    // Cancel during the backup stops it; the wizard closes once it has ended.
    if (Running()) {
        // Cancel is disabled so it cannot be pressed again. The wizard stays open until Finished
        // runs and closes it.
        CancelButton()->setEnabled(false);
        Job_->RequestStop();
        return;
    }
    QDialog::reject();
}

} // namespace tarnel::ui
