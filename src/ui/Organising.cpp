// The main window's organising: views as nodes under their groups, the Found Messages node and
// the quick search box, and the dialogs of filters, blocked senders, key bindings, the Find
// search and the full reindex.

#include "ui/Organising.h"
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
#include "ui/ActionBinding.h"
#include "ui/BlockedSendersForm.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/FilterForm.h"
#include "ui/FindForm.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/Icons.h"
#include "ui/InfoPages.h"
#include "ui/InputText.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/OnlineStatus.h"
#include "ui/ReadingPane.h"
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

namespace {

// Runs a step whose failure is logged and shown in the error log; the window carries on.
template <class F> bool Guarded(TMain& window, F step) {
    // Returns true only when the step finishes without throwing a std::exception; exceptions of
    // other types are not caught here. Callers such as AddViewNodes test a pointer set inside the
    // step rather than the returned bool.
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        window.Online().AddError(FailureOf(e));
        return false;
    }
}

} // namespace

// Parented to the window, so Qt deletes this object along with it; W_ refers to that same window
// for every later call.
TOrganising::TOrganising(TMain& window) : QObject(&window), W_(window) {}

TOrganising::~TOrganising() = default;

void TOrganising::CreateActions() {
    // Builds each action through the window's MakeAction and binds its trigger to a member slot of
    // this object. The icon name and fallback pass through unchanged.
    auto MakeAction = [&](const char* name, int tag, const QString& caption, void (TOrganising::*slot)(),
                          const char* icon = nullptr, int fallback = imNone) {
        return BindAction(W_.MakeAction(name, tag, caption, nullptr, icon, fallback), this, slot);
    };
    MakeAction("FilterOptions", 23, "Filters...", &TOrganising::FilterOptions, "view-filter")
        ->setToolTip("Configure filters");
    MakeAction("FindMessages", 24, "Find...", &TOrganising::FindMessages, "edit-find")
        ->setToolTip("Find messages");
    MakeAction("RefreshView", 27, "Refresh View", &TOrganising::RefreshView, "view-refresh");
    MakeAction("AddView", 0, "Add a new view", &TOrganising::AddView, nullptr, imView);
    MakeAction("RenameView", 0, "Rename view", &TOrganising::RenameView);
    MakeAction("DeleteView", 0, "Delete view", &TOrganising::DeleteView, "edit-delete");
    MakeAction("ViewProperties", 0, "Properties", &TOrganising::ViewProperties, "document-properties")
        ->setToolTip("Configure this view");
    MakeAction("Blocked", 0, "Blocked Senders", &TOrganising::Blocked)->setToolTip("Manage blocked senders");
    MakeAction("ShortcutsAction", 0, "Keyboard shortcuts...", &TOrganising::ShortcutsAction,
               "preferences-desktop-keyboard");
    MakeAction("PerformIndex", 0, "Reindex Messages...", &TOrganising::PerformIndex);
    // Beside "Delete thread", which deletes the messages from their groups, its own words.
    MakeAction("DeleteFound", 0, "Remove thread from Found Messages", &TOrganising::DeleteFound,
               "list-remove")
        ->setToolTip("Delete messages from the results; they stay in their groups");
    MakeAction("EmptyFound", 0, "Empty found messages", &TOrganising::EmptyFound, "edit-clear");
}

void TOrganising::Start() {
    // If the filters fail to load, the failure goes to the error log and Filters_ stays null;
    // FilterOptions tries again before it opens its dialog.
    Guarded(W_, [&] { Filters_ = std::make_unique<TFilters>(); });

    // Started again after a restore: the views belonged to the groups of the store before.
    Views_.clear();
    // The search box sits after the main toolbar.
    if (!W_.MainToolbar_) W_.BuildMainToolbar();
    // Start can run more than once, so the bar and its edit are built only the first time;
    // building them again would add a second box and a second returnPressed connection.
    if (!FindBar_) {
        FindBar_ = W_.addToolBar("Find");
        FindBar_->setObjectName("FindBar");
        FindEdit_ = new QLineEdit(FindBar_);
        FindEdit_->setObjectName("FindEdit");
        FindEdit_->setPlaceholderText("Find Messages");
        FindEdit_->setClearButtonEnabled(true);
        FindEdit_->setFixedWidth(220);
        FindBar_->addWidget(FindEdit_);
        // Enter runs QuickSearch on the box's text; QuickSearch ignores text that is blank after
        // trimming.
        connect(FindEdit_, &QLineEdit::returnPressed, this, [this] { QuickSearch(FindEdit_->text()); });
    }

    // Assigning the new indexer destroys any indexer already held.
    StartIndexer();
}

