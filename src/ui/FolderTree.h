#pragma once

#include <QTreeWidget>

#include <cstdint>
#include <vector>

namespace tarnel {
class TFolder;
class TNewsgroup;
class TFoundMessages;
class TMyThreads;
class TServer;
class TView;
} // namespace tarnel

namespace tarnel::ui {

// What a folder-tree node stands for.
enum class TNodeKind { LocalRoot, Folder, ServersRoot, Account, Group, View, Found, MyThreads };

// The folder tree: local folders, accounts with their groups and the groups' views, My Threads and
// the search results. Each node carries its kind and the object behind it; local messages dropped
// on a local folder (moved, or copied with Ctrl held) and news messages dropped on My Threads are
// handed out by signals.
class TFolderTree : public QTreeWidget {
    Q_OBJECT
  public:
    explicit TFolderTree(QWidget* parent = nullptr);

    static TNodeKind Kind(const QTreeWidgetItem* item);
    static TFolder* FolderOf(const QTreeWidgetItem* item);
    static TServer* AccountOf(const QTreeWidgetItem* item);
    static TNewsgroup* GroupOf(const QTreeWidgetItem* item);
    static TView* ViewOf(const QTreeWidgetItem* item);
    static TFoundMessages* FoundOf(const QTreeWidgetItem* item);
    static TMyThreads* MyThreadsOf(const QTreeWidgetItem* item);
    static void SetNode(QTreeWidgetItem* item, TNodeKind kind, void* object);

    // The node of an object, or null.
    QTreeWidgetItem* FindNode(const void* object) const;

  signals:
    // copy: the drop asked for copies (Ctrl held); else the messages move.
    void MessagesDropped(TFolder* target, const std::vector<int32_t>& ids, bool copy);
    // Messages of the message list were dropped on My Threads (their row IDs).
    void ThreadsDropped(const std::vector<int32_t>& ids);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    TFolder* DropTarget(const QPoint& pos) const;
    bool OnMyThreads(const QPoint& pos) const;
};

} // namespace tarnel::ui
