// The lists whose messages come from several groups (the Found Messages, My Threads): what is done
// to a message there is done through its own group, articles that arrive show at once, My Threads
// as a root of the folder tree, and replies from views and such lists going to the message's group.

#include "UiTestUtil.h"

#include "app/Registry.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/Identities.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/MyThreads.h"
#include "organise/Search.h"
#include "organise/Views.h"
#include "session/Session.h"
#include "support/FakeNewsServer.h"
#include "ui/EditMessageForm.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/SpellEdit.h"
#include "ui/Writing.h"

#include <QAction>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TEditMessage;
using tarnel::ui::TMain;

namespace {

// Two accounts. "Local" (127.0.0.1 on the port given) has alt.test with its two default views:
// the downloaded "Question" with its downloaded reply "Answer", and "Notice", not downloaded.
// "Second" has alt.other: "Circle", not downloaded, and the downloaded "Meeting". Everything is
// unread; the Found Messages hold all five; an identity to write with.
struct TAcrossHome : TWindowHome {
    int32_t TestID = 0, OtherID = 0;
    int32_t Question = 0, Answer = 0, Notice = 0, Circle = 0, Meeting = 0;
    std::string NoticeArticle = Article("<n@x>", "Notice", "The hall is closed on Monday.\r\n");
    explicit TAcrossHome(int port = 119) {
        TServers servers;
        TServer& local = servers.Add("127.0.0.1");
        local.SetDisplayName("Local");
        local.SetNNTPPort(port);
        local.SetNNTPTimeout(5);
        TestID = local.Newsgroups().Subscribe("alt.test").ID();
        AddDefaultViews(TestID);
        TServer& second = servers.Add("news.second.example");
        second.SetDisplayName("Second");
        OtherID = second.Newsgroups().Subscribe("alt.other").ID();

        TRow q{"<q@x>", "Question", "", "Sat, 12 Dec 2026 10:00:00 +0000"};
        q.Article = Article("<q@x>", "Question", "Does anyone know why?\r\n");
        Question = StoreRow(TestID, 1, q);
        TRow a{"<a@x>", "Re: Question", "<q@x>", "Sat, 12 Dec 2026 11:00:00 +0000"};
        a.Article = Article("<a@x>", "Re: Question", "Because.\r\n", "References: <q@x>\r\n");
        Answer = StoreRow(TestID, 2, a);
        Notice = StoreRow(TestID, 3, {"<n@x>", "Notice", "", "Sat, 12 Dec 2026 09:00:00 +0000"});
        Circle = StoreRow(OtherID, 1, {"<c@x>", "Knitting circle", "", "Fri, 11 Dec 2026 09:00:00 +0000"});
        TRow m{"<m@x>", "Meeting", "", "Thu, 10 Dec 2026 09:00:00 +0000"};
        m.Article = "From: Planner <planner@example.com>\r\nNewsgroups: alt.other\r\nSubject: Meeting\r\n"
                    "Message-ID: <m@x>\r\n\r\nOn Friday.\r\n";
        Meeting = StoreRow(OtherID, 2, m);

        TFoundMessages found;
        for (int32_t id : {Question, Answer, Notice})
            found.Add(TestID, id);
        for (int32_t id : {Circle, Meeting})
            found.Add(OtherID, id);

        TIdentities identities;
        TIdentity& me = identities.AddIdentity("Me");
        me.SetEMail("me@example.org");
        me.SetDisplayName("Me Writer");
        identities.MakeDefault(me);
    }
};

// The lines of an article as they travel: dot-stuffed, without their line ends.
std::vector<std::string> Wire(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find("\r\n", from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line[0] == '.') line.insert(0, ".");
        lines.push_back(line);
        from = end + 2;
    }
    return lines;
}

void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

TNewsgroup* GroupNamed(TMain& w, const std::string& name) {
    for (int s = 0; s < w.Servers().Count(); ++s)
        if (TNewsgroup* g = w.Servers().Item(s).Newsgroups().Find(name)) return g;
    return nullptr;
}

QTreeWidgetItem* Node(TMain& w, const QString& startsWith) {
    for (QTreeWidgetItemIterator it(w.FolderPanel().Tree()); *it; ++it)
        if ((*it)->text(0).startsWith(startsWith)) return *it;
    return nullptr;
}

