#pragma once

#include "model/NewsMessage.h"

#include <QObject>

#include <cstdint>
#include <vector>

namespace tarnel::ui {

class TMain;

// The My Threads root of the folder tree, the place to read the threads followed across all
// groups: selecting it shows the followed messages in the message list (what is done to one of
// them is done through its own group); messages dropped on it have their threads followed;
// "Synchronise threads" follows the new replies in every subscribed group; "Remove thread from My
// Threads" (or the Delete key) stops following a thread, its articles staying in their group.
class TMyThreadsNode : public QObject {
    Q_OBJECT
  public:
    explicit TMyThreadsNode(TMain& window);
    ~TMyThreadsNode() override;

    // Shows the followed messages in the message list (the node was selected).
    void Show();
    // The node's list is the one shown.
    bool Shown() const;
    // Follows the whole thread of each message, from its top-level message, in the message's own
    // group.
    void FollowThreads(const std::vector<TNewsMessage>& messages);
    // Follows the threads of messages of the shown list dropped on the node (their row IDs).
    void FollowDropped(const std::vector<int32_t>& ids);

  public slots:
    void SyncMyThreads();
    void DeleteMyThread();

  protected:
    // The Delete key in the message list while the node is shown.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TMain& W_;
};

} // namespace tarnel::ui
