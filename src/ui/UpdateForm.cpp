/*
 * Runs two worker jobs one after the other. UpdateClicked starts the check job, and its completion
 * calls Checked, which shows the result and, on Yes, calls StartDownload. The download job reports
 * each archive and its byte counts to the bar, and its completion calls Downloaded, which hands
 * over to the installer. A non-null Check_ or Download_ marks the job that is running, and each
 * completion handler moves its pointer out before acting. Address_, Home_ and Program_ are fixed
 * at the check and reused unchanged for the download.
 */
#include "ui/UpdateForm.h"

#include "Version.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "nntp/UpdateJobs.h"
#include "ui/TranslateForm.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

// Text that came from the server or names what it gave: shown without its control characters.
QString Shown(const std::string& text) {
    return QString::fromStdString(EscapeControls(text));
}

} // namespace

// Every child gets an objectName before TranslateForm runs at the end, so those names become the
// keys of the "Update" section. The bar's range of 0..1 at value 0 shows an empty bar until the
// first byte report arrives.
TUpdate::TUpdate(QWidget* parent) : QDialog(parent) {
    setObjectName("Update");
    setWindowTitle("Update");
    setProperty("helpPage", "update.htm");
    Memo_ = new QPlainTextEdit(this);
    Memo_->setObjectName("Memo");
    Memo_->setReadOnly(true);
    Memo_->setPlainText("Press the 'Update' button below to connect to the Quarlstad server and \n"
                        "check for an updated version of Tarnel.\n"
                        "\n"
                        "No personally identifiable information is sent out during this process.");
    Progress_ = new QProgressBar(this);
    Progress_->setObjectName("ProgressBar");
    Progress_->setRange(0, 1);
    Progress_->setValue(0);
    Progress_->setTextVisible(false);
    Bytes_ = new QLabel(this);
    Bytes_->setObjectName("BytesLabel");
    Bytes_->setMinimumWidth(140);
    Bytes_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Update_ = new QPushButton("&Update", this);
    Update_->setObjectName("UpdateButton");
    Close_ = new QPushButton("&Close", this);
    Close_->setObjectName("CloseButton");
    connect(Update_, &QPushButton::clicked, this, [this] { UpdateClicked(); });
    connect(Close_, &QPushButton::clicked, this, &TUpdate::reject);
    auto* progress = new QHBoxLayout;
    progress->addWidget(Progress_, 1);
    progress->addWidget(Bytes_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Update_);
    buttons->addWidget(Close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo_, 1);
    layout->addLayout(progress);
    layout->addLayout(buttons);
    TranslateForm(this);
    resize(520, 340);
}

TUpdate::~TUpdate() = default;

QString TUpdate::Lang(const char* key, const char* defaultText) const {
    return QString::fromStdString(LangString("Update", key, defaultText));
}

void TUpdate::Add(const QString& line) {
    Memo_->appendPlainText(line);
}

void TUpdate::UpdateClicked() {
    // While a job exists a click does nothing, so a second job can never replace a running one.
    if (Check_ || Download_) return;
    Archives_.clear();
    Memo_->clear();
    Address_ = Trim(Settings().UpdateAddress());
    // The placeholder is matched ignoring case, so "%%version%%" in a language file is replaced
    // too.
    Add(Lang("RunningVersionMessage", "Running version: %%VERSION%%")
            .replace("%%VERSION%%", TARNEL_BUILD_VERSION, Qt::CaseInsensitive));
    Add("");
    if (Address_.empty()) {
        // A fresh installation never calls out.
        Add("No update address is set (the option UpdateAddress): nothing was asked.");
        return;
    }
    // Both buttons stay disabled until Checked runs. reject and closeEvent also refuse while
    // Check_ is set, so the dialog cannot go away under a running check.
    Update_->setEnabled(false);
    Close_->setEnabled(false);
    Add(Lang("ConnectingMessage", "Connecting to the update server - please wait..."));
    WriteLog("Checking for updates at " + Address_);
    Home_ = CreateHomeDir();
    Program_ = ProgramDir();
    // Configure is applied after the job is built and before Start, so a test's time-outs are in
    // place before the worker begins.
    Check_ = std::make_unique<TUpdateCheckJob>(Address_, Home_, Program_, [this] { Checked(); });
    if (Configure) Configure(Check_->Updater());
    Check_->Start();
}