// A click on a node of the folder tree (its parents opened first).
void ClickNode(TMain& w, QTreeWidgetItem* node) {
    QVERIFY(node);
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    w.FolderPanel().Tree()->scrollToItem(node);
    QTest::mouseClick(w.FolderPanel().Tree()->viewport(), Qt::LeftButton, {},
                      w.FolderPanel().Tree()->visualItemRect(node).center());
    QCOMPARE(w.FolderPanel().Tree()->currentItem(), node);
}

// The shown list's message with this row ID.
TNewsMessage Shown(TMain& w, int32_t id) {
    return w.List().Model()->List() ? w.List().Model()->List()->FindByID(id) : TNewsMessage();
}

void ClickMessage(TMain& w, int32_t id) {
    const TNewsMessage m = Shown(w, id);
    QVERIFY(m);
    ClickRow(w.List().Tree(), w.List().Model()->IndexOf(m));
    QTRY_VERIFY(w.List().FocusedMessage() == m);
}

// A right click on a message's row and a click on an entry of its pop-up menu; the entries shown.
QStringList MenuPick(TMain& w, int32_t id, const QString& pick) {
    const TNewsMessage m = Shown(w, id);
    const QModelIndex index = w.List().Model()->IndexOf(m);
    w.List().Tree()->scrollTo(index);
    QStringList entries;
    OnNextMenu(pick, &entries);
    RightClick(w.List().Tree(), w.List().Tree()->visualRect(index).center());
    return entries;
}

