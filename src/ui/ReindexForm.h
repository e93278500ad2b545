#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace tarnel {
class TIndexThread;
class TServers;
} // namespace tarnel

namespace tarnel::ui {

// The Index Messages dialog: Start empties the full-text index and indexes every message of every
// subscribed group on a worker, one step of the bar per group, each group a row of the action
// list; Stop asks the worker to stop after its current message. The worker's reports arrive on
// the main thread, so the window answers meanwhile; the dialog does not close while it runs.
class TIndexMessages : public QDialog {
    Q_OBJECT
  public:
    TIndexMessages(TServers& servers, QWidget* parent = nullptr);
    ~TIndexMessages() override;

    // Presses Start once the dialog shows.
    static inline bool AutoStart = false;
    bool Running() const { return Thread_ != nullptr; }
    QPushButton* StartButton() const { return Start_; }
    QProgressBar* Progress() const { return Progress_; }
    QLabel* Status() const { return Label_; }
    QTreeWidget* Actions() const { return Actions_; }

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void StartStop();
    void Finished();

    TServers& Servers_;
    QLabel* Label_;
    QProgressBar* Progress_;
    QTreeWidget* Actions_;
    QPushButton *Start_, *Close_;
    std::unique_ptr<TIndexThread> Thread_;
    bool Shown_ = false;
};

} // namespace tarnel::ui