void TOrganising::StartIndexer() {
    Indexer_ = std::make_unique<TIndexSelectedThread>();
    Indexer_->Start();
}

// Destroying the indexer is what stops it; Indexing reports false from then until StartIndexer
// runs again.
void TOrganising::Stop() {
    if (Indexer_) {
        WriteLog("Stopping indexing thread");
        Indexer_.reset();
    }
}

bool TOrganising::Indexing() const {
    return Indexer_ != nullptr;
}

// Precondition: Filters_ must already exist, created by Start or FilterOptions; the pointer is
// dereferenced without a check.
TFilters& TOrganising::Filters() {
    return *Filters_;
}

QLineEdit* TOrganising::FindEdit() const {
    return FindEdit_;
}

// ---- Views

TViews& TOrganising::ViewsOf(TNewsgroup& group) {
    // operator[] creates an empty entry the first time an ID is seen. The views are rebuilt when
    // the entry has none, or when it names a different TNewsgroup object under the same ID, so a
    // group pointer left over from an earlier store is replaced rather than used.
    TGroupViews& entry = Views_[group.ID()];
    if (!entry.Views || entry.Group != &group) {
        entry.Group = &group;
        entry.Views = std::make_unique<TViews>(group.ID(), group.Messages());
    }
    return *entry.Views;
}

// Before erase destroys this group's TViews, the list and the reading pane are cleared if they
// show one of its views, so neither keeps a pointer into freed views.
void TOrganising::ForgetViews(TNewsgroup& group) {
    auto it = Views_.find(group.ID());
    if (it == Views_.end()) return;
    if (auto* view = dynamic_cast<TView*>(W_.List().Model()->List()); view && view->GroupID() == group.ID()) {
        W_.Reading().Forget();
        W_.List().Model()->SetList(nullptr, false);
    }
    Views_.erase(it);
}

// Acts only when the list shows a view of the changed group. Showing its node again reloads the
// list; if no message is focused afterwards, the default page is shown.
void TOrganising::ListChanged(int groupID) {
    TView* view = dynamic_cast<TView*>(W_.List().Model()->List());
    if (!view || view->GroupID() != groupID) return;
    W_.Reading().Forget();
    ShowListNode(W_.FolderPanel().Tree()->FindNode(view));
    if (!W_.List().FocusedMessage()) W_.FolderPanel().ShowDefaultPage();
}

// Returns null when the current tree item is not a view node.
TView* TOrganising::SelectedView() const {
    return TFolderTree::ViewOf(W_.FolderPanel().Tree()->currentItem());
}

void TOrganising::SelectView(TView* view) {
    if (QTreeWidgetItem* item = W_.FolderPanel().Tree()->FindNode(view))
        W_.FolderPanel().Tree()->setCurrentItem(item);
}

// The unread count is added only for views already shown (their IDs are in Selected_). For
// example, a shown view "Unanswered" with 3 unread gives "Unanswered (3)"; a view never shown, or
// one with 0 unread, keeps its plain name.
QString TOrganising::ViewCaption(TView& view) const {
    QString caption = QString::fromStdString(view.Name());
    if (Selected_.count(view.ID())) {
        const int unread = view.UnreadCount();
        if (unread > 0) caption += QString(" (%1)").arg(unread);
    }
    return caption;
}

