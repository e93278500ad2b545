#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

class QLineEdit;
class QToolBar;
class QTreeWidgetItem;

namespace tarnel {
class TFilters;
class TIndexSelectedThread;
class TNewsgroup;
class TView;
class TViews;
} // namespace tarnel

namespace tarnel::ui {

class TMain;

// The main window's organising: the views of the groups shown so far (nodes under their groups
// in the folder tree), the Found Messages node and the quick search box, the filters, the
// incremental indexer, and the dialogs of filters, blocked senders, key bindings, the Find search
// and the full reindex.
class TOrganising : public QObject {
    Q_OBJECT
  public:
    explicit TOrganising(TMain& window);
    ~TOrganising() override;

    // Makes its actions in the window's list (before the menus are built).
    void CreateActions();
    // The filters, the search box (after the main toolbar) and the indexer, at the start; the
    // indexer stopped at the finish-up.
    void Start();
    void Stop();
    // A new incremental indexer, after a stop for work that wants the index to itself.
    void StartIndexer();

    TFilters& Filters();
    // The views of a group (loaded on first use).
    TViews& ViewsOf(TNewsgroup& group);
    TView* SelectedView() const;
    void SelectView(TView* view);
    // Selects the Found Messages node and shows the results.
    void SelectFound();
    QLineEdit* FindEdit() const;
    // The quick search box's search: the hits replace the Found Messages, which are shown.
    void QuickSearch(const QString& text);
    // The incremental indexer runs.
    bool Indexing() const;

    // The folder tree's part: view nodes under a group's node, their captions with unread counts.
    void AddViewNodes(QTreeWidgetItem* groupNode, TNewsgroup& group);
    void RefreshViewCounts();
    // The group goes (unsubscribed, its account deleted): its views are forgotten.
    void ForgetViews(TNewsgroup& group);
    // Shows a view or the results when the node holds one; false for other nodes.
    bool ShowListNode(QTreeWidgetItem* item);
    // The page of a selected view with no message in focus; false for other nodes.
    bool ShowViewPage(QTreeWidgetItem* item);
    // The group's messages changed (deleted, or new ones arrived): a view of it that is shown
    // selects again.
    void ListChanged(int groupID);

  public slots:
    void AddView();
    void RenameView();
    void DeleteView();
    void ViewProperties();
    void RefreshView();
    void FilterOptions();
    void FindMessages();
    void Blocked();
    void ShortcutsAction();
    void PerformIndex();
    // The reindex started by itself (the advice page's link).
    void ReindexNow();
    // Once started: the advice to reindex when the index was made new and messages are stored.
    void OfferReindex();
    void DeleteFound();
    void EmptyFound();

  private:
    QString ViewCaption(TView& view) const;
    // The group's views read again from the table and its node's children rebuilt.
    void ReloadViews(TNewsgroup& group, bool expand);

    struct TGroupViews {
        TNewsgroup* Group = nullptr;
        std::unique_ptr<TViews> Views;
    };
    TMain& W_;
    std::map<int32_t, TGroupViews> Views_; // by group ID
    // Views whose selection was made at least once: their counts are known.
    std::set<int32_t> Selected_;
    std::unique_ptr<TFilters> Filters_;
    std::unique_ptr<TIndexSelectedThread> Indexer_;
    QToolBar* FindBar_ = nullptr;
    QLineEdit* FindEdit_ = nullptr;
};

} // namespace tarnel::ui
