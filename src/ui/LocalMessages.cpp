// The main window's list of a local folder's messages: showing a folder, selection, sorting, and
// deleting, moving and copying messages between folders.

#include "ui/LocalMessages.h"
#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/OwnLinks.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/MessageDocument.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/NewsURL.h"
#include "nntp/OnlineQueue.h"
#include "organise/Search.h"
#include "organise/Views.h"
#include "session/Session.h"
#include "ui/AccountOptionsForm.h"
#include "ui/AccountsForm.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/Icons.h"
#include "ui/InfoPages.h"
#include "ui/InputText.h"
#include "ui/LocalMessageModel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/NewsgroupOptionsForm.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/ReadingPane.h"
#include "ui/SetupNewsgroupsForm.h"
#include "ui/Writing.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <set>
#include <sstream>

namespace tarnel::ui {

// The window is the QObject parent, so this object is destroyed with it, and W_ refers to that
// window throughout.
TLocalMessages::TLocalMessages(TMain& window) : QObject(&window), W_(window) {}

TLocalMessages::~TLocalMessages() = default;

// Tree_ and Model_ stay null until this runs, so it must come before any other member that uses
// them.
void TLocalMessages::CreateWidgets() {
    Model_ = new TLocalMessageModel(this);
    Tree_ = new QTreeView(&W_);
    Tree_->setObjectName("LocalMessageTree");
    Tree_->setModel(Model_);
    Tree_->setRootIsDecorated(false);
    Tree_->setUniformRowHeights(true);
    Tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree_->setAllColumnsShowFocus(true);
    Tree_->setDragEnabled(true);
    // DragOnly: the list takes no drops itself; a drop target reads the IDs with
    // DraggedMessageIDs.
    Tree_->setDragDropMode(QAbstractItemView::DragOnly);
    Tree_->setDefaultDropAction(Qt::MoveAction);
    Tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree_->installEventFilter(&W_);
    QHeaderView* localHeader = Tree_->header();
    localHeader->setSectionsClickable(true);
    localHeader->setSortIndicatorShown(true);
    localHeader->setStretchLastSection(false);
    localHeader->setSectionResizeMode(QHeaderView::Interactive);
    // The subject's width is the user's, kept between runs.
    localHeader->resizeSection(TLocalMessageModel::ColSubject, 380);
    localHeader->resizeSection(TLocalMessageModel::ColNewsgroups, 220);
    // The date column is as wide as one formatted sample date plus 28 pixels, so it follows the
    // font and the date format.
    localHeader->resizeSection(TLocalMessageModel::ColDate,
                               Tree_->fontMetrics().horizontalAdvance(FormatStoredDate(46381.4583)) + 28);
    connect(localHeader, &QHeaderView::sectionClicked, this, &TLocalMessages::SortLocalMessages);
    // Both the current-row and the selection signal can lead to showing a message.
    // LocalSelectionChanged renders only when the focused message differs from the one shown, so a
    // pair of signals does not render twice.
    connect(Tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { LocalMessageSelected(); });
    connect(Tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { LocalSelectionChanged(); });
    Tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Tree_, &QWidget::customContextMenuRequested, this, &TLocalMessages::LocalMessageMenu);
    connect(Tree_, &QTreeView::doubleClicked, this, [this] { W_.Writing().ReEdit(); });
}

// ---- Local folders

void TLocalMessages::ShowLocalFolder(TFolder* folder) {
    // The folder must not be null; it is dereferenced for the log lines.
    WriteLog("Displaying local messages for folder " + folder->DisplayName());
    QElapsedTimer timer;
    timer.start();
    Model_->SetFolder(folder);
    WriteLog("Finished local messages for folder " + folder->DisplayName());
    WriteLog("Time taken = " + std::to_string(timer.elapsed()) + " ms");
}

