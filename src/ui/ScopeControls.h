#pragma once

#include <QString>

#include <cstdint>

class QComboBox;
class QRadioButton;
class QVBoxLayout;
class QWidget;

namespace tarnel {
class TServers;
}

namespace tarnel::ui {

// The three scope buttons (all accounts, one account, one newsgroup) with the account and
// newsgroup lists: all disables both lists, an account enables the accounts, a newsgroup both;
// choosing an account refills the newsgroups with its groups.
class TScopeControls {
  public:
    // The button texts in scope order; the controls go into the layout.
    TScopeControls(TServers& servers, QWidget* parent, QVBoxLayout* layout, const QString& all,
                   const QString& server, const QString& group);

    // 0 all, 1 account, 2 newsgroup.
    int Scope() const;
    // The chosen account's and newsgroup's IDs, -1 when none.
    int32_t ServerID() const;
    int32_t GroupID() const;
    // Selects the scope, the account and the group (by IDs; -1 none).
    void Set(int scope, int32_t serverID, int32_t groupID);

  private:
    void FillGroups();
    void Enable();

    TServers& Servers_;
    QRadioButton *ScopeAll_, *ScopeServer_, *ScopeGroup_;
    QComboBox *Accounts_, *Newsgroups_;
};

} // namespace tarnel::ui
