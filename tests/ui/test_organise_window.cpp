// The main window's organising: views in the folder tree, the filter and blocked-sender dialogs,
// rebinding keys, the quick search and the Find dialog filling Found Messages, and the reindex.

#include "UiTestUtil.h"

#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/BlockedSenders.h"
#include "organise/Indexer.h"
#include "organise/Search.h"
#include "organise/Views.h"
#include "session/Session.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/ReindexForm.h"
#include "ui/Shortcuts.h"
#include "ui/ShortcutsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;
using tarnel::ui::TPaneState;

namespace {

// An account "Example" with alt.test: Alice's thread "Knitting patterns" (root read, her downloaded reply
// unread) with Bob's reply to it, and Bob's "Garden sheds" (unread); and alt.other with Carol's
// "Knitting circle".
struct TOrganiseHome : TWindowHome {
    // IDs filled in by the constructor, for tests to compare with what the window shows and
    // stores.
    int32_t ServerID = 0, GroupID = 0, OtherID = 0;
    int32_t Knitting = 0, AliceReply = 0, BobReply = 0, Sheds = 0, Circle = 0;
    // Builds the store the comment above describes. StoreRow takes a group ID, an article number
    // and a row, and returns the stored message's ID. A row with an Article set counts as
    // downloaded; only the root has Read set.
    TOrganiseHome() {
        TServers servers;
        TServer& s = servers.Add("news.example.org");
        s.SetDisplayName("Example");
        ServerID = s.ID();
        GroupID = s.Newsgroups().Subscribe("alt.test").ID();
        OtherID = s.Newsgroups().Subscribe("alt.other").ID();
        const std::string alice = "Alice <alice@example.com>", bob = "Bob <bob@example.com>";
        TRow k{"<k@x>", "Knitting patterns", "", "Sat, 12 Dec 2026 10:00:00 +0000", alice};
        k.Read = true;
        k.Article = Article("<k@x>", "Knitting patterns", "Cable stitch and moss stitch.\r\n");
        Knitting = StoreRow(GroupID, 1, k);
        BobReply = StoreRow(
            GroupID, 2, {"<b@x>", "Re: Knitting patterns", "<k@x>", "Sat, 12 Dec 2026 11:00:00 +0000", bob});
        TRow a{"<a@x>", "Re: Knitting patterns", "<k@x> <b@x>", "Sat, 12 Dec 2026 12:00:00 +0000", alice};
        a.Article = Article("<a@x>", "Re: Knitting patterns", "Thanks, I will try it.\r\n");
        AliceReply = StoreRow(GroupID, 3, a);
        Sheds = StoreRow(GroupID, 4, {"<s@x>", "Garden sheds", "", "Sat, 12 Dec 2026 09:00:00 +0000", bob});
        Circle = StoreRow(
            OtherID, 1,
            {"<c@x>", "Knitting circle", "", "Sat, 12 Dec 2026 08:00:00 +0000", "Carol <c@example.com>"});
    }
};

// The window must be exposed before clicks, keys and modal handlers can work on it.
void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// The group of that name on the first account; alt.test by default.
TNewsgroup* Group(TMain& w, const char* name = "alt.test") {
    return w.Servers().Item(0).Newsgroups().Find(name);
}

// The subjects of the shown list's thread roots, sorted.
QStringList Roots(TMain& w) {
    // Only top-level rows are read, so replies are left out.
    QStringList out;
    for (int i = 0; i < w.List().Model()->rowCount(); ++i)
        out << w.List().Model()->Message(w.List().Model()->index(i, 0)).GetDecodedSubject().c_str();
    out.sort();
    return out;
}

// Every message of the shown list (roots and replies) by ID.
QList<int32_t> Shown(TMain& w) {
    QList<int32_t> out;
    // Depth-first over every row, roots and replies. Sorting the IDs makes the result independent
    // of the list's order.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < w.List().Model()->rowCount(parent); ++i) {
            const QModelIndex index = w.List().Model()->index(i, 0, parent);
            out << w.List().Model()->Message(index).ID();
            walk(index);
        }
    };
    walk({});
    std::sort(out.begin(), out.end());
    return out;
}

