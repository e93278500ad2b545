// The main window's organising: views as nodes under their groups, the Found Messages node and
// the quick search box, and the dialogs of filters, blocked senders, key bindings, the Find
// search and the full reindex.

#include "app/Exceptions.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "content/OwnLinks.h"
#include "model/Groups.h"
#include "model/MessageDocument.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/FilterPass.h"
#include "organise/Filters.h"
#include "organise/Indexer.h"
#include "organise/MyThreads.h"
#include "organise/Search.h"
#include "organise/Views.h"
#include "session/Session.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "ui/BlockedSendersForm.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/FilterForm.h"
#include "ui/FindForm.h"
#include "ui/FolderTree.h"
#include "ui/Icons.h"
#include "ui/InfoPages.h"
#include "ui/InputText.h"
#include "ui/MainForm.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/ReindexForm.h"
#include "ui/ShortcutsForm.h"
#include "ui/ViewForm.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

namespace tarnel::ui {

TOrganising::TOrganising() = default;
TOrganising::~TOrganising() = default;

namespace {

// Runs a step whose failure is logged and shown in the error log; the window carries on.
template <class F> bool Guarded(TMain& window, F step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        window.Online().AddError(FailureOf(e));
        return false;
    }
}

} // namespace

void TMain::CreateOrganiseActions() {
    MakeAction("FilterOptions", 23, "Filters...", &TMain::FilterOptions, "view-filter")
        ->setToolTip("Configure filters");
    MakeAction("FindMessages", 24, "Find...", &TMain::FindMessages, "edit-find")->setToolTip("Find messages");
    MakeAction("RefreshView", 27, "Refresh View", &TMain::RefreshView, "view-refresh");
    MakeAction("AddView", 0, "Add a new view", &TMain::AddView, nullptr, imView);
    MakeAction("RenameView", 0, "Rename view", &TMain::RenameView);
    MakeAction("DeleteView", 0, "Delete view", &TMain::DeleteView, "edit-delete");
    MakeAction("ViewProperties", 0, "Properties", &TMain::ViewProperties, "document-properties")
        ->setToolTip("Configure this view");
    MakeAction("Blocked", 0, "Blocked Senders", &TMain::Blocked)->setToolTip("Manage blocked senders");
    MakeAction("ShortcutsAction", 0, "Keyboard shortcuts...", &TMain::ShortcutsAction,
               "preferences-desktop-keyboard");
    MakeAction("PerformIndex", 0, "Reindex Messages...", &TMain::PerformIndex);
    MakeAction("DeleteFound", 0, "Delete thread", &TMain::DeleteFound, "edit-delete")
        ->setToolTip("Delete messages");
    MakeAction("EmptyFound", 0, "Empty found messages", &TMain::EmptyFound, "edit-clear");
}

void TMain::StartOrganising() {
    Organise_ = std::make_unique<TOrganising>();
    TOrganising& o = *Organise_;
    // If the filters fail to load, Filters stays null and FilterOptions tries again.
    Guarded(*this, [&] { o.Filters = std::make_unique<TFilters>(); });

    // The search box sits after the main toolbar.
    if (!MainToolbar_) BuildMainToolbar();
    o.FindBar = addToolBar("Find");
    o.FindBar->setObjectName("FindBar");
    o.FindEdit = new QLineEdit(o.FindBar);
    o.FindEdit->setObjectName("FindEdit");
    o.FindEdit->setPlaceholderText("Find Messages");
    o.FindEdit->setClearButtonEnabled(true);
    o.FindEdit->setFixedWidth(220);
    o.FindBar->addWidget(o.FindEdit);
    // Return in the box starts a quick search on its text.
    connect(o.FindEdit, &QLineEdit::returnPressed, this,
            [this] { QuickSearch(Organise_->FindEdit->text()); });

    // The indexing thread starts last, after the find bar is in place.
    o.Indexer = std::make_unique<TIndexSelectedThread>();
    o.Indexer->Start();
}

void TMain::StopOrganising() {
    // Resetting the pointer ends the indexing thread; Indexing() is then false until PerformIndex
    // starts a new one.
    if (Organise_ && Organise_->Indexer) {
        WriteLog("Stopping indexing thread");
        Organise_->Indexer.reset();
    }
}

bool TMain::Indexing() const {
    return Organise_ && Organise_->Indexer;
}

TFoundMessages& TMain::Found() {
    return Session_->Found();
}

TMyThreads& TMain::MyThreads() {
    return Session_->MyThreads();
}

TFilters& TMain::Filters() {
    // Dereferences the filters, which are null if their creation failed.
    return *Organise_->Filters;
}

QLineEdit* TMain::FindEdit() const {
    return Organise_->FindEdit;
}

// ---- Views

