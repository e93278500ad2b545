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
#include "ui/MainForm.h"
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

TNewsMessage TMain::FocusedMessage() const {
    if (!MessageModel_->List()) return {};
    const QModelIndex current = MessageTree_->currentIndex();
    if (!current.isValid() || !MessageTree_->selectionModel()->isSelected(current)) return {};
    return MessageModel_->Message(current);
}

std::vector<TNewsMessage> TMain::SelectedMessages() const {
    std::vector<TNewsMessage> out;
    if (!MessageModel_->List()) return out;
    for (const QModelIndex& i : MessageTree_->selectionModel()->selectedRows())
        out.push_back(MessageModel_->Message(i));
    return out;
}

void TMain::SelectMessage(const TNewsMessage& message) {
    const QModelIndex index = MessageModel_->IndexOf(message);
    if (!index.isValid()) return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        MessageTree_->expand(p);
    MessageTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    MessageTree_->scrollTo(index);
}

void TMain::MessageSelected() {
    Reading_->ClearMessagePane();
    UpdateActions();
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    Reading_->ShowMessage(m);
    // With bodies fetched on selection, by mouse or by keys alike.
    if (Settings().BodyDownload() == 2 && !m.Downloaded()) DownloadSingle();
    // A reply's thread root shows the number of unread replies below it. The view repaints
    // what it shows from the model; a change signal over every row would make the tree measure
    // each of them again.
    MessageTree_->viewport()->update();
}

void TMain::MessageSelectionChanged() {
    UpdateActions();
    // A mouse press made the row current before selecting it: it is shown now.
    const TNewsMessage m = FocusedMessage();
    if (m && !(m == Reading_->Shown_)) MessageSelected();
}

void TMain::LocalMessageSelected() {
    Reading_->ClearMessagePane();
    TLocalMessage* m = FocusedLocalMessage();
    if (!m) return;
    const int32_t id = m->ID();
    Reading_->Shown_ = TNewsMessage();
    Reading_->ShownLocalID_ = id;
    Reading_->PaneState_ = -1;
    TLocalMessage copy(m->ID(), m->Subject(), m->Newsgroups(), m->Date(), m->References());
    Reading_->Renderer_->Render([copy] { return RenderLocalMessage(copy); },
                                [this, id](TMessageDocument& doc, TPaneDocument* text) {
                                    TLocalMessage* now = FocusedLocalMessage();
                                    if (!now || now->ID() != id) {
                                        delete text;
                                        return;
                                    }
                                    Reading_->Pane_->ShowDocument(doc, text);
                                    Reading_->ShowAttachments(doc.Attachments);
                                });
}

void TMain::LocalSelectionChanged() {
    if (TLocalMessage* m = FocusedLocalMessage(); m && m->ID() != Reading_->ShownLocalID_)
        LocalMessageSelected();
}

void TMain::RepaintLists() {
    MessageTree_->viewport()->update();
    RefreshFolderCounts();
}

// ---- Clicks and keys

void TMain::MessageDoubleClicked(const QModelIndex& index) {
    const TNewsMessage m = MessageModel_->Message(index);
    if (!m) return;
    if (m.Downloaded()) {
        // A downloaded message is on show in the pane already: a double click adds nothing.
        return;
    }
    if (Settings().BodyDownload() == 1)
        DownloadSingle();
    else
        ThreadMarkDownload();
}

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

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (watched == LocalMessageTree_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            DeleteLocalMessages();
            return true;
        }
        if ((watched == MessageTree_ || watched == LocalMessageTree_) &&
            SelectUnselectedCurrent(static_cast<QTreeView*>(watched), event))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Sorting

void TMain::SortMessages(int column) {
    int direction = 0;
    if (column == MessageModel_->SortColumn()) direction = 1 - MessageModel_->SortDirection();
    const TNewsMessage current = FocusedMessage();
    // Expanded threads stay expanded, and the message in focus stays in focus.
    std::vector<uint32_t> expanded;
    if (MessageModel_->List()) {
        std::vector<QModelIndex> stack;
        for (int r = 0; r < MessageModel_->rowCount(); ++r)
            stack.push_back(MessageModel_->index(r, 0));
        while (!stack.empty()) {
            QModelIndex i = stack.back();
            stack.pop_back();
            if (!MessageTree_->isExpanded(i)) continue;
            expanded.push_back(static_cast<uint32_t>(i.internalId()));
            for (int r = 0; r < MessageModel_->rowCount(i); ++r)
                stack.push_back(MessageModel_->index(r, 0, i));
        }
    }
    MessageModel_->Sort(column, direction);
    for (uint32_t record : expanded)
        MessageTree_->expand(MessageModel_->IndexOf(record));
    if (current) {
        const QSignalBlocker block(MessageTree_->selectionModel());
        const QModelIndex index = MessageModel_->IndexOf(current);
        MessageTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
        MessageTree_->scrollTo(index);
    }
    UpdateSortIndicators();
}

