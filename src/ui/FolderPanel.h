#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QPoint;

namespace tarnel {
class TBaseNewsMessages;
class TFolder;
class TNewsgroup;
class TServer;
} // namespace tarnel

namespace tarnel::ui {

class TFolderTree;
class TMain;
class TMyThreadsNode;

// The main window's folder tree: the local folders, the accounts with their groups and views, My
// Threads and the found messages; what is selected and the page the reading pane shows for it; the
// operations on accounts, groups and local folders; the program's own links of its pages and a
// news address passed to the program.
class TFolderPanel : public QObject {
    Q_OBJECT
  public:
    explicit TFolderPanel(TMain& window);
    ~TFolderPanel() override;

    // Makes the tree (a child of the window).
    void CreateWidgets();
    TFolderTree* Tree() const { return Tree_; }
    // The My Threads root: its list, the threads dropped on it, synchronising and unfollowing.
    TMyThreadsNode& MyThreads() { return *MyThreads_; }

    TServer* SelectedAccount() const;
    TNewsgroup* SelectedGroup() const;
    TFolder* SelectedFolder() const;
    void SelectAccount(TServer* server);
    void SelectGroup(TNewsgroup* group);
    void SelectFolder(TFolder* folder);
    // Fills the tree again from the folders and the accounts.
    void DisplayFolders();
    void RefreshFolderCounts();
    // The expanded nodes and the selected node of the tree, kept between runs.
    void SaveFolderState();
    void RestoreFolderState();
    // The page of the node selected, when no message is in focus.
    void ShowDefaultPage();
    // A group's messages, a view or the results loaded under the busy cursor, with the status text
    // saying so, and shown in the message tree; a failure is logged and added to the error log, and
    // the tree shows what the list holds. loaded runs after a load that succeeded, before the
    // folder counts are refreshed.
    void ShowMessageList(TBaseNewsMessages& list, bool binaries, const QString& status,
                         const std::function<void()>& loaded = {});
    // A large group not loaded yet is read and threaded by a job while the window goes on
    // answering (the status bar counting the rows), and shown when it is done if it is still
    // selected. False for a group small enough to load at once, or loaded already.
    bool OpenLargeGroup(TNewsgroup& group);
    // Groups of at least this many messages open through OpenLargeGroup.
    static int64_t LargeGroupRows;
    // Runs an own-page action by its link name ("addserver", "groupheaders", ...); false for an
    // unknown name.
    bool RunLinkAction(const std::string& action);
    // Opens the news address another start of the program passed on, if any.
    void HandlePassedURL();
    // Shows what the selected node holds (a group's or view's list, a folder, a page).
    void FolderSelected();

  public slots:
    void SubscribeGroups();
    void NewsgroupsAction();
    void AccountsAction();
    void AddAccount();
    void RenameServer();
    void DeleteServer();
    void ServerProperties();
    void RenameGroup();
    // The newsgroup options dialog (display name, purge rule) for the selected group.
    void GroupProperties();
    void QuickUnsubscribe();
    void ResetNewsgroup();
    void ExpandFolder();
    void CollapseFolder();
    void AddNewFolder();
    void RenameFolder();
    void EmptyFolder();
    void DeleteFolder();

  private:
    void FolderMenu(const QPoint& pos);
    // A group goes: its queue items, views and shown list go first.
    void UnsubscribingGroup(TNewsgroup& group);

    TMain& W_;
    TFolderTree* Tree_ = nullptr;
    std::unique_ptr<TMyThreadsNode> MyThreads_;
};

} // namespace tarnel::ui
