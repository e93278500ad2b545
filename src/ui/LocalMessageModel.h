#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

namespace tarnel {
class TFolder;
class TLocalMessage;
} // namespace tarnel

namespace tarnel::ui {

// The messages of one local folder: subject, newsgroups and date, sorted as the message list is
// (direction 0 lists the newest date and subjects from Z to A first). Rows can be dragged onto a
// local folder; the drag carries the messages' IDs.
class TLocalMessageModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum TColumn { ColSubject = 0, ColNewsgroups = 1, ColDate = 2, ColumnCount = 3 };
    static constexpr const char* kMimeType = "application/x-tarnel-local-messages";

    explicit TLocalMessageModel(QObject* parent = nullptr);

    // Shows a folder (null: nothing); the folder's message objects are read again from it.
    void SetFolder(TFolder* folder);
    TFolder* Folder() const { return Folder_; }
    // The folder's messages changed: the rows are taken again.
    void Reload();
    void Sort(int column, int direction);
    int SortColumn() const { return Column_; }
    int SortDirection() const { return Direction_; }

    TLocalMessage* Message(int row) const;
    int RowOf(int32_t id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }

  private:
    void Fill();

    TFolder* Folder_ = nullptr;
    std::vector<TLocalMessage*> Rows_;
    int Column_ = 2;
    int Direction_ = 0;
};

// The message IDs a drag of local messages carries (empty for any other drag).
std::vector<int32_t> DraggedMessageIDs(const class QMimeData* data);

} // namespace tarnel::ui
