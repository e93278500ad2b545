#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tarnel {
class TMyThreads;
class TServers;
} // namespace tarnel

namespace tarnel::ui {

// "My Threads": the threads followed across all groups (subject, group, messages followed), with
// "Synchronise threads" (follows their new replies in every subscribed group) and "Stop
// following".
class TMyThreadsForm : public QDialog {
    Q_OBJECT
  public:
    TMyThreadsForm(TServers& servers, QWidget* parent = nullptr);
    ~TMyThreadsForm() override;
    QTreeWidget* List() const { return List_; }
    void Synchronise();
    void StopFollowing();

  private:
    void Rebuild();

    TServers& Servers_;
    std::unique_ptr<TMyThreads> Threads_;
    QTreeWidget* List_;
    QLabel* Status_;
    QPushButton* Stop_;
};

} // namespace tarnel::ui
