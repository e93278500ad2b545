// The main window: building it, its start-up and finish-up sequences, and its layout.

#include "ui/MainForm.h"
#include "ui/BodyPrefetch.h"
#include "ui/FolderPanel.h"
#include "ui/LocalMessages.h"
#include "ui/MessageList.h"
#include "ui/OnlineStatus.h"
#include "ui/ReadingPane.h"
#include "ui/ToolbarList.h"
#include "ui/Writing.h"

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/DecodeThread.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/Servers.h"
#include "nntp/ConnectionPool.h"
#include "nntp/OnlineQueue.h"
#include "organise/BlockedSenders.h"
#include "session/Session.h"
#include "store/DataModule.h"
#include "ui/Decoding.h"
#include "ui/DecodingProgressForm.h"
#include "ui/DefaultNewsreader.h"
#include "ui/EditMessageForm.h"
#include "ui/ErrorLogForm.h"
#include "ui/FolderTree.h"
#include "ui/HelpViewer.h"
#include "ui/Icons.h"
#include "ui/LocalMessageModel.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"
#include "ui/PopupForm.h"
#include "ui/Shortcuts.h"
#include "ui/Themes.h"
#include "ui/TranslateForm.h"
#include "ui/TwoValueProgress.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

namespace tarnel::ui {

namespace {

// Where the dock and toolbar layout is kept, read by StartUpSequence and written by FinishUp, in
// the registry under the home directory.
constexpr const char* kDockKey = "\\Software\\Quarlstad\\Tarnel2\\Dock";

// Logs a failed step of a sequence and lets the next one run.
template <class F> void Guarded(F step) {
    // Only exceptions derived from std::exception are caught and logged; anything else thrown
    // still leaves the whole sequence.
    try {
        step();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
}

// Formats as hours:minutes:seconds.milliseconds, e.g. 3723456 ms gives 3723456/3600000 = 1, 62 %
// 60 = 2, 3723 % 60 = 3, 456, so "01:02:03.456"; hours do not wrap, so 100 hours shows as "100".
QString Elapsed(qint64 ms) {
    return QString("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

TMain::TMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Main");
    setProperty("Tag", 1);
    setProperty("helpPage", "reading.htm");
    setWindowTitle(QString::fromStdString(LangString("Main", "FormCaption", "Tarnel 2")));
    setWindowIcon(TrayFrame(0));
    setDockNestingEnabled(true);
    // A reader's article conversations stay open for a minute between messages.
    TConnectionPool::KeepSeconds = 60;
    // The controllers are made before CreateWidgets, which builds each part through its
    // controller.
    Writing_ = std::make_unique<TWriting>(*this);
    Online_ = std::make_unique<TOnlineStatus>(*this);
    Organise_ = std::make_unique<TOrganising>(*this);
    Reading_ = std::make_unique<TReadingPane>(*this);
    List_ = std::make_unique<TMessageList>(*this);
    Local_ = std::make_unique<TLocalMessages>(*this);
    Panel_ = std::make_unique<TFolderPanel>(*this);
    Decoding_ = std::make_unique<TDecoding>(*this);
    // Ask goes through this; with it set to null every question is answered No.
    Confirm = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };

    // The actions are made before the widgets: the dock lambdas and StartUpSequence look them up
    // by name, and Action gives null for a name not yet made.
    CreateActions();
    CreateWidgets();
    CreateMenus();
    // F1 and the shared help window; the help pages' own link starts the reindex.
    InstallHelp(this);
    // Cleared in the destructor so that a help page cannot call into a window being destroyed.
    TViewHelp::RunAction = [this](const std::string& action) {
        if (action == "reindexnow") Organise_->ReindexNow();
    };
    ErrorLog_ = new TErrorLog(this);
    Popup_ = new TPopup(this);
    TranslateForm(this);

    try {
        WriteLog("Tarnel 2 is initializing...");
        WriteLog("Loading language strings...");
        MainString("ExitPrompt");
        WriteLog("Finished loading language strings");
        // A start-up failure is logged and shown, but the window is still built; Minimized_ is set
        // only when start-up succeeded.
        StartUpSequence();
        Minimized_ = false;
        WriteLog("Finished initialization");
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(UserReason(e)));
    }
}

TMain::~TMain() {
    TViewHelp::RunAction = nullptr;
    // Returns at once if closeEvent has already run the finish-up sequence.
    FinishUp();
    // The widgets go after this object's members; nothing of theirs may call back into it then.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    // What points into the accounts and the folders goes before the session that owns them.
    List_->Model()->SetList(nullptr, false);
    Local_->Model()->SetFolder(nullptr);
    Reading_->Renderer_.reset();
    // Reset by hand, Organise_ goes before Session_; left to member destruction it would go after,
    // being declared first. Session_ is also freed here before Online_, which it was given when
    // made.
    Organise_.reset();
    Session_.reset();
}

// These four dereference Session_, so they may only be called between StartUpSequence's creation
// of it and a reset (the destructor or WithStoreClosed).
TServers& TMain::Servers() {
    return Session_->Servers();
}
TFolders& TMain::Folders() {
    return Session_->Folders();
}
TOnlineQueue& TMain::Queue() {
    return Session_->Queue();
}
TBlockedSenders& TMain::BlockedSenders() {
    return Session_->BlockedSenders();
}

QString TMain::Lang(const char* key) const {
    return QString::fromStdString(MainString(key));
}

// panel must be 0 to 2; slot 1 holds no label (the progress widget sits there), so it gives an
// empty string.
QString TMain::StatusText(int panel) const {
    return Panels_[panel] ? Panels_[panel]->text() : QString();
}

QAction* TMain::Action(const QString& name) const {
    return Actions_.value(name, nullptr);
}

// Panel 0 is the wide message label; CreateWidgets must have run.
void TMain::SetStatusText(const QString& text) {
    Panels_[0]->setText(text);
}

void TMain::CreateWidgets() {
    Panel_->CreateWidgets();
    FolderDock_ = new QDockWidget("Folders", this);
    FolderDock_->setObjectName("FolderDock");
    FolderDock_->setWidget(Panel_->Tree());
    FolderDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                             QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, FolderDock_);
    // Starts the folder dock 290 pixels wide; a saved dock state restored later overrides this.
    resizeDocks({FolderDock_}, {290}, Qt::Horizontal);

