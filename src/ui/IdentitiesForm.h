#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tarnel {
class TIdentities;
class TIdentity;
} // namespace tarnel

namespace tarnel::ui {

// "Identities": the sender profiles by name, with Add, Remove (not the default identity),
// Properties, Set as default and Close.
class TUserIdentities : public QDialog {
    Q_OBJECT
  public:
    explicit TUserIdentities(QWidget* parent = nullptr);
    ~TUserIdentities() override;
    QListWidget* List() const { return List_; }
    TIdentities& Identities() { return *Identities_; }

  private:
    void Rebuild(int selectID = -1);
    void UpdateButtons();
    TIdentity* Selected() const;
    void Add();
    void Remove();
    void Properties();
    void MakeDefault();

    std::unique_ptr<TIdentities> Identities_;
    QListWidget* List_;
    QPushButton* Remove_;
    QPushButton* Properties_;
    QPushButton* Default_;
};

// "Identity": the editor of one identity (none: a new one, added on OK). OK checks that the
// name, the e-mail address and the display name are given and the address can stand in a From
// line; the first field that fails is named and gets the focus.
class TEditIdentity : public QDialog {
    Q_OBJECT
  public:
    TEditIdentity(TIdentities& identities, TIdentity* identity, QWidget* parent = nullptr);
    // The identity edited or added (after OK).
    TIdentity* Identity() const { return Identity_; }

  protected:
    void accept() override;

  private:
    TIdentities& Identities_;
    TIdentity* Identity_;
    QLineEdit* Name_;
    QLineEdit* EMail_;
    QLineEdit* DisplayName_;
    QPlainTextEdit* Text_;
    QCheckBox* ReadFromFile_;
    QLineEdit* Filename_;
    QPushButton* Browse_;
};

} // namespace tarnel::ui
