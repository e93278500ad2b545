/*
 * Presents a loaded news message list to Qt views as a tree that is built only as far as the views
 * look into it. BuildRoots collects the undeleted thread roots, sorts them and writes each root's
 * row into RowOf_. A node's replies are collected, filtered and sorted the first time ChildrenOf
 * is asked for them; they are cached in Children_, and their rows are written into RowOf_. A
 * record's row is therefore known only once its parent's level has been sorted, which is why
 * index, parent, IndexOf and the navigation methods all go through ChildrenOf. SetList, Reload and
 * Sort rebuild the roots and drop the cache inside a model reset.
 */
#include "ui/MessageTreeModel.h"

#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/ListText.h"
#include "model/BaseClasses.h"
#include "ui/Icons.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <string>

namespace tarnel::ui {

// Built once, on the first call, from the system locale and kept for the rest of the process, so a
// later change of locale is not seen.
const QString& DateTimeFormat() {
    static const QString format = [] {
        const QLocale locale = QLocale::system();
        QString time = locale.timeFormat(QLocale::LongFormat);
        // The long time of some locales names the zone; the list shows local times only.
        time.remove(QLatin1Char('t'));
        // Removing the zone letter can leave a trailing blank, for example "h:mm:ss AP t" becomes
        // "h:mm:ss AP ", which trimming takes off.
        time = time.trimmed();
        return locale.dateFormat(QLocale::ShortFormat) + " " + time;
    }();
    return format;
}

// The whole part counts days after 30 December 1899 and the fraction is the time of day: 0.5 is
// noon, 43200000 ms. Negative, NaN, infinite and values above 2958465 give an empty text.
QString FormatStoredDate(double value) {
    if (value < 0 || !std::isfinite(value) || value > 2958465.0) return {};
    const double days = std::floor(value);
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    const QTime time =
        QTime(0, 0).addMSecs(static_cast<int>(std::llround((value - days) * 86400000.0) % 86400000));
    return QDateTime(date, time).toString(DateTimeFormat());
}

namespace {
// The list decodes header texts with one decoder per model (it reads the display option once).
TListTextDecoder& Decoder() {
    // This is one decoder per thread, shared by every model on that thread; SetList replaces it,
    // and that affects the others too.
    static thread_local TListTextDecoder decoder;
    return decoder;
}
} // namespace

TMessageTreeModel::TMessageTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
TMessageTreeModel::~TMessageTreeModel() = default;

// The list is only pointed at, never deleted here. With null, BuildRoots returns early and the
// tree has no rows.
void TMessageTreeModel::SetList(TBaseNewsMessages* list, bool binaryGroup) {
    beginResetModel();
    List_ = list;
    Binary_ = binaryGroup;
    Decoder() = TListTextDecoder();
    BuildRoots();
    endResetModel();
}

void TMessageTreeModel::Reload() {
    beginResetModel();
    BuildRoots();
    endResetModel();
}

// A column outside ColSubject..ColLines, such as -1, leaves every level in thread order, because
// SortLevel returns early. Dropping Children_ makes the replies sort again with the new order when
// they are next asked for.
void TMessageTreeModel::Sort(int column, int direction) {
    beginResetModel();
    Column_ = column;
    Direction_ = direction;
    BuildRoots();
    endResetModel();
}

// No dataChanged is emitted, so views show the new fonts and colours only when they next repaint.
void TMessageTreeModel::SetLook(const TMessageFonts& fonts, bool highlightThread, bool highlightSubThread) {
    Fonts_ = fonts;
    HighlightThread_ = highlightThread;
    HighlightSubThread_ = highlightSubThread;
}

void TMessageTreeModel::BuildRoots() {
    // shrink_to_fit releases the memory as well as the contents, because MemoryUsed counts
    // capacity.
    Roots_.clear();
    Roots_.shrink_to_fit();
    Children_.clear();
    RowOf_.clear();
    RowOf_.shrink_to_fit();
    if (!List_) return;
    List_->RootCount(); // threads again after deletions
    const TThreads& threads = List_->Data()->Threads;
    const TMessageStore& store = List_->Store();
    Roots_.reserve(threads.Roots().size());
    for (uint32_t r : threads.Roots())
        if (!(store[r].Flags & mfDeleted)) Roots_.push_back(r);
    SortLevel(Roots_);
    // Every record starts at -1; only the roots get rows here, and ChildrenOf fills in the rest
    // level by level.
    RowOf_.assign(store.Size(), -1);
    for (size_t i = 0; i < Roots_.size(); ++i)
        RowOf_[Roots_[i]] = static_cast<int32_t>(i);
}

// before(c) puts the larger key first for direction 0 and the smaller for direction 1: dates 3, 1,
// 2 become 3, 2, 1 with direction 0. stable_sort keeps the incoming thread order for equal keys.
void TMessageTreeModel::SortLevel(std::vector<uint32_t>& v) const {
    if (Column_ < ColSubject || Column_ > ColLines || v.size() < 2) return;
    const TMessageStore& store = List_->Store();
    const int direction = Direction_;
    auto before = [direction](int c) { return direction == 1 ? c < 0 : c > 0; };
    if (Column_ == ColSent || Column_ == ColLines) {
        // The keys are taken from the records once, in one pass, and sorted beside them: the
        // comparisons then read memory in order instead of records all over the store.
        const bool date = Column_ == ColSent;
        std::vector<std::pair<double, uint32_t>> keys;
        keys.reserve(v.size());
        for (uint32_t r : v)
            keys.emplace_back(date ? store[r].Date : static_cast<double>(store[r].Lines), r);
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            return before(a.first < b.first ? -1 : a.first > b.first ? 1 : 0);
        });
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = keys[i].second;
        return;
    }
    // Sort keys are made once for this sort, one after the other in one buffer, and compared
    // byte by byte.
    TListTextDecoder decoder;
    std::string buffer, text;
    struct TKey {
        uint32_t Offset, Size, Record;
    };
    // Keys hold offsets into text rather than views, because text reallocates as it grows and
    // views taken during the loop would dangle.
    std::vector<TKey> keys;
    keys.reserve(v.size());
    for (uint32_t r : v) {
        const TMessageRecord& rec = store[r];
        const std::string_view raw = store.Text(Column_ == ColSubject ? rec.Subject : rec.From);
        const size_t offset = text.size();
        AppendSortKey(decoder.Decode(raw, buffer), text);
        keys.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(text.size() - offset), r});
    }
    // The view is taken only after the last append, so no reallocation can invalidate it during
    // the sort.
    const std::string_view all = text;
    std::stable_sort(keys.begin(), keys.end(), [&](const TKey& a, const TKey& b) {
        // string_view compare works byte by byte, like memcmp, and a key that is a prefix of
        // another sorts before it.
        const int c = all.substr(a.Offset, a.Size).compare(all.substr(b.Offset, b.Size));
        return before(c);
    });
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = keys[i].Record;
}

