/*
 * Runs a three-page restore wizard on TWizardBase. Counter_ (1 to 3) is the page shown, and
 * Navigate moves it: direction 1 goes forward, 2 goes back. Leaving page 2 asks for the archive,
 * and Next on page 3 starts the restore. RunRestore gives RestoreStore to a TPercentJob whose
 * percentages drive the bar. Finished, the job's end callback, reports success or the error text
 * and then closes the wizard with accept in both cases. While Job_ is set, Navigate and reject do
 * nothing, so a restore cannot be cancelled. Restored() tells the caller the outcome.
 */
#include "ui/RestoreWizard.h"

#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/Worker.h"
#include "store/StoreBackup.h"
#include "ui/TranslateForm.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

// Fetches the translated text for a section and key, falling back to the English text given.
QString Lang(const char* section, const char* key, const char* text) {
    return QString::fromStdString(LangString(section, key, text));
}

} // namespace

TRestoreWizard::TRestoreWizard(QWidget* parent) : TWizardBase(parent) {
    setObjectName("RestoreWizard");
    setWindowTitle("Restore Wizard");
    setProperty("helpPage", "backup.htm");

    // Pages_[0..2] are shown for Counter_ 1..3.
    Pages_[0] =
        WizardPage(Host(), "RestoreWizardStep1", "Restore Wizard", "Introduction to the restore wizard.");
    Pages_[0]->Content()->addWidget(
        WizardText(Pages_[0], "IntroText",
                   "This wizard puts a Tarnel backup back in place.\n\n"
                   "Warning: your current accounts, newsgroups and messages, local folders, views, filters, "
                   "identities and blocked senders will be overwritten by those of the backup, and your "
                   "settings too when the backup holds them.\n\nClick Next to go on."));
    Pages_[0]->Content()->addStretch(1);

    Pages_[1] = WizardPage(Host(), "RestoreWizardStep2", "Choose", "Select the file to restore.");
    Pages_[1]->Content()->addWidget(
        WizardText(Pages_[1], "ChooseText", "Click Next to choose the backup archive to restore."));
    Pages_[1]->Content()->addStretch(1);

    Pages_[2] = WizardPage(Host(), "RestoreWizardStep3", "Ready", "Ready to restore the backup.");
    Source_ = WizardText(Pages_[2], "SourceText", "");
    // Plain text, so a file path holding characters such as '<' is not taken as rich text.
    Source_->setTextFormat(Qt::PlainText);
    Working_ = WizardText(Pages_[2], "WorkingLabel", "Restoring backup - please wait...");
    Working_->hide();
    Progress_ = new QProgressBar(Pages_[2]);
    Progress_->setObjectName("ProgressBar");
    Progress_->setRange(0, 100);
    Progress_->hide();
    Pages_[2]->Content()->addWidget(Source_);
    Pages_[2]->Content()->addSpacing(12);
    Pages_[2]->Content()->addWidget(Working_);
    Pages_[2]->Content()->addWidget(Progress_);
    Pages_[2]->Content()->addStretch(1);

    TranslateForm(this);
    for (TWizardChild* page : Pages_)
        TranslateForm(page);
    resize(520, 360);
}

TRestoreWizard::~TRestoreWizard() = default;

bool TRestoreWizard::Execute() {
    // Counter_ starts at 0, so the Navigate(1) below raises it to 1 and shows the first page.
    // Restored_ is cleared so a second run does not report the first run's result.
    Counter_ = 0;
    Restored_ = false;
    Navigate(1);
    return TWizardBase::Execute();
}

