// The main window's side of the online work: the commands that feed the queue, the timer, and
// the workers' reports (status bar, progress, queue panel, tray icon, notices, error log).

#include "ui/OnlineStatus.h"

#include "app/Exceptions.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/PurgeRule.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "organise/MyThreads.h"
#include "session/Session.h"
#include "ui/ActionBinding.h"
#include "ui/BodyPrefetch.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/Decoding.h"
#include "ui/DesktopNotice.h"
#include "ui/ErrorLogForm.h"
#include "ui/FolderPanel.h"
#include "ui/Icons.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"
#include "ui/PopupForm.h"
#include "ui/TwoValueProgress.h"
#include "ui/Writing.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace tarnel::ui {

namespace {
// Control characters are escaped before any server- or article-supplied text reaches a label,
// tooltip or notice.
QString Printable(const std::string& text) {
    return QString::fromStdString(EscapeControls(text));
}
} // namespace

// Only the owner window is stored here. Widgets and timers come later, from CreateWidgets, and the
// queue hooks from Start.
TOnlineStatus::TOnlineStatus(TMain& window) : QObject(&window), W_(window) {}

TOnlineStatus::~TOnlineStatus() = default;

// Creates the queue tree, the hidden two-part progress bar, the online timer, and the tray icon
// with its menu and animation timer.
void TOnlineStatus::CreateWidgets() {
    QueueTree_ = new QTreeWidget(&W_);
    QueueTree_->setObjectName("QueueTree");
    QueueTree_->setHeaderHidden(true);
    QueueTree_->setRootIsDecorated(false);

    Progress_ = new TTwoValueProgress(&W_);
    Progress_->setFixedWidth(100);
    Progress_->hide();

    OnlineTimer_ = new QTimer(this);
    OnlineTimer_->setObjectName("OnlineTimer");
    // OnlineTick stops this timer and starts it again when it is done, so a slow Tick never
    // overlaps the next one.
    OnlineTimer_->setInterval(500);
    connect(OnlineTimer_, &QTimer::timeout, this, &TOnlineStatus::OnlineTick);

    TrayMenu_ = new QMenu(&W_);
    TrayMenu_->setObjectName("TrayMenu");
    Tray_ = new QSystemTrayIcon(TrayFrame(0), &W_);
    Tray_->setObjectName("ElTrayIcon");
    Tray_->setToolTip("Tarnel 2");
    Tray_->setContextMenu(TrayMenu_);
    // The menu offers Minimize or Restore, depending on whether the window is minimized right now.
    connect(TrayMenu_, &QMenu::aboutToShow, this, [this] {
        W_.Action("MinimizeAction")->setVisible(!W_.Minimized_);
        W_.Action("RestoreAction")->setVisible(W_.Minimized_);
    });
    // Only a double-click acts, switching the window between minimized and restored.
    connect(Tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::DoubleClick) return;
        if (W_.Minimized_)
            W_.RestoreAction();
        else
            W_.MinimizeAction();
    });
    TrayTimer_ = new QTimer(this);
    TrayTimer_->setInterval(150);
    connect(TrayTimer_, &QTimer::timeout, this, [this] {
        // Frame 0 is the idle icon. Animation cycles through frames 1 to kTrayFrames-1: from 0 the
        // first step gives 1, and frame kTrayFrames-1 wraps back to 1.
        TrayFrame_ = TrayFrame_ % (kTrayFrames - 1) + 1;
        Tray_->setIcon(TrayFrame(TrayFrame_));
    });
}

// Each action is created on the window with its tag, caption and icon, then bound to the slot
// given. The two catch-up commands share the caption "Catch up".
void TOnlineStatus::CreateActions() {
    auto make = [&](const char* name, int tag, const QString& caption, void (TOnlineStatus::*slot)(),
                    const char* icon) {
        return BindAction(W_.MakeAction(name, tag, caption, nullptr, icon), this, slot);
    };
    make("GroupHeaders", 3, "Get new headers", &TOnlineStatus::GroupHeaders, "mail-send-receive")
        ->setIconText("Get Headers");
    make("ServerHeaders", 11, "Get new headers for server", &TOnlineStatus::ServerHeaders,
         "mail-send-receive");
    make("AllHeaders", 12, "Get new headers for all newsgroups", &TOnlineStatus::AllHeaders,
         "mail-send-receive");
    make("StopOnline", 25, "Stop online operations", &TOnlineStatus::StopOnline, "process-stop")
        ->setIconText("Stop");
    make("CatchUpServer", 0, "Catch up", &TOnlineStatus::CatchUpServer, "mail-mark-read");
    make("CatchupAll", 0, "Catch up", &TOnlineStatus::CatchupAll, "mail-mark-read");
}