// The method is const but fills the mutable caches. The returned reference stays valid when the
// map later grows, because unordered_map never moves its values on rehash; Next relies on this
// when it holds a siblings list while calling ChildrenOf again.
const std::vector<uint32_t>& TMessageTreeModel::ChildrenOf(uint32_t record) const {
    auto it = Children_.find(record);
    if (it != Children_.end()) return it->second;
    std::vector<uint32_t> children;
    const TMessageStore& store = List_->Store();
    List_->Data()->Threads.ForEachChild(record, [&](uint32_t c) {
        if (!(store[c].Flags & mfDeleted)) children.push_back(c);
    });
    SortLevel(children);
    // The store may have grown since BuildRoots, with messages added before a Reload, so RowOf_ is
    // extended with -1 for the new records.
    if (RowOf_.size() < store.Size()) RowOf_.resize(store.Size(), -1);
    for (size_t i = 0; i < children.size(); ++i)
        RowOf_[children[i]] = static_cast<int32_t>(i);
    return Children_.emplace(record, std::move(children)).first->second;
}

TNewsMessage TMessageTreeModel::Message(const QModelIndex& index) const {
    if (!List_ || !index.isValid()) return {};
    return TNewsMessage(List_->Data(), static_cast<uint32_t>(index.internalId()));
}

// The method collects the record and its ancestors, then sorts the levels from the topmost
// ancestor downward so that each parent's replies have their rows. The record's own replies are
// not needed for this.
QModelIndex TMessageTreeModel::IndexOf(uint32_t record) {
    if (!List_ || record >= List_->Store().Size()) return {};
    std::vector<uint32_t> path{record};
    const TThreads& threads = List_->Data()->Threads;
    for (int32_t p = threads.Parent(record); p != kNoRecord; p = threads.Parent(static_cast<uint32_t>(p)))
        path.push_back(static_cast<uint32_t>(p));
    for (size_t i = path.size(); i-- > 1;)
        ChildrenOf(path[i]);
    const int32_t row = RowOf_[record];
    // A record never placed in a sorted level, for example one filtered out as deleted, still has
    // -1 and gets an invalid index.
    if (row < 0) return {};
    return createIndex(row, 0, quintptr(record));
}

