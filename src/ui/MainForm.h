#pragma once

#include "model/NewsMessage.h"
#include "model/OnlineEvents.h"
#include "ui/MessageFonts.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QLineEdit;
class QTimer;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QPrinter;

namespace tarnel {
enum TMessageAction : int;
class TBaseNewsMessages;
class TBlockedSenders;
class TDecodeThread;
class TFilters;
class TFoundMessages;
class TFolder;
class TFolders;
class TLocalMessage;
class TMyThreads;
class TNewsgroup;
class TSendQueued;
class TWorker;
class TOnlineQueue;
class TServer;
class TServers;
class TSession;
class TView;
class TViews;
} // namespace tarnel

namespace tarnel::ui {

class TDecoding;
class TDecodingProgress;
class TEditMessage;
class TErrorLog;
class TFolderPanel;
class TFolderTree;
class THTMLView;
class TLocalMessageModel;
class TLocalMessages;
class TMessageList;
class TMessageTreeModel;
struct TOrganising;
class TPaneDocument;
class TPaneRenderer;
class TPopup;
class TReadingPane;
class TSpellEdit;
class TOnlineStatus;
class TTwoValueProgress;
class TWriting;

// The main window: the folder tree of local folders and accounts with their groups, the message
// list of the selected group (or the messages of a local folder), the reading pane with the
// attachment list, the queue of online work, the status bar with its two-valued progress, the
// tray icon and the notices. It owns the accounts, the local folders, the online queue and the
// blocked senders for the whole run, and receives the online workers' reports.
class TMain : public QMainWindow {
    Q_OBJECT
  public:
    explicit TMain(QWidget* parent = nullptr);
    ~TMain() override;

    // ---- What the window owns
    // The reading session: accounts, online queue, My Threads, found messages, local folders and
    // blocked senders.
    TSession& Session() { return *Session_; }
    TServers& Servers();
    TFolders& Folders();
    TOnlineQueue& Queue();
    TBlockedSenders& BlockedSenders();
    TErrorLog* ErrorLog() const { return ErrorLog_; }
    TPopup* Popup() const { return Popup_; }

    // ---- Its controls
    QString StatusText(int panel) const;
    // The action of that name, or null.
    QAction* Action(const QString& name) const;

    // ---- Selection

    // ---- Operations of the window
    void SetStatusText(const QString& text);
    void ApplyShortcuts();
    void BuildMainToolbar();
    void LoadMessageFonts();
    // The folder tree: selection, pages, accounts, groups and local folders.
    TFolderPanel& FolderPanel() { return *Panel_; }
    // The list of a local folder's messages.
    TLocalMessages& Local() { return *Local_; }
    // The message list: the threads shown, selection, moving, sorting, actions on messages.
    TMessageList& List() { return *List_; }
    // The reading pane: the message or page shown, attachments, links, saving and printing.
    TReadingPane& Reading() { return *Reading_; }
    // "Decode attachments": the folder, the parts to download first, the decode and its report.
    TDecoding& Decode() { return *Decoding_; }
    // Asks Yes/No questions; tests answer them.
    std::function<bool(const QString& text)> Confirm;
    // Runs the finish-up sequence once (closing runs it); safe to call again. Sends and a decode
    // still running are waited for (running only the program's posted tasks, no window events).
    void FinishUp();
    // A close waits for the sends and the decode on their way: true from then on.
    bool Closing() const { return Closing_; }
    // Runs `work` with the store closed (a restore): open editors are closed (one that stays open
    // stops it all: false), the finish-up sequence runs, the trees are emptied, the objects freed
    // and the store disconnected; then, whatever `work` did, the store is reconnected with its
    // tables checked and the start-up sequence runs again.
    bool WithStoreClosed(const std::function<void()>& work);

    // ---- Writing news: the editors, the quick reply, cancels and sending the Outbox
    TWriting& Writing() { return *Writing_; }

    // ---- Online work: the queue's commands and panel, progress, tray, the workers' reports
    TOnlineStatus& Online() { return *Online_; }

  public slots:
    // Actions (by their names).
    void PreviewBottom();
    void PreviewRight();
    void MinimizeAction();
    void RestoreAction();

    // ---- Organising: views, filters, blocked senders, key bindings, search and the index
  public:
    TOrganising& Organise() { return *Organise_; }

  private:
    friend class TOrganising;
    std::unique_ptr<TOrganising> Organise_;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Building the window
    void CreateActions();
    QAction* MakeAction(const char* name, int tag, const QString& caption, void (TMain::*slot)(),
                        const char* icon = nullptr, int fallback = -1);
    void CreateMenus();
    void CreateWidgets();
    void StartUpSequence();
    void RestoreLayout();
    void SaveLayout();
    // Selection handling. A row pressed with the mouse becomes current before it is selected, a
    // row reached by keys is selected before it becomes current: either change may be the one
    // after which a row is both, and then it is shown.
    // Down and Up on a list whose current row was set without selecting it (as giving the list
    // the focus does) select that row rather than move past it.
    bool SelectUnselectedCurrent(QTreeView* view, QEvent* event);
    // Menus
    // Online work
    bool Ask(const QString& text);
    // After a send, cancel or decode ended: a close that waited for them goes on.
    void CloseWhenIdle();
    void ShowError(const QString& text);
    QString Lang(const char* key) const;

    std::unique_ptr<TSession> Session_;

    QHash<QString, QAction*> Actions_;
    QToolBar* MainToolbar_ = nullptr;
    QDockWidget* FolderDock_ = nullptr;
    QDockWidget* QueueDock_ = nullptr;
    QSplitter* PreviewSplitter_ = nullptr;
    QStackedWidget* HeaderPanel_ = nullptr;
    QSplitter* PaneSplitter_ = nullptr;
    QLabel* Panels_[3] = {};
    TErrorLog* ErrorLog_ = nullptr;
    TPopup* Popup_ = nullptr;
    // The controllers of the window's parts; they reach its widgets as friends.
    friend class TWriting;
    friend class TOnlineStatus;
    friend class TDecoding;
    friend class TReadingPane;
    friend class TMessageList;
    friend class TLocalMessages;
    friend class TFolderPanel;
    friend class TMaintenance;
    std::unique_ptr<TFolderPanel> Panel_;
    std::unique_ptr<TLocalMessages> Local_;
    std::unique_ptr<TMessageList> List_;
    std::unique_ptr<TReadingPane> Reading_;
    std::unique_ptr<TDecoding> Decoding_;
    std::unique_ptr<TWriting> Writing_;
    std::unique_ptr<TOnlineStatus> Online_;

    bool Minimized_ = false;
    bool FinishedUp_ = false;
    bool Closing_ = false;
    QElapsedTimer StartTime_;
};

} // namespace tarnel::ui
