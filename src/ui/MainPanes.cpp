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
// Runs the text through EscapeControls, then converts the result to a QString.
QString Printable(const std::string& text) {
    return QString::fromStdString(EscapeControls(text));
}
} // namespace

void TMain::ExitAction() {
    // The close goes through the window's close event, just as a close from the title bar would.
    close();
}

void TMain::ShowFolderList() {
    // The dock's visibility follows the action's checked state as it stands when this runs. The
    // queue dock below works the same way.
    FolderDock_->setVisible(Action("ShowFolderList")->isChecked());
}

void TMain::ShowQueue() {
    QueueDock_->setVisible(Action("ShowQueue")->isChecked());
}

void TMain::PreviewBottom() {
    // Vertical orientation stacks the list above the preview. The action is checked here too, so a
    // direct call keeps the menu in step.
    PreviewSplitter_->setOrientation(Qt::Vertical);
    Action("PreviewBottom")->setChecked(true);
    // The setting is written only when it differs: 0 is stored for bottom and 1 for right.
    if (Settings().PreviewPosition() != 0) Settings().SetPreviewPosition(0);
}

void TMain::PreviewRight() {
    // Horizontal orientation puts the preview beside the list.
    PreviewSplitter_->setOrientation(Qt::Horizontal);
    Action("PreviewRight")->setChecked(true);
    if (Settings().PreviewPosition() != 1) Settings().SetPreviewPosition(1);
}

} // namespace tarnel::ui