QModelIndex TMessageTreeModel::IndexOf(const TNewsMessage& message) {
    if (!message || !List_ || message.List() != List_->Data()) return {};
    return IndexOf(message.Record());
}

int32_t TMessageTreeModel::First() {
    return Roots_.empty() ? kNoRecord : static_cast<int32_t>(Roots_.front());
}

int32_t TMessageTreeModel::Last() {
    return Roots_.empty() ? kNoRecord : static_cast<int32_t>(LastDescendant(Roots_.back()));
}

// The method follows the last reply until it reaches a message without replies: a root R with
// replies A and B, where B has reply C, gives C.
uint32_t TMessageTreeModel::LastDescendant(uint32_t record) {
    for (;;) {
        const auto& c = ChildrenOf(record);
        if (c.empty()) return record;
        record = c.back();
    }
}

// Walks the tree in pre-order. The IndexOf check also sorts the ancestors' levels so that RowOf_
// is valid. If the record has no replies, the method climbs until it finds an ancestor level with
// a next sibling: after C, the last reply of A, comes A's next sibling.
int32_t TMessageTreeModel::Next(uint32_t record) {
    if (!List_ || !IndexOf(record).isValid()) return kNoRecord;
    if (const auto& c = ChildrenOf(record); !c.empty()) return static_cast<int32_t>(c.front());
    const TThreads& threads = List_->Data()->Threads;
    for (;;) {
        const int32_t p = threads.Parent(record);
        const std::vector<uint32_t>& siblings =
            p == kNoRecord ? Roots_ : ChildrenOf(static_cast<uint32_t>(p));
        const size_t row = static_cast<size_t>(RowOf_[record]);
        if (row + 1 < siblings.size()) return static_cast<int32_t>(siblings[row + 1]);
        if (p == kNoRecord) return kNoRecord;
        record = static_cast<uint32_t>(p);
    }
}

// The previous sibling's last descendant comes before the record; the first row of a level is
// preceded by its parent, and the first root gets kNoRecord.
int32_t TMessageTreeModel::Previous(uint32_t record) {
    if (!List_ || !IndexOf(record).isValid()) return kNoRecord;
    const int32_t p = List_->Data()->Threads.Parent(record);
    const std::vector<uint32_t>& siblings = p == kNoRecord ? Roots_ : ChildrenOf(static_cast<uint32_t>(p));
    const int32_t row = RowOf_[record];
    if (row > 0) return static_cast<int32_t>(LastDescendant(siblings[static_cast<size_t>(row - 1)]));
    return p;
}

// The root's row in Roots_ is valid here, because the IndexOf check passed.
int32_t TMessageTreeModel::NextRoot(uint32_t record) {
    if (!List_ || !IndexOf(record).isValid()) return kNoRecord;
    const uint32_t root = List_->Data()->Threads.RootOf(record);
    const size_t row = static_cast<size_t>(RowOf_[root]);
    return row + 1 < Roots_.size() ? static_cast<int32_t>(Roots_[row + 1]) : kNoRecord;
}

int32_t TMessageTreeModel::PreviousRoot(uint32_t record) {
    if (!List_ || !IndexOf(record).isValid()) return kNoRecord;
    const uint32_t root = List_->Data()->Threads.RootOf(record);
    const int32_t row = RowOf_[root];
    return row > 0 ? static_cast<int32_t>(Roots_[static_cast<size_t>(row - 1)]) : kNoRecord;
}

// This is an estimate: it counts vector capacities, then, for each cached node, the key, the
// vector object and two pointers, plus the bucket array.
size_t TMessageTreeModel::MemoryUsed() const {
    size_t n = Roots_.capacity() * sizeof(uint32_t) + RowOf_.capacity() * sizeof(int32_t);
    for (const auto& [record, children] : Children_)
        n += children.capacity() * sizeof(uint32_t) + sizeof(record) + sizeof(children) + 2 * sizeof(void*);
    return n + Children_.bucket_count() * sizeof(void*);
}

