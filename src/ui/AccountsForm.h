#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

namespace tarnel {
class TServer;
class TServers;
} // namespace tarnel

namespace tarnel::ui {

// The list of news server accounts with Add, Remove and Properties. Every action works on the
// given accounts at once and rebuilds the list.
class TAccounts : public QDialog {
    Q_OBJECT
  public:
    explicit TAccounts(TServers& servers, QWidget* parent = nullptr);

    void AddAccount();
    void RemoveAccount();
    void ShowProperties();

  private:
    void Rebuild(const TServer* select = nullptr);
    void UpdateButtons();
    TServer* Selected() const;
    QString Lang(const char* key, const char* defaultText) const;

    TServers& Servers_;
    QListWidget* List_;
    QPushButton* Add_;
    QPushButton* Remove_;
    QPushButton* Properties_;
    QPushButton* Close_;
    QPushButton* Help_;
};

} // namespace tarnel::ui