void TUpdate::Checked() {
    // Moving the job out first makes Checking() false again; the job is destroyed at the end of
    // this method, after Join.
    std::unique_ptr<TUpdateCheckJob> done = std::move(Check_);
    done->Join();
    Update_->setEnabled(true);
    Close_->setEnabled(true);
    if (!done->ErrorText().empty()) {
        Add(Lang("UnableToDownloadMessage", "Unable to download the version information"));
        Add(Shown(done->ErrorText()));
        Add(Lang("NothingToUpdateMessage", "Nothing to update."));
        return;
    }
    // Kept for StartDownload, which downloads exactly these archives; its count is the one shown
    // as the number of files.
    Archives_ = done->Archives();
    if (Archives_.empty()) {
        Add(Lang("NothingToUpdateMessage", "Nothing to update."));
        return;
    }
    QStringList newer;
    for (const TUpdateArchive& a : Archives_)
        newer << QString::fromStdString(a.Component);
    Add("Newer components: " + newer.join(", "));
    // The installer option is read at this point, after the check, so a value changed while
    // checking is used.
    if (Trim(Settings().UpdateInstaller()).empty()) {
        // Nothing here could put the files in place: the system's packages are updated by its own
        // package manager.
        Add("");
        Add("This installation has no installer for updates (the option UpdateInstaller). On Debian, "
            "Tarnel is updated with the system's packages: run \"sudo apt update\" and \"sudo apt upgrade\", "
            "or use the desktop's software updater.");
        return;
    }
    QMessageBox ask(QMessageBox::Information, windowTitle(),
                    Lang("GetUpdatesMessage", "There are updates available - download them now?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName("GetUpdates");
    // The question is modal; any answer other than Yes ends with "Nothing to update" and leaves
    // the Update button enabled.
    if (ask.exec() == QMessageBox::Yes)
        StartDownload();
    else
        Add(Lang("NothingToUpdateMessage", "Nothing to update."));
}

void TUpdate::StartDownload() {
    // Close stays usable during the download because reject cancels it; Update stays off until
    // Downloaded or a cancel.
    Close_->setEnabled(true);
    Update_->setEnabled(false);
    Add(Lang("DownloadingUpdateMessage", "Downloading update..."));
    Add(Lang("TotalFilesMessage", "%%FILECOUNT%% files to download in total")
            .replace("%%FILECOUNT%%", QString::number(Archives_.size()), Qt::CaseInsensitive));
    TUpdateDownloadJob::TReports reports;
    reports.Step = [this](const std::string& archive) {
        // An empty archive name marks the start of unpacking; any other name resets the bar and
        // the byte label for that archive.
        if (archive.empty()) {
            Add(Lang("UnpackingMessage", "Unpacking downloaded files - please wait..."));
            return;
        }
        Progress_->setRange(0, 1);
        Progress_->setValue(0);
        Bytes_->setText("0 / 0");
    };
    reports.Bytes = [this](int64_t received, int64_t total) {
        // The bar counts kilobytes: an archive's size may pass what an int holds.
        Progress_->setRange(0, static_cast<int>(std::max<int64_t>(1, total / 1024)));
        Progress_->setValue(static_cast<int>(std::min<int64_t>(received, total) / 1024));
        Bytes_->setText(QString::number(received) + " / " + QString::number(total));
    };
    Download_ = std::make_unique<TUpdateDownloadJob>(Address_, Home_, Program_, Archives_, std::move(reports),
                                                     [this] { Downloaded(); });
    if (Configure) Configure(Download_->Updater());
    Download_->Start();
}

void TUpdate::Downloaded() {
    std::unique_ptr<TUpdateDownloadJob> done = std::move(Download_);
    // After a cancel reject has already taken Download_, so a completion arriving late returns
    // here without touching the window.
    if (!done) return;
    done->Join();
    Update_->setEnabled(true);
    Close_->setEnabled(true);
    if (!done->ErrorText().empty()) {
        Add(Lang("UnableToDownloadUpdateMessage", "Unable to download the update"));
        Add(Shown(done->ErrorText()));
        Add(Lang("FailedToGetFilesMessage", "The update failed to download all the required files."));
        return;
    }
    try {
        // A failed hand-over is reported and the dialog stays open, with EndsProgram() still
        // false.
        HandOverUpdate(Trim(Settings().UpdateInstaller()), done->Updater(), Home_, Program_);
    } catch (const std::exception& e) {
        Add(Shown(UserReason(e)));
        Add(Lang("FailedToGetFilesMessage", "The update failed to download all the required files."));
        return;
    }
    Add("The installer has the update; Tarnel closes now.");
    // Set before accept so the caller can read it as soon as exec returns.
    EndsProgram_ = true;
    accept();
}

void TUpdate::reject() {
    if (Check_) return; // bounded by its time-outs; both buttons wait for it
    if (Download_) {
        Add("Cancelling download");
        WriteLog("Cancelling the update download");
        Download_->RequestStop();
        // Only the program's posted tasks run meanwhile; the job's completion is then dropped.
        std::unique_ptr<TUpdateDownloadJob> job = std::move(Download_);
        MainThread::WaitUntil([&] { return job->Ran(); });
        job.reset();
        // Only Update is re-enabled here; QDialog::reject then closes the dialog.
        Update_->setEnabled(true);
    }
    QDialog::reject();
}

void TUpdate::closeEvent(QCloseEvent* event) {
    // Closing from the window frame is ignored during a check; otherwise it goes through reject,
    // so a running download is cancelled just as with the Close button.
    if (Check_) {
        event->ignore();
        return;
    }
    event->ignore();
    reject();
}

} // namespace tarnel::ui