// Deletes the selected messages of the selected folder. Only in the Deleted Items folder (its name
// compared with case ignored) does it ask first, and only while the trash confirmation setting is
// on.
void TLocalMessages::DeleteLocalMessages() {
    TFolder* folder = W_.FolderPanel().SelectedFolder();
    if (!folder) return;
    std::vector<int32_t> ids = SelectedLocalIDs();
    if (ids.empty()) return;
    if (SameText(folder->FolderName(), kDeletedFolder) && Settings().ConfirmTrash() &&
        !W_.Ask(W_.Lang("TrashPrompt")))
        return;
    // A rendering in progress may be of a message about to be deleted, so it is cancelled first.
    W_.Reading_->Renderer_->Cancel();
    const QString text = W_.Lang("DeletingMessage");
    // The model is emptied before the folder changes, so the view holds no pointers to messages
    // being removed; the folder is shown again afterwards.
    Model_->SetFolder(nullptr);
    // The delete runs inside this call, so each progress step repaints the first status panel at
    // once instead of waiting for the event loop.
    W_.Folders().DeleteMessages(*folder, ids, [&](int done, int total) {
        W_.SetStatusText(QString("%1 %2/%3").arg(text).arg(done).arg(total));
        W_.Panels_[0]->repaint();
    });
    ShowLocalFolder(folder);
    W_.SetStatusText(QString());
    W_.Reading_->PaneState_ = TPaneState::Message;
    W_.FolderPanel().ShowDefaultPage();
}

// Follows the same steps as deleting. The source is the selected folder, and nothing happens when
// it is also the target.
void TLocalMessages::MoveLocalMessages(TFolder* target, const std::vector<int32_t>& ids) {
    TFolder* source = W_.FolderPanel().SelectedFolder();
    if (!source || !target || source == target || ids.empty()) return;
    W_.Reading_->Renderer_->Cancel();
    const QString text = W_.Lang("MovingMessage");
    Model_->SetFolder(nullptr);
    W_.Folders().MoveMessages(*source, *target, ids, [&](int done, int total) {
        W_.SetStatusText(QString("%1 %2/%3").arg(text).arg(done).arg(total));
        W_.Panels_[0]->repaint();
    });
    ShowLocalFolder(source);
    W_.SetStatusText(QString());
    W_.Reading_->PaneState_ = TPaneState::Message;
    W_.FolderPanel().ShowDefaultPage();
}

// Copies one message at a time and counts missing or failed ones. The model is not cleared, since
// the source keeps its messages. The list is shown again only when copying into the shown folder
// itself.
void TLocalMessages::CopyLocalMessages(TFolder* target, const std::vector<int32_t>& ids) {
    TFolder* source = W_.FolderPanel().SelectedFolder();
    if (!source || !target || ids.empty()) return;
    const QString text =
        QString::fromStdString(LangString("Main", "CopyingLocalMessage", "Copying messages..."));
    int done = 0, failed = 0;
    for (int32_t id : ids) {
        if (TLocalMessage* m = source->FindMessage(id); !m || !target->CopyMessage(*m)) ++failed;
        // The count reads done/total, failed messages included; after the third of ten it shows
        // 3/10.
        W_.SetStatusText(QString("%1 %2/%3").arg(text).arg(++done).arg(ids.size()));
        W_.Panels_[0]->repaint();
    }
    W_.SetStatusText(QString());
    if (failed > 0) W_.ShowError(QString("%1 of the messages could not be copied").arg(failed));
    if (source == target) ShowLocalFolder(source);
}

TLocalMessage* TLocalMessages::FocusedLocalMessage() const {
    // Null unless the local list is the visible page of the header panel and the current row is
    // also selected, so a current row left unselected shows nothing.
    if (W_.HeaderPanel_->currentWidget() != Tree_) return nullptr;
    const QModelIndex current = Tree_->currentIndex();
    if (!current.isValid() || !Tree_->selectionModel()->isSelected(current)) return nullptr;
    return Model_->Message(current.row());
}

std::vector<int32_t> TLocalMessages::SelectedLocalIDs() const {
    std::vector<int32_t> ids;
    // One index per fully selected row; rows with no message are skipped.
    for (const QModelIndex& i : Tree_->selectionModel()->selectedRows())
        if (TLocalMessage* m = Model_->Message(i.row())) ids.push_back(m->ID());
    return ids;
}

