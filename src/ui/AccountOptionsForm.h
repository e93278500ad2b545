#pragma once

#include "ui/PropertyPages.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace tarnel {
class TServer;
}

namespace tarnel::ui {

// The properties of one news server account: pages General, Server, Identity and Advanced chosen
// from an options tree. Nothing is written until Apply or OK, and then only when something changed.
class TAccountOptions : public QDialog {
    Q_OBJECT
  public:
    explicit TAccountOptions(TServer& server, QWidget* parent = nullptr);

    // Writes the edited values to the account when something changed. False (with a message
    // shown) when the values were refused; nothing is written then.
    bool Apply();
    bool Modified() const { return Modified_; }

    void accept() override;

  private:
    void BuildGeneral(QWidget* page);
    void BuildServer(QWidget* page);
    void BuildIdentity(QWidget* page);
    void BuildAdvanced(QWidget* page);
    void LoadIdentities();
    void Load();
    void SetModified(bool modified);
    void UpdateLoginControls();
    bool Validate();
    void ShowError(const QString& text);
    QString Lang(const char* key, const char* defaultText) const;

    TServer& Server_;
    bool Loading_ = false;
    bool Modified_ = false;
    int ShownIdentityIndex_ = -1;
    TPropertyPages Frame_;

    QLineEdit* AccountName_;
    QLineEdit* NNTP_;
    QSpinBox* Port_;
    QSpinBox* Timeout_;
    QSpinBox* Connections_;
    QRadioButton* NoLogin_;
    QRadioButton* NormalLogin_;
    QRadioButton* ForceLogin_;
    QLineEdit* Username_;
    QLineEdit* Password_;
    QComboBox* IdentityName_;
    QCheckBox* NeverUseQP_;
    QRadioButton* SecurityNone_;
    QRadioButton* SecurityStartTLS_;
    QRadioButton* SecurityTLS_;
    QCheckBox* Compress_;
};

} // namespace tarnel::ui