    Online_->CreateWidgets();
    QueueDock_ = new QDockWidget("Queue", this);
    QueueDock_->setObjectName("QueueDock");
    QueueDock_->setWidget(Online_->QueueTree());
    addDockWidget(Qt::LeftDockWidgetArea, QueueDock_);
    // Hidden by default; a saved dock state may show it again.
    QueueDock_->hide();

    List_->CreateWidgets();

    Local_->CreateWidgets();

    // Page 0 is the group message list and page 1 the local folder list, so switching pages
    // switches lists.
    HeaderPanel_ = new QStackedWidget(this);
    HeaderPanel_->setObjectName("HeaderPanel");
    HeaderPanel_->addWidget(List_->Tree());
    HeaderPanel_->addWidget(Local_->Tree());

    Reading_->CreateWidgets();

    // Holds the reading pane, the attachment list and the quick reply panel, in that order; the
    // indexes in the calls below refer to that order.
    PaneSplitter_ = new QSplitter(Qt::Vertical, this);
    PaneSplitter_->setObjectName("AttachmentsSplitter");
    PaneSplitter_->addWidget(Reading_->Pane_);
    PaneSplitter_->addWidget(Reading_->Attachments_);
    Writing_->CreateQuickReply(this);
    PaneSplitter_->addWidget(Writing_->QuickReplyPanel());
    PaneSplitter_->setCollapsible(2, false);
    // The reading pane takes any extra height; neither it nor the quick reply panel can be
    // collapsed to nothing.
    PaneSplitter_->setStretchFactor(0, 1);
    PaneSplitter_->setCollapsible(0, false);