void TMain::UpdateSortIndicators() {
    // The window's "ascending" lists the largest value first, so the arrow points down.
    auto show = [](QHeaderView* header, int column, int direction) {
        if (column < 0) {
            header->setSortIndicator(-1, Qt::DescendingOrder);
            return;
        }
        header->setSortIndicator(column, direction == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    };
    show(MessageTree_->header(), MessageModel_->SortColumn(), MessageModel_->SortDirection());
    show(LocalMessageTree_->header(), LocalSortColumn_, LocalSortDirection_);
}

// ---- Navigation

void TMain::MoveTo(int32_t record) {
    QItemSelectionModel* selection = MessageTree_->selectionModel();
    if (record == kNoRecord) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = MessageModel_->IndexOf(static_cast<uint32_t>(record));
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        MessageTree_->expand(p);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    MessageTree_->scrollTo(index);
}

// The moves go from the message in focus; a current row that is not selected (the list set it
// when it took the focus) is no place yet, so the first move reaches the first row.

void TMain::NextMessage() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? MessageModel_->Next(at.Record()) : MessageModel_->First());
}

void TMain::PreviousMessage() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? MessageModel_->Previous(at.Record()) : MessageModel_->Last());
}

void TMain::NextThread() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? MessageModel_->NextRoot(at.Record()) : MessageModel_->First());
}

void TMain::PreviousThread() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    if (!at) return;
    MoveTo(MessageModel_->PreviousRoot(at.Record()));
}

void TMain::NextUnread() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    int32_t r = at ? MessageModel_->Next(at.Record()) : MessageModel_->First();
    const TMessageStore& store = MessageModel_->List()->Store();
    while (r != kNoRecord && (store[static_cast<uint32_t>(r)].Flags & mfRead))
        r = MessageModel_->Next(static_cast<uint32_t>(r));
    if (r == kNoRecord) {
        // Nothing unread is left after this one: nothing is selected, the list stays as it is.
        MessageTree_->selectionModel()->clearSelection();
        return;
    }
    MoveTo(r);
}

void TMain::ExpandThread() {
    const QModelIndex current = MessageTree_->currentIndex();
    if (current.isValid()) MessageTree_->expandRecursively(current.siblingAtColumn(0));
}

void TMain::CollapseThread() {
    QModelIndex current = MessageTree_->currentIndex();
    if (!current.isValid()) return;
    current = current.siblingAtColumn(0);
    std::vector<QModelIndex> stack{current};
    while (!stack.empty()) {
        QModelIndex i = stack.back();
        stack.pop_back();
        if (!MessageTree_->isExpanded(i)) continue;
        MessageTree_->collapse(i);
        for (int r = 0; r < MessageModel_->rowCount(i); ++r)
            stack.push_back(MessageModel_->index(r, 0, i));
    }
}

// ---- Marks and states

std::vector<TNewsMessage> TMain::SelectedThreads(bool wholeThread) const {
    std::vector<TNewsMessage> out;
    std::set<uint32_t> seen;
    std::vector<TNewsMessage> rows = SelectedMessages();
    if (rows.empty())
        if (TNewsMessage m = FocusedMessage()) rows.push_back(m);
    for (TNewsMessage m : rows) {
        if (wholeThread)
            while (TNewsMessage p = m.Parent())
                m = p;
        if (seen.insert(m.Record()).second) out.push_back(m);
    }
    return out;
}

TNewsgroup* TMain::ToggleOnThreads(bool (TNewsMessage::*isOn)() const, TMessageAction on,
                                   TMessageAction off) {
    TNewsgroup* g = ListGroup();
    if (!g) return nullptr;
    // Each selected message's whole thread takes the state the message did not have.
    for (const TNewsMessage& m : SelectedMessages()) {
        TNewsMessage root = m;
        while (TNewsMessage p = root.Parent())
            root = p;
        g->Messages().ApplyToThread(root, (m.*isOn)() ? off : on);
    }
    return g;
}

