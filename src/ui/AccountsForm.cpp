/*
 * Lists the news server accounts of a TServers collection in a four-column tree, and lets the user
 * add, remove and edit them. Each row keeps its server's ID as Qt::UserRole data in column 0, and
 * Selected maps the selected row back to a server through FindByID. Every action ends with
 * Rebuild, which pulls in newly stored accounts, refills the tree, reselects a given server and
 * refreshes the Remove and Properties buttons. AskHostName is the prompt that keeps asking until
 * the trimmed host name passes HostNameProblem.
 */
#include "ui/AccountsForm.h"

#include "app/LangFile.h"
#include "app/TextUtils.h"
#include "model/AccountChecks.h"
#include "model/Servers.h"
#include "ui/AccountOptionsForm.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/DialogButton.h"
#include "ui/HelpViewer.h"
#include "ui/InputText.h"
#include "ui/TranslateForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

// answer survives each round, so a refused name comes back in the prompt for editing. host is
// written only on success; on cancel it is left as it was.
bool AskHostName(QWidget* parent, const QString& caption, const QString& prompt, std::string& host) {
    QString answer;
    for (;;) {
        if (!InputText(caption, prompt, answer, parent)) return false;
        const std::string name = Trim(answer.toStdString());
        std::string why =
            name.empty() ? LangString("Accounts", "EmptyServerMessage", "Enter the name of the news server")
                         : HostNameProblem(name);
        if (why.empty()) {
            host = name;
            return true;
        }
        QMessageBox::warning(parent, caption, QString::fromStdString(why));
    }
}

TAccounts::TAccounts(TServers& servers, QWidget* parent) : QDialog(parent), Servers_(servers) {
    setObjectName("Accounts");
    setProperty("helpPage", "accounts.htm");
    setWindowTitle("Accounts");

    List_ = new QTreeWidget(this);
    List_->setObjectName("AccountList");
    List_->setSelectionMode(QAbstractItemView::SingleSelection);
    List_->setRootIsDecorated(false);
    List_->setHeaderLabels({Lang("NameColumn", "Name"), Lang("HostColumn", "News server"),
                            Lang("PortColumn", "Port"), Lang("SecureColumn", "TLS")});
    // Name and host share the spare width, while port and TLS stay as wide as their contents.
    List_->header()->setStretchLastSection(false);
    List_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    List_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    List_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    List_->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);

    Add_ = DialogButton(this, "Add", "&Add...");
    Remove_ = DialogButton(this, "Remove", "&Remove");
    Properties_ = DialogButton(this, "Properties", "&Properties");
    Close_ = DialogButton(this, "Close", "Close");
    Help_ = DialogButton(this, "Help", "Help");
    ConnectHelp(Help_);

    connect(Add_, &QPushButton::clicked, this, &TAccounts::AddAccount);
    connect(Remove_, &QPushButton::clicked, this, &TAccounts::RemoveAccount);
    connect(Properties_, &QPushButton::clicked, this, &TAccounts::ShowProperties);
    // Close ends the dialog through accept.
    connect(Close_, &QPushButton::clicked, this, &TAccounts::accept);
    connect(List_, &QTreeWidget::itemSelectionChanged, this, &TAccounts::UpdateButtons);
    // A double-click opens the properties of the row clicked, since that row becomes the
    // selection.
    connect(List_, &QTreeWidget::itemDoubleClicked, this, &TAccounts::ShowProperties);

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
    resize(560, 280);
}

QString TAccounts::Lang(const char* key, const char* defaultText) const {
    return QString::fromStdString(LangString("Accounts", key, defaultText));
}

// Takes the first selected row (the list allows only one), reads its stored ID and returns
// whatever FindByID gives for it. Returns null when nothing is selected.
TServer* TAccounts::Selected() const {
    const QList<QTreeWidgetItem*> items = List_->selectedItems();
    if (items.isEmpty()) return nullptr;
    const int id = items.first()->data(0, Qt::UserRole).toInt();
    return Servers_.FindByID(id);
}

void TAccounts::Rebuild(const TServer* select) {
    List_->clear();
    try {
        // Pulls in accounts stored since the last rebuild before the rows are made.
        Servers_.LoadNew();
    } catch (const std::exception&) {
        // The list shows what is known; the store's trouble shows where it is used.
    }
    for (int i = 0; i < Servers_.Count(); ++i) {
        TServer& server = Servers_.Item(i);
        auto* item = new QTreeWidgetItem(List_);
        item->setText(0, QString::fromStdString(server.DisplayName()));
        item->setText(1, QString::fromStdString(server.NNTP()));
        item->setText(2, QString::number(server.NNTPPort()));
        // Secure is tested before StartTLS, so an account reporting both shows "Yes".
        item->setText(3, server.Secure()     ? Lang("SecureYes", "Yes")
                         : server.StartTLS() ? Lang("SecureStartTLS", "STARTTLS")
                                             : Lang("SecureNo", "No"));
        item->setData(0, Qt::UserRole, server.ID());
        // The server is matched by address, so select must point into Servers_ for a row to be
        // reselected.
        if (&server == select) List_->setCurrentItem(item);
    }
    // clear() removed the old selection, so the button states are recomputed for the new one.
    UpdateButtons();
}

void TAccounts::UpdateButtons() {
    const bool selected = Selected() != nullptr;
    Remove_->setEnabled(selected);
    Properties_->setEnabled(selected);
}

void TAccounts::AddAccount() {
    std::string name;
    if (!AskHostName(this, Lang("AddMessage1", "Create a new account"),
                     Lang("AddMessage2", "Enter the news server name"), name))
        return;
    // The new account is created from the host name alone, and the rebuilt list selects it.
    TServer& server = Servers_.Add(name);
    Rebuild(&server);
}

void TAccounts::RemoveAccount() {
    TServer* server = Selected();
    if (!server) return;
    // Runs while the server still exists, before Delete is asked to remove it.
    if (OnRemoving) OnRemoving(*server);
    bool removed;
    {
        // The busy cursor lasts only for the Delete call and is restored when this block ends.
        TBusyCursor busy;
        removed = Servers_.Delete(server);
    }
    // The list is rebuilt whether or not Delete reported success.
    Rebuild();
    if (!removed)
        QMessageBox::warning(this, windowTitle(),
                             Lang("RemoveError", "The account could not be removed completely"));
}

void TAccounts::ShowProperties() {
    TServer* server = Selected();
    if (!server) return;
    // Modal and on the stack, so the dialog's edits are applied or dropped before exec returns.
    TAccountOptions options(*server, this);
    options.exec();
    // Rebuilds after OK and after Cancel alike, keeping the edited account selected.
    Rebuild(server);
}

} // namespace tarnel::ui
