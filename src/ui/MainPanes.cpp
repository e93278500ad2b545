// The main window's panes: showing and placing the folder list, the queue and the preview, and
// reading a group's new rows into the open list in slices.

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
#include "ui/ReadingPane.h"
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
QString Printable(const std::string& text) {
    return QString::fromStdString(EscapeControls(text));
}
} // namespace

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
    if (Settings().PreviewPosition() != 0) Settings().SetPreviewPosition(0);
}

void TMain::PreviewRight() {
    PreviewSplitter_->setOrientation(Qt::Horizontal);
    Action("PreviewRight")->setChecked(true);
    if (Settings().PreviewPosition() != 1) Settings().SetPreviewPosition(1);
}

void TMain::ReloadGroup(TNewsgroup* group) {
    if (!group || MessageModel_->List() != &group->Messages()) return;
    const TMessageStore& store = group->Messages().Store();
    if (Reloading_) {
        // A slice is on its way: it reads what came meanwhile too.
        if (Reloading_->GroupID == group->ID()) return;
        Reloading_.reset();
    }
    const TSlicedReload start{group->ID(), store.Size(), store.DeletedCount()};
    try {
        if (group->Messages().LoadSome(RowsPerSlice)) {
            // More rows wait: the tree keeps showing the threads it has until all are read.
            Reloading_ = start;
            QTimer::singleShot(0, this, [this] { ContinueReload(); });
            return;
        }
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    Reloading_ = start;
    FinishReload(group);
}

void TMain::ContinueReload() {
    if (!Reloading_) return;
    TNewsgroup* group = SelectedGroup();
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
    const TSlicedReload start = *Reloading_;
    Reloading_.reset();
    const TMessageStore& store = group->Messages().Store();
    try {
        group->Messages().Load();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    const TNewsMessage current = FocusedMessage();
    if (store.Size() != start.Records || store.DeletedCount() != start.Deleted) {
        // Messages came or went: the threads are taken again, keeping what was open and in focus.
        std::vector<uint32_t> expanded;
        for (int r = 0; r < MessageModel_->rowCount(); ++r) {
            const QModelIndex i = MessageModel_->index(r, 0);
            if (MessageTree_->isExpanded(i)) expanded.push_back(static_cast<uint32_t>(i.internalId()));
        }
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
    if (current && Reading_->Shown_ == current && current.Downloaded() && !Reading_->ShownDownloaded_)
        Reading_->ShowMessage(current);
}

} // namespace tarnel::ui