    // Its orientation is switched by PreviewBottom and PreviewRight; showEvent sets its sizes.
    PreviewSplitter_ = new QSplitter(Qt::Vertical, this);
    PreviewSplitter_->setObjectName("PreviewSplitter");
    PreviewSplitter_->addWidget(HeaderPanel_);
    PreviewSplitter_->addWidget(PaneSplitter_);
    PreviewSplitter_->setStretchFactor(1, 1);
    PreviewSplitter_->setCollapsible(0, false);
    setCentralWidget(PreviewSplitter_);

    QStatusBar* status = statusBar();
    status->setObjectName("StatusBar");
    // Only labels 0 and 2 are made; the online progress widget takes the middle place in the bar.
    for (int i : {0, 2}) {
        Panels_[i] = new QLabel(this);
        Panels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    }
    Panels_[0]->setMinimumWidth(300);
    status->addWidget(Panels_[0]);
    status->addWidget(Online_->Progress());
    // Stretch 1 gives this label the width left over.
    status->addWidget(Panels_[2], 1);

    // Reads isHidden rather than the signal's argument, because Qt also reports a tabbed dock as
    // invisible when another tab covers it, and that must not uncheck the menu item.
    connect(FolderDock_, &QDockWidget::visibilityChanged, this,
            [this](bool) { Action("ShowFolderList")->setChecked(!FolderDock_->isHidden()); });
    connect(QueueDock_, &QDockWidget::visibilityChanged, this,
            [this](bool) { Action("ShowQueue")->setChecked(!QueueDock_->isHidden()); });
}

// Also run again by WithStoreClosed after the store is reopened, so every step here must work on a
// window that is already built.
void TMain::StartUpSequence() {
    StartTime_.start();
    WriteLog("Tarnel start-up sequence starting");
    Reading_->PaneState_ = TPaneState::Message;

    Session_ = std::make_unique<TSession>(Online_.get());
    // Queue changes redraw the queue panel; the Cleared refresh empties what a previous session
    // left there.
    Queue().OnChange = [this](TQueueChange change) { Online_->RefreshQueue(change); };
    Online_->RefreshQueue(TQueueChange::Cleared);
    Folders();
    BlockedSenders();
    Organise_->Start();

    ApplyTheme(Settings().Theme());
    // Action gives null for a name it does not know, so the theme's action name must exist.
    Action(ThemeActionName(Settings().Theme()))->setChecked(true);
    ApplyPaneColours(Reading_->Pane());
    ApplyShortcuts();
    LoadMessageFonts();
    Panel_->DisplayFolders();

    TSettings& s = Settings();
    // Sizes and columns come from settings before the saved dock state is applied on top.
    RestoreLayout();
    Reading_->Pane_->setVisible(s.PreviewVisible());

    // The toolbar must exist before restoreState, which places only toolbars and docks that
    // already exist under their object names.
    BuildMainToolbar();
    TRegistry registry(CreateHomeDir());
    // With no saved state the default layout built in CreateWidgets stays.
    if (auto state = registry.ReadBinary(kDockKey, "State")) {
        restoreState(QByteArray(state->data(), static_cast<qsizetype>(state->size())));
        // The find bar is shown whatever the layout saved says.
        if (auto* findBar = findChild<QToolBar*>("FindBar")) findBar->setVisible(true);
    }
    // restoreState may have shown or hidden the docks, so the menu checks are set again.
    Action("ShowFolderList")->setChecked(!FolderDock_->isHidden());
    Action("ShowQueue")->setChecked(!QueueDock_->isHidden());

    // These start disabled on every start-up; selecting a group or message enables the ones that
    // apply.
    for (const char* name :
         {"GroupHeaders", "ServerHeaders", "ThreadMarkDownload", "SaveAsHTML", "PrintMessage", "WatchMessage",
          "IgnoreMessage", "CreateReply", "QuickSend", "CancelMessage"})
        Action(name)->setEnabled(false);
    // The node open at the last finish, once the actions are in their first state: selecting a group
    // enables its own.
    Guarded([&] { Panel_->RestoreFolderState(); });

    if (Settings().ShowTrayIcon()) Online_->TrayIcon()->show();
    // Asked once the window is up, and any URL passed with this start is taken then too.
    QTimer::singleShot(0, this, [this] {
        Guarded([&] { CheckDefaultNewsreader(this); });
        Panel_->HandlePassedURL();
    });
    Online_->Start();
    // Only after Online_->Start, so the header downloads have running workers to go to.
    if (s.DownloadOnStartup()) Online_->AllHeaders();
    Panel_->ShowDefaultPage();
    WriteLog("Tarnel start-up sequence ending");
    WriteLog("Startup time taken: " + Elapsed(StartTime_.elapsed()).toStdString());
}

void TMain::RestoreLayout() {
    TSettings& s = Settings();
    // Without a primary screen a 1280 by 800 area is assumed.
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1280, 800);
    // -1 in a setting means nothing saved. E.g. on a 1920x1040 area the default is 1180x760; a
    // saved width of 2000 on a 1280-wide area is cut to 1280 by boundedTo.
    QSize size(std::min(1180, screen.width()), std::min(760, screen.height()));
    if (s.MainFormWidth() != -1) size.setWidth(s.MainFormWidth());
    if (s.MainFormHeight() != -1) size.setHeight(s.MainFormHeight());
    resize(size.boundedTo(screen.size()));
    if (s.MainFormLeft() != -1) {
        // A saved left with no saved top keeps the current y.
        move(s.MainFormLeft(), s.MainFormTop() != -1 ? s.MainFormTop() : y());
    } else {
        move(screen.center() - rect().center());
    }
    QHeaderView* header = List_->Tree()->header();
    const int widths[] = {s.MessageTreeSubjectWidth(), s.MessageTreeFromWidth(), s.MessageTreeSentWidth(),
                          s.MessageTreeLinesWidth()};
    // Columns 0 to 3 are subject, from, sent and lines; a width of 0 or less leaves the column as
    // it is.
    for (int c = 0; c < 4; ++c)
        if (widths[c] > 0) header->resizeSection(c, widths[c]);
    QHeaderView* local = Local_->Tree()->header();
    const int localWidths[] = {s.LocalMessageTreeSubjectWidth(), s.LocalMessageTreeNewsgroupWidth(),
                               s.LocalMessageTreeDateWidth()};
    for (int c = 0; c < 3; ++c)
        if (localWidths[c] > 0) local->resizeSection(c, localWidths[c]);
    // The local list defaults to column 2 (the date). Direction -1 or 0 gives 0, 1 gives 1, and
    // any other value leaves SortDirection_ unchanged.
    Local_->SortColumn_ = s.LocalMessageTreeSortColumn() == -1 ? 2 : s.LocalMessageTreeSortColumn();
    if (s.LocalMessageTreeSortDirection() == -1 || s.LocalMessageTreeSortDirection() == 0)
        Local_->SortDirection_ = 0;
    else if (s.LocalMessageTreeSortDirection() == 1)
        Local_->SortDirection_ = 1;
    int column = s.MessageTreeSortColumn() == -1 ? 2 : s.MessageTreeSortColumn();
    // For the message list, anything but 1 counts as 0.
    int direction = s.MessageTreeSortDirection() == 1 ? 1 : 0;
    List_->Model()->Sort(column, direction);
    Local_->Model()->Sort(Local_->SortColumn_, Local_->SortDirection_);
    List_->UpdateSortIndicators();
    if (s.AttachmentsItem1Width() > 0)
        Reading_->Attachments_->header()->resizeSection(0, s.AttachmentsItem1Width());
    if (s.AttachmentsItem2Width() > 0)
        Reading_->Attachments_->header()->resizeSection(1, s.AttachmentsItem2Width());
}