// Adds one child node per view, each holding a pointer to a TView owned by the group's entry in
// Views_. ReloadViews removes these nodes before it reloads the views.
void TOrganising::AddViewNodes(QTreeWidgetItem* groupNode, TNewsgroup& group) {
    TViews* views = nullptr;
    // If ViewsOf throws, views stays null and the group gets no view nodes.
    Guarded(W_, [&] { views = &ViewsOf(group); });
    if (!views) return;
    for (int i = 0; i < views->Count(); ++i) {
        TView& v = views->Item(i);
        auto* node = new QTreeWidgetItem(groupNode, {QString::fromStdString(v.Name())});
        TFolderTree::SetNode(node, TNodeKind::View, &v);
        node->setIcon(0, ImageIcon(imView));
    }
}

void TOrganising::RefreshViewCounts() {
    // Walks every item of the whole folder tree, not just one group's, and updates each view node
    // it finds.
    for (QTreeWidgetItemIterator it(W_.FolderPanel().Tree()); *it; ++it) {
        TView* view = TFolderTree::ViewOf(*it);
        if (!view) continue;
        const QString caption = ViewCaption(*view);
        (*it)->setText(0, caption);
        QFont font = W_.FolderPanel().Tree()->font();
        // Bold follows the same rule as the count in ViewCaption: "Unanswered (3)" in a shown view
        // is bold, while a plain name never is.
        font.setBold(caption.endsWith(')') && Selected_.count(view->ID()) && view->UnreadCount() > 0);
        (*it)->setFont(0, font);
    }
}

void TOrganising::ReloadViews(TNewsgroup& group, bool expand) {
    // The list is detached first, so it holds no pointer to views that Load may replace.
    if (auto* view = dynamic_cast<TView*>(W_.List().Model()->List()); view && view->GroupID() == group.ID()) {
        W_.Reading().Forget();
        W_.List().Model()->SetList(nullptr, false);
    }
    QTreeWidgetItem* node = W_.FolderPanel().Tree()->FindNode(&group);
    // True when the current item is one of this group's view nodes, which are about to be deleted.
    const bool wasOnView = node && W_.FolderPanel().Tree()->currentItem() &&
                           W_.FolderPanel().Tree()->currentItem()->parent() == node;
    {
        // Signals are blocked so that moving the selection and deleting nodes do not trigger
        // folder selection halfway through the rebuild.
        const QSignalBlocker block(W_.FolderPanel().Tree());
        // The selection moves to the group node before its children are deleted, so the current
        // item is never a deleted node.
        if (wasOnView) W_.FolderPanel().Tree()->setCurrentItem(node);
        if (node) qDeleteAll(node->takeChildren());
        Guarded(W_, [&] { ViewsOf(group).Load(); });
        if (node) {
            AddViewNodes(node, group);
            if (expand) node->setExpanded(true);
        }
    }
    RefreshViewCounts();
    // Because signals were blocked, the group node's selection is handled here by hand, so its
    // page is shown.
    if (wasOnView) W_.FolderPanel().FolderSelected();
}

// Returns false for nodes that are neither a view nor Found Messages. Found Messages is always
// shown without binary grouping.
bool TOrganising::ShowListNode(QTreeWidgetItem* item) {
    TView* view = TFolderTree::ViewOf(item);
    TFoundMessages* found = TFolderTree::FoundOf(item);
    if (!view && !found) return false;
    if (!view) {
        W_.FolderPanel().ShowMessageList(*found, false, W_.Lang("LoadingThreadsMessage"));
        return true;
    }
    // A view of a binary group shows the parts of a post as one set, as the group does.
    auto it = Views_.find(view->GroupID());
    const bool binaries = it != Views_.end() && it->second.Group->IsBinaries();
    // Its unread count shows in the tree once it has been loaded.
    W_.FolderPanel().ShowMessageList(*view, binaries, W_.Lang("LoadingThreadsMessage"),
                                     [&] { Selected_.insert(view->ID()); });
    return true;
}

// Returns true without drawing when a message is focused, so that message stays in the pane. The
// group name is left empty when the view's group has no entry in Views_.
bool TOrganising::ShowViewPage(QTreeWidgetItem* item) {
    TView* view = TFolderTree::ViewOf(item);
    if (!view) return false;
    if (W_.List().FocusedMessage()) return true;
    auto it = Views_.find(view->GroupID());
    const std::string group = it != Views_.end() ? it->second.Group->DisplayName() : std::string();
    // A fresh link token goes into both the page and the document that carries it.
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
    W_.Reading_->Pane_->ShowDocument(doc);
    W_.Reading_->PaneState_ = TPaneState::View;
    return true;
}

