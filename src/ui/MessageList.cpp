// The main window's message list: selection, moving through the threads, sorting, the actions on
// messages and threads, and the open group's new rows read in slices.

#include "ui/MessageList.h"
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
#include "organise/MyThreads.h"
#include "organise/Search.h"
#include "session/MessageGroups.h"
#include "session/Session.h"
#include "ui/BodyPrefetch.h"
#include "ui/Decoding.h"
#include "ui/DecodingProgressForm.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/ReadingPane.h"
#include "ui/Writing.h"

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
#include <QMenu>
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

TMessageList::TMessageList(TMain& window)
    : QObject(&window), W_(window), Prefetch_(std::make_unique<TBodyPrefetch>(window)) {}

TMessageList::~TMessageList() = default;

void TMessageList::CreateWidgets() {
    // The model is parented to the list and the view to the window.
    Model_ = new TMessageTreeModel(this);
    Tree_ = new QTreeView(&W_);
    Tree_->setObjectName("MessageTree");
    Tree_->setModel(Model_);
    Tree_->setUniformRowHeights(true);
    Tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree_->setAllColumnsShowFocus(true);
    Tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    Tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Double clicks have their own handler, which opens or fetches a message, so they do not
    // expand rows.
    Tree_->setExpandsOnDoubleClick(false);
    Tree_->setIconSize(QSize(16, 16));
    // Rows dragged onto My Threads have their threads followed.
    Tree_->setDragEnabled(true);
    Tree_->setDragDropMode(QAbstractItemView::DragOnly);
    Tree_->setDefaultDropAction(Qt::CopyAction);
    QHeaderView* header = Tree_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The subject takes most of the room; its width is the user's, kept between runs.
    header->resizeSection(TMessageTreeModel::ColSubject, 380);
    header->resizeSection(TMessageTreeModel::ColFrom, 190);
    // Wide enough for a date of the longest kind in this locale's format.
    header->resizeSection(TMessageTreeModel::ColSent,
                          Tree_->fontMetrics().horizontalAdvance(FormatStoredDate(46381.4583)) + 28);
    header->resizeSection(TMessageTreeModel::ColLines, 60);
    connect(header, &QHeaderView::sectionClicked, this, &TMessageList::SortMessages);
    connect(Tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { MessageSelected(); });
    connect(Tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { MessageSelectionChanged(); });
    // Keys pressed in the tree go to the window's event filter first.
    Tree_->installEventFilter(&W_);
    connect(Tree_, &QTreeView::doubleClicked, this, &TMessageList::MessageDoubleClicked);
    connect(Tree_, &QWidget::customContextMenuRequested, &W_,
            [this](const QPoint& pos) { MessageMenu(pos); });
}

TNewsMessage TMessageList::FocusedMessage() const {
    if (!Model_->List()) return {};
    const QModelIndex current = Tree_->currentIndex();
    // A current row that is not selected counts as no focus, so every action that uses it sees
    // nothing.
    if (!current.isValid() || !Tree_->selectionModel()->isSelected(current)) return {};
    return Model_->Message(current);
}

std::vector<TNewsMessage> TMessageList::SelectedMessages() const {
    std::vector<TNewsMessage> out;
    if (!Model_->List()) return out;
    // selectedRows yields one index per selected row, in the selection model's order.
    for (const QModelIndex& i : Tree_->selectionModel()->selectedRows())
        out.push_back(Model_->Message(i));
    return out;
}