void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimized; only
    // a show started by the program sets the splitter sizes.
    if (event->spontaneous()) return;
    TSettings& s = Settings();
    const int stored = s.MessageTreeHeight();
    if (s.PreviewPosition() != 0)
        PreviewRight();
    else
        PreviewBottom();
    const int total = PreviewSplitter_->orientation() == Qt::Horizontal ? PreviewSplitter_->width()
                                                                        : PreviewSplitter_->height();
    // E.g. total 800 with nothing stored gives 320, clamped to 60..740. Total 100 gives 40, raised
    // to 60, leaving 40. Total 50 gives 60 and 1.
    int first = stored > 0 ? stored : total * 2 / 5;
    first = std::clamp(first, 60, std::max(60, total - 60));
    PreviewSplitter_->setSizes({first, std::max(1, total - first)});
    if (s.AttachmentsHeight() > 0) {
        const int all = PaneSplitter_->height();
        // The attachment list keeps its stored height and the reading pane gets the rest, at least
        // 1.
        PaneSplitter_->setSizes({std::max(1, all - s.AttachmentsHeight()), s.AttachmentsHeight()});
    }
}

void TMain::SaveLayout() {
    TSettings& s = Settings();
    // The size is the inside of the window (what resize sets) and the place is its frame's top
    // left corner (what move sets), so that the window comes back where it was, not lower by the
    // height of its title bar at every start.
    const QRect inside =
        (isMaximized() || isFullScreen()) && normalGeometry().isValid() ? normalGeometry() : geometry();
    // E.g. a 1-pixel border and a 30-pixel title bar give (1, 30); with geometry at (101, 130) the
    // saved place is (100, 100).
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    s.SetMainFormLeft(inside.x() - frameOffset.x());
    s.SetMainFormHeight(inside.height());
    s.SetMainFormWidth(inside.width());
    s.SetMainFormTop(inside.y() - frameOffset.y());
    // isVisibleTo(this) records the pane's own state even while the window is hidden in the tray.
    s.SetPreviewVisible(Reading_->Pane_->isVisibleTo(this));
    const QList<int> sizes = PreviewSplitter_->sizes();
    // The first size is the message list's height, or its width when the preview is on the right.
    if (!sizes.isEmpty()) s.SetMessageTreeHeight(sizes.first());
    QHeaderView* header = List_->Tree()->header();
    s.SetMessageTreeSubjectWidth(header->sectionSize(0));
    s.SetMessageTreeFromWidth(header->sectionSize(1));
    s.SetMessageTreeSentWidth(header->sectionSize(2));
    s.SetMessageTreeLinesWidth(header->sectionSize(3));
    QHeaderView* local = Local_->Tree()->header();
    s.SetLocalMessageTreeSubjectWidth(local->sectionSize(0));
    s.SetLocalMessageTreeNewsgroupWidth(local->sectionSize(1));
    s.SetLocalMessageTreeDateWidth(local->sectionSize(2));
    s.SetLocalMessageTreeSortColumn(Local_->SortColumn_);
    s.SetLocalMessageTreeSortDirection(Local_->SortDirection_);
    s.SetMessageTreeSortColumn(List_->Model()->SortColumn());
    s.SetMessageTreeSortDirection(List_->Model()->SortDirection());
    // Saved only while shown, since a hidden list has no useful height.
    if (Reading_->Attachments_->isVisibleTo(this)) s.SetAttachmentsHeight(Reading_->Attachments_->height());
    s.SetAttachmentsItem1Width(Reading_->Attachments_->header()->sectionSize(0));
    s.SetAttachmentsItem2Width(Reading_->Attachments_->header()->sectionSize(1));
}

