#pragma once

#include "model/NewsMessage.h"
#include "ui/MessageFonts.h"

#include <QAbstractItemModel>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tarnel {
class TBaseNewsMessages;
}

namespace tarnel::ui {

// The message list as a tree model over a loaded message list: nothing is kept per row but two
// numbers (a root's or child's position and the sorted roots); each node's replies are sorted
// when the view first asks for them. An index's internal id is the message's record in the list.
//
// Sorting follows the window's rule: direction 0 ("ascending") lists the newest date, the most
// lines and subjects or senders from Z to A first; direction 1 the other way; equal messages keep
// their thread order. Column -1 keeps the thread order.
class TMessageTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum TColumn { ColSubject = 0, ColFrom = 1, ColSent = 2, ColLines = 3, ColumnCount = 4 };
    // Dragged rows carry the row IDs of their messages.
    static constexpr const char* kMimeType = "application/x-tarnel-news-messages";

    explicit TMessageTreeModel(QObject* parent = nullptr);
    ~TMessageTreeModel() override;

    // Shows a loaded list (null: nothing). binaryGroup: the list is a binaries group's (its
    // incomplete posts are struck out).
    void SetList(TBaseNewsMessages* list, bool binaryGroup);
    TBaseNewsMessages* List() const { return List_; }
    // The list changed (messages added or deleted): the threads are taken again.
    void Reload();
    void Sort(int column, int direction);
    int SortColumn() const { return Column_; }
    int SortDirection() const { return Direction_; }
    // The eight fonts, and the options HighlightThread and HighlightSubThread.
    void SetLook(const TMessageFonts& fonts, bool highlightThread, bool highlightSubThread);

    TNewsMessage Message(const QModelIndex& index) const;
    // The index of a message of the list (its ancestors' replies are sorted on the way).
    QModelIndex IndexOf(uint32_t record);
    QModelIndex IndexOf(const TNewsMessage& message);

    // Tree order over every message, collapsed or not: a message's replies come before its next
    // sibling. kNoRecord at either end (and for an empty list).
    int32_t First();
    int32_t Last();
    int32_t Next(uint32_t record);
    int32_t Previous(uint32_t record);
    // The thread root after the record's thread, or before it.
    int32_t NextRoot(uint32_t record);
    int32_t PreviousRoot(uint32_t record);

    // Bytes held beyond the list itself.
    size_t MemoryUsed() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

  private:
    void BuildRoots();
    // The sorted replies of a record (made on first use).
    const std::vector<uint32_t>& ChildrenOf(uint32_t record) const;
    void SortLevel(std::vector<uint32_t>& records) const;
    int FontIndex(const TNewsMessage& m) const;
    int LookIndex(const TNewsMessage& m, bool root) const;
    QVariant Font(const TNewsMessage& m, bool root) const;
    QVariant Icon(const TNewsMessage& m, bool root) const;
    QString Text(const TNewsMessage& m, int column) const;
    bool Incomplete(const TNewsMessage& root) const;
    uint32_t LastDescendant(uint32_t record);

    TBaseNewsMessages* List_ = nullptr;
    bool Binary_ = false;
    int Column_ = 2;
    int Direction_ = 0;
    TMessageFonts Fonts_;
    bool HighlightThread_ = true;
    bool HighlightSubThread_ = false;
    std::vector<uint32_t> Roots_;
    // A record's row among its siblings (roots or replies), -1 until its level was sorted.
    mutable std::vector<int32_t> RowOf_;
    mutable std::unordered_map<uint32_t, std::vector<uint32_t>> Children_;
};

// The row IDs of dragged news messages (none for other data).
std::vector<int32_t> DraggedNewsMessageIDs(const class QMimeData* data);

// The list's date format: the system's short date, a blank and its long time (without a zone).
const QString& DateTimeFormat();
// A stored date and time (days since 30 December 1899) as text in that format; empty for none.
QString FormatStoredDate(double value);

} // namespace tarnel::ui
