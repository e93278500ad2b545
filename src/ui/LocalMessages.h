#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

class QPoint;
class QTreeView;

namespace tarnel {
class TFolder;
class TLocalMessage;
} // namespace tarnel

namespace tarnel::ui {

class TLocalMessageModel;
class TMain;

// The main window's list of a local folder's messages (Outbox, Sent Items, Drafts, Deleted Items
// and the user's folders): showing a folder, the selection and the message shown, sorting, and
// deleting, moving and copying messages between folders (also by dragging them onto the tree).
class TLocalMessages : public QObject {
    Q_OBJECT
  public:
    explicit TLocalMessages(TMain& window);
    ~TLocalMessages() override;

    // Makes the list and its model (children of the window).
    void CreateWidgets();
    QTreeView* Tree() const { return Tree_; }
    TLocalMessageModel* Model() const { return Model_; }

    void ShowLocalFolder(TFolder* folder);
    TLocalMessage* FocusedLocalMessage() const;
    std::vector<int32_t> SelectedLocalIDs() const;
    void SelectLocalMessages(const std::vector<int32_t>& ids);
    // The local folders changed under the window (a message stored by an editor or a send).
    void LocalMessagesChanged();
    void DeleteLocalMessages();
    void MoveLocalMessages(TFolder* target, const std::vector<int32_t>& ids);
    void CopyLocalMessages(TFolder* target, const std::vector<int32_t>& ids);

  private:
    friend class TMain; // restores and saves the sort with the layout
    friend class TMessageList;
    // A row pressed with the mouse becomes current before it is selected, a row reached by keys
    // is selected before it becomes current: either change may be the one after which a row is
    // both, and then it is shown.
    void LocalMessageSelected();
    void LocalSelectionChanged();
    void SortLocalMessages(int column);
    void LocalMessageMenu(const QPoint& pos);

    TMain& W_;
    QTreeView* Tree_ = nullptr;
    TLocalMessageModel* Model_ = nullptr;
    int SortColumn_ = 2, SortDirection_ = 0;
};

} // namespace tarnel::ui