void TOrganising::AddView() {
    // The selected group, or the group of the selected view (its page offers a new view too).
    TNewsgroup* group = W_.FolderPanel().SelectedGroup();
    if (TView* view = SelectedView(); !group && view)
        if (auto it = Views_.find(view->GroupID()); it != Views_.end()) group = it->second.Group;
    if (!group) return;
    try {
        // If adding fails, the error is shown and the tree is not reloaded.
        ViewsOf(*group).Add();
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
        return;
    }
    ReloadViews(*group, true);
}

void TOrganising::RenameView() {
    TView* view = SelectedView();
    if (!view) return;
    QString name = QString::fromStdString(view->Name());
    // A cancelled prompt or an unchanged name ends here without writing anything.
    if (!InputText(W_.Lang("RenameView1"), W_.Lang("RenameView2"), name, &W_)) return;
    if (name.toStdString() == view->Name()) return;
    try {
        view->SetName(name.toStdString());
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
        return;
    }
    RefreshViewCounts();
}

void TOrganising::DeleteView() {
    TView* view = SelectedView();
    if (!view) return;
    auto it = Views_.find(view->GroupID());
    if (it == Views_.end()) return;
    TNewsgroup& group = *it->second.Group;
    // The pane, the list and Selected_ are cleared before the view is handed to Delete, so nothing
    // shown still refers to it.
    W_.Reading().Forget();
    W_.List().Model()->SetList(nullptr, false);
    Selected_.erase(view->ID());
    try {
        it->second.Views->Delete(view);
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
    }
    // Runs even when Delete failed, so the tree matches whatever the store now holds.
    ReloadViews(group, true);
}

void TOrganising::ViewProperties() {
    TView* view = SelectedView();
    if (!view) return;
    auto it = Views_.find(view->GroupID());
    if (it == Views_.end()) return;
    TNewsgroup& group = *it->second.Group;
    // After the reload the view is found again by this ID, not through the old pointer.
    const int32_t id = view->ID();
    {
        // The block ends the dialog's lifetime before the views are reloaded.
        TViewOptions options(*view, &W_);
        options.exec();
    }
    ReloadViews(group, true);
    // The edited view is shown at once, with its new selection and counts.
    if (TView* again = ViewsOf(group).FindByID(id)) SelectView(again);
    W_.FolderPanel().ShowDefaultPage();
}

// Does nothing unless the current node is a view; otherwise it reloads that view's list and
// returns to the default page.
void TOrganising::RefreshView() {
    QTreeWidgetItem* item = W_.FolderPanel().Tree()->currentItem();
    if (!TFolderTree::ViewOf(item)) return;
    W_.Reading().Forget();
    ShowListNode(item);
    W_.FolderPanel().ShowDefaultPage();
}

// ---- Found Messages and the searches

void TOrganising::SelectFound() {
    QTreeWidgetItem* node = W_.FolderPanel().Tree()->FindNode(&W_.Session().Found());
    if (!node) return;
    // Switches the header panel to the message list before the Found node is selected.
    W_.HeaderPanel_->setCurrentWidget(W_.List().Tree());
    // When the Found node is already current, setCurrentItem would not report a change, so the
    // folder selection is run directly.
    if (W_.FolderPanel().Tree()->currentItem() == node)
        W_.FolderPanel().FolderSelected();
    else
        W_.FolderPanel().Tree()->setCurrentItem(node);
}

