/*
 * Each tree node stores two things in custom item data roles: its kind and the address of the
 * object behind it. Typed accessors read them back and yield null when the kind differs. FindNode
 * walks every item to find the node holding an address. The drag handlers accept only the two
 * message mime formats. Local message rows may land on a folder node and news message rows on the
 * My Threads node. A drop reads the row IDs from the mime data and hands them out through
 * MessagesDropped or ThreadsDropped.
 */
#include "ui/FolderTree.h"

#include "ui/LocalMessageModel.h"
#include "ui/MessageTreeModel.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>

namespace tarnel::ui {

namespace {
// Both roles lie above Qt::UserRole, the range Qt leaves to the application, so they never clash
// with the display text of column 0.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kObjectRole = Qt::UserRole + 2;
} // namespace

TFolderTree::TFolderTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("FolderTree");
    setHeaderHidden(true);
    setColumnCount(1);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    // Long group names scroll rather than being cut.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

TNodeKind TFolderTree::Kind(const QTreeWidgetItem* item) {
    // A null item reads as LocalRoot. So does an item never passed to SetNode, because its missing
    // role data converts to 0, the first enumerator.
    return item ? static_cast<TNodeKind>(item->data(0, kKindRole).toInt()) : TNodeKind::LocalRoot;
}

void TFolderTree::SetNode(QTreeWidgetItem* item, TNodeKind kind, void* object) {
    item->setData(0, kKindRole, static_cast<int>(kind));
    // The tree keeps only the address as an integer, not ownership of the object.
    item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

namespace {
void* ObjectOf(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<void*>(item->data(0, kObjectRole).value<quintptr>()) : nullptr;
}
} // namespace

TFolder* TFolderTree::FolderOf(const QTreeWidgetItem* item) {
    // There is no separate null check: Kind reads a null item as LocalRoot, so a null item still
    // yields null here.
    return Kind(item) == TNodeKind::Folder ? static_cast<TFolder*>(ObjectOf(item)) : nullptr;
}

TServer* TFolderTree::AccountOf(const QTreeWidgetItem* item) {
    return item && Kind(item) == TNodeKind::Account ? static_cast<TServer*>(ObjectOf(item)) : nullptr;
}

TNewsgroup* TFolderTree::GroupOf(const QTreeWidgetItem* item) {
    return item && Kind(item) == TNodeKind::Group ? static_cast<TNewsgroup*>(ObjectOf(item)) : nullptr;
}

TView* TFolderTree::ViewOf(const QTreeWidgetItem* item) {
    return item && Kind(item) == TNodeKind::View ? static_cast<TView*>(ObjectOf(item)) : nullptr;
}

TFoundMessages* TFolderTree::FoundOf(const QTreeWidgetItem* item) {
    return item && Kind(item) == TNodeKind::Found ? static_cast<TFoundMessages*>(ObjectOf(item)) : nullptr;
}

TMyThreads* TFolderTree::MyThreadsOf(const QTreeWidgetItem* item) {
    return item && Kind(item) == TNodeKind::MyThreads ? static_cast<TMyThreads*>(ObjectOf(item)) : nullptr;
}

QTreeWidgetItem* TFolderTree::FindNode(const void* object) const {
    // Null is refused first, because nodes stored with no object, or never stored, read back a
    // null address and would match.
    if (!object) return nullptr;
    // The walk covers every item in tree order and the first match wins, so an object under two
    // nodes is found at its first one.
    for (QTreeWidgetItemIterator it(const_cast<TFolderTree*>(this)); *it; ++it)
        if (ObjectOf(*it) == object) return *it;
    return nullptr;
}

TFolder* TFolderTree::DropTarget(const QPoint& pos) const {
    return FolderOf(itemAt(pos));
}

bool TFolderTree::OnMyThreads(const QPoint& pos) const {
    const QTreeWidgetItem* item = itemAt(pos);
    return item && Kind(item) == TNodeKind::MyThreads;
}

void TFolderTree::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(TLocalMessageModel::kMimeType) ||
        event->mimeData()->hasFormat(TMessageTreeModel::kMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFolderTree::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint at = event->position().toPoint();
    // Local rows are accepted only over a folder node, so the cursor shows a move just where a
    // drop can land.
    if (event->mimeData()->hasFormat(TLocalMessageModel::kMimeType) && DropTarget(at)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (event->mimeData()->hasFormat(TMessageTreeModel::kMimeType) && OnMyThreads(at)) {
        // Following copies nothing away from the list.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TFolderTree::dropEvent(QDropEvent* event) {
    // News rows are checked first, so a drag carrying both formats is only ever treated as a
    // follow.
    if (event->mimeData()->hasFormat(TMessageTreeModel::kMimeType)) {
        const std::vector<int32_t> ids = DraggedNewsMessageIDs(event->mimeData());
        // The position is tested again here, and an empty ID list is refused, so no signal goes
        // out for nothing.
        if (!OnMyThreads(event->position().toPoint()) || ids.empty()) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit ThreadsDropped(ids);
        return;
    }
    TFolder* target = DropTarget(event->position().toPoint());
    std::vector<int32_t> ids = DraggedMessageIDs(event->mimeData());
    if (!target || ids.empty()) {
        event->ignore();
        return;
    }
    // Ctrl held, or a drop already proposed as a copy, makes copies; any other drop moves, and the
    // chosen action is set back on the event.
    const bool copy = (event->modifiers() & Qt::ControlModifier) || event->dropAction() == Qt::CopyAction;
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
    emit MessagesDropped(target, ids, copy);
}

} // namespace tarnel::ui