// The queue's and My Threads' callbacks are set before the timer starts, so the first tick already
// reports to the message list.
void TOnlineStatus::Start() {
    // Articles that arrived reach the lists of copies (found messages, My Threads) and the list
    // shown; threads followed by a filter pass reach My Threads when it is shown.
    W_.Queue().OnArticlesSynced = [this](const std::vector<int32_t>& ids) { W_.List().ArticlesArrived(ids); };
    W_.Session().MyThreads().OnChanged = [this] { W_.List().FollowedChanged(); };
    OnlineTimer_->start();
}

void TOnlineStatus::Stop() {
    OnlineTimer_->stop();
    TrayTimer_->stop();
}

// The send row is updated only when RefreshQueue has made one. Otherwise only status panel 2
// changes.
void TOnlineStatus::ShowSendProgress(const QString& text) {
    W_.Panels_[2]->setText(text);
    if (SendItem_) SendItem_->setText(0, text);
}

// ---- Commands

void TOnlineStatus::GroupHeaders() {
    // With no group selected this does nothing.
    if (TNewsgroup* g = W_.FolderPanel().SelectedGroup()) W_.Queue().GroupHeaders(*g);
}

// When no account is selected, the selected group's server is used. If neither is found, nothing
// is queued.
void TOnlineStatus::ServerHeaders() {
    TServer* s = W_.FolderPanel().SelectedAccount();
    if (!s)
        if (TNewsgroup* g = W_.FolderPanel().SelectedGroup()) s = W_.Servers().FindByID(g->ServerID());
    if (s) W_.Queue().ServerHeaders(*s);
}

void TOnlineStatus::AllHeaders() {
    W_.Queue().AllHeaders();
}

// Every group of the server is marked read under a busy cursor. The lists are repainted only once,
// after the cursor is restored.
void TOnlineStatus::CatchUpServer() {
    TServer* s = W_.FolderPanel().SelectedAccount();
    if (!s)
        if (TNewsgroup* g = W_.FolderPanel().SelectedGroup()) s = W_.Servers().FindByID(g->ServerID());
    if (!s) return;
    {
        TBusyCursor busy;
        for (int i = 0; i < s->Newsgroups().Count(); ++i)
            s->Newsgroups().Item(i).MarkAllRead(true);
    }
    W_.List().RepaintLists();
    W_.FolderPanel().ShowDefaultPage();
}

// Marks every group of every server read, the same way CatchUpServer does for one server.
void TOnlineStatus::CatchupAll() {
    {
        TBusyCursor busy;
        for (int s = 0; s < W_.Servers().Count(); ++s)
            for (int i = 0; i < W_.Servers().Item(s).Newsgroups().Count(); ++i)
                W_.Servers().Item(s).Newsgroups().Item(i).MarkAllRead(true);
    }
    W_.List().RepaintLists();
    W_.FolderPanel().ShowDefaultPage();
}

// Stops prefetching, the queue and any pending decode. Both progress halves are set to zero, so
// UpdateProgress then hides the bar, and UpdateTray returns the icon to frame 0.
void TOnlineStatus::StopOnline() {
    W_.List().Prefetch().Stop();
    W_.Queue().StopOnline();
    W_.Decode().StopPending();
    Progress_->SetLight(0);
    Progress_->SetDark(0);
    UpdateProgress();
    UpdateTray();
}

