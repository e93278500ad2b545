// The window's organising against a real news server: a filter made in its dialog and a blocked
// sender act on the next header download, the new headers are indexed behind it and found by the
// quick search box, and a view shows its part of the group; the lists that span groups, My
// Threads and the subscription window's descriptions. With TARNEL_SCREENSHOTS set to a folder (and
// a real display), each step leaves a picture there.

#include "UiTestUtil.h"

#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "organise/BlockedSenders.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/GroupListModel.h"
#include "ui/Icons.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"
#include "ui/PopupForm.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/SetupNewsgroupsForm.h"
#include "ui/SpellEdit.h"
#include "ui/Writing.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <fstream>
#include <memory>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

namespace {

// Takes a picture of the whole root window with the `import` tool, saved as <name>.png in the
// folder named by TARNEL_SCREENSHOTS. With the variable unset or empty it returns at once, so the
// tests run the same without pictures. The 400 ms wait lets pending repaints land before the
// capture. The exit code of QProcess::execute is ignored, so a missing tool leaves no picture but
// does not fail the test.
void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// Fills an article from its parts for feeding to the server. An empty References makes it a thread
// root, and a list of Message-IDs there makes it a reply in that thread. The default body ends in
// CRLF, as wire text does; callers turn the result into that text with Text().
TArticle Post(const std::string& group, const std::string& id, const std::string& subject,
              const std::string& from, const std::string& references = "",
              const std::string& body = "Some words.\r\n") {
    TArticle a;
    a.Group = group;
    a.MessageID = id;
    a.Subject = subject;
    a.From = from;
    a.References = references;
    a.Body = body;
    return a;
}

// The subjects of every message shown, sorted.
QStringList Subjects(TMain& w) {
    QStringList out;
    // Walks the model depth first from the invisible root, taking each row's decoded subject and
    // then its children, so replies nested under roots are counted too. The walk is a
    // std::function so that the lambda can call itself.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < w.List().Model()->rowCount(parent); ++i) {
            const QModelIndex index = w.List().Model()->index(i, 0, parent);
            out << QString::fromStdString(w.List().Model()->Message(index).GetDecodedSubject());
            walk(index);
        }
    };
    walk({});
    // Sorting makes the result independent of the list's sort column and thread layout, so tests
    // can compare it with a fixed list.
    out.sort();
    return out;
}

} // namespace

// Qt Test object: each private slot is a test case, run in declaration order, and initTestCase
// runs once before all of them.
class TestOrganiseInn : public QObject {
    Q_OBJECT
  private slots:
    // Installs the main-thread dispatcher and the icon theme once, before any test builds a
    // window.
    void initTestCase() {
        ui::InstallQtMainThread();
        ui::SetUpIconTheme();
    }

