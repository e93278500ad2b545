// The main window's actions, menus and pop-up menus.

#include "app/LangStrings.h"
#include "app/Settings.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "ui/AboutForm.h"
#include "ui/ActionBinding.h"
#include "ui/Backups.h"
#include "ui/Decoding.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/HelpViewer.h"
#include "ui/Icons.h"
#include "ui/MainForm.h"
#include "ui/Maintenance.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/OnlineStatus.h"
#include "ui/OptionsForm.h"
#include "ui/Organising.h"
#include "ui/ReadingPane.h"
#include "ui/SetupToolbarForm.h"
#include "ui/Themes.h"
#include "ui/TipForm.h"
#include "ui/ViewMessageForm.h"
#include "ui/Writing.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace tarnel::ui {

// Creates an action owned by the window, named for lookup by name and keyed by that name in
// Actions_. The tag is stored as a dynamic "Tag" property. An icon is set when a theme name or a
// fallback image index other than imNone is given; a null name reaches ThemeIcon as an empty
// string. The slot may be null when the caller connects or binds the action itself.
QAction* TMain::MakeAction(const char* name, int tag, const QString& caption, void (TMain::*slot)(),
                           const char* icon, int fallback) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setProperty("Tag", tag);
    if (icon || fallback != imNone) action->setIcon(ThemeIcon(icon ? icon : "", fallback));
    if (slot) connect(action, &QAction::triggered, this, slot);
    Actions_.insert(name, action);
    return action;
}