// The one-time start-up work runs on the first tick only. An exception from Tick is only logged,
// so the timer still restarts. Once FinishedUp_ is set, the timer is left stopped.
void TOnlineStatus::OnlineTick() {
    OnlineTimer_->stop();
    if (!FirstTickDone_) {
        FirstTickDone_ = true;
        // A second chance for a URL passed with this start.
        W_.FolderPanel().HandlePassedURL();
        if (Settings().FirstRun()) Settings().SetFirstRun(false);
        W_.Organise().OfferReindex();
    }
    try {
        W_.Queue().Tick();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    UpdateTray();
    if (!W_.FinishedUp_) OnlineTimer_->start();
}

// The desktop's notification service, else (none there) the tray icon's balloon when it shows.
void TOnlineStatus::ShowNotice(const QString& text) {
    // The guarded pointer lets the fallback, which may run later, skip the balloon if the tray
    // icon no longer exists.
    QPointer<QSystemTrayIcon> tray = Tray_;
    ShowDesktopNotice(this, "Tarnel 2", text, [tray, text] {
        if (tray && tray->isVisible()) tray->showMessage("Tarnel 2", text, QSystemTrayIcon::Information, 5000);
    });
}

// The icon animates only while a session has active header or article jobs and the tray is
// visible. Otherwise the timer stops and the idle frame is restored, but only when the timer was
// running or the frame was not 0.
void TOnlineStatus::UpdateTray() {
    const bool busy = W_.Session_ && W_.Queue().ActiveHeaderCount() + W_.Queue().ActiveArticleCount() > 0;
    if (busy && Tray_->isVisible()) {
        if (!TrayTimer_->isActive()) TrayTimer_->start();
    } else if (TrayTimer_->isActive() || TrayFrame_ != 0) {
        TrayTimer_->stop();
        TrayFrame_ = 0;
        Tray_->setIcon(TrayFrame(0));
    }
}

// Rebuilds the whole panel. SendItem_ ends up pointing at the last send row, or null when there
// are none. A Cleared change lists only the send rows and then updates the progress bar, without
// touching the tray.
void TOnlineStatus::RefreshQueue(TQueueChange change) {
    if (!QueueTree_ || !W_.Session_) return;
    QueueTree_->clear();
    SendItem_ = nullptr;
    // Runs sending the Outbox show first.
    for (int i = 0; i < W_.Writing_->RunningSends(); ++i) {
        SendItem_ = new QTreeWidgetItem(QueueTree_, {W_.Lang("SendingQueuedMessage")});
        SendItem_->setIcon(0, ImageIcon(imOutbox));
    }
    if (change == TQueueChange::Cleared) {
        UpdateProgress();
        return;
    }
    for (int i = 0; i < W_.Queue().Count(); ++i) {
        const TQueueItem& q = W_.Queue().Item(i);
        auto* item = new QTreeWidgetItem(QueueTree_, {Printable(q.Caption)});
        item->setToolTip(0, Printable(q.Description));
        item->setIcon(0, ImageIcon(q.Kind == TJobKind::Headers ? imGroup : imMarkedForDownload));
        // Jobs in progress are shown in bold italic.
        if (q.Active) {
            QFont font = QueueTree_->font();
            font.setBold(true);
            font.setItalic(true);
            item->setFont(0, font);
        }
    }
    UpdateProgress();
    UpdateTray();
}

// A half is reset to zero when no jobs of its kind are queued. The bar is split only when both
// kinds are queued, and it is shown only while some job is queued and some percent is above zero.
// For example, header jobs alone at 40 percent show one undivided bar.
void TOnlineStatus::UpdateProgress() {
    const bool headers = W_.Session_ && W_.Queue().HeaderCount() > 0;
    const bool articles = W_.Session_ && W_.Queue().ArticleCount() > 0;
    if (!headers) Progress_->SetLight(0);
    if (!articles) Progress_->SetDark(0);
    Progress_->SetHalves(headers && articles);
    Progress_->setVisible((headers || articles) && (Progress_->Light() > 0 || Progress_->Dark() > 0));
}

void TOnlineStatus::CountMessage(int) {}

void TOnlineStatus::PanelMessage(const TPanelMessage& m) {
    W_.SetStatusText(Printable(m.MainText));
    W_.Panels_[2]->setText(Printable(m.DetailText));
}

// Article progress drives the dark half. Every other kind drives the light half.
void TOnlineStatus::ProgressMessage(const TProgressMessage& m) {
    W_.SetStatusText(Printable(m.MainText));
    if (m.ProgressKind == TJobKind::Articles)
        Progress_->SetDark(m.Percent);
    else
        Progress_->SetLight(m.Percent);
    W_.Panels_[2]->setText(Printable(m.DetailText));
    UpdateProgress();
}

void TOnlineStatus::StatusMessage(const TPanelMessage& m) {
    W_.Panels_[2]->setText(Printable(m.DetailText));
}

// When a group is given, only that group is reloaded and the lists repainted, and what is ignored.
void TOnlineStatus::RefreshMessage(TRefresh what, TNewsgroup* group) {
    if (group) {
        W_.List().ReloadGroup(group);
        W_.List().RepaintLists();
        return;
    }
    if (what == TRefresh::FolderTree)
        W_.FolderPanel().RefreshFolderCounts();
    else
        W_.List().RepaintLists();
}

// The status bar is cleared unless the group's age rule purged headers. For example, group "a.b"
// with 12 new headers and 3 purged reads "a.b: 12 new, " followed by PurgedText for those 3.
void TOnlineStatus::QueueItemComplete(const TQueueItemComplete& m) {
    // Headers the group's age rule took at once are told, in the status bar and the notice.
    const bool purged = m.CompletedKind == TJobKind::Headers && m.Purged > 0;
    W_.SetStatusText(purged ? Printable(m.GroupDisplayName + ": " + std::to_string(m.NewHeaders) + " new, " +
                                        PurgedText(m.Purged, m.PurgeDays))
                            : QString());
    // A notice needs ShowPopup. When PopupWhenMinimized is also set, the window must be minimized
    // too. The text then goes to both the popup form and the desktop notice.
    if (m.CompletedKind == TJobKind::Headers && (m.NewCount > 0 || purged) && Settings().ShowPopup()) {
        if (!Settings().PopupWhenMinimized() || W_.Minimized_) {
            std::string text =
                ReplaceText(MainString("NewHeadersMessage"), "%%GROUPNAME%%", m.GroupDisplayName);
            // A negative NewCount is shown as 0.
            text = ReplaceText(text, "%%MESSAGECOUNT%%", std::to_string(std::max(m.NewCount, 0)));
            if (purged) text += ", " + PurgedText(m.Purged, m.PurgeDays);
            W_.Popup_->ShowNotice(Printable(text));
            ShowNotice(Printable(text));
        }
    }
    // Marked articles that arrived, under the same options.
    if (m.CompletedKind == TJobKind::Articles && m.GroupID && Settings().ShowPopup() &&
        (!Settings().PopupWhenMinimized() || W_.Minimized_)) {
        // The group is looked up by ID alone across the servers, and the first match is used.
        TNewsgroup* group = nullptr;
        for (int i = 0; i < W_.Servers().Count() && !group; ++i)
            group = W_.Servers().Item(i).Newsgroups().FindByID(m.GroupID);
        // No notice is shown when the group is not found or nothing was downloaded.
        const int arrived = group ? group->Messages().LastRetrieval.Downloaded : 0;
        if (arrived > 0)
            ShowNotice(Printable(std::to_string(arrived) + (arrived == 1 ? " article" : " articles") +
                                 " downloaded for " + m.GroupDisplayName));
    }
    UpdateProgress();
    UpdateTray();
    W_.FolderPanel().RefreshFolderCounts();
    // While the open group's new rows are read in slices its page waits for the last of them.
    if (m.CompletedKind == TJobKind::Headers && !W_.List().FocusedMessage() && !W_.List().Reloading())
        W_.FolderPanel().ShowDefaultPage();
    W_.List().Tree()->viewport()->update();
    // A decode may be waiting for the articles that just arrived.
    if (m.CompletedKind == TJobKind::Articles) W_.Decode().ContinuePendingDecode();
}

// Only the group selected in the folder panel is reloaded. Organising and the folder counts are
// told about every group.
void TOnlineStatus::GroupUpdated(int groupID) {
    TNewsgroup* g = W_.FolderPanel().SelectedGroup();
    if (g && g->ID() == groupID) W_.List().ReloadGroup(g);
    W_.Organise().ListChanged(groupID);
    W_.FolderPanel().RefreshFolderCounts();
}

void TOnlineStatus::DownloadMarked(int, int) {}

// The list is reloaded only when the selected group matches both the server and the group ID.
void TOnlineStatus::DeleteMarked(int serverID, int groupID) {
    TNewsgroup* g = W_.FolderPanel().SelectedGroup();
    if (g && g->ID() == groupID && g->ServerID() == serverID) {
        W_.List().Model()->Reload();
        W_.FolderPanel().ShowDefaultPage();
    }
    W_.Organise().ListChanged(groupID);
    W_.FolderPanel().RefreshFolderCounts();
}

// The full detail goes to the log file, and the shorter user text to the error log window.
void TOnlineStatus::AddError(const TOutcome& failure) {
    WriteLog(failure.Detail());
    W_.ErrorLog_->AddError(Printable(failure.UserText()));
}

} // namespace tarnel::ui