    // Feeds seven articles to a fresh group, then makes a filter and a blocked sender before the
    // first header download, so both act on the headers as they arrive.
    void filtersBlockingAndSearchOnAHeaderDownload() {
        TInnServer* inn = TInnServer::Instance();
        // Without a local INN instance the test is skipped with the reason TInnServer gives,
        // rather than failed.
        if (!inn) QSKIP(TInnServer::SkipReason().c_str());
        // The process ID in the stem keeps the group name and every Message-ID unique to this run,
        // so articles fed to the same server by earlier runs do not collide with these.
        const std::string stem = "organise" + std::to_string(getpid());
        const std::string group = "tarnel.test." + stem;
        inn->NewGroup(group);
        const std::string alice = "Alice Knitter <alice@example.com>", bob = "Bob Gardener <bob@example.com>",
                          spam = "Cheap Boats <offers@spam.example>";
        // Three threads: knitting (k2 replies to k1, k3 to both), garden (g2 replies to g1), and
        // two separate roots from the spam sender. The References chains build the thread shape
        // that the view's whole-thread rule later follows.
        const std::vector<std::string> articles = {
            Post(group, "<k1." + stem + "@t>", "Cable knitting patterns", alice).Text(),
            Post(group, "<k2." + stem + "@t>", "Re: Cable knitting patterns", bob, "<k1." + stem + "@t>")
                .Text(),
            Post(group, "<k3." + stem + "@t>", "Re: Cable knitting patterns", alice,
                 "<k1." + stem + "@t> <k2." + stem + "@t>")
                .Text(),
            Post(group, "<g1." + stem + "@t>", "Garden shed roof", bob).Text(),
            Post(group, "<g2." + stem + "@t>", "Re: Garden shed roof", alice, "<g1." + stem + "@t>").Text(),
            Post(group, "<s1." + stem + "@t>", "Boats for sale", spam).Text(),
            Post(group, "<s2." + stem + "@t>", "More boats", spam).Text()};
        // FeedArticles returns how many articles the server took; all seven must be taken or the
        // counts below would not hold.
        QCOMPARE(FeedArticles(inn->FeedPort(), articles), articles.size());

        TWindowHome home;
        Settings().SetDownloadHeaderCount(-1);
        Settings().SetPopupWhenMinimized(false);
        {
            // The servers object is scoped so that it is gone before the window is built. The
            // window then finds this server at index 0 with the group subscribed, as the Find at
            // the end of this block checks.
            TServers servers;
            TServer& s = servers.Add("127.0.0.1");
            s.SetNNTPPort(inn->PlainPort());
            s.SetDisplayName("Local news");
            s.Newsgroups().Subscribe(group);
        }
        TMain w;
        // Full available geometry gives the list and panes room and makes the pictures show the
        // whole window.
        w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TNewsgroup* g = w.Servers().Item(0).Newsgroups().Find(group);
        QVERIFY(g);

        // A filter that watches and highlights knitting threads, made in its dialog; a blocked sender.
        OnNextModal([](QWidget* setup) {
            // Queued inside the setup dialog's handler and parented to it, so it answers the
            // options dialog that Add opens. It must be queued before Add is clicked, because Add
            // opens that dialog modally and does not return until it closes.
            OnNextModal(
                [](QWidget* d) {
                    Child<QLineEdit>(d, "FilterName")->setText("Knitting");
                    Child<QLineEdit>(d, "SubjectFilter")->setText("knitting");
                    Child<QCheckBox>(d, "ActionWatch")->setChecked(true);
                    Child<QCheckBox>(d, "ActionHighlight")->setChecked(true);
                    QTest::mouseClick(Child<QPushButton>(d, "OK"), Qt::LeftButton);
                },
                setup);
            QTest::mouseClick(Child<QPushButton>(setup, "Add"), Qt::LeftButton);
            QTest::mouseClick(Child<QPushButton>(setup, "Close"), Qt::LeftButton);
        });
        // Opens the setup dialog modally; the queued handler runs inside it, so the filter's row
        // is stored by the time this call returns.
        w.Organise().FilterOptions();
        QCOMPARE(Count("select count(*) from filters where ActionWatch = 1 and ActionHighlight = 1"), 1);
        // Blocking before the download means the spam sender's headers are dropped as they arrive,
        // not removed afterwards.
        w.BlockedSenders().Add(spam);

        w.FolderPanel().SelectGroup(g);
        w.Action("GroupHeaders")->trigger();
        // Waits up to 30 seconds for both the queue and the group to be idle before the store is
        // checked.
        QVERIFY(QTest::qWaitFor([&] { return w.Queue().Idle() && !g->Busy(); }, 30000));
        w.Popup()->Expire();
        const std::string id = std::to_string(g->ID());
        // The blocked sender's new messages went; the filter watched and highlighted the knitting
        // thread, reply included, and nothing else.
        QCOMPARE(Count("select count(*) from newsmessages where GroupID = " + id), 5);
        QCOMPARE(Count("select count(*) from newsmessages where \"From\" like 'Cheap Boats%'"), 0);
        // Three: k1, k2 and k3, each with "knitting" in its subject. The garden messages are
        // checked next with neither flag.
        QCOMPARE(
            Count("select count(*) from newsmessages where Watch = 1 and CustomHighlight = 1 and GroupID = " +
                  id),
            3);
        QCOMPARE(Count("select count(*) from newsmessages where Subject like '%Garden%' and Watch = 0 and "
                       "CustomHighlight = 0"),
                 2);

        // A view of Alice's messages, whole threads, as a node with its count.
        w.Organise().AddView();
        QTreeWidgetItem* groupNode = w.FolderPanel().Tree()->FindNode(g);
        QTreeWidgetItem* viewNode = nullptr;
        for (int i = 0; i < groupNode->childCount(); ++i)
            if (groupNode->child(i)->text(0) == "New View") viewNode = groupNode->child(i);
        QVERIFY(viewNode);
        w.FolderPanel().Tree()->setCurrentItem(viewNode);
        // The handler is queued before ViewProperties, which opens the dialog modally.
        OnNextModal([](QWidget* d) {
            Child<QLineEdit>(d, "ViewName")->setText("Alice's threads");
            // "alice@" matches k1, k3 and g2. With FullThread their whole threads show: k1–k3 (3)
            // plus g1–g2 (2) = 5. That is the count in the node's text and the subject count
            // below.
            Child<QLineEdit>(d, "FromFilter")->setText("alice@");
            Child<QCheckBox>(d, "FullThread")->setChecked(true);
            QTest::mouseClick(Child<QPushButton>(d, "OK"), Qt::LeftButton);
        });
        w.Organise().ViewProperties();
        QCOMPARE(w.FolderPanel().Tree()->currentItem()->text(0), QString("Alice's threads (5)"));
        QCOMPARE(Subjects(w).size(), 5);
        w.List().Tree()->expandAll();
        // Selecting the first row makes the pane show a message in the picture.
        w.List().SelectMessage(w.List().Model()->Message(w.List().Model()->index(0, 0)));
        Shot("20-view");

        // The indexer behind the download makes the new headers searchable from the box.
        QLineEdit* box = w.Organise().FindEdit();
        box->setText("garden ROOF");
        // The comma operator presses Return on every retry, so each try searches again until the
        // indexer has caught up with the new headers, for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((QTest::keyClick(box, Qt::Key_Return), Subjects(w).size() == 2), 20000);
        // Both words are needed and case is ignored: "garden ROOF" finds only the two garden
        // messages, not the knitting ones.
        QCOMPARE(Subjects(w), (QStringList{"Garden shed roof", "Re: Garden shed roof"}));
        box->setText("zeppelin");
        QTest::keyClick(box, Qt::Key_Return);
        // A search that finds nothing leaves the previous two results in place rather than
        // emptying the list.
        QCOMPARE(Subjects(w).size(), 2); // no such word: the results stay
        // The blocked sender's messages were indexed as they arrived, but deleted ones never show:
        // once the index thread has taken their documents out, their words are in no message, and
        // the results stand.
        QTRY_VERIFY_WITH_TIMEOUT(*SelectInteger("select count(*) from unindexqueue") == 0, 20000);
        // The spam messages' words are now in no stored message, so "boats" finds nothing and the
        // garden results stay.
        box->setText("boats");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(Subjects(w), (QStringList{"Garden shed roof", "Re: Garden shed roof"}));
        box->setText("knitting");
        QTest::keyClick(box, Qt::Key_Return);
        // k1, k2 and k3 all carry "knitting", so three subjects show.
        QCOMPARE(Subjects(w).size(), 3);
        w.List().Tree()->expandAll();
        Shot("21-search-results");
    }