// The shown list's copy of a message.
TNewsMessage InList(TMain& w, int32_t id) {
    // Returns the first row with that ID in depth-first order, or an empty message when no row has
    // it. The nested if relies on an empty TNewsMessage testing false.
    std::function<TNewsMessage(const QModelIndex&)> walk = [&](const QModelIndex& parent) -> TNewsMessage {
        for (int i = 0; i < w.List().Model()->rowCount(parent); ++i) {
            const QModelIndex index = w.List().Model()->index(i, 0, parent);
            if (w.List().Model()->Message(index).ID() == id) return w.List().Model()->Message(index);
            if (TNewsMessage m = walk(index)) return m;
        }
        return {};
    };
    return walk({});
}

bool IsDialog(QWidget* w, const char* name) {
    return w->objectName() == name;
}

// Answers the next dialog of that name with the handler.
void OnDialog(const char* name, std::function<void(QWidget*)> handler) {
    // The predicate matches on the dialog's object name, so a message box or another modal that
    // opens first does not take the handler.
    OnNextModal(std::move(handler), nullptr, [name](QWidget* w) { return IsDialog(w, name); });
}

void Click(QWidget* dialog, const char* button) {
    QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
}

} // namespace

class TestOrganiseWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    // A view is made under the group's node, changed through its dialog, refused bad input,
    // renamed and deleted.
    void viewsMadeInTheirDialogAreNodesWithCounts() {
        TOrganiseHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        QTreeWidgetItem* groupNode = w.FolderPanel().Tree()->currentItem();
        // AddView puts exactly one child under the group node and expands the node.
        w.Organise().AddView();
        QCOMPARE(groupNode->childCount(), 1);
        QVERIFY(groupNode->isExpanded());
        QTreeWidgetItem* viewNode = groupNode->child(0);
        QCOMPARE(viewNode->text(0), QString("New View"));
        w.FolderPanel().Tree()->setCurrentItem(viewNode);
        QVERIFY(w.Organise().SelectedView());

        // Alice's unread messages as single messages: her reply alone, a root of its own.
        OnDialog("ViewOptions", [](QWidget* d) {
            QCOMPARE(d->windowTitle(), QString("View Options"));
            Child<QLineEdit>(d, "ViewName")->setText("Alice unread");
            Child<QLineEdit>(d, "FromFilter")->setText("ALICE");
            Child<QCheckBox>(d, "FullThread")->setChecked(false);
            Child<QCheckBox>(d, "UnreadOnly")->setChecked(true);
            QVERIFY(Child<QPushButton>(d, "Apply")->isEnabled());
            QVERIFY(!Child<QCheckBox>(d, "BinaryOnly")->isVisibleTo(d));
            Click(d, "OK");
        });
        w.Organise().ViewProperties();
        QCOMPARE(Count("select count(*) from views where Name = 'Alice unread' and FullThread = 0 and "
                       "UnreadOnly = 1"),
                 1);
        viewNode = w.FolderPanel().Tree()->currentItem();
        QCOMPARE(viewNode->parent(), groupNode);
        QCOMPARE(viewNode->text(0), QString("Alice unread (1)"));
        // A bold node marks a view that holds unread messages.
        QVERIFY(viewNode->font(0).bold());
        QCOMPARE(Shown(w), QList<int32_t>{home.AliceReply});
        QCOMPARE(w.Reading().State(), TPaneState::View);
        QVERIFY(w.Reading().Pane()->toPlainText().contains("A view of alt.test"));

        // Whole threads: the thread of her reply, root included; Bob's other thread stays out.
        OnDialog("ViewOptions", [](QWidget* d) {
            Child<QCheckBox>(d, "FullThread")->setChecked(true);
            Click(d, "OK");
        });
        w.Organise().ViewProperties();
        QCOMPARE(Shown(w), (QList<int32_t>{home.Knitting, home.BobReply, home.AliceReply}));
        QCOMPARE(Roots(w), QStringList{"Knitting patterns"});
        QCOMPARE(w.FolderPanel().Tree()->currentItem()->text(0), QString("Alice unread (2)"));
        // Reading a message of the view lowers its count at once.
        w.List().SelectMessage(InList(w, home.AliceReply));
        QTRY_COMPARE(w.FolderPanel().Tree()->currentItem()->text(0), QString("Alice unread (1)"));
        // Thread actions reach the group's messages from the view.
        QVERIFY(w.Action("WatchMessage")->isEnabled());
        // The watch applies to the whole thread in the group, so all three messages are flagged.
        w.List().WatchMessage();
        QCOMPARE(Count("select count(*) from newsmessages where Watch = 1"), 3);
        // Deleting a thread in the view deletes it from the group, and the view selects again.
        w.List().SelectMessage(InList(w, home.Knitting));
        // All three messages of the thread leave the group, leaving only the sheds message (1).
        // The empty view drops the count from its name.
        w.List().DeleteThread();
        QCOMPARE(Count("select count(*) from newsmessages where GroupID = " + std::to_string(home.GroupID)),
                 1);
        QCOMPARE(w.List().Model()->rowCount(), 0);
        QCOMPARE(w.FolderPanel().Tree()->currentItem()->text(0), QString("Alice unread"));

        // Refusals, each with its reason and nothing saved; the dialog stays open until Cancel.
        const struct {
            const char* Control;
            QString Value;
            bool Regex;
            QString Reason;
        } refusals[] = {
            {"ViewName", "   ", false, "The view must have a name"},
            {"SubjectFilter", "(Knit", true, "subject pattern: "},
            {"MessageFilter", "[abc", false, "message pattern: "},
        };
        for (const auto& r : refusals) {
            QString reason;
            OnDialog("ViewOptions", [&](QWidget* d) {
                Child<QLineEdit>(d, r.Control)->setText(r.Value);
                if (r.Regex) Child<QCheckBox>(d, "SubjectRegex")->setChecked(true);
                AnswerMessage(&reason, d);
                Click(d, "OK");
                QVERIFY(d->isVisible());
                Click(d, "Cancel");
            });
            w.Organise().ViewProperties();
            QVERIFY2(reason.startsWith(r.Reason), qPrintable(reason));
        }
        // After the refusals, the stored QueryString still holds "ALICE" in its first
        // CRLF-separated field with the others empty, so no refused value was saved.
        QCOMPARE(Count("select count(*) from views where Name = 'Alice unread' and QueryString = "
                       "'ALICE\r\n\r\n\r\n'"),
                 1);
        // A range that ends before it starts.
        QString dateReason;
        // Sets the end date one day before the start date.
        OnDialog("ViewOptions", [&](QWidget* d) {
            auto* from = Child<QDateTimeEdit>(d, "DateFrom");
            Child<QDateTimeEdit>(d, "DateTo")->setDateTime(from->dateTime().addDays(-1));
            AnswerMessage(&dateReason, d);
            Click(d, "OK");
            Click(d, "Cancel");
        });
        w.Organise().ViewProperties();
        QCOMPARE(dateReason, QString("The 'to' date cannot be less than the 'from' date"));

        // Rename through the input box, then delete: the node and its row go.
        AnswerInput(QString("Alice"));
        w.Organise().RenameView();
        QVERIFY(w.FolderPanel().Tree()->currentItem()->text(0).startsWith("Alice"));
        QCOMPARE(Count("select count(*) from views where Name = 'Alice'"), 1);
        w.Organise().DeleteView();
        QCOMPARE(groupNode->childCount(), 0);
        QCOMPARE(Count("select count(*) from views"), 0);
        // The group's node takes the selection, with its own messages.
        QCOMPARE(w.FolderPanel().Tree()->currentItem(), groupNode);
        // With the view gone, the list shows the group's own message list again.
        QCOMPARE(w.List().Model()->List(), &Group(w)->Messages());
    }

    // Makes a filter through the setup and options dialogs, refuses a bad regular expression, then
    // reopens the filter and removes it.
    void filtersAreMadeInTheirDialogAndBadPatternsRefused() {
        TOrganiseHome home;
        TMain w;
        Show(w);
        QString refusal;
        OnDialog("FilterSetup", [&](QWidget* setup) {
            // A filter of one group, watching threads about knitting.
            OnDialog("FilterOptions", [&](QWidget* d) {
                Child<QLineEdit>(d, "FilterName")->setText("Knitting");
                Child<QSpinBox>(d, "Priority")->setValue(5);
                Child<QLineEdit>(d, "SubjectFilter")->setText("knit");
                Child<QCheckBox>(d, "ActionWatch")->setChecked(true);
                Child<QRadioButton>(d, "ScopeGroup")->setChecked(true);
                auto* accounts = Child<QComboBox>(d, "Accounts");
                auto* groups = Child<QComboBox>(d, "Newsgroups");
                QVERIFY(accounts->isEnabled() && groups->isEnabled());
                accounts->setCurrentIndex(0);
                QCOMPARE(groups->count(), 2);
                groups->setCurrentIndex(groups->findText("alt.other"));
                Click(d, "OK");
            });
            Click(setup, "Add");
            // A regular expression that does not compile is refused with the reason.
            OnDialog("FilterOptions", [&](QWidget* d) {
                Child<QLineEdit>(d, "FilterName")->setText("Broken");
                Child<QLineEdit>(d, "FromFilter")->setText("a(b");
                Child<QCheckBox>(d, "FromRegex")->setChecked(true);
                AnswerMessage(&refusal, d);
                Click(d, "OK");
                QVERIFY(d->isVisible());
                Click(d, "Cancel");
            });
            Click(setup, "Add");
            // Only the good filter is listed, and Remove stays disabled until a row is selected.
            auto* list = Child<QTreeWidget>(setup, "FilterList");
            QCOMPARE(list->topLevelItemCount(), 1);
            QCOMPARE(list->topLevelItem(0)->text(0), QString("Knitting"));
            QVERIFY(!Child<QPushButton>(setup, "Remove")->isEnabled());
            Click(setup, "Close");
        });
        w.Organise().FilterOptions();
        // "sender pattern: " is 16 characters, so a size over 16 shows that the pattern's error
        // follows the prefix.
        QVERIFY2(refusal.startsWith("sender pattern: ") && refusal.size() > 16, qPrintable(refusal));
        QCOMPARE(Count("select count(*) from filters"), 1);
        // The stored row holds the values the dialog set, the chosen account and group IDs, and
        // the subject pattern in the second CRLF-separated field of QueryString.
        QCOMPARE(
            Count("select count(*) from filters where Name = 'Knitting' and Priority = 5 and ActionWatch = 1 "
                  "and ActionDelete = 0 and Scope = 2 and ServerID = " +
                  std::to_string(home.ServerID) + " and GroupID = " + std::to_string(home.OtherID) +
                  " and QueryString = '\r\nknit\r\n\r\n'"),
            1);

        // Reopened, it shows what was stored; Remove deletes it at once.
        OnDialog("FilterSetup", [&](QWidget* setup) {
            auto* list = Child<QTreeWidget>(setup, "FilterList");
            list->setCurrentItem(list->topLevelItem(0));
            OnDialog("FilterOptions", [&](QWidget* d) {
                QCOMPARE(Child<QLineEdit>(d, "SubjectFilter")->text(), QString("knit"));
                QVERIFY(Child<QRadioButton>(d, "ScopeGroup")->isChecked());
                QCOMPARE(Child<QComboBox>(d, "Newsgroups")->currentText(), QString("alt.other"));
                // Apply is disabled because nothing has changed since the dialog opened.
                QVERIFY(!Child<QPushButton>(d, "Apply")->isEnabled());
                Click(d, "Cancel");
            });
            Click(setup, "Properties");
            // Remove deletes the stored filter without asking, as the count after Close shows.
            Click(setup, "Remove");
            QCOMPARE(list->topLevelItemCount(), 0);
            Click(setup, "Close");
        });
        w.Organise().FilterOptions();
        QCOMPARE(Count("select count(*) from filters"), 0);
    }

    // Rebinds the Find action to a new key and clears another action's key, then checks the stored
    // rows and that the new key opens the Find dialog.
    void reboundShortcutTriggersItsAction() {
        TOrganiseHome home;
        // Stored bindings and key sequences meet both ways.
        for (int32_t binding : {16454 /* Ctrl+F */, 114 /* F3 */, 24658 /* Ctrl+Shift+R */, 0x8000 | 0x25})
            QCOMPARE(ui::BindingFromKey(ui::KeyFromBinding(binding)), binding);
        TMain w;
        Show(w);
        QCOMPARE(w.Action("FindMessages")->shortcut(), QKeySequence("Ctrl+F"));
        OnDialog("ShortcutsForm", [](QWidget* d) {
            auto* form = qobject_cast<ui::TShortcutsForm*>(d);
            // Node(1, 24) is the Find entry: form 1 and action 24 are the same values checked in
            // the shortcuts table below. Action 27 is the one cleared, whose key RefreshView
            // loses.
            QTreeWidgetItem* find = form->Node(1, 24);
            QVERIFY(find);
            form->Tree()->setCurrentItem(find);
            // A plain key takes Alt as well.
            OnDialog("SelectShortcut", [](QWidget* s) {
                // A plain K is stored as Alt+K, as the node's text shows.
                Child<QKeySequenceEdit>(s, "HotKey")->setKeySequence(QKeySequence(Qt::Key_K));
                Click(s, "OK");
            });
            Click(d, "Change");
            QCOMPARE(find->text(1), QKeySequence("Alt+K").toString(QKeySequence::NativeText));
            form->Tree()->setCurrentItem(form->Node(1, 27));
            Click(d, "Clear");
            QCOMPARE(form->Node(1, 27)->text(1), QString("Not defined"));
            Click(d, "OK");
        });
        w.Organise().ShortcutsAction();
        QCOMPARE(w.Action("FindMessages")->shortcut(), QKeySequence("Alt+K"));
        QVERIFY(w.Action("RefreshView")->shortcut().isEmpty());
        // Count returns the stored Shortcut value; for Alt+K that is 0x8000 ORed with 'K'. A
        // cleared binding keeps no row at all.
        QCOMPARE(Count("select Shortcut from shortcuts where FormID = 1 and ActionID = 24"), 0x8000 | 'K');
        QCOMPARE(Count("select count(*) from shortcuts where FormID = 1 and ActionID = 27"), 0);
        // The new keys open the Find dialog.
        bool opened = false;
        OnDialog("FindMessage", [&](QWidget* d) {
            opened = true;
            Click(d, "Cancel");
        });
        // The window must be active for the key below to reach the window's shortcut.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(w.FolderPanel().Tree(), Qt::Key_K, Qt::AltModifier);
        QTRY_VERIFY(opened);
    }

    // Blocking the same sender twice keeps one stored row. The dialog's Remove then takes both the
    // row and the in-memory block away.
    void blockedSendersAreListedAndRemoved() {
        TOrganiseHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        w.List().SelectMessage(Group(w)->Messages().FindByID(home.Sheds));
        w.List().BlockSender();
        w.List().BlockSender();
        QCOMPARE(Count("select count(*) from blockedsenders where Sender = 'Bob <bob@example.com>'"), 1);
        QVERIFY(w.BlockedSenders().IsBlocked("Bob <bob@example.com>"));
        OnDialog("BlockedSender", [](QWidget* d) {
            auto* list = Child<QTreeWidget>(d, "SenderList");
            QCOMPARE(list->topLevelItemCount(), 1);
            QCOMPARE(list->topLevelItem(0)->text(0), QString("Bob <bob@example.com>"));
            // Remove stays disabled until a row is selected.
            QVERIFY(!Child<QPushButton>(d, "Remove")->isEnabled());
            list->setCurrentItem(list->topLevelItem(0));
            Click(d, "Remove");
            QCOMPARE(list->topLevelItemCount(), 0);
            Click(d, "Close");
        });
        w.Organise().Blocked();
        QCOMPARE(Count("select count(*) from blockedsenders"), 0);
        QVERIFY(!w.BlockedSenders().IsBlocked("Bob <bob@example.com>"));
    }

    void quickSearchAndFindFillFoundMessages() {
        TOrganiseHome home;
        TMain w;
        Show(w);
        {
            std::atomic<bool> stop = false;
            // Indexes every subscribed group before the searches; the stop flag is never set, so
            // the run is allowed to finish.
            QVERIFY(Reindex(SubscribedGroups(w.Servers()), {}, stop));
        }
        // Found Messages is the folder tree's last top-level node.
        QTreeWidgetItem* foundNode =
            w.FolderPanel().Tree()->topLevelItem(w.FolderPanel().Tree()->topLevelItemCount() - 1);
        QCOMPARE(foundNode->text(0), QString("Found Messages"));

        // Both words, any case: only the message holding both.
        QLineEdit* box = w.Organise().FindEdit();
        QCOMPARE(box->placeholderText(), QString("Find Messages"));
        // Only the root's body has "moss", and both words are needed, so one message is found
        // despite the mixed case.
        box->setText("MOSS knitting");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(w.FolderPanel().Tree()->currentItem(), foundNode);
        QCOMPARE(Shown(w), QList<int32_t>{home.Knitting});
        // Words no message holds leave the results; another search replaces them.
        box->setText("zeppelin");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(Shown(w), QList<int32_t>{home.Knitting});
        w.Organise().QuickSearch("knitting");
        // "knitting" is in the whole knitting thread (root and both replies) and in alt.other's
        // circle: four messages, with the sheds message left out.
        QCOMPARE(Shown(w), (QList<int32_t>{home.Knitting, home.BobReply, home.AliceReply, home.Circle}));
        // EmptyFound clears both the shown list and the stored results.
        w.Organise().EmptyFound();
        QCOMPARE(w.List().Model()->rowCount(), 0);
        QCOMPARE(Count("select count(*) from FoundMessages"), 0);

        // The Find dialog: an empty text and an unclosed bracket are refused and it stays open;
        // two runs add up, a group scope searches that group only.
        QString empty, bracket;
        // An empty search and an unclosed bracket are each refused while the dialog stays open;
        // the plain "sheds" search then runs.
        OnDialog("FindMessage", [&](QWidget* d) {
            AnswerMessage(&empty, d);
            Click(d, "Find");
            Child<QLineEdit>(d, "SearchCriteria")->setText("[sheds");
            Child<QCheckBox>(d, "UseRegex")->setChecked(true);
            AnswerMessage(&bracket, d);
            Click(d, "Find");
            QVERIFY(d->isVisible());
            Child<QCheckBox>(d, "UseRegex")->setChecked(false);
            Child<QLineEdit>(d, "SearchCriteria")->setText("sheds");
            Click(d, "Find");
        });
        w.Organise().FindMessages();
        QCOMPARE(empty, QString("You need to enter a search phrase"));
        QVERIFY2(bracket.contains("invalid mask"), qPrintable(bracket));
        QCOMPARE(w.FolderPanel().Tree()->currentItem(), foundNode);
        QCOMPARE(Shown(w), QList<int32_t>{home.Sheds});
        // Group scope on alt.other with "knit" finds the circle message. The earlier result stays,
        // so the two runs add up to two messages.
        OnDialog("FindMessage", [&](QWidget* d) {
            Child<QLineEdit>(d, "SearchCriteria")->setText("knit");
            Child<QRadioButton>(d, "ScopeGroup")->setChecked(true);
            Child<QComboBox>(d, "Accounts")->setCurrentIndex(0);
            auto* groups = Child<QComboBox>(d, "Newsgroups");
            groups->setCurrentIndex(groups->findText("alt.other"));
            Click(d, "Find");
        });
        w.Organise().FindMessages();
        QCOMPARE(Shown(w), (QList<int32_t>{home.Sheds, home.Circle}));

        // Delete thread takes a thread out of the results, not out of its group.
        w.List().SelectMessage(w.Session().Found().Find(home.Circle));
        // DeleteFound takes the thread from the results only; its row stays in the store.
        w.Organise().DeleteFound();
        QCOMPARE(Shown(w), QList<int32_t>{home.Sheds});
        QCOMPARE(Count("select count(*) from newsmessages where ID = " + std::to_string(home.Circle)), 1);
    }

    // Runs the reindex dialog and checks that it keeps the UI responsive, refuses to close while
    // working, and reports each step.
    void reindexRunsWithProgress() {
        TOrganiseHome home;
        TMain w;
        Show(w);
        QVERIFY(w.Organise().Indexing());
        QStringList rows;
        QString status;
        int maximum = 0;
        OnDialog("IndexMessages", [&](QWidget* d) {
            auto* form = qobject_cast<ui::TIndexMessages*>(d);
            QCOMPARE(form->Status()->text(), QString("Press the start button to begin indexing."));
            // The progress maximum is 2, one step per subscribed group.
            maximum = form->Progress()->maximum();
            // The events keep flowing while the worker runs.
            int ticks = 0;
            // A 5 ms timer counts ticks while the worker runs; any tick shows the event loop kept
            // running.
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
            tick.start(5);
            Click(d, "Start");
            QVERIFY(form->Running());
            // It does not close while the worker runs.
            d->close();
            QVERIFY(d->isVisible() || !form->Running());
            QTRY_VERIFY(!form->Running());
            QVERIFY(ticks > 0);
            status = form->Status()->text();
            for (int i = 0; i < form->Actions()->topLevelItemCount(); ++i)
                rows << form->Actions()->topLevelItem(i)->text(0) + " | " +
                            form->Actions()->topLevelItem(i)->text(1);
            // The mnemonic '&' is stripped before the button's text is compared.
            QCOMPARE(form->StartButton()->text().remove('&'), QString("Start"));
            Click(d, "Close");
        });
        w.Organise().PerformIndex();
        QVERIFY(w.Organise().Indexing());
        QCOMPARE(maximum, 2);
        QCOMPARE(status, QString("Indexing complete"));
        // One row per group with its message count (4 and 1), and then the removal of old indexes.
        QCOMPARE(rows, (QStringList{"alt.test (4 messages) | Complete", "alt.other (1 messages) | Complete",
                                    "Deleting old indexes | Complete"}));
        // One document for each of the five stored messages.
        QCOMPARE(Count("select count(*) from documents"), 5);
        w.Organise().QuickSearch("sheds");
        QCOMPARE(Shown(w), QList<int32_t>{home.Sheds});
    }

    // A window built over a store flagged as having new index tables offers the reindex page once
    // and clears the flag; with no messages stored it clears the flag without offering.
    void indexMadeNewIsOfferedForReindexOnceStarted() {
        {
            TOrganiseHome home;
            DM().IndexTablesCreated = true; // as a store whose index was created or emptied at its start
            TMain w;
            Show(w);
            QTRY_COMPARE(w.Reading().State(), TPaneState::Reindex);
            QVERIFY(!DM().IndexTablesCreated);
            // The page's link starts the reindex by itself.
            QString status;
            OnDialog("IndexMessages", [&](QWidget* d) {
                auto* form = qobject_cast<ui::TIndexMessages*>(d);
                QTRY_COMPARE(form->Status()->text(), QString("Indexing complete"));
                status = form->Status()->text();
                Click(d, "Close");
            });
            // The page's link opens the dialog, which starts by itself: the status reaches
            // completion without Start being clicked.
            QVERIFY(w.FolderPanel().RunLinkAction("reindexnow"));
            QCOMPARE(status, QString("Indexing complete"));
            QCOMPARE(Count("select count(*) from documents"), 5);
            // Resets the static AutoStart flag so it does not carry over to dialogs opened later
            // in this process.
            ui::TIndexMessages::AutoStart = false;
        }
        // With nothing stored there is nothing to offer.
        TWindowHome empty;
        DM().IndexTablesCreated = true;
        TMain fresh;
        Show(fresh);
        QTRY_VERIFY(!DM().IndexTablesCreated);
        QVERIFY(fresh.Reading().State() != TPaneState::Reindex);
    }
};

QTEST_MAIN(TestOrganiseWindow)
#include "test_organise_window.moc"
