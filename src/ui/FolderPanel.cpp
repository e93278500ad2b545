// The main window's folder tree: local folders, accounts with their groups, views and the found
// messages; the selection and the page shown for it; the operations on accounts, groups and
// folders; the program's own links and a news address passed in.

#include "ui/FolderPanel.h"
#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/OwnLinks.h"
#include "model/ArticleLookup.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/MessageDocument.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "model/WholeListLoad.h"
#include "nntp/NewsURL.h"
#include "nntp/OnlineQueue.h"
#include "organise/MyThreads.h"
#include "organise/Search.h"
#include "organise/Views.h"
#include "session/Session.h"
#include "ui/AccountOptionsForm.h"
#include "ui/AccountsForm.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/FolderTree.h"
#include "ui/Icons.h"
#include "ui/InfoPages.h"
#include "ui/InputText.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/MyThreadsNode.h"
#include "ui/NewsgroupOptionsForm.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/ReadingPane.h"
#include "ui/SetupNewsgroupsForm.h"
#include "ui/Writing.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <set>
#include <sstream>

namespace tarnel::ui {

namespace {

// Compares the folder's name with each special folder name in turn, and the first match picks that
// folder's icon; any other folder gets the plain folder icon.
int FolderImage(const TFolder& f) {
    if (SameText(f.FolderName(), kDeletedFolder)) return imDeleted;
    if (SameText(f.FolderName(), kOutboxFolder)) return imOutbox;
    if (SameText(f.FolderName(), kSentItemsFolder)) return imSentItems;
    if (SameText(f.FolderName(), kDraftsFolder)) return imDrafts;
    return imFolder;
}

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

namespace {

// The registry key under which SaveFolderState writes, and RestoreFolderState reads, the
// "Expanded" and "Selected" values.
constexpr const char* kFolderTreeKey = "\\Software\\Quarlstad\\Tarnel2\\FolderTree";

// A node's name that holds between runs: its kind and the ID of its object in the store.
std::string NodeKey(const QTreeWidgetItem* item) {
    // The roots and the two session nodes get fixed names; the other kinds append their object's
    // ID, so a group with ID 42 gives "group:42". No key contains a space, which lets
    // SaveFolderState join keys with spaces and RestoreFolderState split them on whitespace.
    switch (TFolderTree::Kind(item)) {
    case TNodeKind::LocalRoot:
        return "local";
    case TNodeKind::ServersRoot:
        return "servers";
    case TNodeKind::Found:
        return "found";
    case TNodeKind::MyThreads:
        return "mythreads";
    case TNodeKind::Folder:
        return "folder:" + std::to_string(TFolderTree::FolderOf(item)->ID());
    case TNodeKind::Account:
        return "account:" + std::to_string(TFolderTree::AccountOf(item)->ID());
    case TNodeKind::Group:
        return "group:" + std::to_string(TFolderTree::GroupOf(item)->ID());
    case TNodeKind::View:
        return "view:" + std::to_string(TFolderTree::ViewOf(item)->ID());
    }
    // A kind outside the switch gives an empty key.
    return "";
}

} // namespace

// Parented to the main window, so Qt deletes the panel with it. The tree itself is only built in
// CreateWidgets, which must run before any method that uses Tree_.
TFolderPanel::TFolderPanel(TMain& window)
    : QObject(&window), W_(window), MyThreads_(std::make_unique<TMyThreadsNode>(window)) {}

// Defined out of line, after the include of TMyThreadsNode's header, so the unique_ptr member is
// destroyed with its full type known.
TFolderPanel::~TFolderPanel() = default;

// Builds the folder tree and wires its signals: a change of current node runs FolderSelected, and
// a double click on a group fetches its headers only when the DoubleClickHeaders setting is on.
void TFolderPanel::CreateWidgets() {
    Tree_ = new TFolderTree(&W_);
    // This also fires for every programmatic setCurrentItem, which is why DisplayFolders and the
    // removal paths block the tree's signals while they clear and rebuild it.
    connect(Tree_, &QTreeWidget::currentItemChanged, this, [this] { FolderSelected(); });
    connect(Tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (TFolderTree::GroupOf(item) && Settings().DoubleClickHeaders()) W_.Online().GroupHeaders();
    });
    Tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // FolderMenu receives the click position in the viewport's coordinates and maps it to global
    // coordinates itself.
    connect(Tree_, &QWidget::customContextMenuRequested, this, &TFolderPanel::FolderMenu);
    // The move runs after the drag has ended, not inside it.
    connect(Tree_, &TFolderTree::MessagesDropped, this,
            [this](TFolder* target, const std::vector<int32_t>& ids, bool copy) {
                // Target, ids and the copy flag are captured by value, because the signal's vector
                // reference does not outlive the emission and the zero-delay timer runs later.
                QTimer::singleShot(0, this, [this, target, ids, copy] {
                    if (copy)
                        W_.Local().CopyLocalMessages(target, ids);
                    else
                        W_.Local().MoveLocalMessages(target, ids);
                });
            });
    connect(Tree_, &TFolderTree::ThreadsDropped, this, [this](const std::vector<int32_t>& ids) {
        // Threads dropped on the tree are followed the same way: deferred to the event loop, with
        // the IDs copied.
        QTimer::singleShot(0, this, [this, ids] { MyThreads_->FollowDropped(ids); });
    });
}

// Null when no node is current or the current node is not an account; SelectedGroup and
// SelectedFolder work the same way for their kinds.
TServer* TFolderPanel::SelectedAccount() const {
    return TFolderTree::AccountOf(Tree_->currentItem());
}

TNewsgroup* TFolderPanel::SelectedGroup() const {
    return TFolderTree::GroupOf(Tree_->currentItem());
}

TFolder* TFolderPanel::SelectedFolder() const {
    return TFolderTree::FolderOf(Tree_->currentItem());
}

void TFolderPanel::SelectAccount(TServer* server) {
    // An object without a node leaves the selection as it is. Otherwise the change of current item
    // emits currentItemChanged, which runs FolderSelected.
    if (QTreeWidgetItem* item = Tree_->FindNode(server)) Tree_->setCurrentItem(item);
}

void TFolderPanel::SelectGroup(TNewsgroup* group) {
    if (QTreeWidgetItem* item = Tree_->FindNode(group)) Tree_->setCurrentItem(item);
}

void TFolderPanel::SelectFolder(TFolder* folder) {
    if (QTreeWidgetItem* item = Tree_->FindNode(folder)) Tree_->setCurrentItem(item);
}

// Rebuilds the whole tree from the store, then puts back the selection and the expanded accounts
// and groups. It matches them by object pointer, not by node.
void TFolderPanel::DisplayFolders() {
    WriteLog("Displaying folders list");
    QTreeWidgetItem* current = Tree_->currentItem();
    // Of the checks below, the last one that matches sets selected. For the two roots no object is
    // found, so selected stays null and selectedKind alone tells whether the servers root was
    // current.
    const void* selected = nullptr;
    TNodeKind selectedKind = TNodeKind::LocalRoot;
    if (current) {
        selectedKind = TFolderTree::Kind(current);
        if (TFolder* f = TFolderTree::FolderOf(current)) selected = f;
        if (TServer* s = TFolderTree::AccountOf(current)) selected = s;
        if (TNewsgroup* g = TFolderTree::GroupOf(current)) selected = g;
        if (TView* v = TFolderTree::ViewOf(current)) selected = v;
        if (TFoundMessages* f = TFolderTree::FoundOf(current)) selected = f;
        if (TMyThreads* t = TFolderTree::MyThreadsOf(current)) selected = t;
    }
    // Expanded accounts stay expanded.
    std::vector<const void*> expanded;
    // Only accounts and groups are remembered, since groups carry view children. Their pointers
    // are compared with the rebuilt nodes further down.
    for (QTreeWidgetItemIterator it(Tree_); *it; ++it) {
        if (!(*it)->isExpanded()) continue;
        if (TServer* s = TFolderTree::AccountOf(*it))
            expanded.push_back(s);
        else if (TNewsgroup* g = TFolderTree::GroupOf(*it))
            expanded.push_back(g);
    }

    // The blocker lasts to the end of the function, so neither clear() nor the setCurrentItem
    // below emits currentItemChanged. FolderSelected is therefore called explicitly when needed.
    const QSignalBlocker block(Tree_);
    Tree_->clear();
    auto* local = new QTreeWidgetItem(Tree_, {W_.Lang("LocalFoldersHeader")});
    TFolderTree::SetNode(local, TNodeKind::LocalRoot, nullptr);
    local->setIcon(0, ImageIcon(imLocalFolders));
    // Local folders are added in the store's tree order.
    for (TFolder* f : W_.Folders().TreeOrder()) {
        auto* item = new QTreeWidgetItem(local, {Q(f->DisplayName())});
        TFolderTree::SetNode(item, TNodeKind::Folder, f);
        item->setIcon(0, ImageIcon(FolderImage(*f)));
    }
    auto* servers = new QTreeWidgetItem(Tree_, {W_.Lang("ServersHeader")});
    TFolderTree::SetNode(servers, TNodeKind::ServersRoot, nullptr);
    servers->setIcon(0, ImageIcon(imServers));
    for (int i = 0; i < W_.Servers().Count(); ++i) {
        TServer& s = W_.Servers().Item(i);
        auto* account = new QTreeWidgetItem(servers, {Q(s.DisplayName())});
        TFolderTree::SetNode(account, TNodeKind::Account, &s);
        account->setIcon(0, ImageIcon(imAccount));
        TNewsgroups& groups = s.Newsgroups();
        for (int g = 0; g < groups.Count(); ++g) {
            auto* group = new QTreeWidgetItem(account, {Q(groups.Item(g).DisplayName())});
            TFolderTree::SetNode(group, TNodeKind::Group, &groups.Item(g));
            group->setIcon(0, ImageIcon(imGroup));
            // Views are added under their group before the group's remembered expansion is
            // applied, so an expanded group shows its views again.
            W_.Organise_->AddViewNodes(group, groups.Item(g));
            if (std::find(expanded.begin(), expanded.end(), &groups.Item(g)) != expanded.end())
                group->setExpanded(true);
        }
        if (std::find(expanded.begin(), expanded.end(), &s) != expanded.end()) account->setExpanded(true);
    }
    auto* myThreads = new QTreeWidgetItem(Tree_, {W_.Lang("MyThreadsHeader")});
    // My Threads and Found point at the session's single objects, so FindNode can locate them
    // again after each rebuild.
    TFolderTree::SetNode(myThreads, TNodeKind::MyThreads, &W_.Session_->MyThreads());
    myThreads->setIcon(0, ImageIcon(imMyThreads));
    auto* found = new QTreeWidgetItem(Tree_, {W_.Lang("FoundHeader")});
    TFolderTree::SetNode(found, TNodeKind::Found, &W_.Session_->Found());
    found->setIcon(0, ImageIcon(imFound));
    // The roots always start expanded here. RestoreFolderState may collapse them afterwards from
    // the saved state.
    local->setExpanded(true);
    servers->setExpanded(true);
    // Replaces the plain captions set above for groups and accounts with captions carrying unread
    // counts, and refreshes the views' counts.
    RefreshFolderCounts();
    WriteLog("Finished folders list");

    QTreeWidgetItem* again = Tree_->FindNode(selected);
    // The servers root has no object, so it is reselected by kind. Any other node whose object is
    // gone falls back to the local root below.
    if (!again && current && !selected) again = selectedKind == TNodeKind::ServersRoot ? servers : nullptr;
    // When the same node is found again, the list already on show stays loaded and only the info
    // page is redrawn. A new node needs a full FolderSelected.
    const bool same = again != nullptr;
    if (!again) again = local;
    // Opens the parent so the reselected node is visible.
    if (again->parent()) again->parent()->setExpanded(true);
    Tree_->setCurrentItem(again);
    if (!same) {
        // Needed because the signal blocker from above is still in scope and has suppressed
        // currentItemChanged.
        FolderSelected();
    } else {
        ShowDefaultPage();
    }
}

// Records only nodes that have children and are expanded, for example "local servers account:3
// group:17", plus the current node's key, or an empty string when nothing is current.
void TFolderPanel::SaveFolderState() {
    std::string expanded;
    for (QTreeWidgetItemIterator it(Tree_); *it; ++it)
        if ((*it)->childCount() > 0 && (*it)->isExpanded())
            expanded += (expanded.empty() ? "" : " ") + NodeKey(*it);
    TRegistry registry(CreateHomeDir());
    registry.WriteString(kFolderTreeKey, "Expanded", expanded);
    registry.WriteString(kFolderTreeKey, "Selected",
                         Tree_->currentItem() ? NodeKey(Tree_->currentItem()) : "");
}

// Restores what SaveFolderState wrote. Every node with children is set expanded or collapsed from
// the saved set, so a root missing from the list ends up collapsed.
void TFolderPanel::RestoreFolderState() {
    TRegistry registry(CreateHomeDir());
    const std::optional<std::string> expanded = registry.ReadString(kFolderTreeKey, "Expanded");
    const std::optional<std::string> selected = registry.ReadString(kFolderTreeKey, "Selected");
    // An existing comment notes this case. Having either value stored is enough to apply the saved
    // state.
    if (!expanded && !selected) return; // a first run: the roots stay open as built
    std::set<std::string> open;
    // An absent "Expanded" value reads as an empty list, so if only "Selected" was stored, every
    // node with children collapses.
    std::istringstream words(expanded.value_or(""));
    for (std::string key; words >> key;)
        open.insert(key);
    QTreeWidgetItem* chosen = nullptr;
    {
        // The blocker is scoped to the loop, so the expansion changes emit nothing. The
        // setCurrentItem further down runs outside it, and its signal runs FolderSelected.
        const QSignalBlocker block(Tree_);
        for (QTreeWidgetItemIterator it(Tree_); *it; ++it) {
            const std::string key = NodeKey(*it);
            if ((*it)->childCount() > 0) (*it)->setExpanded(open.count(key) > 0);
            if (selected && key == *selected) chosen = *it;
        }
    }
    // Reselecting the node that is already current would not emit a change, so nothing more is
    // done.
    if (!chosen || chosen == Tree_->currentItem()) return;
    // Ancestors are opened even if they were saved collapsed, so the chosen node is visible.
    for (QTreeWidgetItem* p = chosen->parent(); p; p = p->parent())
        p->setExpanded(true);
    Tree_->setCurrentItem(chosen);
}

// Group nodes show their unread count, for example "misc.test (12)", in bold. Account nodes show
// the sum over their groups. Nodes with watched unread messages take the configured colour. All
// other nodes are skipped here; views are refreshed by Organise at the end.
void TFolderPanel::RefreshFolderCounts() {
    const QColor watchedColour = StoredColour(Settings().WatchedUnreadFontColour());
    for (QTreeWidgetItemIterator it(Tree_); *it; ++it) {
        QTreeWidgetItem* item = *it;
        int64_t unread = 0, watched = 0;
        QString caption;
        if (TNewsgroup* g = TFolderTree::GroupOf(item)) {
            unread = g->UnreadCount();
            // The watched count is only asked for when there are unread messages at all.
            watched = unread > 0 ? g->WatchedUnreadCount() : 0;
            caption = Q(g->DisplayName());
        } else if (TServer* s = TFolderTree::AccountOf(item)) {
            for (int i = 0; i < s->Newsgroups().Count(); ++i) {
                TNewsgroup& g = s->Newsgroups().Item(i);
                const int64_t n = g.UnreadCount();
                unread += n;
                // An account with groups of 3, 0 and 12 unread shows "(15)". Watched counts are
                // summed only over the groups with unread messages.
                if (n > 0) watched += g.WatchedUnreadCount();
            }
            caption = Q(s->DisplayName());
        } else {
            continue;
        }
        if (unread > 0) caption += QString(" (%1)").arg(unread);
        item->setText(0, caption);
        QFont font = Tree_->font();
        font.setBold(unread > 0);
        item->setFont(0, font);
        // An empty QVariant clears the role, so the node goes back to the tree's default colour.
        item->setData(0, Qt::ForegroundRole, watched > 0 ? QVariant(watchedColour) : QVariant());
    }
    W_.Organise_->RefreshViewCounts();
}

// Disables the message-specific actions and detaches the reading pane and the message list from
// what they showed. It then unloads other groups if configured, opens whatever suits the new node
// and redraws the info page.
void TFolderPanel::FolderSelected() {
    for (const char* name :
         {"IgnoreMessage", "WatchMessage", "GroupHeaders", "ServerHeaders", "ThreadMarkDownload",
          "SaveAsHTML", "PrintMessage", "CreateReply", "QuickSend", "CancelMessage"})
        W_.Action(name)->setEnabled(false);
    W_.Reading().Forget();
    W_.Reading_->ShownLocalID_ = 0;
    W_.List_->Model()->SetList(nullptr, false);
    W_.Reading_->Attachments_->hide();
    W_.Reading_->Attachments_->clear();
    QTreeWidgetItem* item = Tree_->currentItem();
    TNewsgroup* group = TFolderTree::GroupOf(item);
    // With PurgeHeaders on, every group's message list except the newly selected group's is
    // unloaded. Groups that are busy or still retrieving are left alone.
    if (Settings().PurgeHeaders()) {
        for (int s = 0; s < W_.Servers().Count(); ++s) {
            TNewsgroups& groups = W_.Servers().Item(s).Newsgroups();
            for (int g = 0; g < groups.Count(); ++g) {
                TNewsgroup& ng = groups.Item(g);
                if (&ng != group && !ng.Busy() && !ng.Messages().Retrieving()) ng.Unload();
            }
        }
    }
    // Views and the found messages are shown by Organise, My Threads by its own node, and a local
    // folder by the local message tree.
    if (TFolderTree::ViewOf(item) || TFolderTree::FoundOf(item)) {
        W_.Organise_->ShowListNode(item);
    } else if (TFolderTree::MyThreadsOf(item)) {
        MyThreads_->Show();
    } else if (TFolder* folder = TFolderTree::FolderOf(item)) {
        W_.Local_->ShowLocalFolder(folder);
        W_.HeaderPanel_->setCurrentWidget(W_.Local_->Tree());
    } else if (group) {
        W_.Action("GroupHeaders")->setEnabled(true);
        W_.Action("ServerHeaders")->setEnabled(true);
        if (!OpenLargeGroup(*group))
            ShowMessageList(group->Messages(), group->IsBinaries(), W_.Lang("LoadingGroupMessage"));
    } else {
        // For a root or an account, the local model is detached and the empty message list is
        // shown. Only an account gets ServerHeaders back.
        W_.Local_->Model()->SetFolder(nullptr);
        W_.HeaderPanel_->setCurrentWidget(W_.List_->Tree());
        if (TFolderTree::AccountOf(item)) W_.Action("ServerHeaders")->setEnabled(true);
    }
    W_.Writing_->UpdateQuickReply();
    ShowDefaultPage();
}

// The message count from which a group with nothing loaded yet is read in the background by
// OpenLargeGroup instead of blocking the window.
int64_t TFolderPanel::LargeGroupRows = 100000;

bool TFolderPanel::OpenLargeGroup(TNewsgroup& group) {
    TNewsMessages& list = group.Messages();
    const bool running = list.WholeLoad() != nullptr;
    // Example: a group of 250,000 messages with no list loaded (LastLoadedID below 0, Count 0)
    // goes to the background. A group of 5,000, or one already loaded, returns false and is loaded
    // by ShowMessageList. A job already running always returns true.
    if (!running && (list.LastLoadedID() >= 0 || list.Count() > 0 || group.MessageCount() < LargeGroupRows))
        return false;
    W_.HeaderPanel_->setCurrentWidget(W_.List_->Tree());
    const int32_t id = group.ID();
    const QString status = W_.Lang("LoadingGroupMessage");
    W_.SetStatusText(status);
    if (running) return true; // the job started at an earlier selection shows the list when done
    // Updates the status every 100 ms with the job's progress. For example, 30,000 rows read of
    // 120,000 adds " 25%", and the figure is capped at 100. Ticks do nothing while another node is
    // selected, and the timer keeps running until the load callback deletes it.
    QPointer<QTimer> progress = new QTimer(this);
    connect(progress, &QTimer::timeout, this, [this, id, status] {
        TNewsgroup* g = SelectedGroup();
        if (!g || g->ID() != id || !g->Messages().WholeLoad()) return;
        const TWholeListLoad& job = *g->Messages().WholeLoad();
        if (job.RowsTotal() > 0)
            W_.SetStatusText(
                status + QString(" %1%").arg(std::min<int64_t>(100, job.RowsRead() * 100 / job.RowsTotal())));
    });
    progress->start(100);
    // The callback can run after the panel or the timer is gone, so both are held by QPointer and
    // checked first.
    QPointer<TFolderPanel> self(this);
    // The job's boolean result is ignored. The list is attached only if the same group is still
    // selected when the load ends.
    list.StartWholeLoad([self, id, progress](bool) {
        if (progress) progress->deleteLater();
        if (!self) return;
        TNewsgroup* g = self->SelectedGroup();
        // Another folder is open now: the group keeps its list for when it is selected again.
        if (!g || g->ID() != id) return;
        TMain& w = self->W_;
        w.List_->Model()->SetList(&g->Messages(), g->IsBinaries());
        w.SetStatusText(QString());
        w.HeaderPanel_->setCurrentWidget(w.List_->Tree());
        self->RefreshFolderCounts();
        self->ShowDefaultPage();
    });
    return true;
}

// Loads a list synchronously under a busy cursor. A failure is added to the online error list, but
// the list is still attached to the model afterwards. The optional loaded callback runs only after
// a successful Load.
void TFolderPanel::ShowMessageList(TBaseNewsMessages& list, bool binaries, const QString& status,
                                   const std::function<void()>& loaded) {
    TBusyCursor busy;
    W_.SetStatusText(status);
    // Forces the status text to paint now, because the event loop does not run during Load.
    W_.Panels_[0]->repaint();
    try {
        list.Load();
        if (loaded) loaded();
    } catch (const std::exception& e) {
        W_.Online_->AddError(FailureOf(e, "load the message list"));
    }
    W_.List_->Model()->SetList(&list, binaries);
    W_.SetStatusText(QString());
    W_.HeaderPanel_->setCurrentWidget(W_.List_->Tree());
    RefreshFolderCounts();
}

// Chooses the info page for the reading pane from the current node. A page is not drawn over a
// message the user has focused. The static pages are skipped when PaneState_ shows they are
// already on show; the account and group pages are always redrawn, because their counts change.
void TFolderPanel::ShowDefaultPage() {
    // A fresh token for each call, given both to the document and to InfoPage for the page's
    // links.
    const std::string token = NewLinkToken();
    auto show = [&](const std::string& page, const std::vector<std::pair<std::string, std::string>>& values,
                    TPaneState state) {
        TMessageDocument doc;
        doc.Token = token;
        doc.HTML = InfoPage(page, values, token);
        W_.Reading_->Pane_->ShowDocument(doc);
        W_.Reading_->PaneState_ = state;
        // No message is on show now: clicking the one shown before shows it again.
        W_.Reading_->Shown_ = TNewsMessage();
        W_.Reading_->ShownLocalID_ = 0;
    };
    QTreeWidgetItem* item = Tree_->currentItem();
    // With no account at all, the page about adding a server wins over any selection.
    if (W_.Servers().Count() == 0) {
        if (W_.Reading_->PaneState_ != TPaneState::NoAccounts)
            show("noservers.htm", {}, TPaneState::NoAccounts);
        return;
    }
    if (!item) {
        // With no current node, a blank document is shown and PaneState_ is left unchanged.
        TMessageDocument doc = RenderEmptyDocument(token);
        W_.Reading_->Pane_->ShowDocument(doc);
        return;
    }
    if (TServer* s = TFolderTree::AccountOf(item)) {
        TNewsgroups& groups = s->Newsgroups();
        if (groups.Count() == 0) {
            if (W_.Reading_->PaneState_ != TPaneState::AccountWithoutGroups)
                show("nogroups.htm", {{"servername", s->DisplayName()}}, TPaneState::AccountWithoutGroups);
            return;
        }
        int64_t unread = 0;
        // Example: groups with 3, 0 and 12 unread give an "unreadcount" of 15 on the account page.
        for (int i = 0; i < groups.Count(); ++i)
            unread += groups.Item(i).UnreadCount();
        show("serverinfo.htm",
             {{"servername", s->DisplayName()},
              {"groupcount", std::to_string(groups.Count())},
              {"unreadcount", std::to_string(unread)}},
             TPaneState::Account);
        return;
    }
    if (TNewsgroup* g = TFolderTree::GroupOf(item)) {
        // A message focused in the list stays in the pane instead of the group page.
        if (W_.List_->FocusedMessage()) return;
        show("groupinfo.htm",
             {{"groupname", g->DisplayName()},
              {"messagecount", std::to_string(g->Messages().Count())},
              {"threadcount", std::to_string(g->Messages().RootCount())},
              {"unreadcount", std::to_string(g->UnreadCount())}},
             TPaneState::Group);
        return;
    }
    if (TFolderTree::FolderOf(item) && W_.Local_->FocusedLocalMessage()) return;
    // Views may draw their own page. If they do, nothing else is drawn; otherwise the welcome page
    // is shown unless it is already on show.
    if (W_.Organise_->ShowViewPage(item)) return;
    if ((TFolderTree::FoundOf(item) || TFolderTree::MyThreadsOf(item)) && W_.List_->FocusedMessage()) return;
    if (W_.Reading_->PaneState_ != TPaneState::Welcome) show("welcome.htm", {}, TPaneState::Welcome);
}

// Maps the action name from one of the program's own links to a panel or main-window operation and
// runs it. Unknown names return false and run nothing. The lambdas capture nothing, so they
// convert to plain function pointers, and the table is built once.
bool TFolderPanel::RunLinkAction(const std::string& action) {
    using TLinkAction = void (*)(TFolderPanel&);
    static const std::vector<std::pair<std::string, TLinkAction>> actions = {
        {"addserver", [](TFolderPanel& p) { p.AddAccount(); }},
        {"subscribegroups", [](TFolderPanel& p) { p.SubscribeGroups(); }},
        {"serverheaders", [](TFolderPanel& p) { p.W_.Online().ServerHeaders(); }},
        {"groupheaders", [](TFolderPanel& p) { p.W_.Online().GroupHeaders(); }},
        {"allheaders", [](TFolderPanel& p) { p.W_.Online().AllHeaders(); }},
        {"markread", [](TFolderPanel& p) { p.W_.List().MarkAllAsRead(); }},
        {"markserverread", [](TFolderPanel& p) { p.W_.Online().CatchUpServer(); }},
        {"markallread", [](TFolderPanel& p) { p.W_.Online().CatchupAll(); }},
        {"serverproperties", [](TFolderPanel& p) { p.ServerProperties(); }},
        {"createfilter", [](TFolderPanel& p) { p.W_.Organise().FilterOptions(); }},
        {"newview", [](TFolderPanel& p) { p.W_.Organise().AddView(); }},
        {"viewproperties", [](TFolderPanel& p) { p.W_.Organise().ViewProperties(); }},
        {"groupproperties", [](TFolderPanel& p) { p.GroupProperties(); }},
        {"reindexnow", [](TFolderPanel& p) { p.W_.Organise().ReindexNow(); }}};
    for (const auto& [name, run] : actions)
        if (name == action) {
            run(*this);
            return true;
        }
    return false;
}

// Opens a news address left in the registry value "PassedURL". If needed it finds or creates the
// account and subscribes the group, then selects the group and, where found, the stored article.
// Errors go to the online error list, and the tree is redisplayed in every case once a value was
// read.
void TFolderPanel::HandlePassedURL() {
    TRegistry registry(CreateHomeDir());
    const char* key = "\\Software\\Quarlstad\\Tarnel2";
    std::optional<std::string> url = registry.ReadString(key, "PassedURL");
    if (!url) return;
    // The value is deleted before parsing, so an address that fails is not handled again by a
    // later call.
    registry.DeleteValue(key, "PassedURL");
    TNewsURL parsed;
    TNewsgroup* open = nullptr;
    TStoredArticle article;
    // An address that does not parse opens nothing, but the tree is still rebuilt below.
    if (ParseNewsURL(*url, parsed)) {
        try {
            TServer* server = nullptr;
            if (!parsed.Server.empty()) {
                server = W_.Servers().FindByHost(parsed.Server);
                if (!server) {
                    // An existing account for the host is used as it stands. Only a new one takes
                    // the port from the link, or 563 for a secure link without a port.
                    server = &W_.Servers().Add(parsed.Server);
                    // A new account takes the link's port and TLS (snews: is TLS on 563).
                    if (parsed.Secure) server->SetSecure(true);
                    if (parsed.Port)
                        server->SetNNTPPort(parsed.Port);
                    else if (parsed.Secure)
                        server->SetNNTPPort(563);
                }
            } else if (parsed.MessageID.empty()) {
                // news:group names no server: the group of the first account.
                if (W_.Servers().Count() == 0)
                    throw Exception("there is no news server account for '" + EscapeControls(*url) + "'");
                // With a Message-ID and no server, no account is chosen and the group step is
                // skipped; the article is then looked up across all groups below.
                server = &W_.Servers().Item(0);
            }
            const std::string group = Trim(parsed.Group);
            if (server && !group.empty()) {
                if (!server->Newsgroups().Find(group)) {
                    // Names with inner whitespace or unprintable characters are refused before
                    // subscribing. A new group gets an unread view and a watched view, named from
                    // the language file or the given defaults.
                    if (group.find_first_of(" \t\r\n") != std::string::npos || !IsPrintableText(group))
                        throw Exception("'" + EscapeControls(group) + "' is not a newsgroup name");
                    SubscribeWithViews(server->Newsgroups(), group,
                                       LangString("SetupNewsgroups", "UnreadViewMessage", "Unread Messages"),
                                       LangString("SetupNewsgroups", "WatchedViewMessage", "Watched Messages"));
                }
                open = server->Newsgroups().Find(group);
                // An article number is looked up only among the stored articles of that group.
                if (open && parsed.Article > 0) article = FindStoredArticle(open->ID(), parsed.Article);
            }
            if (!parsed.MessageID.empty()) {
                // An article by its Message-ID: the stored one, in whichever group holds it.
                article = FindStoredArticle(parsed.MessageID);
                // An ID of zero means no stored article carries this Message-ID.
                if (!article.ID)
                    throw Exception("the article " + EscapeControls(parsed.MessageID) + " is not stored");
                // Searches every account for the group holding the article and stops at the first
                // match.
                for (int i = 0; i < W_.Servers().Count() && !open; ++i)
                    open = W_.Servers().Item(i).Newsgroups().FindByID(article.GroupID);
            }
        } catch (const std::exception& e) {
            W_.Online_->AddError(FailureOf(e, "open the news address"));
        }
    }
    // The tree is rebuilt first, so a newly created account or group has a node to select.
    DisplayFolders();
    if (!open) return;
    SelectGroup(open);
    if (article.ID)
        if (TNewsMessage m = open->Messages().FindByID(article.ID)) W_.List_->SelectMessage(m);
}

// ---- Accounts and groups

void TFolderPanel::UnsubscribingGroup(TNewsgroup& group) {
    // Must run while the group still exists. It drops the group's views, detaches the list and
    // reading pane if they show the group's messages, and removes the group's queued work.
    W_.Organise_->ForgetViews(group);
    if (W_.List_->Model()->List() == &group.Messages()) {
        W_.Reading().Forget();
        W_.List_->Model()->SetList(nullptr, false);
    }
    W_.Queue().RemoveGroup(&group);
}

// Before the dialog removes an account, each of its groups is unsubscribed and the tree is
// cleared, so no node holds the account's pointer. The tree is rebuilt once the dialog closes.
void TFolderPanel::AccountsAction() {
    TAccounts dialog(W_.Servers(), &W_);
    dialog.OnRemoving = [this](TServer& server) {
        for (int i = 0; i < server.Newsgroups().Count(); ++i)
            UnsubscribingGroup(server.Newsgroups().Item(i));
        const QSignalBlocker block(Tree_);
        Tree_->clear();
    };
    dialog.exec();
    DisplayFolders();
}

// Picks the account from the selection, else the selected group's account, else the first account.
// With no account at all, the user is asked to add one instead.
void TFolderPanel::SubscribeGroups() {
    TServer* account = SelectedAccount();
    if (!account)
        if (TNewsgroup* g = SelectedGroup()) account = W_.Servers().FindByID(g->ServerID());
    if (!account && W_.Servers().Count() > 0) account = &W_.Servers().Item(0);
    if (!account) {
        AddAccount();
        return;
    }
    TSetupNewsgroups dialog(W_.Servers(), account, &W_);
    dialog.OnUnsubscribing = [this](TNewsgroup& g) {
        UnsubscribingGroup(g);
        const QSignalBlocker block(Tree_);
        Tree_->clear();
    };
    dialog.exec();
    DisplayFolders();
}

void TFolderPanel::NewsgroupsAction() {
    SubscribeGroups();
}

void TFolderPanel::AddAccount() {
    std::string host;
    // Nothing happens if the host dialog is cancelled. A failure from Add is shown to the user,
    // and the tree is left as it was.
    if (!AskHostName(&W_, W_.Lang("CreateAccount1"), W_.Lang("CreateAccount2"), host)) return;
    try {
        TServer& server = W_.Servers().Add(host);
        DisplayFolders();
        SelectAccount(&server);
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
    }
}

void TFolderPanel::RenameServer() {
    TServer* s = SelectedAccount();
    if (!s) return;
    QString name = Q(s->DisplayName());
    if (!InputText(W_.Lang("RenameMessage1"), W_.Lang("RenameMessage2"), name, &W_)) return;
    // An unchanged name is not stored. RefreshFolderCounts then rewrites the account's caption
    // with the new name.
    if (name.toStdString() == s->DisplayName()) return;
    try {
        s->SetDisplayName(name.toStdString());
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
        return;
    }
    RefreshFolderCounts();
    ShowDefaultPage();
}

// The order matters: groups are unsubscribed and the tree is cleared with signals blocked while
// the account still exists, and only then is it deleted. The tree is rebuilt even when the
// deletion reports a failure.
void TFolderPanel::DeleteServer() {
    TServer* s = SelectedAccount();
    if (!s || !W_.Ask(W_.Lang("DeleteServerMessage"))) return;
    for (int i = 0; i < s->Newsgroups().Count(); ++i)
        UnsubscribingGroup(s->Newsgroups().Item(i));
    {
        const QSignalBlocker block(Tree_);
        Tree_->clear();
    }
    if (!W_.Servers().Delete(s)) W_.ShowError("The account could not be removed completely");
    DisplayFolders();
}

void TFolderPanel::ServerProperties() {
    TServer* s = SelectedAccount();
    // On a group node, the properties are those of the group's account.
    if (!s)
        if (TNewsgroup* g = SelectedGroup()) s = W_.Servers().FindByID(g->ServerID());
    if (!s) return;
    TAccountOptions dialog(*s, &W_);
    dialog.exec();
    RefreshFolderCounts();
    ShowDefaultPage();
}

void TFolderPanel::RenameGroup() {
    TNewsgroup* g = SelectedGroup();
    if (!g) return;
    QString name = Q(g->DisplayName());
    if (!InputText(W_.Lang("RenameGroup1"), W_.Lang("RenameGroup2"), name, &W_)) return;
    // Unchanged names and names that are empty or only whitespace are ignored.
    if (name.toStdString() == g->DisplayName() || name.trimmed().isEmpty()) return;
    g->SetDisplayName(name.toStdString());
    RefreshFolderCounts();
}

void TFolderPanel::GroupProperties() {
    TNewsgroup* g = SelectedGroup();
    if (!g) return;
    TNewsgroupOptions dialog(*g, &W_);
    dialog.exec();
    RefreshFolderCounts();
    ShowDefaultPage();
}

// The group is unsubscribed by its name, which is copied to a local string before the tree is
// cleared and the group removed. After the rebuild, the group's account is selected.
void TFolderPanel::QuickUnsubscribe() {
    TNewsgroup* g = SelectedGroup();
    if (!g || !W_.Ask(W_.Lang("UnsubscribeConfirmMessage"))) return;
    TServer* s = W_.Servers().FindByID(g->ServerID());
    if (!s) return;
    UnsubscribingGroup(*g);
    const std::string name = g->GroupName();
    {
        const QSignalBlocker block(Tree_);
        Tree_->clear();
    }
    s->Newsgroups().Unsubscribe(name);
    DisplayFolders();
    SelectAccount(s);
}

void TFolderPanel::ResetNewsgroup() {
    TNewsgroup* g = SelectedGroup();
    if (!g || !W_.Ask(W_.Lang("ResetConfirmMessage"))) return;
    g->SetLastMessage(-1);
}

void TFolderPanel::AddNewFolder() {
    QString name;
    if (!InputText(W_.Lang("CreateFolderMsg"), W_.Lang("CreateFolderPrompt"), name, &W_)) return;
    // A blank name is ignored. The tree is rebuilt even if AddFolder throws, and the folder is
    // selected only when it was created.
    if (name.trimmed().isEmpty()) return;
    TFolder* folder = nullptr;
    try {
        folder = W_.Folders().AddFolder(name.toStdString());
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
    }
    DisplayFolders();
    if (folder) SelectFolder(folder);
}

void TFolderPanel::RenameFolder() {
    TFolder* f = SelectedFolder();
    if (!f) return;
    QString name = Q(f->DisplayName());
    if (!InputText("Rename a local folder", "Enter the folders new name", name, &W_)) return;
    // The name is trimmed before comparing, so adding spaces around the old name changes nothing.
    // A successful rename updates only this node's caption, with no rebuild.
    const std::string trimmed = Trim(name.toStdString());
    if (trimmed == f->DisplayName() || trimmed.empty()) return;
    try {
        f->Rename(trimmed);
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
        return;
    }
    if (QTreeWidgetItem* item = Tree_->FindNode(f)) item->setText(0, Q(f->DisplayName()));
}

void TFolderPanel::EmptyFolder() {
    if (!SelectedFolder()) return;
    // Works through the local message list, which shows the selected folder: every message is
    // selected there and deleted the same way as a user's delete.
    W_.Local_->Tree()->selectAll();
    W_.Local_->DeleteLocalMessages();
}

void TFolderPanel::DeleteFolder() {
    TFolder* f = SelectedFolder();
    if (!f || !W_.Ask("Delete this folder - are you sure ?")) return;
    // The local model lets go of its folder, and the tree is cleared with signals blocked, before
    // the folder is removed.
    W_.Local_->Model()->SetFolder(nullptr);
    {
        const QSignalBlocker block(Tree_);
        Tree_->clear();
    }
    if (!W_.Folders().DeleteFolder(f)) W_.ShowError("This folder cannot be removed");
    DisplayFolders();
}

void TFolderPanel::ExpandFolder() {
    if (QTreeWidgetItem* item = Tree_->currentItem()) item->setExpanded(true);
}

void TFolderPanel::CollapseFolder() {
    if (QTreeWidgetItem* item = Tree_->currentItem()) item->setExpanded(false);
}

// A right click first makes the clicked node current, which runs FolderSelected. The menu is then
// built from the main window's shared actions, where an empty name adds a separator.
void TFolderPanel::FolderMenu(const QPoint& pos) {
    QTreeWidgetItem* item = Tree_->itemAt(pos);
    if (!item) return;
    Tree_->setCurrentItem(item);
    QMenu menu(&W_);
    menu.setObjectName("FolderMenu");
    auto add = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!*n)
                menu.addSeparator();
            else
                menu.addAction(W_.Action(n));
        }
    };
    // Only nodes with children offer expand or collapse, whichever fits the node's current state.
    if (item->childCount() > 0) {
        if (!item->isExpanded()) add({"ExpandFolder"});
        if (item->isExpanded()) add({"CollapseFolder"});
        add({""});
    }
    // FolderSelected may have disabled the header actions, so they are set again for the menu.
    // AllHeaders needs at least one account.
    W_.Action("AllHeaders")->setEnabled(W_.Servers().Count() > 0);
    W_.Action("ServerHeaders")->setEnabled(true);
    W_.Action("GroupHeaders")->setEnabled(true);
    switch (TFolderTree::Kind(item)) {
    case TNodeKind::LocalRoot:
        add({"AddNewFolder"});
        break;
    case TNodeKind::ServersRoot:
        add({"AddAccount", "", "CatchupAll", "AllHeaders", "DownloadMarked"});
        break;
    case TNodeKind::Folder: {
        TFolder* folder = TFolderTree::FolderOf(item);
        add({"RenameFolder", "EmptyFolder", "DeleteFolder", "AddNewFolder"});
        // Built-in folders cannot be deleted from the menu.
        W_.Action("DeleteFolder")->setEnabled(folder && !folder->IsBuiltIn());
        break;
    }
    case TNodeKind::Account:
        add({"RenameServer", "DeleteServer", "SubscribeGroups", "", "CatchUpServer", "ServerHeaders",
             "DownloadMarked", "", "ServerProperties"});
        break;
    case TNodeKind::Group: {
        TNewsgroup* g = TFolderTree::GroupOf(item);
        add({"RenameGroup", "QuickUnsubscribe", "ResetNewsgroup", "AddView", "", "GroupHeaders",
             "DownloadMarked", "", "MarkAllAsRead", "MarkAllAsUnread", "", "GroupProperties"});
        W_.Action("MarkAllAsRead")->setEnabled(g && g->UnreadCount() > 0);
        // With the group's list loaded, this is enabled only if something is read. With nothing
        // loaded, it is always enabled.
        W_.Action("MarkAllAsUnread")
            ->setEnabled(g && (g->Messages().Count() > 0 ? g->ReadCount() > 0 : true));
        break;
    }
    case TNodeKind::View:
        add({"RenameView", "DeleteView", "RefreshView", "", "DownloadMarked", "", "ViewProperties"});
        break;
    case TNodeKind::Found:
        add({"EmptyFound"});
        break;
    case TNodeKind::MyThreads:
        add({"SyncMyThreads"});
        break;
    }
    menu.exec(Tree_->viewport()->mapToGlobal(pos));
    // These three were limited only for this menu and are enabled again once it closes. The list's
    // UpdateActions then recomputes the actions that depend on the message list.
    for (const char* n : {"MarkAllAsRead", "MarkAllAsUnread", "DeleteFolder"})
        W_.Action(n)->setEnabled(true);
    W_.List().UpdateActions();
}

} // namespace tarnel::ui
