#pragma once

#include "model/NewsMessage.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QModelIndex;
class QPoint;
class QTreeView;

namespace tarnel {
enum TMessageAction : int;
class TNewsgroup;
} // namespace tarnel

namespace tarnel::ui {

class TBodyPrefetch;
class TMain;
class TMessageTreeModel;

// The main window's message list: the threads of the open group, view or found messages, their
// selection and focus, moving through them, sorting, the actions on messages and threads (marks,
// watch, ignore, delete, highlight, download, block the sender), and the open group's new rows
// read in slices while the window keeps answering.
class TMessageList : public QObject {
    Q_OBJECT
  public:
    // Rows of a large arrival in the open group read between two turns of the event loop.
    static inline size_t RowsPerSlice = 20000;

    explicit TMessageList(TMain& window);
    ~TMessageList() override;

    // Makes the tree and its model (children of the window) and the actions on messages.
    void CreateWidgets();
    void CreateActions();
    QTreeView* Tree() const { return Tree_; }
    TMessageTreeModel* Model() const { return Model_; }

    TNewsMessage FocusedMessage() const;
    std::vector<TNewsMessage> SelectedMessages() const;
    // Focuses and selects one message of the shown list (expanding its thread).
    void SelectMessage(const TNewsMessage& message);
    // The group of the shown message list: the selected group, or the group of the selected view.
    TNewsgroup* ListGroup() const;
    // The list shown spans groups (the Found Messages, My Threads): its messages are copies, and
    // what is done to one is done through the message's own group.
    bool SpansGroups() const;
    // The group a shown message belongs to: the list's group, or the message's own; null when its
    // group is gone.
    TNewsgroup* GroupOf(const TNewsMessage& m) const;
    // Runs act with the message's group and the group's own message: the message itself in a
    // group's list or view; in a list that spans groups the group's copy, whose state the shown
    // copy then takes. Nothing when the message's group is gone.
    void ThroughGroup(const TNewsMessage& m,
                      const std::function<void(TNewsgroup& group, const TNewsMessage& own)>& act) const;
    // Toggles a state on the whole threads of the selected messages; false when nothing was done.
    bool ToggleOnThreads(bool (TNewsMessage::*isOn)() const, TMessageAction on, TMessageAction off);
    // Repaints the list and the folder counts.
    void RepaintLists();
    // The sort marks of both lists' headers.
    void UpdateSortIndicators();
    // The actions on messages enabled and checked for the message in focus.
    void UpdateActions();
    // The group's list changed under the window (new rows stored): read them, in slices when many.
    void ReloadGroup(TNewsgroup* group);
    // New rows of the open group are being read in slices.
    bool Reloading() const { return Reloading_.has_value(); }
    // Articles arrived (their row IDs): the found messages' copies and the list shown take note,
    // and the message in the pane is shown again when it is one of them.
    void ArticlesArrived(const std::vector<int32_t>& ids);
    // The threads followed changed (new replies followed after a header download): My Threads, when
    // shown, reads them.
    void FollowedChanged();
    // The bodies fetched ahead of the reader.
    TBodyPrefetch& Prefetch() const { return *Prefetch_; }

  public slots:
    void ThreadMarkDownload();
    void WatchMessage();
    void IgnoreMessage();
    void MarkAllAsRead();
    void MarkAllAsUnread();
    void MarkThreadRead();
    void MarkThreadUnread();
    void DeleteMessage();
    void DeleteThread();
    void HighlightSubThread();
    void BlockSender();
    void DownloadSingle();
    void DownloadMarkedAction();
    void NextMessage();
    void PreviousMessage();
    void NextThread();
    void PreviousThread();
    void NextUnread();
    void ExpandThread();
    void CollapseThread();

  private:
    // Selection handling. A row pressed with the mouse becomes current before it is selected, a
    // row reached by keys is selected before it becomes current: either change may be the one
    // after which a row is both, and then it is shown.
    void MessageSelected();
    void MessageSelectionChanged();
    void MessageDoubleClicked(const QModelIndex& index);
    void MessageMenu(const QPoint& pos);
    void SortMessages(int column);
    void MoveTo(int32_t record);
    // Each selected row's thread (the row and all below it), without repeats.
    std::vector<TNewsMessage> SelectedThreads(bool wholeThread) const;
    void ContinueReload();
    void FinishReload(TNewsgroup* group);

    // A large arrival in the open group is read in slices between events; the records and
    // deletions counted before its first slice tell whether the tree must be taken again.
    struct TSlicedReload {
        int GroupID = 0;
        size_t Records = 0, Deleted = 0;
    };
    TMain& W_;
    QTreeView* Tree_ = nullptr;
    TMessageTreeModel* Model_ = nullptr;
    std::optional<TSlicedReload> Reloading_;
    std::unique_ptr<TBodyPrefetch> Prefetch_;
};

} // namespace tarnel::ui