// Every column of a row carries the same internal id, the record, so data reads the same message
// for each column.
QModelIndex TMessageTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!List_ || row < 0 || column < 0 || column >= ColumnCount) return {};
    if (!parent.isValid()) {
        if (static_cast<size_t>(row) >= Roots_.size()) return {};
        return createIndex(row, column, quintptr(Roots_[static_cast<size_t>(row)]));
    }
    const auto& children = ChildrenOf(static_cast<uint32_t>(parent.internalId()));
    if (static_cast<size_t>(row) >= children.size()) return {};
    return createIndex(row, column, quintptr(children[static_cast<size_t>(row)]));
}

QModelIndex TMessageTreeModel::parent(const QModelIndex& child) const {
    if (!List_ || !child.isValid()) return {};
    const TThreads& threads = List_->Data()->Threads;
    const int32_t p = threads.Parent(static_cast<uint32_t>(child.internalId()));
    if (p == kNoRecord) return {};
    const uint32_t record = static_cast<uint32_t>(p);
    // The parent's row is unknown until the grandparent's replies are sorted, so sorting them here
    // fills RowOf_ for it.
    if (RowOf_[record] < 0) {
        const int32_t grand = threads.Parent(record);
        if (grand != kNoRecord) ChildrenOf(static_cast<uint32_t>(grand));
    }
    // A parent that still has no row is given row 0, so createIndex never receives -1.
    return createIndex(std::max(RowOf_[record], 0), 0, quintptr(record));
}

int TMessageTreeModel::rowCount(const QModelIndex& parent) const {
    if (!List_) return 0;
    if (!parent.isValid()) return static_cast<int>(Roots_.size());
    // Only column 0 has children, as in the tree views' convention.
    if (parent.column() != 0) return 0;
    return static_cast<int>(ChildrenOf(static_cast<uint32_t>(parent.internalId())).size());
}

int TMessageTreeModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

bool TMessageTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!List_) return false;
    if (!parent.isValid()) return !Roots_.empty();
    if (parent.column() != 0) return false;
    const uint32_t record = static_cast<uint32_t>(parent.internalId());
    auto it = Children_.find(record);
    if (it != Children_.end()) return !it->second.empty();
    // When the level is not cached yet, the count comes from the threads, so the view can draw the
    // expander without sorting the replies.
    return List_->Data()->Threads.ChildCount(record) > 0;
}

Qt::ItemFlags TMessageTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TMessageTreeModel::mimeTypes() const {
    return {kMimeType};
}

// A selected row arrives once per column, so only column 0 is used and a message already taken is
// skipped. The data carries message IDs, not record numbers, written as qint32 values.
QMimeData* TMessageTreeModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int32_t> ids;
    for (const QModelIndex& i : indexes) {
        if (i.column() != 0) continue;
        if (TNewsMessage m = Message(i); m && std::find(ids.begin(), ids.end(), m.ID()) == ids.end())
            ids.push_back(m.ID());
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (int32_t id : ids)
        out << qint32(id);
    auto* data = new QMimeData;
    data->setData(kMimeType, bytes);
    return data;
}

std::vector<int32_t> DraggedNewsMessageIDs(const QMimeData* data) {
    std::vector<int32_t> ids;
    if (!data || !data->hasFormat(TMessageTreeModel::kMimeType)) return ids;
    QByteArray bytes = data->data(TMessageTreeModel::kMimeType);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    // Reading stops at the end of the data or at the first stream error, so a trailing partial
    // value is dropped.
    while (!in.atEnd()) {
        qint32 id = 0;
        in >> id;
        if (in.status() != QDataStream::Ok) break;
        ids.push_back(id);
    }
    return ids;
}

QVariant TMessageTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case ColSubject:
        return tr("Subject");
    case ColFrom:
        return tr("From");
    case ColSent:
        return tr("Sent");
    case ColLines:
        return tr("Lines");
    default:
        return {};
    }
}

QString TMessageTreeModel::Text(const TNewsMessage& m, int column) const {
    switch (column) {
    // Subject and sender each isolated, their direction controls shown: an override in one cannot
    // turn its own text or the unread count beside it round.
    case ColSubject: {
        QString text = QString::fromStdString(IsolateField(Decoder().Decode(m.Subject())));
        if (m.ChildCount() > 0)
            if (int unread = m.UnreadDescendants(); unread > 0) text += QString(" (%1)").arg(unread);
        return text;
    }
    case ColFrom:
        return QString::fromStdString(IsolateField(Decoder().Decode(m.From())));
    case ColSent:
        return FormatStoredDate(m.Date());
    case ColLines:
        return QString::number(m.Lines());
    default:
        return {};
    }
}