TViews& TMain::ViewsOf(TNewsgroup& group) {
    // Entries are keyed by group id and made on first use. A cached entry whose group object
    // differs from the one passed is rebuilt, so views never outlive the group they were made for.
    TOrganising::TGroupViews& entry = Organise_->Views[group.ID()];
    if (!entry.Views || entry.Group != &group) {
        entry.Group = &group;
        entry.Views = std::make_unique<TViews>(group.ID(), group.Messages());
    }
    return *entry.Views;
}

void TMain::ForgetViews(TNewsgroup& group) {
    auto it = Organise_->Views.find(group.ID());
    if (it == Organise_->Views.end()) return;
    // If the tree shows a view of this group, it is detached first so the model holds no pointer
    // into the views being erased.
    if (auto* view = dynamic_cast<TView*>(MessageModel_->List()); view && view->GroupID() == group.ID()) {
        Renderer_->Cancel();
        Shown_ = TNewsMessage();
        MessageModel_->SetList(nullptr, false);
    }
    Organise_->Views.erase(it);
}

TNewsgroup* TMain::ListGroup() const {
    QTreeWidgetItem* item = FolderTree_->currentItem();
    // A view node belongs to the group node above it.
    if (TFolderTree::ViewOf(item)) return TFolderTree::GroupOf(item->parent());
    return TFolderTree::GroupOf(item);
}

// Only a shown view of the changed group is reread, with its node shown again and the default page
// when no message is focused.
void TMain::ListChanged(int groupID) {
    TView* view = dynamic_cast<TView*>(MessageModel_->List());
    if (!view || view->GroupID() != groupID) return;
    Renderer_->Cancel();
    Shown_ = TNewsMessage();
    ShowListNode(FolderTree_->FindNode(view));
    if (!FocusedMessage()) ShowDefaultPage();
}

TView* TMain::SelectedView() const {
    return TFolderTree::ViewOf(FolderTree_->currentItem());
}

void TMain::SelectView(TView* view) {
    if (QTreeWidgetItem* item = FolderTree_->FindNode(view)) FolderTree_->setCurrentItem(item);
}

QString TMain::ViewCaption(TView& view) const {
    QString caption = QString::fromStdString(view.Name());
    // The unread count is added only once the view has been shown, and only above zero: 3 unread
    // gives "Name (3)", 0 gives "Name".
    if (Organise_->Selected.count(view.ID())) {
        const int unread = view.UnreadCount();
        if (unread > 0) caption += QString(" (%1)").arg(unread);
    }
    return caption;
}

void TMain::AddViewNodes(QTreeWidgetItem* groupNode, TNewsgroup& group) {
    TViews* views = nullptr;
    Guarded(*this, [&] { views = &ViewsOf(group); });
    if (!views) return;
    for (int i = 0; i < views->Count(); ++i) {
        TView& v = views->Item(i);
        auto* node = new QTreeWidgetItem(groupNode, {QString::fromStdString(v.Name())});
        TFolderTree::SetNode(node, TNodeKind::View, &v);
        node->setIcon(0, ImageIcon(imView));
    }
}

void TMain::RefreshViewCounts() {
    for (QTreeWidgetItemIterator it(FolderTree_); *it; ++it) {
        TView* view = TFolderTree::ViewOf(*it);
        if (!view) continue;
        const QString caption = ViewCaption(*view);
        (*it)->setText(0, caption);
        QFont font = FolderTree_->font();
        // Bold matches ViewCaption: the name ends in a count only when the view was shown and has
        // unread rows.
        font.setBold(caption.endsWith(')') && Organise_->Selected.count(view->ID()) &&
                     view->UnreadCount() > 0);
        (*it)->setFont(0, font);
    }
}

void TMain::ReloadViews(TNewsgroup& group, bool expand) {
    // A shown view of this group is detached before the views are reread, as ReloadViews replaces
    // them.
    if (auto* view = dynamic_cast<TView*>(MessageModel_->List()); view && view->GroupID() == group.ID()) {
        Renderer_->Cancel();
        Shown_ = TNewsMessage();
        MessageModel_->SetList(nullptr, false);
    }
    QTreeWidgetItem* node = FolderTree_->FindNode(&group);
    // Notes whether a view under this group was current, so the selection can move to the group
    // node before its children go.
    const bool wasOnView = node && FolderTree_->currentItem() && FolderTree_->currentItem()->parent() == node;
    {
        // Folder tree signals are blocked while the nodes are swapped, so no selection handler
        // runs on half-built nodes; FolderSelected is called once at the end instead.
        const QSignalBlocker block(FolderTree_);
        if (wasOnView) FolderTree_->setCurrentItem(node);
        // The old view nodes, which store pointers to the view objects, are deleted before the
        // views reload.
        if (node) qDeleteAll(node->takeChildren());
        Guarded(*this, [&] { ViewsOf(group).Load(); });
        if (node) {
            AddViewNodes(node, group);
            if (expand) node->setExpanded(true);
        }
    }
    RefreshViewCounts();
    if (wasOnView) FolderSelected();
}

