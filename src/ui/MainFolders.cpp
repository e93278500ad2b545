// The main window's folder tree: building it, selecting its nodes, the pages shown for them, and
// the actions on accounts, groups and local folders.

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/LangFile.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/OwnLinks.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/MessageDocument.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/NewsURL.h"
#include "nntp/OnlineQueue.h"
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
#include "ui/NewsgroupOptionsForm.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/ReadingPane.h"
#include "ui/SetupNewsgroupsForm.h"
#include "ui/Writing.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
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

// Chooses the icon by comparing the folder name with the special folder names using SameText; any
// other name gets the plain folder icon.
int FolderImage(const TFolder& f) {
    if (SameText(f.FolderName(), kDeletedFolder)) return imDeleted;
    if (SameText(f.FolderName(), kOutboxFolder)) return imOutbox;
    if (SameText(f.FolderName(), kSentItemsFolder)) return imSentItems;
    if (SameText(f.FolderName(), kDraftsFolder)) return imDrafts;
    return imFolder;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// The three Selected* methods read the object behind the current tree node through TFolderTree's
// lookups for that node kind.
TServer* TMain::SelectedAccount() const {
    return TFolderTree::AccountOf(FolderTree_->currentItem());
}

TNewsgroup* TMain::SelectedGroup() const {
    return TFolderTree::GroupOf(FolderTree_->currentItem());
}

TFolder* TMain::SelectedFolder() const {
    return TFolderTree::FolderOf(FolderTree_->currentItem());
}

// When the object has no node in the tree, the current node is left unchanged.
void TMain::SelectAccount(TServer* server) {
    if (QTreeWidgetItem* item = FolderTree_->FindNode(server)) FolderTree_->setCurrentItem(item);
}

void TMain::SelectGroup(TNewsgroup* group) {
    if (QTreeWidgetItem* item = FolderTree_->FindNode(group)) FolderTree_->setCurrentItem(item);
}

void TMain::SelectFolder(TFolder* folder) {
    if (QTreeWidgetItem* item = FolderTree_->FindNode(folder)) FolderTree_->setCurrentItem(item);
}

// Rebuilds the whole tree from the folder and server stores and the session's found list, then
// puts the selection back. It first remembers the selected object and its kind, and the expanded
// accounts and groups. It then clears and rebuilds the tree under a signal block, refreshes the
// counts, finds the same object again and updates the pages by hand.
void TMain::DisplayFolders() {
    WriteLog("Displaying folders list");
    QTreeWidgetItem* current = FolderTree_->currentItem();
    const void* selected = nullptr;
    TNodeKind selectedKind = TNodeKind::LocalRoot;
    if (current) {
        selectedKind = TFolderTree::Kind(current);
        // Each check that matches overwrites the one before it, so the last matching lookup
        // decides. The object is remembered by address and found again by address after the
        // rebuild.
        if (TFolder* f = TFolderTree::FolderOf(current)) selected = f;
        if (TServer* s = TFolderTree::AccountOf(current)) selected = s;
        if (TNewsgroup* g = TFolderTree::GroupOf(current)) selected = g;
        if (TView* v = TFolderTree::ViewOf(current)) selected = v;
        if (TFoundMessages* f = TFolderTree::FoundOf(current)) selected = f;
    }
    // Expanded accounts stay expanded.
    std::vector<const void*> expanded;
    // Only accounts and groups are remembered. The two roots are reopened explicitly below.
    for (QTreeWidgetItemIterator it(FolderTree_); *it; ++it) {
        if (!(*it)->isExpanded()) continue;
        if (TServer* s = TFolderTree::AccountOf(*it))
            expanded.push_back(s);
        else if (TNewsgroup* g = TFolderTree::GroupOf(*it))
            expanded.push_back(g);
    }

    // The blocker lasts to the end of the method, so the clear and the setCurrentItem below emit
    // no selection signals. That is why FolderSelected or ShowDefaultPage is called directly at
    // the end.
    const QSignalBlocker block(FolderTree_);
    FolderTree_->clear();
    auto* local = new QTreeWidgetItem(FolderTree_, {Lang("LocalFoldersHeader")});
    TFolderTree::SetNode(local, TNodeKind::LocalRoot, nullptr);
    local->setIcon(0, ImageIcon(imLocalFolders));
    for (TFolder* f : Folders().TreeOrder()) {
        auto* item = new QTreeWidgetItem(local, {Q(f->DisplayName())});
        TFolderTree::SetNode(item, TNodeKind::Folder, f);
        item->setIcon(0, ImageIcon(FolderImage(*f)));
    }
    auto* servers = new QTreeWidgetItem(FolderTree_, {Lang("ServersHeader")});
    TFolderTree::SetNode(servers, TNodeKind::ServersRoot, nullptr);
    servers->setIcon(0, ImageIcon(imServers));
    for (int i = 0; i < Servers().Count(); ++i) {
        TServer& s = Servers().Item(i);
        auto* account = new QTreeWidgetItem(servers, {Q(s.DisplayName())});
        TFolderTree::SetNode(account, TNodeKind::Account, &s);
        account->setIcon(0, ImageIcon(imAccount));
        TNewsgroups& groups = s.Newsgroups();
        for (int g = 0; g < groups.Count(); ++g) {
            auto* group = new QTreeWidgetItem(account, {Q(groups.Item(g).DisplayName())});
            TFolderTree::SetNode(group, TNodeKind::Group, &groups.Item(g));
            group->setIcon(0, ImageIcon(imGroup));
            Organise_->AddViewNodes(group, groups.Item(g));
            if (std::find(expanded.begin(), expanded.end(), &groups.Item(g)) != expanded.end())
                group->setExpanded(true);
        }
        if (std::find(expanded.begin(), expanded.end(), &s) != expanded.end()) account->setExpanded(true);
    }
    auto* found = new QTreeWidgetItem(FolderTree_, {Lang("FoundHeader")});
    TFolderTree::SetNode(found, TNodeKind::Found, &Session_->Found());
    found->setIcon(0, ImageIcon(imFound));
    local->setExpanded(true);
    servers->setExpanded(true);
    RefreshFolderCounts();
    WriteLog("Finished folders list");

    QTreeWidgetItem* again = FolderTree_->FindNode(selected);
    // When no object node is found and the old node had no object, only the servers root is
    // recovered. Every other case falls back to the local folders root.
    if (!again && current && !selected) again = selectedKind == TNodeKind::ServersRoot ? servers : nullptr;
    // When the same node was found again, only the information page is refreshed. Otherwise
    // FolderSelected loads the content of the node that replaced it.
    const bool same = again != nullptr;
    if (!again) again = local;
    // The parent is opened so that the selected node is visible.
    if (again->parent()) again->parent()->setExpanded(true);
    FolderTree_->setCurrentItem(again);
    if (!same) {
        FolderSelected();
    } else {
        ShowDefaultPage();
    }
}

namespace {

constexpr const char* kFolderTreeKey = "\\Software\\Quarlstad\\Tarnel2\\FolderTree";

// A node's name that holds between runs: its kind and the ID of its object in the store.
std::string NodeKey(const QTreeWidgetItem* item) {
    // Keys use store IDs rather than addresses, so they stay valid from one run to the next. For
    // example, a group with ID 12 gives "group:12".
    switch (TFolderTree::Kind(item)) {
    case TNodeKind::LocalRoot:
        return "local";
    case TNodeKind::ServersRoot:
        return "servers";
    case TNodeKind::Found:
        return "found";
    case TNodeKind::Folder:
        return "folder:" + std::to_string(TFolderTree::FolderOf(item)->ID());
    case TNodeKind::Account:
        return "account:" + std::to_string(TFolderTree::AccountOf(item)->ID());
    case TNodeKind::Group:
        return "group:" + std::to_string(TFolderTree::GroupOf(item)->ID());
    case TNodeKind::View:
        return "view:" + std::to_string(TFolderTree::ViewOf(item)->ID());
    }
    return "";
}

} // namespace

// Records only nodes that have children and are open, as space-separated keys such as "local
// servers account:3". Keys hold no spaces, so RestoreFolderState can split them on whitespace. The
// selected key is written empty when there is no current node.
void TMain::SaveFolderState() {
    std::string expanded;
    for (QTreeWidgetItemIterator it(FolderTree_); *it; ++it)
        if ((*it)->childCount() > 0 && (*it)->isExpanded())
            expanded += (expanded.empty() ? "" : " ") + NodeKey(*it);
    TRegistry registry(CreateHomeDir());
    registry.WriteString(kFolderTreeKey, "Expanded", expanded);
    registry.WriteString(kFolderTreeKey, "Selected",
                         FolderTree_->currentItem() ? NodeKey(FolderTree_->currentItem()) : "");
}

void TMain::RestoreFolderState() {
    TRegistry registry(CreateHomeDir());
    const std::optional<std::string> expanded = registry.ReadString(kFolderTreeKey, "Expanded");
    const std::optional<std::string> selected = registry.ReadString(kFolderTreeKey, "Selected");
    // When both values are present, every node with children is set open exactly when its key is
    // listed. So a listed state can close the roots that DisplayFolders opened.
    if (!expanded && !selected) return; // a first run: the roots stay open as built
    std::set<std::string> open;
    std::istringstream words(expanded.value_or(""));
    for (std::string key; words >> key;)
        open.insert(key);
    QTreeWidgetItem* chosen = nullptr;
    {
        // Only the expand changes are made under the blocker. The selection change at the end is
        // not blocked, so it is handled like any other selection.
        const QSignalBlocker block(FolderTree_);
        for (QTreeWidgetItemIterator it(FolderTree_); *it; ++it) {
            const std::string key = NodeKey(*it);
            if ((*it)->childCount() > 0) (*it)->setExpanded(open.count(key) > 0);
            if (selected && key == *selected) chosen = *it;
        }
    }
    // Returns when the saved node is missing or already current, which avoids loading the same
    // content again.
    if (!chosen || chosen == FolderTree_->currentItem()) return;
    // All ancestors are opened so that the chosen node is visible.
    for (QTreeWidgetItem* p = chosen->parent(); p; p = p->parent())
        p->setExpanded(true);
    FolderTree_->setCurrentItem(chosen);
}

// Rewrites the captions of group and account nodes only. Each caption is the name plus the unread
// count in parentheses, bold when there is unread mail and coloured when any of it is watched. An
// account adds up its groups, so groups with 3 and 0 unread give "Name (3)" in bold. An empty
// QVariant puts back the default colour.
void TMain::RefreshFolderCounts() {
    const QColor watchedColour = StoredColour(Settings().WatchedUnreadFontColour());
    for (QTreeWidgetItemIterator it(FolderTree_); *it; ++it) {
        QTreeWidgetItem* item = *it;
        int unread = 0, watched = 0;
        QString caption;
        if (TNewsgroup* g = TFolderTree::GroupOf(item)) {
            unread = g->UnreadCount();
            // The watched count is asked for only when there is unread mail, since otherwise it
            // cannot add to the colour decision.
            watched = unread > 0 ? g->WatchedUnreadCount() : 0;
            caption = Q(g->DisplayName());
        } else if (TServer* s = TFolderTree::AccountOf(item)) {
            for (int i = 0; i < s->Newsgroups().Count(); ++i) {
                TNewsgroup& g = s->Newsgroups().Item(i);
                const int n = g.UnreadCount();
                unread += n;
                if (n > 0) watched += g.WatchedUnreadCount();
            }
            caption = Q(s->DisplayName());
        } else {
            continue;
        }
        if (unread > 0) caption += QString(" (%1)").arg(unread);
        item->setText(0, caption);
        QFont font = FolderTree_->font();
        font.setBold(unread > 0);
        item->setFont(0, font);
        item->setData(0, Qt::ForegroundRole, watched > 0 ? QVariant(watchedColour) : QVariant());
    }
    Organise_->RefreshViewCounts();
}

// Disables the message actions first and clears the shown message and list. It then shows the
// content that fits the node kind: a view or found list, a local folder, a group's messages, or an
// empty list. Along the way it enables only the header actions that apply, then refreshes quick
// reply and the information page.
void TMain::FolderSelected() {
    for (const char* name :
         {"IgnoreMessage", "WatchMessage", "GroupHeaders", "ServerHeaders", "ThreadMarkDownload",
          "SaveAsHTML", "PrintMessage", "CreateReply", "QuickSend", "CancelMessage"})
        Action(name)->setEnabled(false);
    Reading_->Renderer_->Cancel();
    Reading_->Shown_ = TNewsMessage();
    Reading_->ShownLocalID_ = 0;
    // The list model is detached before the purge below, so the list no longer points at a group's
    // messages when they are unloaded.
    List_->Model()->SetList(nullptr, false);
    Reading_->Attachments_->hide();
    Reading_->Attachments_->clear();
    QTreeWidgetItem* item = FolderTree_->currentItem();
    TNewsgroup* group = TFolderTree::GroupOf(item);
    // Unloads the messages of every group except the one being opened. Groups that are busy or
    // still retrieving are left alone so their lists stay loaded while in use.
    if (Settings().PurgeHeaders()) {
        for (int s = 0; s < Servers().Count(); ++s) {
            TNewsgroups& groups = Servers().Item(s).Newsgroups();
            for (int g = 0; g < groups.Count(); ++g) {
                TNewsgroup& ng = groups.Item(g);
                if (&ng != group && !ng.Busy() && !ng.Messages().Retrieving()) ng.Unload();
            }
        }
    }
    if (TFolderTree::ViewOf(item) || TFolderTree::FoundOf(item)) {
        Organise_->ShowListNode(item);
    } else if (TFolder* folder = TFolderTree::FolderOf(item)) {
        Local_->ShowLocalFolder(folder);
        HeaderPanel_->setCurrentWidget(Local_->Tree());
    } else if (group) {
        Action("GroupHeaders")->setEnabled(true);
        Action("ServerHeaders")->setEnabled(true);
        ShowMessageList(group->Messages(), group->IsBinaries(), Lang("LoadingGroupMessage"));
    } else {
        Local_->Model()->SetFolder(nullptr);
        HeaderPanel_->setCurrentWidget(List_->Tree());
        if (TFolderTree::AccountOf(item)) Action("ServerHeaders")->setEnabled(true);
    }
    Writing_->UpdateQuickReply();
    ShowDefaultPage();
}

// Shows the status and repaints the panel so the text appears before a possibly long Load. loaded
// runs only when Load succeeds. On failure the error goes to the online error list, and the list
// is still attached afterwards.
void TMain::ShowMessageList(TBaseNewsMessages& list, bool binaries, const QString& status,
                            const std::function<void()>& loaded) {
    TBusyCursor busy;
    SetStatusText(status);
    Panels_[0]->repaint();
    try {
        list.Load();
        if (loaded) loaded();
    } catch (const std::exception& e) {
        Online_->AddError(FailureOf(e, "load the message list"));
    }
    List_->Model()->SetList(&list, binaries);
    SetStatusText(QString());
    HeaderPanel_->setCurrentWidget(List_->Tree());
    RefreshFolderCounts();
}

// Fills the reading pane with the page for the current node. PaneState_ records which page is
// shown: 0 no servers, 1 welcome, 2 server info, 3 group info, 4 no groups. The fixed pages are
// skipped when already showing, while the server and group pages are redrawn each time so their
// counts are current. Each call makes one link token, which the page and the document share.
void TMain::ShowDefaultPage() {
    const std::string token = NewLinkToken();
    auto show = [&](const std::string& page, const std::vector<std::pair<std::string, std::string>>& values,
                    int state) {
        TMessageDocument doc;
        doc.Token = token;
        doc.HTML = InfoPage(page, values, token);
        Reading_->Pane_->ShowDocument(doc);
        Reading_->PaneState_ = state;
        // No message is on show now: clicking the one shown before shows it again.
        Reading_->Shown_ = TNewsMessage();
        Reading_->ShownLocalID_ = 0;
    };
    QTreeWidgetItem* item = FolderTree_->currentItem();
    if (Servers().Count() == 0) {
        if (Reading_->PaneState_ != 0) show("noservers.htm", {}, 0);
        return;
    }
    if (!item) {
        TMessageDocument doc = RenderEmptyDocument(token);
        Reading_->Pane_->ShowDocument(doc);
        return;
    }
    if (TServer* s = TFolderTree::AccountOf(item)) {
        TNewsgroups& groups = s->Newsgroups();
        if (groups.Count() == 0) {
            if (Reading_->PaneState_ != 4) show("nogroups.htm", {{"servername", s->DisplayName()}}, 4);
            return;
        }
        int unread = 0;
        for (int i = 0; i < groups.Count(); ++i)
            unread += groups.Item(i).UnreadCount();
        show("serverinfo.htm",
             {{"servername", s->DisplayName()},
              {"groupcount", std::to_string(groups.Count())},
              {"unreadcount", std::to_string(unread)}},
             2);
        return;
    }
    if (TNewsgroup* g = TFolderTree::GroupOf(item)) {
        // A focused message in the list keeps the pane for that message instead of the group page.
        // The checks for local folders and the found list below follow the same rule.
        if (List_->FocusedMessage()) return;
        show("groupinfo.htm",
             {{"groupname", g->DisplayName()},
              {"messagecount", std::to_string(g->Messages().Count())},
              {"threadcount", std::to_string(g->Messages().RootCount())},
              {"unreadcount", std::to_string(g->UnreadCount())}},
             3);
        return;
    }
    if (TFolderTree::FolderOf(item) && Local_->FocusedLocalMessage()) return;
    if (Organise_->ShowViewPage(item)) return;
    if (TFolderTree::FoundOf(item) && List_->FocusedMessage()) return;
    if (Reading_->PaneState_ != 1) show("welcome.htm", {}, 1);
}

// Looks the name up in a table built once, by exact and case-sensitive match, and runs the
// matching action on this window. An unknown name returns false so the caller can deal with it.
bool TMain::RunLinkAction(const std::string& action) {
    using TLinkAction = void (*)(TMain&);
    static const std::vector<std::pair<std::string, TLinkAction>> actions = {
        {"addserver", [](TMain& w) { w.AddAccount(); }},
        {"subscribegroups", [](TMain& w) { w.SubscribeGroups(); }},
        {"serverheaders", [](TMain& w) { w.Online().ServerHeaders(); }},
        {"groupheaders", [](TMain& w) { w.Online().GroupHeaders(); }},
        {"allheaders", [](TMain& w) { w.Online().AllHeaders(); }},
        {"markread", [](TMain& w) { w.List().MarkAllAsRead(); }},
        {"markserverread", [](TMain& w) { w.Online().CatchUpServer(); }},
        {"markallread", [](TMain& w) { w.Online().CatchupAll(); }},
        {"serverproperties", [](TMain& w) { w.ServerProperties(); }},
        {"reindexnow", [](TMain& w) { w.Organise_->ReindexNow(); }}};
    for (const auto& [name, run] : actions)
        if (name == action) {
            run(*this);
            return true;
        }
    return false;
}

// The passed URL is deleted before it is parsed, so it is handled only once even when it cannot be
// parsed. An unknown host gets a new account. A group is subscribed only when its trimmed name is
// non-empty, not yet subscribed, free of whitespace and printable. Errors go to the online error
// list, and the tree is rebuilt in every case.
void TMain::HandlePassedURL() {
    TRegistry registry(CreateHomeDir());
    const char* key = "\\Software\\Quarlstad\\Tarnel2";
    std::optional<std::string> url = registry.ReadString(key, "PassedURL");
    if (!url) return;
    registry.DeleteValue(key, "PassedURL");
    TNewsURL parsed;
    if (ParseNewsURL(*url, parsed)) {
        try {
            TServer* server = Servers().FindByHost(parsed.Server);
            if (!server) server = &Servers().Add(parsed.Server);
            const std::string group = Trim(parsed.Group);
            if (!group.empty() && !server->Newsgroups().Find(group)) {
                if (group.find_first_of(" \t\r\n") != std::string::npos || !IsPrintableText(group))
                    throw Exception("'" + EscapeControls(group) + "' is not a newsgroup name");
                server->Newsgroups().Subscribe(group);
            }
        } catch (const std::exception& e) {
            Online_->AddError(FailureOf(e, "open the news address"));
        }
    }
    DisplayFolders();
}

// ---- Accounts and groups

void TMain::UnsubscribingGroup(TNewsgroup& group) {
    // Clears everything that points at the group before it is removed: its views, the list model
    // when it shows this group's messages, and its entries in the queue.
    Organise_->ForgetViews(group);
    if (List_->Model()->List() == &group.Messages()) {
        Reading_->Renderer_->Cancel();
        Reading_->Shown_ = TNewsMessage();
        List_->Model()->SetList(nullptr, false);
    }
    Queue().RemoveGroup(&group);
}

void TMain::AccountsAction() {
    TAccounts dialog(Servers(), this);
    // Runs for each server the dialog removes. It cleans up the server's groups and clears the
    // tree under a signal block, so no node keeps pointing at the removed server; DisplayFolders
    // rebuilds the tree once the dialog closes.
    dialog.OnRemoving = [this](TServer& server) {
        for (int i = 0; i < server.Newsgroups().Count(); ++i)
            UnsubscribingGroup(server.Newsgroups().Item(i));
        const QSignalBlocker block(FolderTree_);
        FolderTree_->clear();
    };
    dialog.exec();
    DisplayFolders();
}

// Chooses the account from the selected account, then the selected group's server, then the first
// account. When there are no accounts at all, it asks the user to add one instead.
void TMain::SubscribeGroups() {
    TServer* account = SelectedAccount();
    if (!account)
        if (TNewsgroup* g = SelectedGroup()) account = Servers().FindByID(g->ServerID());
    if (!account && Servers().Count() > 0) account = &Servers().Item(0);
    if (!account) {
        AddAccount();
        return;
    }
    TSetupNewsgroups dialog(Servers(), account, this);
    dialog.OnUnsubscribing = [this](TNewsgroup& g) {
        UnsubscribingGroup(g);
        const QSignalBlocker block(FolderTree_);
        FolderTree_->clear();
    };
    dialog.exec();
    DisplayFolders();
}

void TMain::NewsgroupsAction() {
    SubscribeGroups();
}

void TMain::AddAccount() {
    std::string host;
    if (!AskHostName(this, Lang("CreateAccount1"), Lang("CreateAccount2"), host)) return;
    try {
        TServer& server = Servers().Add(host);
        // The tree is rebuilt before selecting, so that the new server already has a node to
        // select.
        DisplayFolders();
        SelectAccount(&server);
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
    }
}

void TMain::RenameServer() {
    TServer* s = SelectedAccount();
    if (!s) return;
    QString name = Q(s->DisplayName());
    if (!InputText(Lang("RenameMessage1"), Lang("RenameMessage2"), name, this)) return;
    // An unchanged name does nothing. When SetDisplayName throws, the error is shown and the tree
    // is left as it was; on success only the captions and the page are refreshed.
    if (name.toStdString() == s->DisplayName()) return;
    try {
        s->SetDisplayName(name.toStdString());
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
        return;
    }
    RefreshFolderCounts();
    ShowDefaultPage();
}

void TMain::DeleteServer() {
    TServer* s = SelectedAccount();
    if (!s || !Ask(Lang("DeleteServerMessage"))) return;
    // Each group is cleaned up, and the tree is cleared, before the server is deleted, so no node
    // refers to it during deletion. The tree is rebuilt even when the deletion was incomplete.
    for (int i = 0; i < s->Newsgroups().Count(); ++i)
        UnsubscribingGroup(s->Newsgroups().Item(i));
    {
        const QSignalBlocker block(FolderTree_);
        FolderTree_->clear();
    }
    if (!Servers().Delete(s)) ShowError("The account could not be removed completely");
    DisplayFolders();
}

void TMain::ServerProperties() {
    TServer* s = SelectedAccount();
    if (!s)
        if (TNewsgroup* g = SelectedGroup()) s = Servers().FindByID(g->ServerID());
    if (!s) return;
    TAccountOptions dialog(*s, this);
    dialog.exec();
    RefreshFolderCounts();
    ShowDefaultPage();
}

void TMain::RenameGroup() {
    TNewsgroup* g = SelectedGroup();
    if (!g) return;
    QString name = Q(g->DisplayName());
    if (!InputText(Lang("RenameGroup1"), Lang("RenameGroup2"), name, this)) return;
    // Blank and unchanged names are ignored.
    if (name.toStdString() == g->DisplayName() || name.trimmed().isEmpty()) return;
    g->SetDisplayName(name.toStdString());
    RefreshFolderCounts();
}

void TMain::GroupProperties() {
    TNewsgroup* g = SelectedGroup();
    if (!g) return;
    TNewsgroupOptions dialog(*g, this);
    dialog.exec();
    RefreshFolderCounts();
    ShowDefaultPage();
}

void TMain::QuickUnsubscribe() {
    TNewsgroup* g = SelectedGroup();
    if (!g || !Ask(Lang("UnsubscribeConfirmMessage"))) return;
    TServer* s = Servers().FindByID(g->ServerID());
    if (!s) return;
    UnsubscribingGroup(*g);
    // The name is copied before the tree is cleared and the group is unsubscribed; only the copy
    // is used from here on. The owning account is selected afterwards.
    const std::string name = g->GroupName();
    {
        const QSignalBlocker block(FolderTree_);
        FolderTree_->clear();
    }
    s->Newsgroups().Unsubscribe(name);
    DisplayFolders();
    SelectAccount(s);
}

void TMain::ResetNewsgroup() {
    TNewsgroup* g = SelectedGroup();
    if (!g || !Ask(Lang("ResetConfirmMessage"))) return;
    g->SetLastMessage(-1);
}

void TMain::AddNewFolder() {
    QString name;
    if (!InputText(Lang("CreateFolderMsg"), Lang("CreateFolderPrompt"), name, this)) return;
    // Blank names are ignored. When AddFolder throws, folder stays null, so the tree is rebuilt
    // without selecting anything.
    if (name.trimmed().isEmpty()) return;
    TFolder* folder = nullptr;
    try {
        folder = Folders().AddFolder(name.toStdString());
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
    }
    DisplayFolders();
    if (folder) SelectFolder(folder);
}

void TMain::RenameFolder() {
    TFolder* f = SelectedFolder();
    if (!f) return;
    QString name = Q(f->DisplayName());
    if (!InputText("Rename a local folder", "Enter the folders new name", name, this)) return;
    const std::string trimmed = Trim(name.toStdString());
    // The name is trimmed first, and blank or unchanged names are ignored. On success only this
    // node's caption is updated.
    if (trimmed == f->DisplayName() || trimmed.empty()) return;
    try {
        f->Rename(trimmed);
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
        return;
    }
    if (QTreeWidgetItem* item = FolderTree_->FindNode(f)) item->setText(0, Q(f->DisplayName()));
}

void TMain::EmptyFolder() {
    if (!SelectedFolder()) return;
    // Empties the folder by selecting every message in the local list and deleting the selection.
    Local_->Tree()->selectAll();
    Local_->DeleteLocalMessages();
}

void TMain::DeleteFolder() {
    TFolder* f = SelectedFolder();
    if (!f || !Ask("Delete this folder - are you sure ?")) return;
    // The local model and the tree let go of the folder before it is deleted, and the tree is
    // rebuilt afterwards whatever the result.
    Local_->Model()->SetFolder(nullptr);
    {
        const QSignalBlocker block(FolderTree_);
        FolderTree_->clear();
    }
    if (!Folders().DeleteFolder(f)) ShowError("This folder cannot be removed");
    DisplayFolders();
}

void TMain::ExpandFolder() {
    if (QTreeWidgetItem* item = FolderTree_->currentItem()) item->setExpanded(true);
}

void TMain::CollapseFolder() {
    if (QTreeWidgetItem* item = FolderTree_->currentItem()) item->setExpanded(false);
}

} // namespace tarnel::ui