    // The lists that span groups, My Threads, a view with the quick reply, the pane's web search
    // and the subscription window with the server's descriptions, against a real server; with
    // TARNEL_SCREENSHOTS set each step leaves its picture.
    void readingAcrossGroupsAndSubscribing() {
        // Skips without a local INN instance, like the test above.
        TInnServer* inn = TInnServer::Instance();
        if (!inn) QSKIP(TInnServer::SkipReason().c_str());
        const std::string stem = "lists" + std::to_string(getpid());
        const std::string crafts = "tarnel.test." + stem + ".crafts",
                          sheds = "tarnel.test." + stem + ".sheds";
        inn->NewGroup(crafts);
        inn->NewGroup(sheds);
        {
            // Appends tab-separated name and description lines to the server's newsgroups file,
            // which serves the description list the subscription window shows. The block closes
            // the stream so the lines are written before the window asks.
            std::ofstream descriptions(inn->Folder() + "/db/newsgroups", std::ios::app);
            descriptions << crafts << "\tKnitting, crochet and other crafts.\n"
                         << sheds << "\tGarden sheds: building and repairs.\n";
        }
        const std::string alice = "Alice Knitter <alice@example.com>", bob = "Bob Gardener <bob@example.com>";
        // Three crafts articles (c2 replies to c1) and two in sheds. c1, c2, c3 and s1 carry
        // "knitting" in their subjects in some case, which gives the four search results below.
        const std::vector<std::string> articles = {
            Post(crafts, "<c1." + stem + "@t>", "Cable knitting patterns", alice, "",
                 "Has anyone tried the cable stitch from the winter pattern book?\r\n")
                .Text(),
            Post(crafts, "<c2." + stem + "@t>", "Re: Cable knitting patterns", bob, "<c1." + stem + "@t>",
                 "Yes, knitting it twice made it easier.\r\n")
                .Text(),
            Post(crafts, "<c3." + stem + "@t>", "Knitting circle on Friday", alice).Text(),
            Post(sheds, "<s1." + stem + "@t>", "Knitting a cover for the shed door", bob).Text(),
            Post(sheds, "<s2." + stem + "@t>", "Garden shed roof", bob).Text()};
        QCOMPARE(FeedArticles(inn->FeedPort(), articles), articles.size());

        TWindowHome home;
        Settings().SetDownloadHeaderCount(-1);
        Settings().SetPopupWhenMinimized(false);
        Settings().SetShowPopup(false);
        Settings().SetEnableQuickReply(true);
        Settings().SetMTWatched(false);
        {
            TServers servers;
            TServer& s = servers.Add("127.0.0.1");
            s.SetNNTPPort(inn->PlainPort());
            s.SetDisplayName("Local news");
        }
        TMain w;
        w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // The subscription window: the list with the server's descriptions, filtered at each key.
        OnNextModal([&](QWidget* d) {
            // The dialog's question is answered Yes, and then the test waits for retrieval first
            // to start and then to end. Waiting for the start first keeps the second wait from
            // passing before retrieval has begun.
            auto* dialog = qobject_cast<ui::TSetupNewsgroups*>(d);
            QVERIFY(dialog);
            AnswerMessage(nullptr, d, QMessageBox::Yes);
            QVERIFY(QTest::qWaitFor([&] { return dialog->Retrieving(); }, 5000));
            QVERIFY(QTest::qWaitFor([&] { return !dialog->Retrieving(); }, 30000));
            auto* filter = Child<QLineEdit>(d, "FilterEdit");
            filter->setFocus();
            // Typing the stem filters at each key down to the two test groups. Row 0 is crafts,
            // and column 1 holds its description from the file written above.
            QTest::keyClicks(filter, QString::fromStdString(stem));
            QCOMPARE(dialog->GroupsModel()->rowCount(), 2);
            QCOMPARE(dialog->GroupsModel()->index(0, 1).data().toString(),
                     QString("Knitting, crochet and other crafts."));
            Shot("42-subscription-descriptions");
            QTest::mouseClick(Child<QPushButton>(d, "SubscribeAll"), Qt::LeftButton);
            QTest::mouseClick(Child<QPushButton>(d, "Close"), Qt::LeftButton);
        });
        // Opens the subscription window modally; once it returns, both groups are subscribed and
        // can be found.
        w.Action("NewsgroupsAction")->trigger();
        TNewsgroup* craftsGroup = w.Servers().Item(0).Newsgroups().Find(crafts);
        TNewsgroup* shedsGroup = w.Servers().Item(0).Newsgroups().Find(sheds);
        QVERIFY(craftsGroup && shedsGroup);
        w.Action("AllHeaders")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return w.Queue().Idle(); }, 30000));

        // The crafts group's first thread downloaded; its page offers its links.
        w.FolderPanel().SelectGroup(craftsGroup);
        // Two top-level rows: the c1 thread with c2 under it, and c3 as a root of its own.
        QCOMPARE(w.List().Model()->rowCount(), 2);
        Shot("45-group-page-links");
        // Count returns the query's single value, here the stored ID of the message with that
        // Message-ID rather than a count.
        const TNewsMessage cable = craftsGroup->Messages().FindByID(static_cast<int32_t>(
            Count("select ID from newsmessages where MessageID = '<c1." + stem + "@t>'")));
        w.List().SelectMessage(cable);
        // Marks the whole thread, then downloads what is marked; the wait lasts until the root's
        // body is stored.
        w.Action("ThreadMarkDownload")->trigger();
        w.Action("DownloadMarked")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return w.Queue().Idle() && cable.Downloaded(); }, 30000));

        // Found across both groups: the downloaded rows in their fonts, and their pop-up menu.
        QLineEdit* box = w.Organise().FindEdit();
        box->setText("knitting");
        // Four results across both groups (c1, c2, c3, s1); Return is pressed again on each retry
        // until the index has them.
        QTRY_VERIFY_WITH_TIMEOUT((QTest::keyClick(box, Qt::Key_Return), Subjects(w).size() == 4), 20000);
        w.List().Tree()->expandAll();
        // The found list is looked up by the root's ID, so the row selected is the one this list
        // shows.
        const TNewsMessage foundCable = w.List().Model()->List()->FindByID(cable.ID());
        w.List().SelectMessage(foundCable);
        QVERIFY(foundCable.Downloaded());
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("cable stitch"));
        Shot("38-found-messages");
        // The menu opens while RightClick is still running, so a 50 ms timer polls for the active
        // popup, takes the picture and closes the menu, and the test then goes on. Parenting the
        // timer to the window frees it with the window.
        auto* timer = new QTimer(&w);
        timer->setInterval(50);
        connect(timer, &QTimer::timeout, [timer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            timer->stop();
            Shot("39-found-menu");
            menu->close();
        });
        timer->start();
        const QRect row = w.List().Tree()->visualRect(w.List().Model()->IndexOf(foundCable));
        RightClick(w.List().Tree(), row.center());

        // A thread dropped on My Threads, which shows it.
        w.FolderPanel().SelectGroup(craftsGroup);
        w.List().SelectMessage(cable);
        // The list model builds the same MIME data a drag of the selected rows would carry. The
        // unique_ptr owns it for the synthetic events below.
        std::unique_ptr<QMimeData> drag(
            w.List().Model()->mimeData(w.List().Tree()->selectionModel()->selectedIndexes()));
        // My Threads is taken as the folder tree's third top-level node.
        QTreeWidgetItem* myThreads = w.FolderPanel().Tree()->topLevelItem(2);
        const QPoint at = w.FolderPanel().Tree()->visualItemRect(myThreads).center();
        // Enter, move and drop are sent in the order a real drag delivers them, and the drop is
        // sent only after the move has been accepted.
        QDragEnterEvent enter(at, Qt::CopyAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &drop);
        // The whole thread is added, c1 and its reply c2, so two rows appear.
        QTRY_COMPARE(Count("select count(*) from MyThreads"), 2);
        w.FolderPanel().Tree()->setCurrentItem(myThreads);
        w.List().Tree()->expandAll();
        w.List().SelectMessage(w.List().Model()->Message(w.List().Model()->index(0, 0)));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("cable stitch"));
        Shot("40-my-threads");

        // A view with the quick reply under the pane; the date in the pane's header.
        QTreeWidgetItem* groupNode = w.FolderPanel().Tree()->FindNode(craftsGroup);
        groupNode->setExpanded(true);
        // The first child of the group node is the unread view. Only the first 15 characters are
        // compared, because a count may follow the name.
        QTreeWidgetItem* unreadView = groupNode->child(0);
        QCOMPARE(unreadView->text(0).left(15), QString("Unread Messages"));
        w.FolderPanel().Tree()->setCurrentItem(unreadView);
        w.List().Tree()->expandAll();
        const TNewsMessage reply = w.List().Model()->List()->FindByID(static_cast<int32_t>(
            Count("select ID from newsmessages where MessageID = '<c2." + stem + "@t>'")));
        w.List().SelectMessage(reply);
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("knitting it twice"));
        // The quick reply panel is shown under the pane when a view's message is selected and
        // quick reply is enabled in the settings.
        QVERIFY(w.Writing().QuickReplyPanel()->isVisible());
        w.Writing().QuickReplyBox()->setPlainText("Thanks, I will try it that way.");
        QVERIFY(w.Reading().Pane()->document()->toPlainText().contains("Date: "));
        Shot("41-view-quick-reply");
        // The date in the pane's header, as the list shows it.
        const TNewsMessage root = w.List().Model()->List()->FindByID(cable.ID());
        w.List().SelectMessage(root);
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("cable stitch"));
        // The sent column's text for the root; the pane's header must show that same string after
        // "Date: ".
        const QString sent =
            w.List().Model()->IndexOf(root).siblingAtColumn(ui::TMessageTreeModel::ColSent).data().toString();
        QVERIFY(w.Reading().Pane()->document()->toPlainText().contains("Date: " + sent));
        Shot("44-pane-date");
        w.List().SelectMessage(reply);
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("knitting it twice"));

        // A word selected in the pane: its menu offers the web search.
        ui::THTMLView* pane = w.Reading().Pane();
        // A cursor set halfway through the found word is used to place the double click on it,
        // which selects the word for the menu's search entry.
        const QTextCursor twice = pane->document()->find("twice");
        QTextCursor middle(pane->document());
        middle.setPosition((twice.selectionStart() + twice.selectionEnd()) / 2);
        const QPoint word = pane->cursorRect(middle).center();
        QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, word);
        // OpenUrl is replaced so that the search action opens no browser during the test.
        w.Reading().OpenUrl = [](const QUrl&) { return true; };
        auto* paneTimer = new QTimer(&w);
        paneTimer->setInterval(50);
        connect(paneTimer, &QTimer::timeout, [paneTimer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            paneTimer->stop();
            Shot("43-pane-web-search");
            menu->close();
        });
        paneTimer->start();
        // The context menu event is sent directly; paneTimer closes the menu once it shows.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, word, pane->viewport()->mapToGlobal(word));
        QApplication::sendEvent(pane->viewport(), &menuEvent);
        // The action's text names the selected word between curly quotes.
        QCOMPARE(w.Action("GoogleSelected")->text(), QString("Search the web for \u201Ctwice\u201D"));
    }
};

// Builds the application, runs every slot of the test object and returns the result as the exit
// code.
QTEST_MAIN(TestOrganiseInn)
#include "test_organise_inn.moc"
