#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;

namespace tarnel {
class TNewsgroup;
class TServer;
class TServers;
struct TGroupsResult;
} // namespace tarnel

namespace tarnel::ui {

class TGroupListModel;

// The subscription window: an account's stored group list less its subscribed groups on the
// left (with the server's descriptions), the subscribed groups on the right, buttons to move names
// across, a filter by mask that follows each key, and the retrieval of the list (all of it, or the
// groups new since the last time).
class TSetupNewsgroups : public QDialog {
    Q_OBJECT
  public:
    // Opens on the account given (or the first), and shows its lists half a second later.
    TSetupNewsgroups(TServers& servers, TServer* account, QWidget* parent = nullptr);
    ~TSetupNewsgroups() override;

    // Called before a group is unsubscribed (the window lets go of it).
    std::function<void(TNewsgroup&)> OnUnsubscribing;

    TServer* Account() const;
    void ChooseAccount();
    void Subscribe(bool all);
    void Unsubscribe(bool all);
    // Reads the stored list again and filters it by the text of the filter box.
    void Filter();
    // The list taken before shown through the filter box's text (each key typed).
    void FilterTyped();
    TGroupListModel* GroupsModel() const { return UnsubscribedModel_; }
    void GetNew();
    void Reset();
    bool Retrieving() const { return Retrieving_ != nullptr; }
    QString Panel(int index) const;

    void done(int result) override;

  private:
    void RebuildLists();
    // Takes the stored list less the subscribed groups, and shows it through the filter.
    void FillUnsubscribed(const QString& mask);
    void ShowGroupCount();
    void SetControlsEnabled(bool enabled);
    void StartRetrieval(bool afresh, const QString& panelText);
    void Retrieved(TServer& server, const TGroupsResult& result);
    void Detach();
    QString Lang(const char* key, const char* defaultText) const;

    TServers& Servers_;
    QComboBox* Accounts_;
    QLineEdit* FilterEdit_;
    QTreeView* Unsubscribed_;
    TGroupListModel* UnsubscribedModel_;
    QListWidget* Subscribed_;
    QLabel* Panels_[3];
    QElapsedTimer Started_;
    TServer* Retrieving_ = nullptr;
};

} // namespace tarnel::ui
