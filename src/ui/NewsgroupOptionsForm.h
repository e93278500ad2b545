#pragma once

#include "ui/PropertyPages.h"

#include <QDialog>

class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace tarnel {
class TNewsgroup;
}

namespace tarnel::ui {

// The properties of one subscribed group: the page General (its display name) and the page
// Purging (never, when the server no longer has the articles, or by age in days) chosen from an
// options tree. Nothing is written until Apply or OK, and then only when something changed.
class TNewsgroupOptions : public QDialog {
    Q_OBJECT
  public:
    explicit TNewsgroupOptions(TNewsgroup& group, QWidget* parent = nullptr);

    // Writes the edited values to the group when something changed. False (with a message shown)
    // when the name is refused; nothing is written then.
    bool Apply();
    bool Modified() const { return Modified_; }
    // Brings a page to the front (0 General, 1 Purging), as a click on its node does.
    void ShowPage(int page);

    void accept() override;

  private:
    void Load();
    void SetModified(bool modified);

    TNewsgroup& Group_;
    bool Loading_ = false;
    bool Modified_ = false;
    TPropertyPages Frame_;

    QLineEdit* Name_;
    QRadioButton* NoPurge_;
    QRadioButton* PurgeServer_;
    QRadioButton* PurgeDays_;
    QSpinBox* DaysOld_;
};

} // namespace tarnel::ui