bool TMain::ShowListNode(QTreeWidgetItem* item) {
    TView* view = TFolderTree::ViewOf(item);
    TFoundMessages* found = TFolderTree::FoundOf(item);
    // Returns false for nodes that are neither a view nor Found Messages, so the caller can handle
    // them.
    if (!view && !found) return false;
    if (!view) {
        ShowMessageList(*found, false, Lang("LoadingThreadsMessage"));
        return true;
    }
    // A view of a binary group shows the parts of a post as one set, as the group does.
    auto it = Organise_->Views.find(view->GroupID());
    // The group is found through the views cache; a group missing from it counts as not binary.
    const bool binaries = it != Organise_->Views.end() && it->second.Group->IsBinaries();
    // Its unread count shows in the tree once it has been loaded.
    ShowMessageList(*view, binaries, Lang("LoadingThreadsMessage"),
                    [&] { Organise_->Selected.insert(view->ID()); });
    return true;
}

bool TMain::ShowViewPage(QTreeWidgetItem* item) {
    TView* view = TFolderTree::ViewOf(item);
    if (!view) return false;
    // With a message in focus the page is left alone, but true still tells the caller the node was
    // handled.
    if (FocusedMessage()) return true;
    auto it = Organise_->Views.find(view->GroupID());
    // With no cached entry the group name on the page is left empty.
    const std::string group = it != Organise_->Views.end() ? it->second.Group->DisplayName() : std::string();
    const std::string token = NewLinkToken();
    TMessageDocument doc;
    doc.Token = token;
    doc.HTML = InfoPage("viewinfo.htm",
                        {{"groupname", group},
                         {"viewname", view->Name()},
                         {"messagecount", std::to_string(view->Count())},
                         {"threadcount", std::to_string(view->RootCount())},
                         {"unreadcount", std::to_string(view->UnreadCount())}},
                        token);
    Pane_->ShowDocument(doc);
    PaneState_ = 5;
    return true;
}

void TMain::AddView() {
    TNewsgroup* group = SelectedGroup();
    if (!group) return;
    try {
        // On failure the error is shown and the view nodes are not rebuilt.
        ViewsOf(*group).Add();
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
        return;
    }
    ReloadViews(*group, true);
}

void TMain::RenameView() {
    TView* view = SelectedView();
    if (!view) return;
    QString name = QString::fromStdString(view->Name());
    if (!InputText(Lang("RenameView1"), Lang("RenameView2"), name, this)) return;
    // A cancelled dialog or an unchanged name leaves the view untouched.
    if (name.toStdString() == view->Name()) return;
    try {
        view->SetName(name.toStdString());
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
        return;
    }
    RefreshViewCounts();
}

void TMain::DeleteView() {
    TView* view = SelectedView();
    if (!view) return;
    auto it = Organise_->Views.find(view->GroupID());
    if (it == Organise_->Views.end()) return;
    TNewsgroup& group = *it->second.Group;
    // The list is detached before the view is deleted so the model holds no pointer to it.
    Renderer_->Cancel();
    Shown_ = TNewsMessage();
    MessageModel_->SetList(nullptr, false);
    Organise_->Selected.erase(view->ID());
    try {
        it->second.Views->Delete(view);
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
    }
    // The nodes are rebuilt even after a failed delete.
    ReloadViews(group, true);
}

void TMain::ViewProperties() {
    TView* view = SelectedView();
    if (!view) return;
    auto it = Organise_->Views.find(view->GroupID());
    if (it == Organise_->Views.end()) return;
    TNewsgroup& group = *it->second.Group;
    // The id is kept because ReloadViews replaces the view objects; the new one is found by id
    // afterwards.
    const int32_t id = view->ID();
    {
        // The dialog is scoped so it is gone before the views reload.
        TViewOptions options(*view, this);
        options.exec();
    }
    ReloadViews(group, true);
    // The edited view is shown at once, with its new selection and counts.
    if (TView* again = ViewsOf(group).FindByID(id)) SelectView(again);
    ShowDefaultPage();
}

void TMain::RefreshView() {
    QTreeWidgetItem* item = FolderTree_->currentItem();
    // Only acts when a view node is current.
    if (!TFolderTree::ViewOf(item)) return;
    Renderer_->Cancel();
    Shown_ = TNewsMessage();
    ShowListNode(item);
    ShowDefaultPage();
}

// ---- Found Messages and the searches