// Creates the window's actions before the menus are built, since CreateMenus and the tray menu
// look them up by name. The writing, online, organising and maintenance parts create their own
// actions during this call. ShowQuickReply, which this method does not make, is only looked up
// after Writing_ and Online_ have run.
void TMain::CreateActions() {
    // The reading pane's actions run its own slots.
    auto reading = [&](const char* name, int tag, const QString& caption, void (TReadingPane::*slot)(),
                       const char* icon = nullptr) {
        return BindAction(MakeAction(name, tag, caption, nullptr, icon), Reading_.get(), slot);
    };
    // Exit closes the window through QWidget::close, so the window's close handling runs.
    connect(MakeAction("ExitAction", 1, "Exit", nullptr, "application-exit"), &QAction::triggered, this,
            &QWidget::close);
    BindAction(MakeAction("SubscribeGroups", 2, "Subscribe to newsgroups", nullptr, "list-add"), Panel_.get(),
               &TFolderPanel::SubscribeGroups);
    // The icon text is the shorter label shown on a toolbar button; the menu keeps the full
    // caption.
    BindAction(MakeAction("ThreadMarkDownload", 4, "Mark thread for downloading", nullptr, "emblem-downloads",
                          imMarkedForDownload),
               List_.get(), &TMessageList::ThreadMarkDownload)
        ->setIconText("Mark Thread");
    BindAction(MakeAction("DownloadMarked", 5, "Download marked messages", nullptr, "go-bottom",
                          imMarkedForDownload),
               List_.get(), &TMessageList::DownloadMarkedAction)
        ->setIconText("Download");
    // The captions "Message" and "Thread" are short because these actions sit in the View menu's
    // Next and Previous submenus; the icon text carries the full toolbar label.
    BindAction(MakeAction("NextMessage", 6, "Message", nullptr, "go-next"), List_.get(),
               &TMessageList::NextMessage)
        ->setIconText("Next");
    BindAction(MakeAction("NextThread", 7, "Thread", nullptr, "go-last"), List_.get(),
               &TMessageList::NextThread)
        ->setIconText("Next Thread");
    BindAction(MakeAction("NextUnread", 8, "Unread message", nullptr, "mail-unread"), List_.get(),
               &TMessageList::NextUnread)
        ->setIconText("Next Unread");
    BindAction(MakeAction("PreviousMessage", 9, "Message", nullptr, "go-previous"), List_.get(),
               &TMessageList::PreviousMessage)
        ->setIconText("Previous");
    BindAction(MakeAction("PreviousThread", 10, "Thread", nullptr, "go-first"), List_.get(),
               &TMessageList::PreviousThread)
        ->setIconText("Previous Thread");
    reading("SaveAsHTML", 18, "Save as HTML...", &TReadingPane::SaveAsHTML, "document-save-as");
    reading("PrintMessage", 19, "Print...", &TReadingPane::PrintMessage, "document-print");
    // Watch and Ignore are checkable, so triggering them toggles their checked state.
    BindAction(MakeAction("WatchMessage", 20, "Watch thread", nullptr, nullptr, imWatched), List_.get(),
               &TMessageList::WatchMessage)
        ->setCheckable(true);
    BindAction(MakeAction("IgnoreMessage", 21, "Ignore thread", nullptr, nullptr, imIgnored), List_.get(),
               &TMessageList::IgnoreMessage)
        ->setCheckable(true);
    reading("CopyText", 26, "Copy", &TReadingPane::CopyText, "edit-copy");
    // The writing and online parts add their actions at this point, between the list actions above
    // and the panel actions below.
    Writing_->CreateActions();
    Online_->CreateActions();

    BindAction(MakeAction("AccountsAction", 0, "Accounts...", nullptr, "network-server", imAccount),
               Panel_.get(), &TFolderPanel::AccountsAction);
    BindAction(MakeAction("NewsgroupsAction", 0, "Newsgroups...", nullptr, nullptr, imGroup), Panel_.get(),
               &TFolderPanel::NewsgroupsAction);
    BindAction(MakeAction("AddAccount", 0, "Add new account", nullptr, "list-add"), Panel_.get(),
               &TFolderPanel::AddAccount);
    BindAction(MakeAction("RenameServer", 0, "Rename server", nullptr), Panel_.get(),
               &TFolderPanel::RenameServer);
    BindAction(MakeAction("DeleteServer", 0, "Delete Server", nullptr, "edit-delete"), Panel_.get(),
               &TFolderPanel::DeleteServer);
    BindAction(MakeAction("ServerProperties", 0, "Properties", nullptr, "document-properties"), Panel_.get(),
               &TFolderPanel::ServerProperties);
    BindAction(MakeAction("RenameGroup", 0, "Rename newsgroup", nullptr), Panel_.get(),
               &TFolderPanel::RenameGroup);
    BindAction(MakeAction("GroupProperties", 0, "Properties", nullptr, "document-properties"), Panel_.get(),
               &TFolderPanel::GroupProperties)
        ->setToolTip("The newsgroup's name and purge rule");
    BindAction(MakeAction("QuickUnsubscribe", 0, "Unsubscribe from group", nullptr, "list-remove"),
               Panel_.get(), &TFolderPanel::QuickUnsubscribe);
    BindAction(MakeAction("ResetNewsgroup", 0, "Reset newsgroup", nullptr), Panel_.get(),
               &TFolderPanel::ResetNewsgroup);
    // The mark-all and thread commands go to the message list; their enabled state is set when the
    // Edit menu opens.
    BindAction(MakeAction("MarkAllAsRead", 0, "Mark all messages as read", nullptr, "mail-mark-read"),
               List_.get(), &TMessageList::MarkAllAsRead);
    BindAction(MakeAction("MarkAllAsUnread", 0, "Mark all messages as unread", nullptr, "mail-mark-unread"),
               List_.get(), &TMessageList::MarkAllAsUnread);
    BindAction(MakeAction("MarkThreadRead", 0, "Mark thread as read", nullptr), List_.get(),
               &TMessageList::MarkThreadRead);
    BindAction(MakeAction("MarkThreadUnread", 0, "Mark thread as unread", nullptr), List_.get(),
               &TMessageList::MarkThreadUnread);
    BindAction(MakeAction("ExpandFolder", 0, "Expand", nullptr), Panel_.get(), &TFolderPanel::ExpandFolder);
    BindAction(MakeAction("CollapseFolder", 0, "Collapse", nullptr), Panel_.get(),
               &TFolderPanel::CollapseFolder);
    BindAction(MakeAction("ExpandThread", 0, "Expand", nullptr), List_.get(), &TMessageList::ExpandThread);
    BindAction(MakeAction("CollapseThread", 0, "Collapse", nullptr), List_.get(),
               &TMessageList::CollapseThread);
    BindAction(MakeAction("AddNewFolder", 0, "Add new folder", nullptr, "folder-new"), Panel_.get(),
               &TFolderPanel::AddNewFolder);
    BindAction(MakeAction("RenameFolder", 0, "Rename folder", nullptr), Panel_.get(),
               &TFolderPanel::RenameFolder);
    BindAction(MakeAction("EmptyFolder", 0, "Empty folder", nullptr, "edit-clear"), Panel_.get(),
               &TFolderPanel::EmptyFolder);
    BindAction(MakeAction("DeleteFolder", 0, "Delete folder", nullptr, "edit-delete"), Panel_.get(),
               &TFolderPanel::DeleteFolder);
    // DeleteMessage uses the marked-for-deletion image as its fallback icon, with no theme name.
    BindAction(MakeAction("DeleteMessage", 0, "Delete message", nullptr, nullptr, imMarkedForDeletion),
               List_.get(), &TMessageList::DeleteMessage);
    BindAction(MakeAction("DeleteThread", 0, "Delete thread", nullptr, "edit-delete"), List_.get(),
               &TMessageList::DeleteThread);
    BindAction(
        MakeAction("DownloadSingle", 0, "Download Single Message", nullptr, nullptr, imMarkedForDownload),
        List_.get(), &TMessageList::DownloadSingle);
    BindAction(MakeAction("HighlightSubThread", 0, "Highlight this sub-thread", nullptr), List_.get(),
               &TMessageList::HighlightSubThread)
        ->setCheckable(true);
    BindAction(MakeAction("BlockSender", 0, "Block the sender of this message", nullptr), List_.get(),
               &TMessageList::BlockSender);
    reading("SelectAll", 0, "Select all", &TReadingPane::SelectAll, "edit-select-all");
    // The dock's visibility follows the checked state that triggered(bool) passes in.
    connect(MakeAction("ShowFolderList", 0, "Show folders", nullptr), &QAction::triggered, this,
            [this](bool on) { FolderDock_->setVisible(on); });
    Action("ShowFolderList")->setCheckable(true);
    connect(MakeAction("ShowQueue", 0, "Show queue", nullptr), &QAction::triggered, this,
            [this](bool on) { QueueDock_->setVisible(on); });
    Action("ShowQueue")->setCheckable(true);
    // The group is exclusive, Qt's default for QActionGroup, so at most one preview placement is
    // checked.
    auto* placement = new QActionGroup(this);
    placement->addAction(MakeAction("PreviewBottom", 0, "At the bottom", &TMain::PreviewBottom));
    placement->addAction(MakeAction("PreviewRight", 0, "On the right", &TMain::PreviewRight));
    for (QAction* a : placement->actions())
        a->setCheckable(true);
    // Minimize and Restore have no icon; they are added to the tray menu in CreateMenus.
    MakeAction("MinimizeAction", 0, "Minimize", &TMain::MinimizeAction);
    MakeAction("RestoreAction", 0, "Restore", &TMain::RestoreAction);
    BindAction(MakeAction("DecodeBinary", 0, "Decode attachments", nullptr, "mail-attachment", imAttachment),
               Decoding_.get(), &TDecoding::DecodeBinary);
    // Unscramble is checkable, toggling ROT-13 on the reading pane.
    reading("Unscramble", 0, "Unscramble (ROT-13)", &TReadingPane::Unscramble)->setCheckable(true);
    // The folder list action starts checked; quick reply starts from the EnableQuickReply setting.
    Action("ShowFolderList")->setChecked(true);
    Action("ShowQuickReply")->setChecked(Settings().EnableQuickReply());
    // The options, the toolbar's buttons and the themes.
    connect(MakeAction("ProgramOptions", 16, "Options...", nullptr, "preferences-system"),
            &QAction::triggered, this, [this] { OpenOptions(*this); });
    connect(MakeAction("CustomiseToolbar", 0, "Customise...", nullptr, "configure-toolbars"),
            &QAction::triggered, this, [this] {
                // The toolbar setup is offered only actions whose QObject parent is the window
                // itself, as MakeAction creates them.
                QList<QAction*> actions = findChildren<QAction*>(Qt::FindDirectChildrenOnly);
                SetupToolbar(this, "MainToolbar", actions, MainToolbar_);
            });
    auto* themes = new QActionGroup(this);
    // One checkable action per theme, in an exclusive group so that choosing one unchecks the
    // others; each passes its index to SelectTheme.
    for (int t = 0; t < kThemeCount; ++t) {
        QAction* a = MakeAction(ThemeActionName(t), 0, ThemeCaption(t), nullptr);
        a->setCheckable(true);
        themes->addAction(a);
        connect(a, &QAction::triggered, this, [this, t] { SelectTheme(*this, t); });
    }
    Organise_->CreateActions();
    // One TBackups object serves both the backup and the restore action.
    auto* backups = new TBackups(*this);
    BindAction(MakeAction("DoBackupWizard", 0, "Backup...", nullptr, "document-save"), backups,
               &TBackups::DoBackupWizard)
        ->setStatusTip("Start the backup wizard");
    BindAction(MakeAction("DoRestoreWizard", 0, "Restore...", nullptr, "document-revert"), backups,
               &TBackups::DoRestoreWizard)
        ->setStatusTip("Start the restore wizard");
    (new TMaintenance(*this))->CreateActions();
    // The message viewer and the Help menu.
    connect(MakeAction("ViewNewsMessage", 0, "View message", nullptr, "document-open"), &QAction::triggered,
            this, [this] { ViewNewsMessage(*this); });
    // Help pages are opened by file name through ShowHelp.
    connect(MakeAction("HelpContents", 0, "Contents", nullptr, "help-contents"), &QAction::triggered, this,
            [] { ShowHelp("contents.htm"); });
    connect(MakeAction("HelpSupport", 0, "Support", nullptr), &QAction::triggered, this,
            [] { ShowHelp("support.htm"); });
    // The tip and About dialogs are modal, built on the stack and run with exec.
    connect(MakeAction("TipOfTheDay", 0, "Tip of the day", nullptr, "help-hint"), &QAction::triggered, this,
            [this] { TTipForm(this).exec(); });
    connect(MakeAction("AboutAction", 0, "About", nullptr, "help-about"), &QAction::triggered, this,
            [this] { TAbout(this).exec(); });
    // Window-wide keys work wherever the focus is in the window.
    for (QAction* a : Actions_)
        addAction(a);
}