void TMain::FinishUp() {
    // WithStoreClosed clears this flag so that a later close runs the sequence again.
    if (FinishedUp_) return;
    FinishedUp_ = true;
    WriteLog("Tarnel finish-up sequence starting");
    Guarded([&] {
        // Saved first, while the docks and toolbars are still where the user left them.
        const QByteArray state = saveState();
        TRegistry(CreateHomeDir())
            .WriteBinary(kDockKey, "State", std::string_view(state.constData(), state.size()));
        WriteLog("Saved toolbar positions");
    });
    Guarded([&] { Panel_->SaveFolderState(); });
    Online_->Stop();
    Guarded([&] { Writing_->WaitForSends(); });
    SetStatusText(Lang("CleaningUpMessage"));
    // repaint paints at once, because the steps below keep the event loop from running.
    repaint();
    Guarded([&] {
        // Stopping a group's download also waits for the filter pass after it, which is never cut
        // short.
        WriteLog("Stopping online operations");
        // The prefetch stops before the session's online work.
        List_->Prefetch().Stop();
        if (Session_) Session_->StopOnline();
    });
    Guarded([&] { Organise_->Stop(); });
    Guarded([&] { Decoding_->WaitForDecode(); });
    // Saved once downloads and prefetch have stopped, so no mark can change afterwards.
    Guarded([&] {
        if (Session_) Session_->SaveDownloadMarks();
    });
    Guarded([&] {
        WriteLog("Clearing trees");
        Reading_->Renderer_->Cancel();
        List_->Model()->SetList(nullptr, false);
        Local_->Model()->SetFolder(nullptr);
        Online_->QueueTree()->clear();
    });
    Guarded([&] {
        WriteLog("Saving positioning information");
        SaveLayout();
    });
    // The tray icon is hidden last, after the layout has been saved.
    Online_->TrayIcon()->hide();
    WriteLog("Tarnel finish-up sequence ending");
}

