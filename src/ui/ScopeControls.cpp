/*
 * Builds the scope choice (all accounts, one account, one newsgroup) into a layout the caller
 * supplies. The radio buttons and the two combo boxes are children of the caller's widget, and
 * since this class is not a QObject, its connections use that widget as their context. Choosing an
 * account refills the newsgroup list, and any toggle re-runs Enable. Scope, ServerID and GroupID
 * read the choice back as numbers, and Set puts a saved choice back.
 */
#include "ui/ScopeControls.h"

#include "model/Groups.h"
#include "model/Servers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnel::ui {

TScopeControls::TScopeControls(TServers& servers, QWidget* parent, QVBoxLayout* layout, const QString& all,
                               const QString& server, const QString& group)
    : Servers_(servers) {
    auto radio = [&](const char* name, const QString& text) {
        auto* r = new QRadioButton(text, parent);
        r->setObjectName(name);
        layout->addWidget(r);
        return r;
    };
    ScopeAll_ = radio("ScopeAll", all);
    ScopeServer_ = radio("ScopeServer", server);
    ScopeGroup_ = radio("ScopeGroup", group);
    // The controls start on "all", which the Enable call at the end turns into both lists being
    // disabled.
    ScopeAll_->setChecked(true);
    Accounts_ = new QComboBox(parent);
    Accounts_->setObjectName("Accounts");
    Newsgroups_ = new QComboBox(parent);
    Newsgroups_->setObjectName("Newsgroups");
    auto* form = new QFormLayout;
    auto label = [&](const char* name, const char* text, QWidget* buddy) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(name);
        l->setBuddy(buddy);
        form->addRow(l, buddy);
    };
    label("AccountsLabel", "&Account:", Accounts_);
    label("NewsgroupsLabel", "&Newsgroup:", Newsgroups_);
    layout->addLayout(form);
    for (int i = 0; i < servers.Count(); ++i)
        Accounts_->addItem(QString::fromStdString(servers.Item(i).DisplayName()), servers.Item(i).ID());
    // No account is selected at first, so ServerID is -1 until one is chosen.
    Accounts_->setCurrentIndex(-1);
    // The connections end with the parent widget and call into this object, so this object must
    // outlive that widget or die with it.
    QObject::connect(Accounts_, &QComboBox::currentIndexChanged, parent, [this] { FillGroups(); });
    for (QRadioButton* r : {ScopeAll_, ScopeServer_, ScopeGroup_})
        QObject::connect(r, &QRadioButton::toggled, parent, [this] { Enable(); });
    Enable();
}

void TScopeControls::FillGroups() {
    Newsgroups_->clear();
    TServer* s = Servers_.FindByID(ServerID());
    // With no matching account, the newsgroup list stays empty.
    if (!s) return;
    for (int i = 0; i < s->Newsgroups().Count(); ++i) {
        TNewsgroup& g = s->Newsgroups().Item(i);
        Newsgroups_->addItem(QString::fromStdString(g.DisplayName()), g.ID());
    }
    // No group is left selected after a refill, so GroupID is -1 until one is chosen.
    Newsgroups_->setCurrentIndex(-1);
}

void TScopeControls::Enable() {
    Accounts_->setEnabled(!ScopeAll_->isChecked());
    Newsgroups_->setEnabled(ScopeGroup_->isChecked());
}

int TScopeControls::Scope() const {
    // The group button wins, then the account button; otherwise the scope is 0.
    return ScopeGroup_->isChecked() ? 2 : ScopeServer_->isChecked() ? 1 : 0;
}

int32_t TScopeControls::ServerID() const {
    return Accounts_->currentIndex() < 0 ? -1 : Accounts_->currentData().toInt();
}

int32_t TScopeControls::GroupID() const {
    return Newsgroups_->currentIndex() < 0 ? -1 : Newsgroups_->currentData().toInt();
}

void TScopeControls::Set(int scope, int32_t serverID, int32_t groupID) {
    (scope == 2 ? ScopeGroup_ : scope == 1 ? ScopeServer_ : ScopeAll_)->setChecked(true);
    if (scope == 1 || scope == 2) {
        // Changing the account index fires currentIndexChanged, which runs FillGroups, so the
        // newsgroup list holds that account's groups before groupID is looked up. If an ID is not
        // found, findData gives -1 and nothing is selected.
        Accounts_->setCurrentIndex(Accounts_->findData(serverID));
        if (scope == 2) Newsgroups_->setCurrentIndex(Newsgroups_->findData(groupID));
    }
    Enable();
}

} // namespace tarnel::ui