void TMessageList::SelectMessage(const TNewsMessage& message) {
    const QModelIndex index = Model_->IndexOf(message);
    if (!index.isValid()) return;
    // Collapsed ancestors are expanded first so the row can be shown and scrolled to. A message
    // that is not in the model is ignored.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        Tree_->expand(p);
    Tree_->selectionModel()->setCurrentIndex(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Tree_->scrollTo(index);
}

void TMessageList::MessageSelected() {
    // The pane is cleared before anything is shown, so an empty focus leaves it blank.
    W_.Reading_->ClearMessagePane();
    UpdateActions();
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    W_.Reading_->ShowMessage(m);
    // With bodies fetched on selection, by mouse or by keys alike; a body already being fetched
    // ahead is waited for.
    if (Settings().BodyDownload() == 2 && !m.Downloaded() && !Prefetch_->Fetching(m.ID())) DownloadSingle();
    if (TNewsgroup* g = ListGroup()) {
        // The next unread message after this one (among the next few hundred), fetched ahead while
        // this one is read.
        TNewsMessage next;
        if (Settings().BodyDownload() == 2 && TBodyPrefetch::Ahead) {
            const TMessageStore& store = Model_->List()->Store();
            // The walk gives up after 500 read rows, and then nothing is fetched ahead. For
            // example, if three read rows are followed by an unread one, that fourth row is
            // fetched.
            int32_t r = Model_->Next(m.Record());
            for (int looked = 0; r != kNoRecord && (store[static_cast<uint32_t>(r)].Flags & mfRead); ++looked)
                r = looked < 500 ? Model_->Next(static_cast<uint32_t>(r)) : kNoRecord;
            if (r != kNoRecord) next = Model_->Message(Model_->IndexOf(static_cast<uint32_t>(r)));
        }
        // The prefetcher is told of every selection in a group, with an empty next message when
        // none was found.
        Prefetch_->Selected(m, next, *g);
    }
    // A reply's thread root shows the number of unread replies below it. The view repaints
    // what it shows from the model; a change signal over every row would make the tree measure
    // each of them again.
    Tree_->viewport()->update();
}

void TMessageList::MessageSelectionChanged() {
    UpdateActions();
    // A mouse press made the row current before selecting it: it is shown now.
    const TNewsMessage m = FocusedMessage();
    // Comparing with the message shown avoids showing the same message twice when both signals
    // fire.
    if (m && !(m == W_.Reading_->Shown_)) MessageSelected();
}

void TMessageList::RepaintLists() {
    // Only the visible rows are repainted, and the folder counts are refreshed, without rebuilding
    // the model.
    Tree_->viewport()->update();
    W_.FolderPanel().RefreshFolderCounts();
}

// ---- Clicks and keys

void TMessageList::MessageDoubleClicked(const QModelIndex& index) {
    const TNewsMessage m = Model_->Message(index);
    if (!m) return;
    if (m.Downloaded()) {
        // A downloaded message opens in a window of its own.
        W_.Action("ViewNewsMessage")->trigger();
        return;
    }
    // When the body-download setting is 1, only this message is fetched. Otherwise the download
    // mark is toggled on its thread.
    if (Settings().BodyDownload() == 1)
        DownloadSingle();
    else
        ThreadMarkDownload();
}

// ---- Sorting

void TMessageList::SortMessages(int column) {
    int direction = 0;
    // Clicking the same column flips the direction between 0 and 1, and a new column starts at 0.
    // For example, a second click on a column sorted with direction 0 sorts it with direction 1.
    if (column == Model_->SortColumn()) direction = 1 - Model_->SortDirection();
    const TNewsMessage current = FocusedMessage();
    // Expanded threads stay expanded, and the message in focus stays in focus.
    std::vector<uint32_t> expanded;
    if (Model_->List()) {
        std::vector<QModelIndex> stack;
        for (int r = 0; r < Model_->rowCount(); ++r)
            stack.push_back(Model_->index(r, 0));
        // This is a depth-first walk that descends only into expanded rows. It records their
        // record numbers, taken from internalId, because indexes do not survive a sort.
        while (!stack.empty()) {
            QModelIndex i = stack.back();
            stack.pop_back();
            if (!Tree_->isExpanded(i)) continue;
            expanded.push_back(static_cast<uint32_t>(i.internalId()));
            for (int r = 0; r < Model_->rowCount(i); ++r)
                stack.push_back(Model_->index(r, 0, i));
        }
    }
    Model_->Sort(column, direction);
    for (uint32_t record : expanded)
        Tree_->expand(Model_->IndexOf(record));
    if (current) {
        // Selection signals are blocked, so restoring the focus neither clears nor reloads the
        // pane.
        const QSignalBlocker block(Tree_->selectionModel());
        const QModelIndex index = Model_->IndexOf(current);
        Tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
        Tree_->scrollTo(index);
    }
    UpdateSortIndicators();
}

void TMessageList::UpdateSortIndicators() {
    // The window's "ascending" lists the largest value first, so the arrow points down.
    auto show = [](QHeaderView* header, int column, int direction) {
        // A negative column clears the arrow.
        if (column < 0) {
            header->setSortIndicator(-1, Qt::DescendingOrder);
            return;
        }
        header->setSortIndicator(column, direction == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    };
    show(Tree_->header(), Model_->SortColumn(), Model_->SortDirection());
    // The local folder list's arrow is set by the same rule from its own sort state.
    show(W_.Local().Tree()->header(), W_.Local_->SortColumn_, W_.Local_->SortDirection_);
}

// ---- Navigation

void TMessageList::MoveTo(int32_t record) {
    QItemSelectionModel* selection = Tree_->selectionModel();
    // kNoRecord only clears the selection, and the current row is left in place.
    if (record == kNoRecord) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = Model_->IndexOf(static_cast<uint32_t>(record));
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        Tree_->expand(p);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Tree_->scrollTo(index);
}

// The moves go from the message in focus; a current row that is not selected (the list set it
// when it took the focus) is no place yet, so the first move reaches the first row.

void TMessageList::NextMessage() {
    if (!Model_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? Model_->Next(at.Record()) : Model_->First());
}

void TMessageList::PreviousMessage() {
    if (!Model_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? Model_->Previous(at.Record()) : Model_->Last());
}

void TMessageList::NextThread() {
    if (!Model_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? Model_->NextRoot(at.Record()) : Model_->First());
}

void TMessageList::PreviousThread() {
    if (!Model_->List()) return;
    const TNewsMessage at = FocusedMessage();
    // Unlike the other moves, this one does nothing when no message has the focus.
    if (!at) return;
    MoveTo(Model_->PreviousRoot(at.Record()));
}

void TMessageList::NextUnread() {
    if (!Model_->List()) return;
    const TNewsMessage at = FocusedMessage();
    // Without focus the search starts at the first row and includes it. With focus it starts after
    // the focused row, and unlike the prefetch walk it has no limit.
    int32_t r = at ? Model_->Next(at.Record()) : Model_->First();
    const TMessageStore& store = Model_->List()->Store();
    while (r != kNoRecord && (store[static_cast<uint32_t>(r)].Flags & mfRead))
        r = Model_->Next(static_cast<uint32_t>(r));
    if (r == kNoRecord) {
        // Nothing unread is left after this one: nothing is selected, the list stays as it is.
        Tree_->selectionModel()->clearSelection();
        return;
    }
    MoveTo(r);
}

void TMessageList::ExpandThread() {
    const QModelIndex current = Tree_->currentIndex();
    // The current index may sit in any column, so the thread is expanded from column 0.
    if (current.isValid()) Tree_->expandRecursively(current.siblingAtColumn(0));
}

void TMessageList::CollapseThread() {
    QModelIndex current = Tree_->currentIndex();
    if (!current.isValid()) return;
    current = current.siblingAtColumn(0);
    std::vector<QModelIndex> stack{current};
    while (!stack.empty()) {
        QModelIndex i = stack.back();
        stack.pop_back();
        // Nested expanded rows are collapsed too, so expanding the row again shows only one level.
        if (!Tree_->isExpanded(i)) continue;
        Tree_->collapse(i);
        for (int r = 0; r < Model_->rowCount(i); ++r)
            stack.push_back(Model_->index(r, 0, i));
    }
}

// ---- Marks and states

std::vector<TNewsMessage> TMessageList::SelectedThreads(bool wholeThread) const {
    std::vector<TNewsMessage> out;
    std::set<uint32_t> seen;
    std::vector<TNewsMessage> rows = SelectedMessages();
    if (rows.empty())
        if (TNewsMessage m = FocusedMessage()) rows.push_back(m);
    for (TNewsMessage m : rows) {
        if (wholeThread)
            while (TNewsMessage p = m.Parent())
                m = p;
        // Messages are deduplicated by record. With wholeThread set, two messages in one thread
        // give one root.
        if (seen.insert(m.Record()).second) out.push_back(m);
    }
    return out;
}

namespace {

// The shown copy of a message takes the state of its group's own message.
void TakeState(const TNewsMessage& copy, const TNewsMessage& own) {
    // For the same message there is nothing to copy.
    if (copy == own) return;
    copy.SetMarkedForDownload(own.MarkedForDownload());
    copy.SetMarkedForDeletion(own.MarkedForDeletion());
    if (copy.Read() != own.Read()) copy.SetRead(own.Read());
    if (copy.Watched() != own.Watched() || copy.Ignored() != own.Ignored()) {
        // When the group's message is both watched and ignored, only watched is copied.
        if (own.Watched())
            copy.SetWatched(true);
        else if (own.Ignored())
            copy.SetIgnored(true);
        else
            copy.SetWatched(false), copy.SetIgnored(false);
    }
    if (copy.CustomHighlight() != own.CustomHighlight() || copy.CustomColour() != own.CustomColour()) {
        copy.SetCustomColour(own.CustomColour());
        copy.SetCustomHighlight(own.CustomHighlight());
    }
}

} // namespace

bool TMessageList::SpansGroups() const {
    return Model_->List() && !ListGroup();
}

TNewsgroup* TMessageList::GroupOf(const TNewsMessage& m) const {
    if (TNewsgroup* g = ListGroup()) return g;
    return m ? OwnGroupOf(W_.Servers(), m.ID()) : nullptr;
}

void TMessageList::ThroughGroup(const TNewsMessage& m,
                                const std::function<void(TNewsgroup&, const TNewsMessage&)>& act) const {
    // In a group's own list the shown message is the group's, so it is acted on directly. In a
    // list that spans groups, the owning group's copy is changed and its state is copied back to
    // the shown copy.
    if (!m) return;
    if (TNewsgroup* g = ListGroup()) {
        act(*g, m);
        return;
    }
    TNewsgroup* g = OwnGroupOf(W_.Servers(), m.ID());
    if (!g) return;
    const TNewsMessage own = GroupCopyOf(*g, m.ID());
    // When the owning group or its copy cannot be found, the message is skipped silently.
    if (!own) return;
    act(*g, own);
    TakeState(m, own);
}

bool TMessageList::ToggleOnThreads(bool (TNewsMessage::*isOn)() const, TMessageAction on,
                                   TMessageAction off) {
    if (!Model_->List()) return false;
    std::set<TNewsgroup*> touched;
    // Each selected message's whole thread takes the state the message did not have.
    for (const TNewsMessage& m : SelectedMessages()) {
        TNewsMessage root = m;
        while (TNewsMessage p = root.Parent())
            root = p;
        // The action is chosen from each selected message's own state, then applied to every
        // message of its thread from the root.
        const TMessageAction action = (m.*isOn)() ? off : on;
        for (const TNewsMessage& t : root.GetThreadMessages())
            ThroughGroup(t, [&](TNewsgroup& g, const TNewsMessage& own) {
                g.Messages().ApplyAction(own, action);
                touched.insert(&g);
            });
    }
    // Caches are cleared once per touched group. The result is false when nothing was changed, and
    // callers then skip the repaint.
    for (TNewsgroup* g : touched)
        g->ClearCaches();
    return !touched.empty();
}

void TMessageList::ThreadMarkDownload() {
    if (!ToggleOnThreads(&TNewsMessage::MarkedForDownload, maMarkForDownload, maUnmarkForDownload)) return;
    RepaintLists();
}

void TMessageList::WatchMessage() {
    if (!ToggleOnThreads(&TNewsMessage::Watched, maWatch, maClearWatchIgnore)) return;
    RepaintLists();
    UpdateActions();
}

void TMessageList::IgnoreMessage() {
    if (!ToggleOnThreads(&TNewsMessage::Ignored, maIgnore, maClearWatchIgnore)) return;
    RepaintLists();
    UpdateActions();
}

void TMessageList::MarkAllAsRead() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    // This needs a group's own list, so it does nothing in Found or My Threads.
    g->MarkAllRead(true);
    RepaintLists();
    W_.FolderPanel().ShowDefaultPage();
}

void TMessageList::MarkAllAsUnread() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    g->MarkAllRead(false);
    RepaintLists();
    W_.FolderPanel().ShowDefaultPage();
}

