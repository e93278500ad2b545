#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tarnel {
class TFoundMessages;
class TServers;
} // namespace tarnel

namespace tarnel::ui {

class TScopeControls;

// The Find Messages dialog: a wildcard or regular-expression search of subjects and bodies over
// every group, one account's groups or one group. Its hits are added to the Found Messages; it
// closes with Accepted once the search ran.
class TFindMessage : public QDialog {
    Q_OBJECT
  public:
    TFindMessage(TFoundMessages& found, TServers& servers, QWidget* parent = nullptr);
    ~TFindMessage() override;
    // Messages added by the last search.
    int Added() const { return Added_; }

  private:
    void Find();

    TFoundMessages& Found_;
    TServers& Servers_;
    QLineEdit* SearchCriteria_;
    QCheckBox *SearchSubject_, *SearchBody_, *UseRegex_;
    std::unique_ptr<TScopeControls> Scope_;
    QProgressBar* Progress_;
    QPushButton *Find_, *Cancel_;
    int Added_ = 0;
};

} // namespace tarnel::ui
