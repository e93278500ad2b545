#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QPushButton;
class QTreeWidget;

namespace tarnel {
class TServer;
class TServers;
} // namespace tarnel

namespace tarnel::ui {

// Asks for a news server's host name until the answer is one an account can hold (the reason for
// a refusal is shown, and the prompt comes back with the answer). False when cancelled.
bool AskHostName(QWidget* parent, const QString& caption, const QString& prompt, std::string& host);

// The list of news server accounts (name, host, port, TLS) with Add, Remove and Properties. Every
// action works on the given accounts at once and rebuilds the list; accounts stored by another
// program meanwhile join the list whenever it is rebuilt.
class TAccounts : public QDialog {
    Q_OBJECT
  public:
    explicit TAccounts(TServers& servers, QWidget* parent = nullptr);

    void AddAccount();
    void RemoveAccount();
    void ShowProperties();
    // Called before an account is removed (the caller lets go of its groups).
    std::function<void(TServer&)> OnRemoving;

  private:
    void Rebuild(const TServer* select = nullptr);
    void UpdateButtons();
    TServer* Selected() const;
    QString Lang(const char* key, const char* defaultText) const;

    TServers& Servers_;
    QTreeWidget* List_;
    QPushButton* Add_;
    QPushButton* Remove_;
    QPushButton* Properties_;
    QPushButton* Close_;
    QPushButton* Help_;
};

} // namespace tarnel::ui
