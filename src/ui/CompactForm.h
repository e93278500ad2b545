#pragma once

#include <QDialog>

#include <chrono>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace tarnel {
class TCompactThread;
struct TCompactResult;
} // namespace tarnel

namespace tarnel::ui {

// The Compact Messages dialog: Start packs the store's databases one after the other on a worker,
// one step of the bar and one row of the action list each, with its size before and after; Stop
// interrupts the database in hand (it stays as it was) and leaves the rest. The worker's reports
// arrive on the main thread, so the window answers meanwhile; the dialog does not close while it
// runs. At the end the store's tables are checked again.
class TCompactMessages : public QDialog {
    Q_OBJECT
  public:
    explicit TCompactMessages(const std::string& homeDir, QWidget* parent = nullptr);
    ~TCompactMessages() override;

    bool Running() const { return Thread_ != nullptr; }
    QPushButton* StartButton() const { return Start_; }
    QPushButton* CloseButton() const { return Close_; }
    QProgressBar* Progress() const { return Progress_; }
    QLabel* Status() const { return Label_; }
    QTreeWidget* Actions() const { return Actions_; }
    // How long another program's hold on the store is waited for (tests shorten it).
    std::chrono::milliseconds InUseWait{10000};

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void StartStop();
    void Started(const std::string& name);
    void Done(const TCompactResult& result);
    void Finished();

    std::string HomeDir_;
    QLabel* Label_;
    QProgressBar* Progress_;
    QTreeWidget* Actions_;
    QPushButton *Start_, *Close_;
    std::unique_ptr<TCompactThread> Thread_;
};

} // namespace tarnel::ui
