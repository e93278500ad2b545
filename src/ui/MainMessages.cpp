// The main window's message list and reading pane: selecting, showing, marking and navigating
// messages, decoding, saving and printing.

#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/HTMLText.h"
#include "content/OwnLinks.h"
#include "content/Rot13.h"
#include "content/TextToHTML.h"
#include "model/DecodeThread.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/MessageDocument.h"
#include "model/NewsMessages.h"
#include "nntp/OnlineQueue.h"
#include "organise/BlockedSenders.h"
#include "ui/Decoding.h"
#include "ui/DecodingProgressForm.h"
#include "ui/FolderTree.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"
#include "ui/ReadingPane.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <set>

namespace tarnel::ui {

// Handles plain Up or Down when the current row is valid but not selected: the current row is
// selected and scrolled into view in place of moving, and true tells the caller the key is used
// up. Any other key, any modifier, or an already selected row returns false, so the tree moves as
// usual. The event must be a key press, as it is cast without a check.
bool TMain::SelectUnselectedCurrent(QTreeView* view, QEvent* event) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Down && key->key() != Qt::Key_Up) || key->modifiers() != Qt::NoModifier)
        return false;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || view->selectionModel()->isSelected(current)) return false;
    view->selectionModel()->setCurrentIndex(current,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(current);
    return true;
}

// Key presses on the two message trees are taken here before the trees see them; every other event
// goes to the base filter.
bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Delete on the local tree is taken with any modifiers held and never reaches the tree
        // itself.
        if (watched == Local_->Tree() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            Local_->DeleteLocalMessages();
            return true;
        }
        // Both trees share the Up/Down rule, so a first arrow press after the selection was
        // cleared selects the current row rather than skipping past it.
        if ((watched == List_->Tree() || watched == Local_->Tree()) &&
            SelectUnselectedCurrent(static_cast<QTreeView*>(watched), event))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tarnel::ui