int TMessageTreeModel::FontIndex(const TNewsMessage& m) const {
    // Even indexes are the unread fonts and odd ones the read fonts: 0/1 downloaded, 2/3 not
    // downloaded, 4/5 watched, 6/7 ignored. Ignored wins over watched, so a read, watched and
    // ignored message gets 7.
    int f = m.Downloaded() ? (m.Read() ? 1 : 0) : (m.Read() ? 3 : 2);
    if (m.Watched()) f = m.Read() ? 5 : 4;
    if (m.Ignored()) f = m.Read() ? 7 : 6;
    return f;
}

namespace {
// The unread font of a message's state.
int UnreadFontOf(const TNewsMessage& m) {
    int f = m.Downloaded() ? 0 : 2;
    if (m.Watched()) f = 4;
    if (m.Ignored()) f = 6;
    return f;
}
} // namespace

// This only applies to binary groups with a part total: a root announcing 5 parts whose thread
// holds 4 messages counts as incomplete and is struck out.
bool TMessageTreeModel::Incomplete(const TNewsMessage& root) const {
    if (!Binary_ || root.PartTotal() <= 0) return false;
    std::vector<uint32_t> thread;
    List_->Data()->Threads.ThreadOf(root.Record(), thread);
    return static_cast<size_t>(root.PartTotal()) != thread.size();
}

int TMessageTreeModel::LookIndex(const TNewsMessage& m, bool root) const {
    int f = FontIndex(m);
    // A read message that still has unread messages in its thread takes the unread font of its
    // state. This applies to roots when HighlightThread_ is set, and to every row when
    // HighlightSubThread_ is set.
    if ((HighlightThread_ && root) || HighlightSubThread_)
        if (m.Read() && m.HasUnreadInThread()) f = UnreadFontOf(m);
    return f;
}

QVariant TMessageTreeModel::Font(const TNewsMessage& m, bool root) const {
    QFont font = Fonts_[static_cast<size_t>(LookIndex(m, root))].Font;
    if (root && Incomplete(m)) font.setStrikeOut(true);
    return font;
}

QVariant TMessageTreeModel::Icon(const TNewsMessage& m, bool root) const {
    // Later tests override earlier ones: deletion mark, then download mark, then ignored, then
    // watched, then attachment. A downloaded message with part number 0 also counts as having an
    // attachment.
    int image = imNone;
    if ((m.AttachmentsKnown() && m.HasAttachments()) || (m.Downloaded() && m.PartNumber() == 0))
        image = imAttachment;
    if (m.Watched()) image = imWatched;
    if (m.Ignored()) image = imIgnored;
    if (m.MarkedForDownload()) image = imMarkedForDownload;
    if (m.MarkedForDeletion()) image = imMarkedForDeletion;
    // For a root with replies, any message of its thread that is marked for download shows the
    // download mark on the root, even over a deletion mark.
    if (root && image != imMarkedForDownload && m.ChildCount() > 0) {
        std::vector<uint32_t> thread;
        List_->Data()->Threads.ThreadOf(m.Record(), thread);
        const TMessageStore& store = List_->Store();
        for (uint32_t r : thread)
            if (store[r].Flags & mfMarkedForDownload) {
                image = imMarkedForDownload;
                break;
            }
    }
    if (image == imNone) return {};
    return ImageIcon(image);
}

QVariant TMessageTreeModel::data(const QModelIndex& index, int role) const {
    if (!List_ || !index.isValid()) return {};
    try {
        const TNewsMessage m(List_->Data(), static_cast<uint32_t>(index.internalId()));
        // root is worked out once and used for the font, the colour and the icon.
        const bool root = List_->Data()->Threads.Parent(m.Record()) == kNoRecord;
        switch (role) {
        case Qt::DisplayRole:
            return Text(m, index.column());
        case Qt::FontRole:
            return Font(m, root);
        case Qt::ForegroundRole: {
            // A message's own highlight colour replaces the colour of its look.
            if (m.CustomHighlight()) return StoredColour(m.CustomColour());
            return Fonts_[static_cast<size_t>(LookIndex(m, root))].Colour;
        }
        case Qt::DecorationRole:
            return index.column() == ColSubject ? Icon(m, root) : QVariant();
        case Qt::TextAlignmentRole:
            return index.column() == ColLines ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return {};
        }
    } catch (const std::exception&) {
        // A row whose text cannot be read shows empty, with the default look.
        return {};
    }
}

} // namespace tarnel::ui
