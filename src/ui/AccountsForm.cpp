#include "ui/AccountsForm.h"

#include "app/LangFile.h"
#include "app/TextUtils.h"
#include "nntp/AccountChecks.h"
#include "nntp/Servers.h"
#include "ui/AccountOptionsForm.h"
#include "ui/InputText.h"
#include "ui/TranslateForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

// Shows the busy cursor for the life of the object.
class TBusyCursor {
  public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

TAccounts::TAccounts(TServers& servers, QWidget* parent) : QDialog(parent), Servers_(servers) {
    setObjectName("Accounts");
    setWindowTitle("Accounts");

    List_ = new QListWidget(this);
    List_->setObjectName("AccountList");
    List_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    Add_ = button("Add", "&Add...");
    Remove_ = button("Remove", "&Remove");
    Properties_ = button("Properties", "&Properties");
    Close_ = button("Close", "Close");
    // The help pages come with the help viewer.
    Help_ = button("Help", "Help");
    Help_->setEnabled(false);

    connect(Add_, &QPushButton::clicked, this, &TAccounts::AddAccount);
    connect(Remove_, &QPushButton::clicked, this, &TAccounts::RemoveAccount);
    connect(Properties_, &QPushButton::clicked, this, &TAccounts::ShowProperties);
    connect(Close_, &QPushButton::clicked, this, &TAccounts::accept);
    connect(List_, &QListWidget::itemSelectionChanged, this, &TAccounts::UpdateButtons);
    connect(List_, &QListWidget::itemDoubleClicked, this, &TAccounts::ShowProperties);

    auto* side = new QVBoxLayout;
    side->addWidget(Add_);
    side->addWidget(Remove_);
    side->addWidget(Properties_);
    side->addStretch(1);
    side->addWidget(Close_);
    side->addWidget(Help_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(List_, 1);
    layout->addLayout(side);

    TranslateForm(this);
    Rebuild();
    resize(420, 260);
}

QString TAccounts::Lang(const char* key, const char* defaultText) const {
    return QString::fromStdString(LangString("Accounts", key, defaultText));
}

TServer* TAccounts::Selected() const {
    const QList<QListWidgetItem*> items = List_->selectedItems();
    if (items.isEmpty()) return nullptr;
    const int id = items.first()->data(Qt::UserRole).toInt();
    return Servers_.FindByID(id);
}

void TAccounts::Rebuild(const TServer* select) {
    List_->clear();
    for (int i = 0; i < Servers_.Count(); ++i) {
        TServer& server = Servers_.Item(i);
        auto* item = new QListWidgetItem(QString::fromStdString(server.DisplayName()), List_);
        item->setData(Qt::UserRole, server.ID());
        if (&server == select) List_->setCurrentItem(item);
    }
    UpdateButtons();
}

void TAccounts::UpdateButtons() {
    const bool selected = Selected() != nullptr;
    Remove_->setEnabled(selected);
    Properties_->setEnabled(selected);
}

void TAccounts::AddAccount() {
    QString host;
    if (!InputText(Lang("AddMessage1", "Create a new account"),
                   Lang("AddMessage2", "Enter the news server name"), host, this))
        return;
    const std::string name = Trim(host.toStdString());
    if (name.empty()) return;
    if (std::string why = HostNameProblem(name); !why.empty()) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(why));
        return;
    }
    TServer& server = Servers_.Add(name);
    Rebuild(&server);
}

void TAccounts::RemoveAccount() {
    TServer* server = Selected();
    if (!server) return;
    bool removed;
    {
        TBusyCursor busy;
        removed = Servers_.Delete(server);
    }
    Rebuild();
    if (!removed)
        QMessageBox::warning(this, windowTitle(),
                             Lang("RemoveError", "The account could not be removed completely"));
}

void TAccounts::ShowProperties() {
    TServer* server = Selected();
    if (!server) return;
    TAccountOptions options(*server, this);
    options.exec();
    Rebuild(server);
}

} // namespace tarnel::ui