void TMain::ThreadMarkDownload() {
    if (!ToggleOnThreads(&TNewsMessage::MarkedForDownload, maMarkForDownload, maUnmarkForDownload)) return;
    RepaintLists();
}

void TMain::WatchMessage() {
    TNewsgroup* g = ToggleOnThreads(&TNewsMessage::Watched, maWatch, maClearWatchIgnore);
    if (!g) return;
    g->ClearCaches();
    RepaintLists();
    UpdateActions();
}

void TMain::IgnoreMessage() {
    if (!ToggleOnThreads(&TNewsMessage::Ignored, maIgnore, maClearWatchIgnore)) return;
    RepaintLists();
    UpdateActions();
}

void TMain::MarkAllAsRead() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    g->MarkAllRead(true);
    RepaintLists();
    ShowDefaultPage();
}

void TMain::MarkAllAsUnread() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    g->MarkAllRead(false);
    RepaintLists();
    ShowDefaultPage();
}

void TMain::MarkThreadRead() {
    for (const TNewsMessage& m : SelectedThreads(false))
        for (const TNewsMessage& t : m.GetThreadMessages())
            if (!t.Read()) t.SetRead(true);
    if (TNewsgroup* g = ListGroup()) g->ClearCaches();
    RepaintLists();
}

void TMain::MarkThreadUnread() {
    for (const TNewsMessage& m : SelectedThreads(false))
        for (const TNewsMessage& t : m.GetThreadMessages())
            if (t.Read()) t.SetRead(false);
    if (TNewsgroup* g = ListGroup()) g->ClearCaches();
    RepaintLists();
}

void TMain::DeleteMessage() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    for (const TNewsMessage& m : SelectedMessages()) {
        if (m.MarkedForDeletion())
            g->Messages().UnmarkForDeletion(m);
        else
            g->Messages().MarkForDeletion(m);
    }
    RepaintLists();
}

void TMain::DeleteThread() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    const std::vector<TNewsMessage> roots = SelectedThreads(true);
    if (roots.empty()) return;
    Reading_->Renderer_->Cancel();
    Reading_->Shown_ = TNewsMessage();
    for (const TNewsMessage& root : roots)
        g->Messages().ApplyToThread(root, maMarkForDeletion);
    MessageTree_->selectionModel()->clearSelection();
    g->Messages().DeleteMarked();
    g->ClearCaches();
    Organise_->ListChanged(g->ID());
    MessageModel_->Reload();
    RefreshFolderCounts();
    ShowDefaultPage();
}

void TMain::HighlightSubThread() {
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    const std::vector<TNewsMessage> thread = m.GetThreadMessages();
    if (m.CustomHighlight()) {
        for (const TNewsMessage& t : thread)
            t.SetCustomHighlight(false);
    } else {
        const QColor colour = QColorDialog::getColor(Qt::darkGreen, this);
        if (!colour.isValid()) {
            UpdateActions();
            return;
        }
        const int32_t stored = colour.red() | colour.green() << 8 | colour.blue() << 16;
        for (const TNewsMessage& t : thread) {
            t.SetCustomColour(stored);
            t.SetCustomHighlight(true);
        }
    }
    RepaintLists();
    UpdateActions();
}

void TMain::BlockSender() {
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    try {
        BlockedSenders().Add(m.GetDecodedFrom());
        SetStatusText(QString("Blocked %1").arg(QString::fromStdString(EscapeControls(m.GetDecodedFrom()))));
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
    }
}

void TMain::DownloadSingle() {
    TNewsgroup* g = ListGroup();
    const TNewsMessage m = FocusedMessage();
    if (!g || !m || m.Downloaded()) return;
    g->Messages().ApplyAction(m, maMarkForDownload);
    RepaintLists();
    DownloadMarkedAction();
}

void TMain::DownloadMarkedAction() {
    Queue().DownloadMarked();
}

void TMain::LocalMessagesChanged() {
    if (LocalModel_->Folder()) {
        LocalModel_->Reload();
        if (!FocusedLocalMessage()) Reading_->ClearMessagePane();
    }
}

TNewsgroup* TMain::ListGroup() const {
    QTreeWidgetItem* item = FolderTree_->currentItem();
    if (TFolderTree::ViewOf(item)) return TFolderTree::GroupOf(item->parent());
    return TFolderTree::GroupOf(item);
}

} // namespace tarnel::ui