void TMessageList::MarkThreadRead() {
    std::set<TNewsgroup*> touched;
    for (const TNewsMessage& m : SelectedThreads(false))
        for (const TNewsMessage& t : m.GetThreadMessages())
            ThroughGroup(t, [&](TNewsgroup& g, const TNewsMessage& own) {
                // The read flag is written only when it changes.
                if (!own.Read()) own.SetRead(true);
                touched.insert(&g);
            });
    for (TNewsgroup* g : touched)
        g->ClearCaches();
    RepaintLists();
}

void TMessageList::MarkThreadUnread() {
    std::set<TNewsgroup*> touched;
    for (const TNewsMessage& m : SelectedThreads(false))
        for (const TNewsMessage& t : m.GetThreadMessages())
            ThroughGroup(t, [&](TNewsgroup& g, const TNewsMessage& own) {
                if (own.Read()) own.SetRead(false);
                touched.insert(&g);
            });
    for (TNewsgroup* g : touched)
        g->ClearCaches();
    RepaintLists();
}

void TMessageList::DeleteMessage() {
    for (const TNewsMessage& m : SelectedMessages())
        ThroughGroup(m, [](TNewsgroup& g, const TNewsMessage& own) {
            // This toggles each selected message's deletion mark; nothing is deleted here.
            if (own.MarkedForDeletion())
                g.Messages().UnmarkForDeletion(own);
            else
                g.Messages().MarkForDeletion(own);
        });
    RepaintLists();
}

