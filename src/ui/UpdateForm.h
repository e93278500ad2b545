#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tarnel {
class TUpdateCheckJob;
class TUpdateDownloadJob;
class TUpdater;
struct TUpdateArchive;
} // namespace tarnel

namespace tarnel::ui {

// The Update dialog: Update asks the update address (the option UpdateAddress; none set, no call
// is made) which components are newer than the installed ones, and on Yes downloads their
// archives, checks each against its SHA-256 (and the list's signature when it carries one),
// unpacks them into the update folder of the home folder with the installer's instruction file,
// and hands the last step to the installer (the option UpdateInstaller); the program then ends.
// Without an installer the dialog says how a Debian installation gets its updates instead. The
// check and the download run on workers, so the window answers meanwhile; Close during the
// download cancels it and nothing is unpacked.
class TUpdate : public QDialog {
    Q_OBJECT
  public:
    explicit TUpdate(QWidget* parent = nullptr);
    ~TUpdate() override;

    QPlainTextEdit* Memo() const { return Memo_; }
    QPushButton* UpdateButton() const { return Update_; }
    QPushButton* CloseButton() const { return Close_; }
    QProgressBar* Progress() const { return Progress_; }
    QLabel* Bytes() const { return Bytes_; }
    bool Checking() const { return Check_ != nullptr; }
    bool Downloading() const { return Download_ != nullptr; }
    // True once the installer was started: whoever opened the dialog ends the program.
    bool EndsProgram() const { return EndsProgram_; }
    // Tests shorten the time-outs and bounds of the updaters the dialog makes.
    std::function<void(TUpdater&)> Configure;

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void UpdateClicked();
    void Checked();
    void StartDownload();
    void Downloaded();
    void Add(const QString& line);
    QString Lang(const char* key, const char* defaultText) const;

    QPlainTextEdit* Memo_;
    QProgressBar* Progress_;
    QLabel* Bytes_;
    QPushButton *Update_, *Close_;
    std::unique_ptr<TUpdateCheckJob> Check_;
    std::unique_ptr<TUpdateDownloadJob> Download_;
    std::vector<TUpdateArchive> Archives_;
    std::string Address_, Home_, Program_;
    bool EndsProgram_ = false;
};

} // namespace tarnel::ui
