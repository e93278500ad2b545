// The window's organising against a real news server: a filter made in its dialog and a blocked
// sender act on the next header download, the new headers are indexed behind it and found by the
// quick search box, and a view shows its part of the group. With TARNEL_SCREENSHOTS set to a
// folder (and a real display), the view and the search results leave pictures there.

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
#include "ui/Icons.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"
#include "ui/PopupForm.h"
#include "ui/QtDispatcher.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

namespace {

void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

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
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < w.List().Model()->rowCount(parent); ++i) {
            const QModelIndex index = w.List().Model()->index(i, 0, parent);
            out << QString::fromStdString(w.List().Model()->Message(index).GetDecodedSubject());
            walk(index);
        }
    };
    walk({});
    out.sort();
    return out;
}

} // namespace

class TestOrganiseInn : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        ui::InstallQtMainThread();
        ui::SetUpIconTheme();
    }

    void filtersBlockingAndSearchOnAHeaderDownload() {
        TInnServer* inn = TInnServer::Instance();
        if (!inn) QSKIP(TInnServer::SkipReason().c_str());
        const std::string stem = "organise" + std::to_string(getpid());
        const std::string group = "tarnel.test." + stem;
        inn->NewGroup(group);
        const std::string alice = "Alice Knitter <alice@example.com>", bob = "Bob Gardener <bob@example.com>",
                          spam = "Cheap Boats <offers@spam.example>";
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
        QCOMPARE(FeedArticles(inn->FeedPort(), articles), articles.size());

        TWindowHome home;
        Settings().SetDownloadHeaderCount(-1);
        Settings().SetPopupWhenMinimized(false);
        {
            TServers servers;
            TServer& s = servers.Add("127.0.0.1");
            s.SetNNTPPort(inn->PlainPort());
            s.SetDisplayName("Local news");
            s.Newsgroups().Subscribe(group);
        }
        TMain w;
        w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TNewsgroup* g = w.Servers().Item(0).Newsgroups().Find(group);
        QVERIFY(g);

        // A filter that watches and highlights knitting threads, made in its dialog; a blocked sender.
        OnNextModal([](QWidget* setup) {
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
        w.Organise().FilterOptions();
        QCOMPARE(Count("select count(*) from filters where ActionWatch = 1 and ActionHighlight = 1"), 1);
        w.BlockedSenders().Add(spam);

        w.FolderPanel().SelectGroup(g);
        w.Action("GroupHeaders")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return w.Queue().Idle() && !g->Busy(); }, 30000));
        w.Popup()->Expire();
        const std::string id = std::to_string(g->ID());
        // The blocked sender's new messages went; the filter watched and highlighted the knitting
        // thread, reply included, and nothing else.
        QCOMPARE(Count("select count(*) from newsmessages where GroupID = " + id), 5);
        QCOMPARE(Count("select count(*) from newsmessages where \"From\" like 'Cheap Boats%'"), 0);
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
        OnNextModal([](QWidget* d) {
            Child<QLineEdit>(d, "ViewName")->setText("Alice's threads");
            Child<QLineEdit>(d, "FromFilter")->setText("alice@");
            Child<QCheckBox>(d, "FullThread")->setChecked(true);
            QTest::mouseClick(Child<QPushButton>(d, "OK"), Qt::LeftButton);
        });
        w.Organise().ViewProperties();
        QCOMPARE(w.FolderPanel().Tree()->currentItem()->text(0), QString("Alice's threads (5)"));
        QCOMPARE(Subjects(w).size(), 5);
        w.List().Tree()->expandAll();
        w.List().SelectMessage(w.List().Model()->Message(w.List().Model()->index(0, 0)));
        Shot("20-view");

        // The indexer behind the download makes the new headers searchable from the box.
        QLineEdit* box = w.Organise().FindEdit();
        box->setText("garden ROOF");
        QTRY_VERIFY_WITH_TIMEOUT((QTest::keyClick(box, Qt::Key_Return), Subjects(w).size() == 2), 20000);
        QCOMPARE(Subjects(w), (QStringList{"Garden shed roof", "Re: Garden shed roof"}));
        box->setText("zeppelin");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(Subjects(w).size(), 2); // no such word: the results stay
        // The blocked sender's messages were indexed as they arrived, but deleted ones never show.
        box->setText("boats");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(Subjects(w).size(), 0);
        box->setText("knitting");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(Subjects(w).size(), 3);
        w.List().Tree()->expandAll();
        Shot("21-search-results");
    }
};

QTEST_MAIN(TestOrganiseInn)
#include "test_organise_inn.moc"