void TMessageList::DeleteThread() {
    if (!Model_->List()) return;
    const std::vector<TNewsMessage> roots = SelectedThreads(true);
    if (roots.empty()) return;
    // The reading pane forgets its message before the thread's rows go away.
    W_.Reading().Forget();
    const bool spans = SpansGroups();
    // Each message is marked in its own group, and each group deletes what was marked in it.
    std::vector<TNewsgroup*> groups;
    for (const TNewsMessage& root : roots)
        for (const TNewsMessage& t : root.GetThreadMessages())
            ThroughGroup(t, [&](TNewsgroup& g, const TNewsMessage& own) {
                if (!own.MarkedForDeletion()) g.Messages().MarkForDeletion(own);
                if (std::find(groups.begin(), groups.end(), &g) == groups.end()) groups.push_back(&g);
            });
    Tree_->selectionModel()->clearSelection();
    TBaseNewsMessages* shown = Model_->List();
    // When the list spans groups, the model lets go of it before the groups delete rows from the
    // store.
    if (spans) Model_->SetList(nullptr, false);
    try {
        // The threads are no longer followed, and a list of copies lets them go.
        W_.Session().MyThreads().UnfollowThreads(roots);
        if (shown == &W_.Session().Found()) W_.Session().Found().RemoveThread(roots);
    } catch (const std::exception& e) {
        W_.Online().AddError(FailureOf(e, "delete the thread"));
    }
    // Each group deletes only what was marked in it, then clears its caches, and the organiser is
    // told the group's list changed.
    for (TNewsgroup* g : groups) {
        g->Messages().DeleteMarked();
        g->ClearCaches();
        W_.Organise_->ListChanged(g->ID());
    }
    if (spans) {
        // The copies left are read again, threaded without the deleted threads.
        shown->Clear();
        // Selecting the folder again rebuilds the list of copies from what is left.
        W_.FolderPanel().FolderSelected();
        return;
    }
    Model_->Reload();
    W_.FolderPanel().RefreshFolderCounts();
    W_.FolderPanel().ShowDefaultPage();
}

