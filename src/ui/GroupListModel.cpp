/*
 * Every group is kept once in Groups_, sorted with CompareTextNoCase, holding its escaped name and
 * a one-line description. Visible_ maps shown rows to that list as a list of indexes, rebuilt by
 * Refilter whenever the groups or the filter change. data, GroupName and RemoveRows all go through
 * Visible_, so a row number always means a row as currently shown. Every change resets the whole
 * model rather than inserting or removing rows.
 */
#include "ui/GroupListModel.h"

#include "app/TextUtils.h"
#include "app/WildcardMask.h"
#include "content/ListText.h"

#include <algorithm>

namespace tarnel::ui {

namespace {

// A description as one line of text: blanks for line breaks and tabs, other control characters
// escaped.
QString DescriptionText(const std::string& text) {
    std::string line;
    // Each character is replaced by exactly one character, so the line is exactly as long as the
    // text.
    line.reserve(text.size());
    for (char c : text)
        line += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    // Each tab, CR or LF becomes one blank, so "a\r\nb" gives "a  b" with two blanks before the
    // escaping.
    return QString::fromStdString(EscapeControls(Trim(line)));
}

} // namespace

TGroupListModel::TGroupListModel(QObject* parent) : QAbstractTableModel(parent) {}

TGroupListModel::~TGroupListModel() = default;

void TGroupListModel::SetGroups(std::vector<std::string> names,
                                const std::unordered_map<std::string, std::string>& descriptions) {
    // The names arrive by value, so the caller's vector is left unsorted.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) < 0; });
    beginResetModel();
    Groups_.clear();
    Groups_.reserve(names.size());
    for (std::string& name : names) {
        TGroup g;
        g.Shown = QString::fromStdString(EscapeControls(name));
        // The description is looked up by the raw name before it is moved into g.Name; moving
        // first would leave the key empty.
        if (auto it = descriptions.find(name); it != descriptions.end())
            g.Description = DescriptionText(it->second);
        g.Name = std::move(name);
        Groups_.push_back(std::move(g));
    }
    // Visible_ is emptied inside the reset so the view never sees indexes into the old list;
    // Refilter then fills it in a second reset.
    Visible_.clear();
    endResetModel();
    Refilter();
}

void TGroupListModel::SetFilter(const QString& text) {
    Filter_ = text;
    Refilter();
}

void TGroupListModel::Refilter() {
    std::vector<int> visible;
    visible.reserve(Groups_.size());
    const std::string text = Filter_.toStdString();
    if (text.empty()) {
        for (int i = 0; i < static_cast<int>(Groups_.size()); ++i)
            visible.push_back(i);
    } else {
        // The text wrapped in stars matches anywhere in the name: the filter "comp" becomes
        // "*comp*", which matches "alt.comp.x".
        const TWildcardMask mask("*" + text + "*");
        for (int i = 0; i < static_cast<int>(Groups_.size()); ++i)
            if (mask.Matches(Groups_[static_cast<size_t>(i)].Name)) visible.push_back(i);
    }
    beginResetModel();
    Visible_ = std::move(visible);
    endResetModel();
}

const std::string& TGroupListModel::GroupName(int row) const {
    // at throws std::out_of_range for a row outside the rows shown.
    return Groups_.at(static_cast<size_t>(Visible_.at(static_cast<size_t>(row)))).Name;
}

void TGroupListModel::RemoveRows(std::vector<int> rows) {
    // Sorting and removing duplicates means a row named twice counts once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<char> gone(Groups_.size(), 0);
    for (int row : rows)
        if (row >= 0 && row < static_cast<int>(Visible_.size())) gone[static_cast<size_t>(Visible_[row])] = 1;
    std::vector<TGroup> kept;
    kept.reserve(Groups_.size());
    for (size_t i = 0; i < Groups_.size(); ++i)
        if (!gone[i]) kept.push_back(std::move(Groups_[i]));
    beginResetModel();
    Groups_ = std::move(kept);
    Visible_.clear();
    endResetModel();
    Refilter();
}

int TGroupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Visible_.size());
}

int TGroupListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TGroupListModel::data(const QModelIndex& index, int role) const {
    // An out-of-range row yields an empty value rather than reading past Visible_.
    if (!index.isValid() || index.row() >= static_cast<int>(Visible_.size())) return {};
    const TGroup& g = Groups_[static_cast<size_t>(Visible_[static_cast<size_t>(index.row())])];
    // Any column other than ColName shows the description, which is empty where the server gave
    // none.
    if (role == Qt::DisplayRole) return index.column() == ColName ? g.Shown : g.Description;
    if (role == Qt::ToolTipRole && index.column() == ColDescription && !g.Description.isEmpty())
        return g.Description;
    return {};
}

QVariant TGroupListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == ColName ? QString("Newsgroup") : QString("Description");
}

} // namespace tarnel::ui
