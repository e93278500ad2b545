// The main window's side of the online work: the commands that feed the queue, the timer, and
// the workers' reports (status bar, progress, queue panel, tray icon, notices, error log).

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
#include "ui/BusyCursorAndHeading.h"
#include "ui/ErrorLogForm.h"
#include "ui/FolderTree.h"
#include "ui/Icons.h"
#include "ui/MainForm.h"
#include "ui/MessageTreeModel.h"
#include "ui/PopupForm.h"
#include "ui/TwoValueProgress.h"
#include "ui/Writing.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace tarnel::ui {

namespace {
// Every text that comes from the queue's reports passes through EscapeControls before it is set on
// a label, tooltip, notice or the error log.
QString Printable(const std::string& text) {
    return QString::fromStdString(EscapeControls(text));
}
} // namespace

// ---- Commands

void TMain::GroupHeaders() {
    if (TNewsgroup* g = SelectedGroup()) Queue().GroupHeaders(*g);
}

void TMain::ServerHeaders() {
    // With no account selected, the server of the selected group is used; with neither, nothing is
    // queued.
    TServer* s = SelectedAccount();
    if (!s)
        if (TNewsgroup* g = SelectedGroup()) s = Servers().FindByID(g->ServerID());
    if (s) Queue().ServerHeaders(*s);
}

void TMain::AllHeaders() {
    Queue().AllHeaders();
}

// Marks every group of the chosen server read, taking the server the same way ServerHeaders does.
void TMain::CatchUpServer() {
    TServer* s = SelectedAccount();
    if (!s)
        if (TNewsgroup* g = SelectedGroup()) s = Servers().FindByID(g->ServerID());
    if (!s) return;
    {
        TBusyCursor busy;
        for (int i = 0; i < s->Newsgroups().Count(); ++i)
            s->Newsgroups().Item(i).MarkAllRead(true);
    }
    RepaintLists();
    ShowDefaultPage();
}

void TMain::CatchupAll() {
    {
        TBusyCursor busy;
        // Walks every group of every server; the busy cursor covers only the marking.
        for (int s = 0; s < Servers().Count(); ++s)
            for (int i = 0; i < Servers().Item(s).Newsgroups().Count(); ++i)
                Servers().Item(s).Newsgroups().Item(i).MarkAllRead(true);
    }
    RepaintLists();
    ShowDefaultPage();
}

void TMain::StopOnline() {
    Queue().StopOnline();
    // A decode that waits for articles can't complete once downloads stop, so it is dropped and
    // the status bar says so.
    if (PendingDecode_) {
        PendingDecode_.reset();
        SetStatusText("Nothing decoded: the download was stopped");
    }
    // Both progress halves go to zero before UpdateProgress, which then hides the bar.
    Progress_->SetLight(0);
    Progress_->SetDark(0);
    UpdateProgress();
    UpdateTray();
}

void TMain::ExitAction() {
    close();
}

void TMain::ShowFolderList() {
    FolderDock_->setVisible(Action("ShowFolderList")->isChecked());
}

void TMain::ShowQueue() {
    QueueDock_->setVisible(Action("ShowQueue")->isChecked());
}

void TMain::PreviewBottom() {
    PreviewSplitter_->setOrientation(Qt::Vertical);
    Action("PreviewBottom")->setChecked(true);
    // The setting is written only when it changes: 0 stands for the bottom position, 1 for the
    // right in PreviewRight.
    if (Settings().PreviewPosition() != 0) Settings().SetPreviewPosition(0);
}

void TMain::PreviewRight() {
    PreviewSplitter_->setOrientation(Qt::Horizontal);
    Action("PreviewRight")->setChecked(true);
    if (Settings().PreviewPosition() != 1) Settings().SetPreviewPosition(1);
}

// ---- The timer

