// The My Threads root of the folder tree: its messages in the message list, threads dropped on
// it followed, synchronising and unfollowing.

#include "ui/MyThreadsNode.h"

#include "app/Exceptions.h"
#include "app/LangStrings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "organise/MyThreads.h"
#include "session/Session.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessageTreeModel.h"
#include "ui/OnlineStatus.h"
#include "ui/ReadingPane.h"

#include <QKeyEvent>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <map>

namespace tarnel::ui {

TMyThreadsNode::TMyThreadsNode(TMain& window) : QObject(&window), W_(window) {}

TMyThreadsNode::~TMyThreadsNode() = default;

bool TMyThreadsNode::Shown() const {
    return W_.List().Model()->List() == &W_.Session().MyThreads();
}

void TMyThreadsNode::Show() {
    // Installed again at each showing, it stays once.
    W_.List().Tree()->removeEventFilter(this);
    W_.List().Tree()->installEventFilter(this);
    W_.FolderPanel().ShowMessageList(W_.Session().MyThreads(), false,
                                     QString::fromStdString(MainString("LoadingThreadsMessage")));
}

void TMyThreadsNode::FollowThreads(const std::vector<TNewsMessage>& messages) {
    // The top-level messages, each once, by the group they belong to.
    std::map<TNewsgroup*, std::vector<TNewsMessage>> roots;
    for (const TNewsMessage& m : messages) {
        TNewsMessage root = m;
        while (TNewsMessage p = root.Parent())
            root = p;
        TNewsgroup* g = W_.List().GroupOf(root);
        if (!g) continue;
        std::vector<TNewsMessage>& list = roots[g];
        if (std::find(list.begin(), list.end(), root) == list.end()) list.push_back(root);
    }
    if (roots.empty()) return;
    W_.SetStatusText(QString::fromStdString(MainString("CopyingMessage")));
    try {
        for (const auto& [group, list] : roots)
            W_.Session().MyThreads().FollowThreads(list, group->ServerID(), group->ID());
    } catch (const std::exception& e) {
        W_.Online().AddError(FailureOf(e, "follow the threads in My Threads"));
    }
    W_.SetStatusText(QString());
}

void TMyThreadsNode::FollowDropped(const std::vector<int32_t>& ids) {
    TBaseNewsMessages* list = W_.List().Model()->List();
    if (!list || Shown()) return;
    std::vector<TNewsMessage> messages;
    for (int32_t id : ids)
        if (TNewsMessage m = list->FindByID(id)) messages.push_back(m);
    FollowThreads(messages);
}

void TMyThreadsNode::SyncMyThreads() {
    // Every group's list is loaded, and unloaded again when PurgeHeaders says so: the list shown
    // lets go of it first and is shown again afterwards.
    W_.Reading().Forget();
    W_.List().Model()->SetList(nullptr, false);
    {
        TBusyCursor busy;
        try {
            const int added = W_.Session().MyThreads().SyncAccountThreads(W_.Servers());
            W_.SetStatusText(
                QString("%1 new message%2 followed in My Threads").arg(added).arg(added == 1 ? "" : "s"));
        } catch (const std::exception& e) {
            W_.Online().AddError(FailureOf(e, "synchronise My Threads"));
        }
    }
    const QString status = W_.StatusText(0);
    W_.FolderPanel().FolderSelected();
    W_.SetStatusText(status);
}

void TMyThreadsNode::DeleteMyThread() {
    if (!Shown()) return;
    std::vector<TNewsMessage> roots;
    for (const TNewsMessage& m : W_.List().SelectedMessages()) {
        TNewsMessage root = m;
        while (TNewsMessage p = root.Parent())
            root = p;
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    if (roots.empty()) return;
    W_.Reading().Forget();
    W_.List().Model()->SetList(nullptr, false);
    try {
        // The rows of My Threads go; the articles stay in their groups.
        W_.Session().MyThreads().UnfollowThreads(roots);
        // The rest read again, threaded without the threads let go.
        W_.Session().MyThreads().Clear();
    } catch (const std::exception& e) {
        W_.Online().AddError(FailureOf(e, "stop following the threads"));
    }
    W_.FolderPanel().FolderSelected();
}

bool TMyThreadsNode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == W_.List().Tree() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && Shown()) {
        DeleteMyThread();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnel::ui