// Builds the menu bar and the tray menu from actions looked up by name, so every named action must
// already exist. Several menus set which actions are enabled in aboutToShow, just before they
// open, since that depends on the focus and selection at that moment.
void TMain::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    // A null parent makes a top-level menu on the bar; otherwise it makes a submenu of the parent.
    auto menu = [&](QMenu* parent, const char* name, const QString& title) {
        QMenu* m = parent ? parent->addMenu(title) : bar->addMenu(title);
        m->setObjectName(name);
        return m;
    };
    // An empty name adds a separator: {"A", "", "B"} gives A, a line, then B.
    auto add = [&](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!*n)
                m->addSeparator();
            else
                m->addAction(Action(n));
        }
    };

    QMenu* file = menu(nullptr, "FileMenu", "&File");
    add(file, {"SaveAsHTML", "PrintMessage", "", "DoBackupWizard", "DoRestoreWizard", ""});
    QMenu* themes = menu(file, "ThemesMenu", "T&hemes");
    for (int t = 0; t < kThemeCount; ++t)
        themes->addAction(Action(ThemeActionName(t)));
    // The File menu ends up as save and print, a line, backup and restore, a line, Themes, a line,
    // then Exit.
    add(file, {"", "ExitAction"});
    connect(file, &QMenu::aboutToShow, this, [this] {
        const TNewsMessage m = List_->FocusedMessage();
        // Saving and printing need the news list showing and a focused, downloaded message; a
        // message in the local list does not count.
        const bool shown = HeaderPanel_->currentWidget() == List_->Tree() && m && m.Downloaded();
        Action("SaveAsHTML")->setEnabled(shown);
        Action("PrintMessage")->setEnabled(shown);
    });

    QMenu* edit = menu(nullptr, "EditMenu", "&Edit");
    add(edit, {"SelectAll", "CopyText", "", "MarkAllAsRead", "MarkAllAsUnread", "MarkThreadRead",
               "MarkThreadUnread", "", "FindMessages", "", "DeleteThread"});
    connect(edit, &QMenu::aboutToShow, this, [this] {
        // Marking all needs a listed newsgroup; the thread commands also need a focused message in
        // it.
        const bool group = List_->ListGroup() != nullptr;
        const bool message = group && List_->FocusedMessage();
        for (const char* n : {"MarkAllAsRead", "MarkAllAsUnread"})
            Action(n)->setEnabled(group);
        for (const char* n : {"MarkThreadRead", "MarkThreadUnread", "DeleteThread"})
            Action(n)->setEnabled(message);
    });

    QMenu* view = menu(nullptr, "ViewMenu", "&View");
    QMenu* next = menu(view, "NextMenu", "&Next");
    add(next, {"NextMessage", "NextUnread", "NextThread"});
    QMenu* previous = menu(view, "PreviousMenu", "&Previous");
    add(previous, {"PreviousMessage", "PreviousThread"});
    view->addSeparator();
    add(view, {"ShowFolderList", "ShowQueue", "ShowQuickReply"});
    QMenu* preview = menu(view, "PreviewMenu", "Show Message Preview");
    add(preview, {"PreviewBottom", "PreviewRight"});
    view->addSeparator();
    add(view, {"Unscramble", "", "CustomiseToolbar"});

    QMenu* tools = menu(nullptr, "ToolsMenu", "&Tools");
    add(tools, {"AllHeaders", "ServerHeaders", "GroupHeaders", "", "FilterOptions", "Blocked", "",
                "AccountsAction", "NewsgroupsAction", "UserIDs", "ProgramOptions", "MyThreadsAction",
                "ShortcutsAction", "PerformIndex", "CompactData"});
    connect(tools, &QMenu::aboutToShow, this, [this] {
        // Header and filter commands need at least one server. Group headers need a selected
        // group, and server headers a selected group or account.
        for (const char* n : {"AllHeaders", "FindMessages", "FilterOptions"})
            Action(n)->setEnabled(Servers().Count() > 0);
        Action("GroupHeaders")->setEnabled(Panel_->SelectedGroup() != nullptr);
        Action("ServerHeaders")->setEnabled(Panel_->SelectedGroup() || Panel_->SelectedAccount());
    });

    QMenu* message = menu(nullptr, "MessageMenu", "&Message");
    add(message,
        {"CreateNewMessage", "CreateReply", "CancelMessage", "ViewNewsMessage", "", "ThreadMarkDownload",
         "DownloadMarked", "DownloadSingle", "", "DecodeBinary", "", "SendQueued", "", "StopOnline"});
    connect(message, &QMenu::aboutToShow, this, [this] {
        // Reply and cancel look at the news list only when it is showing. View message is enabled
        // by the list's focused message whichever page is showing.
        const TNewsMessage m =
            HeaderPanel_->currentWidget() == List_->Tree() ? List_->FocusedMessage() : TNewsMessage();
        Action("CreateReply")->setEnabled(m && m.Downloaded());
        Action("CancelMessage")->setEnabled(Writing_->CanCancel(m));
        Action("ViewNewsMessage")->setEnabled(static_cast<bool>(List_->FocusedMessage()));
    });

    // The Windows menu is created here and handed to the writing part.
    Writing_->SetWindowsMenu(menu(nullptr, "WindowsMenu", "&Windows"));
    QMenu* help = menu(nullptr, "HelpMenu", "&Help");
    add(help, {"HelpContents", "HelpSupport", "TipOfTheDay", "", "AboutAction"});
    AddUpdateAction(*this, help);

    // The tray menu adds the same action objects as the main menus, so their enabled and checked
    // states are the same in both.
    Online_->TrayMenu()->addAction(Action("MinimizeAction"));
    Online_->TrayMenu()->addAction(Action("RestoreAction"));
    Online_->TrayMenu()->addSeparator();
    Online_->TrayMenu()->addAction(Action("AllHeaders"));
    Online_->TrayMenu()->addSeparator();
    Online_->TrayMenu()->addAction(Action("ExitAction"));
}

} // namespace tarnel::ui
