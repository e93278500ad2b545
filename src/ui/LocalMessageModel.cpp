/*
 * Presents one folder's messages as a flat table through a vector of pointers to the folder's
 * message objects. Fill rebuilds the vector whenever the folder, its contents or the sort change,
 * always inside a model reset. Rows are ordered by subject, newsgroups or date with a stable sort.
 * mimeData packs the dragged rows' IDs into a QDataStream, and DraggedMessageIDs reads them back.
 */
#include "ui/LocalMessageModel.h"

#include "app/TextUtils.h"
#include "content/ListText.h"
#include "model/Folder.h"
#include "ui/MessageTreeModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>
#include <set>

namespace tarnel::ui {

TLocalMessageModel::TLocalMessageModel(QObject* parent) : QAbstractTableModel(parent) {}

void TLocalMessageModel::SetFolder(TFolder* folder) {
    // Fill runs between the begin and end of the reset, so attached views never use indexes into a
    // vector while it is being rebuilt.
    beginResetModel();
    Folder_ = folder;
    Fill();
    endResetModel();
}

void TLocalMessageModel::Reload() {
    beginResetModel();
    Fill();
    endResetModel();
}

void TLocalMessageModel::Sort(int column, int direction) {
    beginResetModel();
    Column_ = column;
    Direction_ = direction;
    Fill();
    endResetModel();
}

void TLocalMessageModel::Fill() {
    Rows_.clear();
    if (!Folder_) return;
    for (size_t i = 0; i < Folder_->Count(); ++i)
        Rows_.push_back(&Folder_->GetMessage(i));
    // A sort column outside the three known ones leaves the rows in the folder's own order.
    if (Column_ < ColSubject || Column_ > ColDate) return;
    const int column = Column_;
    const int direction = Direction_;
    // The stable sort keeps the folder's order among equal keys, such as two messages with the
    // same subject.
    std::stable_sort(Rows_.begin(), Rows_.end(), [column, direction](TLocalMessage* a, TLocalMessage* b) {
        int c = 0;
        if (column == ColSubject)
            c = CompareTextNoCase(a->Subject(), b->Subject());
        else if (column == ColNewsgroups)
            c = CompareTextNoCase(a->Newsgroups(), b->Newsgroups());
        else
            c = a->Date() < b->Date() ? -1 : a->Date() > b->Date() ? 1 : 0;
        // Direction 1 sorts ascending and any other value descending. For dates 5 and 7, c is -1:
        // direction 1 puts 5 first, while direction 0 puts 7 first.
        return direction == 1 ? c < 0 : c > 0;
    });
}

TLocalMessage* TLocalMessageModel::Message(int row) const {
    // Out-of-range rows, including -1 from an invalid index, give null; data and the selection
    // helpers rely on this.
    if (row < 0 || static_cast<size_t>(row) >= Rows_.size()) return nullptr;
    return Rows_[static_cast<size_t>(row)];
}

// Linear search by ID; -1 when the message is not among the rows.
int TLocalMessageModel::RowOf(int32_t id) const {
    for (size_t i = 0; i < Rows_.size(); ++i)
        if (Rows_[i]->ID() == id) return static_cast<int>(i);
    return -1;
}

int TLocalMessageModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int TLocalMessageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TLocalMessageModel::data(const QModelIndex& index, int role) const {
    TLocalMessage* m = Message(index.row());
    if (!m || role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case ColSubject:
        // A reply's subject comes from an article: isolated, its direction controls shown.
        return QString::fromStdString(IsolateField(m->Subject()));
    case ColNewsgroups:
        return QString::fromStdString(m->Newsgroups());
    case ColDate:
        return FormatStoredDate(m->Date());
    default:
        return {};
    }
}

QVariant TLocalMessageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case ColSubject:
        return tr("Subject");
    case ColNewsgroups:
        return tr("Newsgroup");
    case ColDate:
        return tr("Date");
    default:
        return {};
    }
}

Qt::ItemFlags TLocalMessageModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Every valid cell can be selected and dragged; nothing is editable or accepts drops.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TLocalMessageModel::mimeTypes() const {
    return {kMimeType};
}

QMimeData* TLocalMessageModel::mimeData(const QModelIndexList& indexes) const {
    // A selected row brings one index per column; the set collapses them to one row each and
    // orders the rows ascending, so each ID is written once.
    std::set<int> rows;
    for (const QModelIndex& i : indexes)
        rows.insert(i.row());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (int row : rows)
        if (TLocalMessage* m = Message(row)) out << qint32(m->ID());
    // The new QMimeData is returned to the caller, per Qt's model drag convention.
    auto* data = new QMimeData;
    data->setData(kMimeType, bytes);
    return data;
}

std::vector<int32_t> DraggedMessageIDs(const QMimeData* data) {
    std::vector<int32_t> ids;
    if (!data || !data->hasFormat(TLocalMessageModel::kMimeType)) return ids;
    QByteArray bytes = data->data(TLocalMessageModel::kMimeType);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    // Reads qint32 values until the data runs out. A short trailing read sets a non-Ok status and
    // stops the loop, so a partial ID is never added.
    while (!in.atEnd()) {
        qint32 id = 0;
        in >> id;
        if (in.status() != QDataStream::Ok) break;
        ids.push_back(id);
    }
    return ids;
}

} // namespace tarnel::ui