void TMessageList::HighlightSubThread() {
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    const std::vector<TNewsMessage> thread = m.GetThreadMessages();
    int32_t stored = 0;
    // The new state is the opposite of the focused message's, and it is applied to the messages
    // its GetThreadMessages returns.
    const bool on = !m.CustomHighlight();
    if (on) {
        const QColor colour = QColorDialog::getColor(Qt::darkGreen, &W_);
        // A cancelled colour dialog changes nothing. UpdateActions resets the action's check mark
        // to the message's state.
        if (!colour.isValid()) {
            UpdateActions();
            return;
        }
        // The colour is packed as 0x00BBGGRR to match StoredColour. For example, QColor(255, 128,
        // 0) gives 0x000080FF.
        stored = colour.red() | colour.green() << 8 | colour.blue() << 16;
    }
    for (const TNewsMessage& t : thread)
        ThroughGroup(t, [&](TNewsgroup&, const TNewsMessage& own) {
            // Turning the highlight off keeps the stored colour.
            if (on) own.SetCustomColour(stored);
            own.SetCustomHighlight(on);
        });
    RepaintLists();
    UpdateActions();
}

void TMessageList::BlockSender() {
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    try {
        // The decoded From text is what is blocked. A failure is shown to the user, and the status
        // is not changed.
        W_.BlockedSenders().Add(m.GetDecodedFrom());
        W_.SetStatusText(
            QString("Blocked %1").arg(QString::fromStdString(EscapeControls(m.GetDecodedFrom()))));
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
    }
}