void TOrganising::QuickSearch(const QString& text) {
    // Text that is blank after trimming starts no search.
    if (Trim(text.toStdString()).empty()) return;
    TBusyCursor busy;
    // The list is detached from Found Messages before the search refills it.
    if (W_.List().Model()->List() == &W_.Session().Found()) {
        W_.Reading().Forget();
        W_.List().Model()->SetList(nullptr, false);
    }
    size_t hits = 0;
    try {
        tarnel::QuickSearch(W_.Session().Found(), text.toStdString(), &hits);
    } catch (const std::exception& e) {
        // On failure, the full description is logged and the user sees a short reason; the Found
        // node is selected either way.
        WriteLog(DescribeException(e));
        W_.ShowError(QString::fromStdString(UserReason(e)));
    }
    SelectFound();
}

void TOrganising::FindMessages() {
    if (W_.List().Model()->List() == &W_.Session().Found()) {
        W_.Reading().Forget();
        W_.List().Model()->SetList(nullptr, false);
    }
    TFindMessage dialog(W_.Session().Found(), W_.Servers(), &W_);
    // Accepted means the dialog put results into Found Messages.
    const bool found = dialog.exec() == QDialog::Accepted;
    // Each group's list was loaded afresh: the counts may have moved.
    W_.FolderPanel().RefreshFolderCounts();
    // On cancel the list may still be detached from Found Messages, so the Found node is shown
    // again if it is current.
    if (found)
        SelectFound();
    else if (W_.FolderPanel().Tree()->currentItem() ==
             W_.FolderPanel().Tree()->FindNode(&W_.Session().Found()))
        W_.FolderPanel().FolderSelected();
}

void TOrganising::DeleteFound() {
    // Works only while the list shows Found Messages.
    if (W_.List().Model()->List() != &W_.Session().Found()) return;
    std::vector<TNewsMessage> roots;
    // Each selected message is followed up to its thread root, and each root is kept once. For
    // example, two replies in the same thread give one root.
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
        W_.Session().Found().RemoveThread(roots);
        // The rest read again, threaded without the removed threads.
        W_.Session().Found().Clear();
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
    }
    SelectFound();
}

void TOrganising::EmptyFound() {
    // The pane is cleared whatever the list shows; the list is detached only when it shows Found
    // Messages.
    W_.Reading().Forget();
    if (W_.List().Model()->List() == &W_.Session().Found()) W_.List().Model()->SetList(nullptr, false);
    try {
        W_.Session().Found().Empty();
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
    }
    if (W_.FolderPanel().Tree()->currentItem() == W_.FolderPanel().Tree()->FindNode(&W_.Session().Found()))
        W_.FolderPanel().FolderSelected();
}

// ---- Dialogs

void TOrganising::FilterOptions() {
    // Tries again to load the filters; if that fails too, the dialog is not opened.
    if (!Filters_ && !Guarded(W_, [&] { Filters_ = std::make_unique<TFilters>(); })) return;
    TFilterSetup dialog(*Filters_, W_.Servers(), &W_);
    dialog.exec();
}

void TOrganising::Blocked() {
    TBlockedSender dialog(W_.BlockedSenders(), &W_);
    dialog.exec();
}

void TOrganising::ShortcutsAction() {
    TShortcutsForm dialog(&W_);
    // The new keys take effect only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted) W_.ApplyShortcuts();
}

void TOrganising::OfferReindex() {
    // The index was made new at this start (or emptied, being of an older form): with messages
    // stored, the pane says so and offers the reindex. A fresh store has nothing to index.
    if (!DM().IndexTablesCreated.exchange(false)) return;
    if (!AnyNewsMessageStored()) return;
    const std::string token = NewLinkToken();
    TMessageDocument doc;
    doc.Token = token;
    doc.HTML = InfoPage("reindexmessages.htm", {}, token);
    W_.Reading_->Pane_->ShowDocument(doc);
    W_.Reading_->PaneState_ = TPaneState::Reindex;
}

void TOrganising::ReindexNow() {
    // The static flag is set before PerformIndex builds the reindex dialog.
    TIndexMessages::AutoStart = true;
    PerformIndex();
}

void TOrganising::PerformIndex() {
    // The background indexer is destroyed while the reindex dialog runs. It is started again only
    // after the block below has destroyed the dialog.
    Stop();
    {
        TIndexMessages dialog(W_.Servers(), &W_);
        dialog.exec();
    }
    StartIndexer();
}

} // namespace tarnel::ui
