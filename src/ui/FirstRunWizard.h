#pragma once

#include "ui/Wizard.h"

class QLineEdit;
class QRadioButton;

namespace tarnel::ui {

// The first-run wizard: welcome, the user's name and e-mail address, the kind of connection, and
// the end. Finishing stores the default identity and the body download option.
class TFirstRunWizard : public TWizardBase {
    Q_OBJECT
  public:
    explicit TFirstRunWizard(QWidget* parent = nullptr);
    bool Execute() override;
    void Navigate(int direction) override;
    int Counter() const { return Counter_; }

  private:
    void Finish();

    int Counter_ = 0;
    TWizardChild* Pages_[4];
    QLineEdit* Name_;
    QLineEdit* EMail_;
    QRadioButton* Broadband_;
    QRadioButton* Dialup_;
};

// The number of identities in the store; none means a first run.
int IdentityCount();

} // namespace tarnel::ui