void TMessageList::DownloadSingle() {
    const TNewsMessage m = FocusedMessage();
    if (!m || m.Downloaded()) return;
    bool marked = false;
    // The mark goes onto the owning group's message, and without an owning group nothing is
    // downloaded.
    ThroughGroup(m, [&](TNewsgroup& g, const TNewsMessage& own) {
        g.Messages().ApplyAction(own, maMarkForDownload);
        marked = true;
    });
    if (!marked) return;
    RepaintLists();
    DownloadMarkedAction();
    // Started now rather than at the queue's next turn: the reader waits for it.
    W_.Queue().Schedule();
}

void TMessageList::DownloadMarkedAction() {
    W_.Queue().DownloadMarked();
}

TNewsgroup* TMessageList::ListGroup() const {
    QTreeWidgetItem* item = W_.FolderPanel().Tree()->currentItem();
    // A view item sits under its group in the folder tree, so its parent gives the group.
    if (TFolderTree::ViewOf(item)) return TFolderTree::GroupOf(item->parent());
    return TFolderTree::GroupOf(item);
}

void TMessageList::ReloadGroup(TNewsgroup* group) {
    // Only the group whose list is shown is reloaded.
    if (!group || Model_->List() != &group->Messages()) return;
    const TMessageStore& store = group->Messages().Store();
    if (Reloading_) {
        // A slice is on its way: it reads what came meanwhile too.
        if (Reloading_->GroupID == group->ID()) return;
        Reloading_.reset();
    }
    // The record and deleted counts from before the first slice let FinishReload tell whether to
    // rebuild the threads.
    const TSlicedReload start{group->ID(), store.Size(), store.DeletedCount()};
    try {
        if (group->Messages().LoadSome(RowsPerSlice)) {
            // More rows wait: the tree keeps showing the threads it has until all are read.
            Reloading_ = start;
            // Each further slice is queued on the event loop, so the window keeps handling input
            // between slices.
            QTimer::singleShot(0, this, [this] { ContinueReload(); });
            return;
        }
    } catch (const std::exception& e) {
        // A failed slice is logged, and the load goes straight on to finishing.
        WriteLog(DescribeException(e));
    }
    Reloading_ = start;
    FinishReload(group);
}