void TMain::SelectFound() {
    QTreeWidgetItem* node = FolderTree_->FindNode(&Found());
    if (!node) return;
    HeaderPanel_->setCurrentWidget(MessageTree_);
    // Selecting the node that is already current emits no change, so FolderSelected is called
    // directly.
    if (FolderTree_->currentItem() == node)
        FolderSelected();
    else
        FolderTree_->setCurrentItem(node);
}

void TMain::QuickSearch(const QString& text) {
    // Text that is empty after trimming starts no search.
    if (Trim(text.toStdString()).empty()) return;
    TBusyCursor busy;
    // Found Messages is detached before the search refills it, so the tree never shows it
    // half-rewritten.
    if (MessageModel_->List() == &Found()) {
        Renderer_->Cancel();
        Shown_ = TNewsMessage();
        MessageModel_->SetList(nullptr, false);
    }
    size_t hits = 0;
    try {
        tarnel::QuickSearch(Found(), text.toStdString(), &hits);
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        ShowError(QString::fromStdString(UserReason(e)));
    }
    SelectFound();
}

void TMain::FindMessages() {
    if (MessageModel_->List() == &Found()) {
        Renderer_->Cancel();
        Shown_ = TNewsMessage();
        MessageModel_->SetList(nullptr, false);
    }
    TFindMessage dialog(Found(), Servers(), this);
    const bool found = dialog.exec() == QDialog::Accepted;
    // Each group's list was loaded afresh: the counts may have moved.
    RefreshFolderCounts();
    // If the dialog was cancelled while Found Messages was current, it is shown again, since its
    // list was detached above.
    if (found)
        SelectFound();
    else if (FolderTree_->currentItem() == FolderTree_->FindNode(&Found()))
        FolderSelected();
}

void TMain::DeleteFound() {
    // Acts only while the tree shows Found Messages.
    if (MessageModel_->List() != &Found()) return;
    std::vector<TNewsMessage> roots;
    // Each selected message is walked up to its thread root, and each root is kept once: two
    // replies in one thread give one root.
    for (const TNewsMessage& m : SelectedMessages()) {
        TNewsMessage root = m;
        while (TNewsMessage p = root.Parent())
            root = p;
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    if (roots.empty()) return;
    // The list is detached before threads are removed from it.
    Renderer_->Cancel();
    Shown_ = TNewsMessage();
    MessageModel_->SetList(nullptr, false);
    try {
        Found().RemoveThread(roots);
        // The rest read again, threaded without the removed threads.
        Found().Clear();
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
    }
    SelectFound();
}

void TMain::EmptyFound() {
    Renderer_->Cancel();
    Shown_ = TNewsMessage();
    // The pane is cleared in every case, while the list is detached only when it is Found
    // Messages.
    if (MessageModel_->List() == &Found()) MessageModel_->SetList(nullptr, false);
    try {
        Found().Empty();
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
    }
    if (FolderTree_->currentItem() == FolderTree_->FindNode(&Found())) FolderSelected();
}

// ---- Dialogs

void TMain::FilterOptions() {
    // Filters that failed at start are created now; if that fails again the dialog is not opened.
    if (!Organise_->Filters && !Guarded(*this, [&] { Organise_->Filters = std::make_unique<TFilters>(); }))
        return;
    TFilterSetup dialog(*Organise_->Filters, Servers(), this);
    dialog.exec();
}

void TMain::Blocked() {
    TBlockedSender dialog(BlockedSenders(), this);
    dialog.exec();
}

void TMain::ShortcutsAction() {
    TShortcutsForm dialog(this);
    // Shortcuts are applied only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted) ApplyShortcuts();
}

void TMain::OfferReindex() {
    // The index was made new at this start (or emptied, being of an older form): with messages
    // stored, the pane says so and offers the reindex. A fresh store has nothing to index.
    if (!DM().IndexTablesCreated.exchange(false)) return;
    // The inner query stops at one row, so the count is 0 or 1 and only tells whether any message
    // is stored.
    if (!SelectInteger("select count(*) from (select 1 from newsmessages limit 1)").value_or(0)) return;
    const std::string token = NewLinkToken();
    TMessageDocument doc;
    doc.Token = token;
    doc.HTML = InfoPage("reindexmessages.htm", {}, token);
    Pane_->ShowDocument(doc);
    PaneState_ = kReindexPage;
}

void TMain::ReindexNow() {
    // The flag is set before PerformIndex opens the dialog.
    TIndexMessages::AutoStart = true;
    PerformIndex();
}

void TMain::PerformIndex() {
    // The indexing thread is stopped while the reindex dialog runs and started afresh after it
    // closes; Organise_ must already exist.
    StopOrganising();
    {
        TIndexMessages dialog(Servers(), this);
        dialog.exec();
    }
    Organise_->Indexer = std::make_unique<TIndexSelectedThread>();
    Organise_->Indexer->Start();
}

} // namespace tarnel::ui