bool TMain::WithStoreClosed(const std::function<void()>& work) {
    // A refused close returns false before anything is stopped or freed.
    for (TEditMessage* editor : Writing_->Editors())
        if (!editor->close()) return false;
    FinishUp();
    Guarded([&] {
        // Emptied before Session_ is reset, for the same reason as in the destructor.
        Panel_->Tree()->clear();
        List_->Model()->SetList(nullptr, false);
        Local_->Model()->SetFolder(nullptr);
    });
    Session_.reset();
    const bool store = HasDM();
    if (store) DM().Disconnect();
    // A failure of work is held back so that the store is reopened and the start-up sequence runs
    // first; it is rethrown at the end, so true means work succeeded.
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (store) {
        try {
            DM().Reconnect();
            // Reconnect problems are shown to the user but do not stop the restart.
            if (DM().CheckError().Failed()) ShowError(QString::fromStdString(DM().CheckError().UserText()));
        } catch (const std::exception& e) {
            WriteLog(DescribeException(e));
            ShowError(QString::fromStdString(UserReason(e)));
        }
    }
    FinishedUp_ = false;
    // Only logged: a failed restart still reaches the rethrow or the return.
    Guarded([&] { StartUpSequence(); });
    Panel_->Tree()->update();
    if (failure) std::rethrow_exception(failure);
    return true;
}

void TMain::CloseWhenIdle() {
    // Acts only once closeEvent has set Closing_. The close is queued so that the caller that just
    // finished its send or decode returns first; closeEvent then skips the prompt because Closing_
    // is set.
    if (Closing_ && !Writing_->Sending() && !Decoding_->Decoding())
        QTimer::singleShot(0, this, &QWidget::close);
}

