#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;

namespace tarnel {
class TBlockedSenders;
}

namespace tarnel::ui {

// The Blocked Senders dialog: the blocked senders, one a row; Remove unblocks the selected one
// at once.
class TBlockedSender : public QDialog {
    Q_OBJECT
  public:
    TBlockedSender(TBlockedSenders& senders, QWidget* parent = nullptr);
    QTreeWidget* List() const { return List_; }

  private:
    void Fill();
    void Remove();

    TBlockedSenders& Senders_;
    QTreeWidget* List_;
    QPushButton *Remove_, *Close_, *Help_;
};

} // namespace tarnel::ui