void TMain::OnlineTick() {
    // The timer is stopped for the length of the tick so a slow tick can't start another, and it
    // is started again at the end unless FinishedUp_ is set.
    OnlineTimer_->stop();
    // The one-time start work runs on the first tick only, after the window is up.
    if (!FirstTickDone_) {
        FirstTickDone_ = true;
        // A second chance for a URL passed with this start.
        HandlePassedURL();
        if (Settings().FirstRun()) Settings().SetFirstRun(false);
        OfferReindex();
    }
    // A failing tick is logged and swallowed, so the timer still restarts and later ticks run.
    try {
        Queue().Tick();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    UpdateTray();
    if (!FinishedUp_) OnlineTimer_->start();
}

void TMain::UpdateTray() {
    // Busy means at least one header or article job is active; the tray animates only while busy
    // and visible.
    const bool busy = Session_ && Queue().ActiveHeaderCount() + Queue().ActiveArticleCount() > 0;
    if (busy && Tray_->isVisible()) {
        if (!TrayTimer_->isActive()) TrayTimer_->start();
    } else if (TrayTimer_->isActive() || TrayFrame_ != 0) {
        TrayTimer_->stop();
        TrayFrame_ = 0;
        Tray_->setIcon(TrayFrame(0));
    }
}

// ---- The queue panel

void TMain::RefreshQueue(int kind) {
    // The panel is rebuilt from nothing on each call; without the tree or a session it is left as
    // it is.
    if (!QueueTree_ || !Session_) return;
    QueueTree_->clear();
    // SendItem_ ends as the last send row added, or null when no send runs.
    SendItem_ = nullptr;
    // Runs sending the Outbox show first.
    for (int i = 0; i < Writing_->RunningSends(); ++i) {
        SendItem_ = new QTreeWidgetItem(QueueTree_, {Lang("SendingQueuedMessage")});
        SendItem_->setIcon(0, ImageIcon(imOutbox));
    }
    // When kind is 2 only the send rows are rebuilt and the queue items are left out.
    if (kind == 2) {
        UpdateProgress();
        return;
    }
    for (int i = 0; i < Queue().Count(); ++i) {
        const TQueueItem& q = Queue().Item(i);
        auto* item = new QTreeWidgetItem(QueueTree_, {Printable(q.Caption)});
        item->setToolTip(0, Printable(q.Description));
        item->setIcon(0, ImageIcon(q.Kind == TJobKind::Headers ? imGroup : imMarkedForDownload));
        // Active jobs are set in bold italic so they stand apart from waiting ones.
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

void TMain::UpdateProgress() {
    // Header jobs drive the light half of the bar and article jobs the dark half.
    const bool headers = Session_ && Queue().HeaderCount() > 0;
    const bool articles = Session_ && Queue().ArticleCount() > 0;
    // A half with nothing queued is zeroed, so a stale percentage from a finished job doesn't keep
    // the bar up.
    if (!headers) Progress_->SetLight(0);
    if (!articles) Progress_->SetDark(0);
    Progress_->SetHalves(headers && articles);
    // The bar shows only while work is queued and some half has progress: headers queued at light
    // 40 with no articles gives dark 0, one half, visible; queued at 0 and 0 stays hidden.
    Progress_->setVisible((headers || articles) && (Progress_->Light() > 0 || Progress_->Dark() > 0));
}

// ---- Reports

void TMain::CountMessage(int) {}

void TMain::PanelMessage(const TPanelMessage& m) {
    SetStatusText(Printable(m.MainText));
    Panels_[2]->setText(Printable(m.DetailText));
}

void TMain::ProgressMessage(const TProgressMessage& m) {
    SetStatusText(Printable(m.MainText));
    // Article progress sets the dark half; any other kind sets the light half, as UpdateProgress
    // expects.
    if (m.ProgressKind == TJobKind::Articles)
        Progress_->SetDark(m.Percent);
    else
        Progress_->SetLight(m.Percent);
    Panels_[2]->setText(Printable(m.DetailText));
    UpdateProgress();
}

void TMain::StatusMessage(const TPanelMessage& m) {
    Panels_[2]->setText(Printable(m.DetailText));
}

// Rereads the group only when the message tree shows that group's own list. The store's size and
// deleted count are taken before reading, so FinishReload can tell whether messages came or went
// and the threads must be rebuilt.
void TMain::ReloadGroup(TNewsgroup* group) {
    if (!group || MessageModel_->List() != &group->Messages()) return;
    const TMessageStore& store = group->Messages().Store();
    // A second reload of the same group is skipped; a slice reload of a different group is dropped
    // and this one takes over.
    if (Reloading_) {
        // A slice is on its way: it reads what came meanwhile too.
        if (Reloading_->GroupID == group->ID()) return;
        Reloading_.reset();
    }
    const TSlicedReload start{group->ID(), store.Size(), store.DeletedCount()};
    try {
        // LoadSome returns true while rows remain; the next slice runs on a later event-loop turn
        // through a zero timer, so the window keeps answering between slices.
        if (group->Messages().LoadSome(RowsPerSlice)) {
            // More rows wait: the tree keeps showing the threads it has until all are read.
            Reloading_ = start;
            QTimer::singleShot(0, this, [this] { ContinueReload(); });
            return;
        }
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    // FinishReload reads the counts from Reloading_, so it must be set even on the single-slice
    // path.
    Reloading_ = start;
    FinishReload(group);
}

void TMain::ContinueReload() {
    if (!Reloading_) return;
    TNewsgroup* group = SelectedGroup();
    // The slices stop if the selected group changed or the tree now shows another list.
    if (!group || group->ID() != Reloading_->GroupID || MessageModel_->List() != &group->Messages()) {
        // Another group is open now; the rows read so far are threaded at that group's next load.
        Reloading_.reset();
        return;
    }
    try {
        if (group->Messages().LoadSome(RowsPerSlice)) {
            QTimer::singleShot(0, this, [this] { ContinueReload(); });
            return;
        }
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    FinishReload(group);
}

void TMain::FinishReload(TNewsgroup* group) {
    // Requires Reloading_ to be set; it is copied and cleared before Load so a reload started by
    // Load's work starts fresh.
    const TSlicedReload start = *Reloading_;
    Reloading_.reset();
    const TMessageStore& store = group->Messages().Store();
    try {
        group->Messages().Load();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    const TNewsMessage current = FocusedMessage();
    // The tree is rebuilt only when the record count or the deleted count moved since the reload
    // began.
    if (store.Size() != start.Records || store.DeletedCount() != start.Deleted) {
        // Messages came or went: the threads are taken again, keeping what was open and in focus.
        std::vector<uint32_t> expanded;
        // Only top-level rows are scanned, so only expanded thread roots are remembered, by their
        // internal id.
        for (int r = 0; r < MessageModel_->rowCount(); ++r) {
            const QModelIndex i = MessageModel_->index(r, 0);
            if (MessageTree_->isExpanded(i)) expanded.push_back(static_cast<uint32_t>(i.internalId()));
        }
        // Selection signals stay blocked while the model is rebuilt and the current row restored,
        // so nothing is shown again as a side effect.
        const QSignalBlocker block(MessageTree_->selectionModel());
        MessageModel_->Reload();
        for (uint32_t e : expanded)
            if (!(store[e].Flags & mfDeleted)) MessageTree_->expand(MessageModel_->IndexOf(e));
        if (current && !current.Deleted()) {
            const QModelIndex index = MessageModel_->IndexOf(current);
            MessageTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                       QItemSelectionModel::Rows);
        }
    }
    UpdateActions();
    // The counts of the tree and the group's page take every row read.
    RefreshFolderCounts();
    if (!current) ShowDefaultPage();
    // The message in view may have arrived: show it again.
    if (current && Shown_ == current && current.Downloaded() && !ShownDownloaded_) ShowMessage(current);
}

void TMain::RefreshMessage(TRefresh what, TNewsgroup* group) {
    // With a group the report means its messages changed: the group is reread and the lists
    // repainted, whatever what says.
    if (group) {
        ReloadGroup(group);
        RepaintLists();
        return;
    }
    if (what == TRefresh::FolderTree)
        RefreshFolderCounts();
    else
        RepaintLists();
}

void TMain::QueueItemComplete(const TQueueItemComplete& m) {
    // Headers the group's age rule took at once are told, in the status bar and the notice.
    const bool purged = m.CompletedKind == TJobKind::Headers && m.Purged > 0;
    SetStatusText(purged ? Printable(m.GroupDisplayName + ": " + std::to_string(m.NewHeaders) + " new, " +
                                     PurgedText(m.Purged, m.PurgeDays))
                         : QString());
    // A notice needs a header job with new or purged rows and ShowPopup on; with
    // PopupWhenMinimized on it also needs the window minimized.
    if (m.CompletedKind == TJobKind::Headers && (m.NewCount > 0 || purged) && Settings().ShowPopup()) {
        if (!Settings().PopupWhenMinimized() || Minimized_) {
            std::string text =
                ReplaceText(MainString("NewHeadersMessage"), "%%GROUPNAME%%", m.GroupDisplayName);
            // A negative NewCount shows as 0.
            text = ReplaceText(text, "%%MESSAGECOUNT%%", std::to_string(std::max(m.NewCount, 0)));
            if (purged) text += ", " + PurgedText(m.Purged, m.PurgeDays);
            Popup_->ShowNotice(Printable(text));
            if (Tray_->isVisible())
                Tray_->showMessage("Tarnel 2", Printable(text), QSystemTrayIcon::Information, 5000);
        }
    }
    UpdateProgress();
    UpdateTray();
    RefreshFolderCounts();
    // While the open group's new rows are read in slices its page waits for the last of them.
    if (m.CompletedKind == TJobKind::Headers && !FocusedMessage() && !Reloading_) ShowDefaultPage();
    MessageTree_->viewport()->update();
    // A decode may be waiting for the articles that just arrived.
    if (m.CompletedKind == TJobKind::Articles) ContinuePendingDecode();
}

// The reload runs only for the selected group; the view and folder counts are refreshed in every
// case.
void TMain::GroupUpdated(int groupID) {
    TNewsgroup* g = SelectedGroup();
    if (g && g->ID() == groupID) ReloadGroup(g);
    ListChanged(groupID);
    RefreshFolderCounts();
}

void TMain::DownloadMarked(int, int) {}

void TMain::DeleteMarked(int serverID, int groupID) {
    TNewsgroup* g = SelectedGroup();
    // The tree is reloaded only when both the server and the group match the selection.
    if (g && g->ID() == groupID && g->ServerID() == serverID) {
        MessageModel_->Reload();
        ShowDefaultPage();
    }
    ListChanged(groupID);
    RefreshFolderCounts();
}

void TMain::AddError(const TOutcome& failure) {
    // The full detail goes to the log and the user text to the error log window.
    WriteLog(failure.Detail());
    ErrorLog_->AddError(Printable(failure.UserText()));
}

} // namespace tarnel::ui
