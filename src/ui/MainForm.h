#pragma once

#include <QMainWindow>

#include <memory>

class QLabel;

namespace tarnel {
class TServers;
}

namespace tarnel::ui {

// The main window. For now it shows where the store lives; the folder tree, message lists and
// message pane come with their own work.
class TMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain(QWidget* parent = nullptr);
    ~TMain() override;

    TServers& Servers() { return *Servers_; }

public slots:
    // Tools > Accounts: the account list dialog.
    void ShowAccounts();

private:
    QLabel* Welcome_;
    std::unique_ptr<TServers> Servers_;
};

} // namespace tarnel::ui