void TMain::closeEvent(QCloseEvent* event) {
    // The exit prompt is skipped once finish-up has run or a close is already waiting.
    if (!FinishedUp_ && !Closing_ && Settings().ConfirmExit() && !Ask(Lang("ExitPrompt"))) {
        event->ignore();
        return;
    }
    // Open editors close first, each asking about what it holds; one kept open keeps the program.
    for (TEditMessage* editor : Writing_->Editors())
        if (!editor->close()) {
            event->ignore();
            return;
        }
    // Sends, cancels and a decode on their way end first: the window stays, answering, says it is
    // closing, and closes when the last of them ended (CloseWhenIdle).
    if (!FinishedUp_ && (Writing_->Sending() || Decoding_->Decoding())) {
        // The window stays and the close is retried by CloseWhenIdle.
        Closing_ = true;
        SetStatusText(Lang("CleaningUpMessage"));
        event->ignore();
        return;
    }
    FinishUp();
    ErrorLog_->hide();
    Popup_->hide();
    event->accept();
}

void TMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Minimized_ makes each minimize and restore act once, however many state changes Qt reports.
    if (isMinimized() && !Minimized_) {
        if (Settings().MinimizeToTray()) {
            Online_->TrayIcon()->show();
            // Queued so that the hide runs after this state change has been handled.
            QTimer::singleShot(0, this, &QWidget::hide);
        }
        if (!Popup_->Showing()) Popup_->hide();
        Minimized_ = true;
    } else if (!isMinimized() && Minimized_) {
        // A tray icon shown only for the minimize is removed again unless the settings keep it
        // shown.
        if (Settings().MinimizeToTray() && !Settings().ShowTrayIcon()) Online_->TrayIcon()->hide();
        if (!Popup_->Showing()) Popup_->hide();
        Minimized_ = false;
    }
}

void TMain::MinimizeAction() {
    showMinimized();
}

void TMain::RestoreAction() {
    if (isHidden()) show();
    // Clears only the minimized bit, so a maximized window comes back maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    // Set here as well, since a window hidden in the tray may not report the state change that
    // would clear it.
    Minimized_ = false;
    if (Settings().MinimizeToTray() && !Settings().ShowTrayIcon()) Online_->TrayIcon()->hide();
    raise();
    activateWindow();
}

bool TMain::Ask(const QString& text) {
    return Confirm ? Confirm(text) : false;
}

void TMain::ShowError(const QString& text) {
    QMessageBox::warning(this, windowTitle(), text);
}

void TMain::ApplyShortcuts() {
    ui::ApplyShortcuts(this, 1);
}

void TMain::LoadMessageFonts() {
    // The message fonts are derived from the list's own font, together with the two highlight
    // settings.
    List_->Model()->SetLook(ui::LoadMessageFonts(List_->Tree()->font()), Settings().HighlightThread(),
                            Settings().HighlightSubThread());
}

void TMain::BuildMainToolbar() {
    // Made once; later calls only refill it from the settings. Its object name lets saveState and
    // restoreState find it.
    if (!MainToolbar_) {
        MainToolbar_ = addToolBar("Main Toolbar");
        MainToolbar_->setObjectName("MainToolbar");
        MainToolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        MainToolbar_->setIconSize(QSize(22, 22));
        MainToolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(MainToolbar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            QMenu menu(MainToolbar_);
            menu.addAction(Action("CustomiseToolbar"));
            menu.exec(MainToolbar_->mapToGlobal(at));
        });
    }
    FillToolbar(*MainToolbar_, Settings().MainToolbar(), Actions_);
}

void TMain::PreviewBottom() {
    PreviewSplitter_->setOrientation(Qt::Vertical);
    Action("PreviewBottom")->setChecked(true);
    // Settings are written only when they change; showEvent treats any value other than 0 as
    // "right".
    if (Settings().PreviewPosition() != 0) Settings().SetPreviewPosition(0);
}

void TMain::PreviewRight() {
    PreviewSplitter_->setOrientation(Qt::Horizontal);
    Action("PreviewRight")->setChecked(true);
    if (Settings().PreviewPosition() != 1) Settings().SetPreviewPosition(1);
}

} // namespace tarnel::ui
