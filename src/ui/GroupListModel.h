#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

namespace tarnel::ui {

// The subscription window's list of the server's groups that are not subscribed: each name with
// the server's description of it (where the server gave one), sorted by name. The list is taken
// once; the filter then only chooses the rows shown, so filtering at each key stays quick however
// long the list is.
class TGroupListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum TColumn { ColName = 0, ColDescription = 1, ColumnCount = 2 };

    explicit TGroupListModel(QObject* parent = nullptr);
    ~TGroupListModel() override;

    // The groups (any order; sorted here) with the descriptions known; the filter stays.
    void SetGroups(std::vector<std::string> names,
                   const std::unordered_map<std::string, std::string>& descriptions);
    // Shows the groups whose name holds the text (a wildcard mask "*text*", letters in any case;
    // an empty text shows all, a mask that is not valid none).
    void SetFilter(const QString& text);
    const QString& Filter() const { return Filter_; }
    // The group name of a row shown.
    const std::string& GroupName(int row) const;
    // Takes the rows shown (their groups were subscribed) out of the list.
    void RemoveRows(std::vector<int> rows);
    // Groups in the list, shown or not.
    int GroupCount() const { return static_cast<int>(Groups_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    struct TGroup {
        std::string Name;
        QString Shown;       // the name as shown (control characters escaped)
        QString Description; // one line, control characters escaped
    };
    void Refilter();

    std::vector<TGroup> Groups_;
    std::vector<int> Visible_; // indexes into Groups_, in order
    QString Filter_;
};

} // namespace tarnel::ui