void TMessageList::ContinueReload() {
    if (!Reloading_) return;
    TNewsgroup* group = W_.FolderPanel().SelectedGroup();
    if (!group || group->ID() != Reloading_->GroupID || Model_->List() != &group->Messages()) {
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

void TMessageList::FinishReload(TNewsgroup* group) {
    // Reloading_ must be set here, as both callers ensure.
    const TSlicedReload start = *Reloading_;
    Reloading_.reset();
    const TMessageStore& store = group->Messages().Store();
    try {
        // Load reads whatever rows the slices left.
        group->Messages().Load();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    const TNewsMessage current = FocusedMessage();
    // For example, a store of 1000 records with 5 deleted that now holds 1020 records is rebuilt.
    // Unchanged counts keep the tree as it is.
    if (store.Size() != start.Records || store.DeletedCount() != start.Deleted) {
        // Messages came or went: the threads are taken again, keeping what was open and in focus.
        std::vector<uint32_t> expanded;
        // Only top-level expanded rows are recorded here, unlike the full walk done in
        // SortMessages.
        for (int r = 0; r < Model_->rowCount(); ++r) {
            const QModelIndex i = Model_->index(r, 0);
            if (Tree_->isExpanded(i)) expanded.push_back(static_cast<uint32_t>(i.internalId()));
        }
        // Signals are blocked, so restoring the focus does not clear or reload the pane.
        const QSignalBlocker block(Tree_->selectionModel());
        Model_->Reload();
        for (uint32_t e : expanded)
            if (!(store[e].Flags & mfDeleted)) Tree_->expand(Model_->IndexOf(e));
        if (current && !current.Deleted()) {
            const QModelIndex index = Model_->IndexOf(current);
            Tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        }
    }
    UpdateActions();
    // The counts of the tree and the group's page take every row read.
    W_.FolderPanel().RefreshFolderCounts();
    if (!current) W_.FolderPanel().ShowDefaultPage();
    // The message in view may have arrived: show it again.
    if (current && W_.Reading_->Shown_ == current && current.Downloaded() && !W_.Reading_->ShownDownloaded_)
        W_.Reading_->ShowMessage(current);
}

void TMessageList::ArticlesArrived(const std::vector<int32_t>& ids) {
    if (ids.empty()) return;
    try {
        // Found and My Threads keep copies of their own, so they are told of the downloaded ids as
        // well. A failure there is only logged.
        W_.Session().Found().ApplyDownloads(ids);
        W_.Session().MyThreads().ArticlesDownloaded(ids);
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    if (TBaseNewsMessages* shown = Model_->List())
        for (int32_t id : ids)
            if (TNewsMessage m = shown->FindByID(id); m && !m.Downloaded()) m.SetDownloaded(true);
    Tree_->viewport()->update();
    UpdateActions();
    const TNewsMessage& inPane = W_.Reading_->Shown_;
    // The pane shows the body again only if its message is still the focused one and only now
    // downloaded.
    if (inPane && !W_.Reading_->ShownDownloaded_ && inPane.Downloaded() && inPane == FocusedMessage())
        W_.Reading_->ShowMessage(inPane);
}

void TMessageList::FollowedChanged() {
    if (Model_->List() != &W_.Session().MyThreads()) return;
    W_.Reading().Forget();
    const TNewsMessage focused = FocusedMessage();
    // The ID is kept because the rebuilt list has new message objects. 0 stands for no focus.
    const int32_t id = focused ? focused.ID() : 0;
    W_.FolderPanel().FolderSelected();
    if (id)
        if (TNewsMessage again = W_.Session().MyThreads().FindByID(id)) SelectMessage(again);
}

void TMessageList::UpdateActions() {
    const bool group = ListGroup() != nullptr;
    // Message actions count only while the message tree is the header panel's page and a group or
    // a list of copies is open.
    const bool inList = (group || SpansGroups()) && W_.HeaderPanel_->currentWidget() == Tree_;
    const TNewsMessage m = inList ? FocusedMessage() : TNewsMessage();
    const bool any = inList && Tree_->selectionModel()->hasSelection();
    W_.Action("ThreadMarkDownload")->setEnabled(any || m);
    W_.Action("WatchMessage")->setEnabled(bool(m));
    W_.Action("IgnoreMessage")->setEnabled(bool(m));
    W_.Action("WatchMessage")->setChecked(m && m.Watched());
    W_.Action("IgnoreMessage")->setChecked(m && m.Ignored());
    W_.Action("SaveAsHTML")->setEnabled(m && m.Downloaded());
    W_.Action("PrintMessage")->setEnabled(m && m.Downloaded());
    // A binary set is gathered in its group's own threads.
    W_.Action("DecodeBinary")->setEnabled(group && m);
    W_.Action("DownloadSingle")->setEnabled(m && !m.Downloaded());
    W_.Action("HighlightSubThread")->setChecked(m && m.CustomHighlight());
    W_.Action("GroupHeaders")->setEnabled(W_.FolderPanel().SelectedGroup() != nullptr);
    W_.Action("ServerHeaders")
        ->setEnabled(W_.FolderPanel().SelectedGroup() || W_.FolderPanel().SelectedAccount());
    W_.Action("CreateReply")->setEnabled(m && m.Downloaded());
    W_.Action("QuickSend")->setEnabled(m && m.Downloaded());
    W_.Action("CancelMessage")->setEnabled(W_.Writing().CanCancel(m));
    W_.Action("FollowThread")->setEnabled(any || m);
}

void TMessageList::MessageMenu(const QPoint& pos) {
    const bool found = Model_->List() == &W_.Session().Found();
    const bool myThreads = Model_->List() == &W_.Session().MyThreads();
    // Only a group's list or a list spanning groups gets this menu.
    if (!ListGroup() && !SpansGroups()) return;
    QMenu menu(&W_);
    menu.setObjectName("MessageMenu");
    const TNewsMessage m = FocusedMessage();
    // The actions are brought up to date first, because the menu reads their enabled state.
    UpdateActions();
    for (const char* n : {"DownloadMarked",
                          "ThreadMarkDownload",
                          "DownloadSingle",
                          "CreateNewMessage",
                          "CreateReply",
                          "",
                          "MarkThreadRead",
                          "MarkThreadUnread",
                          "WatchMessage",
                          "IgnoreMessage",
                          "FollowThread",
                          "",
                          "ExpandThread",
                          "CollapseThread",
                          "",
                          "DecodeBinary",
                          "CancelMessage",
                          "DeleteMessage",
                          "DeleteThread",
                          "",
                          "HighlightSubThread"}) {
        if (!*n)
            menu.addSeparator();
        else if (W_.Action(n)->isEnabled() || std::string_view(n) != "CancelMessage")
            menu.addAction(W_.Action(n)); // a cancel only for the user's own messages
    }
    if (found || myThreads) {
        const char* remove = found ? "DeleteFound" : "DeleteMyThread";
        menu.addSeparator();
        menu.addAction(W_.Action(remove));
        // The removal action is enabled only with a focused message.
        W_.Action(remove)->setEnabled(bool(m));
    }
    // While the menu is open, these actions depend on a focused message. They are all enabled
    // again once it closes.
    for (const char* n : {"MarkThreadRead", "MarkThreadUnread", "ExpandThread", "CollapseThread",
                          "DeleteMessage", "DeleteThread", "HighlightSubThread"})
        W_.Action(n)->setEnabled(bool(m));
    menu.exec(Tree_->viewport()->mapToGlobal(pos));
    for (const char* n : {"MarkThreadRead", "MarkThreadUnread", "ExpandThread", "CollapseThread",
                          "DeleteMessage", "DeleteThread", "HighlightSubThread"})
        W_.Action(n)->setEnabled(true);
}

} // namespace tarnel::ui