void TRestoreWizard::Navigate(int direction) {
    if (Running()) return;
    // Next on the last page starts the restore instead of moving on.
    if (direction == 1 && Counter_ == 3) {
        RunRestore();
        return;
    }
    if (direction == 1 && Counter_ == 2) {
        const QString file = AskForFile();
        // Counter_ is still 2 here, so a cancelled choice leaves the wizard on the choose page.
        if (file.isEmpty()) return; // stays on the page
        FileName_ = file;
        Source_->setText("The backup\n" + QDir::toNativeSeparators(FileName_) +
                         "\nwill be checked and then put back in place of the current store.\n\n"
                         "Click Finish to start.");
    }
    // These bounds keep Counter_ in 1..3: Back on page 1 stays at 1, and Next only reaches page 3
    // through the branch above.
    if (direction == 1 && Counter_ < 3) ++Counter_;
    if (direction == 2 && Counter_ > 1) --Counter_;
    ShowPage(Pages_[Counter_ - 1]);
    PreviousButton()->setEnabled(Counter_ > 1);
    // From page 3 onward, the Next button reads Finish.
    NextButton()->setText(Counter_ == 3 ? Lang("RestoreWizard", "FinishMessage", "Finish")
                                        : Lang("RestoreWizard", "NextMessage", "Next"));
}

QString TRestoreWizard::AskForFile() {
    // When set, ChooseFile answers in place of the file dialog.
    if (ChooseFile) return ChooseFile();
    QFileDialog dialog(this, "Select archive to restore", QString::fromStdString(CreateHomeDir()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The first filter shows only files named backup.zip; the second shows any .zip archive.
    dialog.setNameFilters({"Backup Files (backup.zip)", "ZIP archives (*.zip)"});
    dialog.setDefaultSuffix("zip");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        return dialog.selectedFiles().first();
    // An empty string means cancelled, which Navigate reads as "stay on the page".
    return {};
}

void TRestoreWizard::RunRestore() {
    Source_->setText("The backup\n" + QDir::toNativeSeparators(FileName_) +
                     "\nis being checked and put back.");
    Working_->show();
    Progress_->setValue(0);
    Progress_->show();
    PreviousButton()->setEnabled(false);
    // These buttons stay disabled, because Finished closes the wizard instead of going back to a
    // page.
    NextButton()->setEnabled(false);
    // Once the files are being swapped there is no way back but to the end.
    CancelButton()->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // The restore is not stopped: once the files are being swapped it runs to its end.
    Job_ = std::make_unique<TPercentJob>(
        [archive = QFile::encodeName(FileName_).toStdString()](const TZipProgress& progress) {
            // The archive path is turned into local 8-bit form and captured by value, so the
            // worker never reads FileName_.
            RestoreStore(CreateHomeDir(), archive, progress);
        },
        [this](int percent) { Progress_->setValue(percent); }, false);
    Job_->OnFinished = [this] { Finished(); };
    Job_->Start();
}

void TRestoreWizard::Finished() {
    // The error text is copied before the reset destroys the job.
    const std::string error = Job_->ErrorText();
    // From here on Running() is false, so reject and Navigate work again.
    Job_.reset();
    unsetCursor();
    Working_->hide();
    Progress_->hide();
    if (error.empty()) {
        Restored_ = true;
        QMessageBox::information(
            this, windowTitle(),
            Lang("RestoreWizardStep3", "RestoredMessage", "The backup has been restored"));
    } else {
        // The reason says why the archive was refused (or what failed); the store is as it was.
        const QString english = "The file does not appear to be a valid Tarnel backup";
        QString text = QString::fromStdString(error);
        // An error that starts with the English refusal sentence gets that part translated and
        // keeps the rest. For example, "The file does not appear to be a valid Tarnel backup: X"
        // becomes the translated sentence followed by ": X".
        if (text.startsWith(english))
            text = Lang("RestoreWizardStep3", "InvalidBackupMessage", english.toUtf8().constData()) +
                   text.mid(english.size());
        QMessageBox::critical(this, windowTitle(), text);
    }
    // The wizard closes on failure too; the caller tells the cases apart with Restored().
    accept();
}

void TRestoreWizard::reject() {
    if (Running()) return; // a restore under way runs to its end
    QDialog::reject();
}

} // namespace tarnel::ui