// IDs not in the list are skipped. The first one found also becomes the current row, which fires
// currentChanged and so shows that message.
void TLocalMessages::SelectLocalMessages(const std::vector<int32_t>& ids) {
    QItemSelectionModel* selection = Tree_->selectionModel();
    selection->clearSelection();
    bool first = true;
    for (int32_t id : ids) {
        const int row = Model_->RowOf(id);
        if (row < 0) continue;
        const QModelIndex index = Model_->index(row, 0);
        if (first)
            selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        else
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        first = false;
    }
}

void TLocalMessages::SortLocalMessages(int column) {
    // Clicking the sorted column again flips the direction between 0 and 1. A new column starts at
    // 0, which lists the newest dates first.
    if (column == SortColumn_)
        SortDirection_ = 1 - SortDirection_;
    else
        SortDirection_ = 0;
    SortColumn_ = column;
    Model_->Sort(SortColumn_, SortDirection_);
    // The message list is told to update its sort indicators from the new state.
    W_.List_->UpdateSortIndicators();
}

void TLocalMessages::LocalMessageSelected() {
    // The pane is cleared first, so if no row is both current and selected, it stays empty.
    W_.Reading_->ClearMessagePane();
    TLocalMessage* m = FocusedLocalMessage();
    if (!m) return;
    const int32_t id = m->ID();
    W_.Reading_->Shown_ = TNewsMessage();
    W_.Reading_->ShownLocalID_ = id;
    W_.Reading_->PaneState_ = TPaneState::Message;
    // The render function captures a copy made from the message's fields rather than the pointer,
    // which a delete, move or reload can invalidate.
    TLocalMessage copy(m->ID(), m->Subject(), m->Newsgroups(), m->Date(), m->References());
    W_.Reading_->Renderer_->Render([copy] { return RenderLocalMessage(copy); },
                                   [this, id](TMessageDocument& doc, TPaneDocument* text) {
                                       // The focus may have moved before the document is ready, so
                                       // it is shown only if the same message is still focused.
                                       // Otherwise the text is deleted here, because nothing else
                                       // takes it.
                                       TLocalMessage* now = FocusedLocalMessage();
                                       if (!now || now->ID() != id) {
                                           delete text;
                                           return;
                                       }
                                       W_.Reading_->Pane_->ShowDocument(doc, text);
                                       W_.Reading_->ShowAttachments(doc.Attachments);
                                   });
}

void TLocalMessages::LocalSelectionChanged() {
    // Renders only a message not already shown, so the second of the two selection signals does no
    // work twice.
    if (TLocalMessage* m = FocusedLocalMessage(); m && m->ID() != W_.Reading_->ShownLocalID_)
        LocalMessageSelected();
}

void TLocalMessages::LocalMessagesChanged() {
    if (Model_->Folder()) {
        Model_->Reload();
        // If the reload left no message that is both focused and selected, the pane's content no
        // longer matches the list and is cleared.
        if (!FocusedLocalMessage()) W_.Reading_->ClearMessagePane();
    }
}

void TLocalMessages::LocalMessageMenu(const QPoint& pos) {
    TFolder* folder = W_.FolderPanel().SelectedFolder();
    if (!folder) return;
    QMenu menu(&W_);
    menu.setObjectName("LocalMessageMenu");
    // Re-editing applies only to Drafts and Outbox and needs a focused message.
    const bool editable = folder == &W_.Folders().Drafts() || folder == &W_.Folders().Outbox();
    W_.Action("ReEdit")->setEnabled(editable && FocusedLocalMessage());
    menu.addAction(W_.Action("ReEdit"));
    menu.addAction(W_.Action("CreateNewMessage"));
    if (folder == &W_.Folders().Outbox()) {
        menu.addSeparator();
        menu.addAction(W_.Action("SendQueued"));
    }
    menu.exec(Tree_->viewport()->mapToGlobal(pos));
    // The action is shared with the rest of the window, so it is enabled again once the menu
    // closes.
    W_.Action("ReEdit")->setEnabled(true);
}

} // namespace tarnel::ui