// Opens a menu of the menu bar by a click and clicks one of its entries.
void ClickMenu(TMain& w, const char* menuName, const char* actionName) {
    auto* menu = w.findChild<QMenu*>(menuName);
    QVERIFY(menu);
    QMenuBar* bar = w.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QAction* action = w.Action(actionName);
    QVERIFY(action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QTRY_VERIFY(!menu->isVisible());
}

int64_t Column(const char* column, int32_t id) {
    return Count("select " + std::string(column) + " from newsmessages where ID = " + std::to_string(id));
}

// Drags the selected rows of the message list onto a node of the folder tree; whether the drop
// was taken.
bool DropOn(TMain& w, QTreeWidgetItem* node) {
    std::unique_ptr<QMimeData> drag(
        w.List().Model()->mimeData(w.List().Tree()->selectionModel()->selectedIndexes()));
    QWidget* viewport = w.FolderPanel().Tree()->viewport();
    const QPoint at = w.FolderPanel().Tree()->visualItemRect(node).center();
    QDragEnterEvent enter(at, Qt::CopyAction, drag.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, drag.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, drag.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

} // namespace

class TestListsAcrossGroups : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void foundMessagesActThroughTheirOwnGroups() {
        TFakeNewsServer server;
        TAcrossHome home(server.Port());
        server.Send("200 ready")
            .Expect("MODE READER")
            .Send("200 reader")
            .Expect("group alt.test")
            .Send("211 3 1 3 alt.test")
            .Expect("ARTICLE 3")
            .SendBlock("220 3 <n@x>", Wire(home.NoticeArticle));
        server.Start();
        TMain w;
        Show(w);
        TNewsgroup* test = GroupNamed(w, "alt.test");
        TNewsgroup* other = GroupNamed(w, "alt.other");
        ClickNode(w, Node(w, "Found Messages"));
        // Question with its answer, Notice, the circle and the meeting.
        QCOMPARE(w.List().Model()->rowCount(), 4);

        // Watching a message found in alt.other watches it there.
        QStringList entries = MenuPick(w, home.Circle, "WatchMessage");
        QVERIFY(entries.contains("DeleteFound"));
        QVERIFY(!w.Action("DecodeBinary")->isEnabled());
        QCOMPARE(Column("Watch", home.Circle), 1);
        QVERIFY(other->Messages().FindByID(home.Circle).Watched());
        QVERIFY(Shown(w, home.Circle).Watched());
        MenuPick(w, home.Circle, "IgnoreMessage");
        QCOMPARE(Column("Watch", home.Circle), 2);
        QVERIFY(other->Messages().FindByID(home.Circle).Ignored());
        // Followed in My Threads with its own group and account.
        MenuPick(w, home.Meeting, "FollowThread");
        QCOMPARE(Count("select GroupID from MyThreads where MessageID = " + std::to_string(home.Meeting)),
                 home.OtherID);
        // The deletion mark is the group's too.
        MenuPick(w, home.Notice, "DeleteMessage");
        QCOMPARE(test->Messages().DeletionMarks(), std::vector<int32_t>{home.Notice});
        MenuPick(w, home.Notice, "DeleteMessage");
        QVERIFY(test->Messages().DeletionMarks().empty());

        // The download mark is the group's: marked there, and taken off again.
        MenuPick(w, home.Notice, "ThreadMarkDownload");
        QCOMPARE(test->Messages().DownloadMarkIDs(), std::vector<int32_t>{home.Notice});
        QVERIFY(test->Messages().FindByID(home.Notice).MarkedForDownload());
        QVERIFY(Shown(w, home.Notice).MarkedForDownload());
        MenuPick(w, home.Notice, "ThreadMarkDownload");
        QVERIFY(test->Messages().DownloadMarkIDs().empty());
        QVERIFY(!Shown(w, home.Notice).MarkedForDownload());

        // Read marks reach the group's counts.
        QCOMPARE(test->UnreadCount(), 3);
        MenuPick(w, home.Question, "MarkThreadRead");
        QCOMPARE(Column("Read", home.Question), 1);
        QCOMPARE(Column("Read", home.Answer), 1);
        QCOMPARE(test->UnreadCount(), 1);
        QVERIFY(Node(w, "alt.test (1)"));

        // A single download through the group: the found row shows the article as it arrives.
        MenuPick(w, home.Notice, "DownloadSingle");
        QTRY_VERIFY_WITH_TIMEOUT(Shown(w, home.Notice).Downloaded(), 15000);
        QVERIFY(!Shown(w, home.Notice).MarkedForDownload());
        QVERIFY(test->Messages().FindByID(home.Notice).Downloaded());
        QVERIFY(server.WaitReceived("ARTICLE 3"));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("The hall is closed on Monday."));
        // Read in the results, it is read in its group.
        QTRY_COMPARE(test->UnreadCount(), 0);
        QVERIFY(test->Messages().FindByID(home.Notice).Read());

        // Deleting a thread deletes its messages from their group; the rest stay found.
        MenuPick(w, home.Meeting, "DeleteThread");
        QCOMPARE(Count("select count(*) from newsmessages where ID = " + std::to_string(home.Meeting)), 0);
        QVERIFY(!other->Messages().FindByID(home.Meeting));
        QCOMPARE(w.List().Model()->rowCount(), 3);
        QVERIFY(Shown(w, home.Circle));
        // Deleting from the results only lets the thread go there.
        MenuPick(w, home.Circle, "DeleteFound");
        QCOMPARE(w.List().Model()->rowCount(), 2);
        QCOMPARE(Count("select count(*) from newsmessages where ID = " + std::to_string(home.Circle)), 1);
    }

    void myThreadsIsARootToReadAndToDropOn() {
        TAcrossHome home;
        Settings().SetMTWatched(false);
        TMain w;
        Show(w);
        QTreeWidget* tree = w.FolderPanel().Tree();
        // The roots: local folders, servers, My Threads, found messages.
        QCOMPARE(tree->topLevelItemCount(), 4);
        QTreeWidgetItem* myThreads = tree->topLevelItem(2);
        QCOMPARE(myThreads->text(0), QString("My Threads"));
        QCOMPARE(tree->topLevelItem(3)->text(0), QString("Found Messages"));

        // A reply dragged from the group's list onto My Threads follows its whole thread.
        ClickNode(w, Node(w, "alt.test"));
        ClickMessage(w, home.Answer);
        QVERIFY(!DropOn(w, Node(w, "Found Messages")));
        QVERIFY(DropOn(w, myThreads));
        QTRY_COMPARE(Count("select count(*) from MyThreads"), 2);
        QCOMPARE(Count("select count(*) from MyThreads where MessageID = " + std::to_string(home.Question) +
                       " and GroupID = " + std::to_string(home.TestID)),
                 1);

        // Selected, it shows the followed thread.
        ClickNode(w, myThreads);
        QCOMPARE(w.List().Model()->rowCount(), 1);
        QCOMPARE(w.List().Model()->rowCount(w.List().Model()->index(0, 0)), 1);
        QVERIFY(w.Writing().QuickReplyPanel()->isHidden());

        // A new reply stored by a header download is followed by "Synchronise threads" (its key).
        const int32_t late = StoreRow(
            home.TestID, 4, {"<l@x>", "Re: Question", "<q@x> <a@x>", "Sat, 12 Dec 2026 13:00:00 +0000"});
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
        QTest::keyClick(w.List().Tree(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Count("select count(*) from MyThreads"), 3);
        QCOMPARE(tree->currentItem(), myThreads);
        QVERIFY(Shown(w, late));
        QCOMPARE(w.StatusText(0), QString("1 new message followed in My Threads"));

        // The Delete key stops following the thread; its messages stay in the group.
        ClickMessage(w, home.Question);
        QTest::keyClick(w.List().Tree(), Qt::Key_Delete);
        QCOMPARE(Count("select count(*) from MyThreads"), 0);
        QCOMPARE(w.List().Model()->rowCount(), 0);
        QCOMPARE(Count("select count(*) from newsmessages where GroupID = " + std::to_string(home.TestID)),
                 4);

        // The selection of My Threads is kept between runs.
        w.close();
        TMain again;
        Show(again);
        QCOMPARE(again.FolderPanel().Tree()->currentItem()->text(0), QString("My Threads"));
    }

    void repliesFromViewsAndFoundGoToTheMessagesGroup() {
        TFakeNewsServer server;
        server.Send("200 ready")
            .Expect("MODE READER")
            .Send("200 reader")
            .Expect("POST")
            .Send("340 send")
            .ExpectUntil(".")
            .Send("240 ok")
            .Expect("QUIT")
            .Send("205 bye");
        server.Start();
        TAcrossHome home(server.Port());
        Settings().SetEnableQuickReply(true);
        TMain w;
        Show(w);

        // A view of alt.test: "Reply to group" from the Message menu opens the editor on the
        // group's account and the group.
        ClickNode(w, Node(w, "Unread Messages"));
        ClickMessage(w, home.Question);
        ClickMenu(w, "MessageMenu", "CreateReply");
        QCOMPARE(w.Writing().Editors().size(), 1);
        TEditMessage* fromView = w.Writing().Editors().first();
        QCOMPARE(fromView->SelectedServer(), w.Servers().FindByHost("127.0.0.1"));
        QCOMPARE(fromView->Composition().Newsgroups, std::string("alt.test"));
        QCOMPARE(fromView->Composition().Subject, std::string("Re: Question"));
        delete fromView;

        // The found messages: a message of the second account replies there.
        ClickNode(w, Node(w, "Found Messages"));
        ClickMessage(w, home.Meeting);
        QVERIFY(w.Writing().QuickReplyPanel()->isVisible());
        ClickMenu(w, "MessageMenu", "CreateReply");
        QCOMPARE(w.Writing().Editors().size(), 1);
        TEditMessage* fromFound = w.Writing().Editors().first();
        QCOMPARE(fromFound->SelectedServer(), w.Servers().FindByHost("news.second.example"));
        QCOMPARE(fromFound->Composition().Newsgroups, std::string("alt.other"));
        delete fromFound;

        // The quick reply under a view posts to the group, as from the group itself.
        ClickNode(w, Node(w, "Unread Messages"));
        ClickMessage(w, home.Answer);
        QVERIFY(w.Writing().QuickReplyPanel()->isVisible());
        w.Writing().QuickReplyBox()->setFocus();
        QTest::keyClicks(w.Writing().QuickReplyBox(), "Thanks.");
        QTest::mouseClick(Child<QPushButton>(&w, "SendQuickReply"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        server.Finish();
        const std::vector<std::string> sent = server.Received();
        QVERIFY(std::find(sent.begin(), sent.end(), "Newsgroups: alt.test") != sent.end());
        QVERIFY(std::find(sent.begin(), sent.end(), "Subject: Re: Question") != sent.end());
        QVERIFY(std::find(sent.begin(), sent.end(), "Thanks.") != sent.end());
        QCOMPARE(w.Folders().Outbox().Count(), size_t(0));
    }
};

QTEST_MAIN(TestListsAcrossGroups)
#include "test_lists_across_groups.moc"
