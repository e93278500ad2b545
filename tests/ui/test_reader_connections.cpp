// The account's number of connections in its dialog, and reading messages one after another in
// the window against INN on loopback: one kept connection carries them, and the next unread
// message's body is fetched ahead only when bodies are fetched on selection. With
// TARNEL_SCREENSHOTS set to a folder (and a real display), each step leaves a picture there.

#include "UiTestUtil.h"

#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/ConnectionPool.h"
#include "nntp/OnlineQueue.h"
#include "support/ConnectionGate.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"
#include "support/TestHome.h"
#include "ui/AccountOptionsForm.h"
#include "ui/BodyPrefetch.h"
#include "ui/FolderPanel.h"
#include "ui/Icons.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

namespace {

// Returns at once when TARNEL_SCREENSHOTS is unset or empty; otherwise it waits 400 ms so the
// window can paint, then runs the external import command to capture the whole root window as
// <dir>/<name>.png. Its exit code is ignored, so a failed capture never fails a test.
void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// The comma after the number lets a check for one message's body match only that message, for
// example "number 1," and never a longer number that starts with 1.
std::string BodyText(int i) {
    return "The body of message number " + std::to_string(i) + ", fetched from the server.\r\n";
}

// Reads the store directly rather than the window: true only when exactly one row has this ID and
// is marked downloaded.
bool Downloaded(int32_t id) {
    return Count("select count(*) from newsmessages where Downloaded = 1 and ID = " + std::to_string(id)) ==
           1;
}

} // namespace

class TestReaderConnections : public QObject {
    Q_OBJECT
  private slots:
    // Runs once, before any test slot builds a window.
    void initTestCase() {
        ui::InstallQtMainThread();
        ui::SetUpIconTheme();
    }

    void theDialogSetsTheNumberOfConnections() {
        TWindowHome home;
        TServer server("news.example.org", false);
        QCOMPARE(server.Connections(), 4);
        ui::TAccountOptions dialog(server);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* tree = Child<QTreeWidget>(&dialog, "OptionsTree");
        // Advanced is taken by position, as the fourth child of the first top-level item; the text
        // check below fails if that order changes.
        QTreeWidgetItem* advanced = tree->topLevelItem(0)->child(3);
        QCOMPARE(advanced->text(0), QString("Advanced"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(advanced).center());
        auto* spin = Child<QSpinBox>(&dialog, "Connections");
        // The page switch follows the click asynchronously, so the spin box is polled until it
        // shows.
        QTRY_VERIFY(spin->isVisible());
        QCOMPARE(spin->value(), 4);
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 50);
        auto* edit = spin->findChild<QLineEdit*>();
        QTest::mouseClick(edit, Qt::LeftButton);
        // Ctrl+A selects the current text, so the typed digits replace 4 rather than append to it,
        // giving 12.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, "12");
        QCOMPARE(spin->value(), 12);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(spin->value(), 13);
        QVERIFY(Child<QPushButton>(&dialog, "Apply")->isEnabled());
        Shot("57-account-connections");
        // More than the most is not taken.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, "99");
        // Only the upper bound is checked: the spin box may reject or clamp the keystrokes, and
        // either keeps it at or below 50.
        QVERIFY(spin->value() <= 50);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, "13");
        QTest::mouseClick(Child<QPushButton>(&dialog, "OK"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // A fresh TServer for the same host reads the stored value, so this proves OK saved 13.
        QCOMPARE(TServer("news.example.org", false).Connections(), 13);
    }

    void messagesReadInTurnShareAKeptConnectionAndTheNextIsFetchedAhead() {
        TInnServer* inn = TInnServer::Instance();
        if (!inn) QSKIP(TInnServer::SkipReason().c_str());
        // The process id in the group name keeps repeated runs against the same INN from seeing
        // each other's articles.
        const std::string group = "tarnel.reader.p" + std::to_string(getpid());
        inn->NewGroup(group);
        std::vector<std::string> articles;
        for (int i = 0; i < 8; ++i) {
            TArticle a;
            a.Group = group;
            a.MessageID = "<r" + std::to_string(i) + "." + group + "@tarnel.test>";
            a.Subject = "Reading in turn " + std::to_string(i);
            a.Date = "Sat, 12 Dec 2026 10:0" + std::to_string(i) + ":00 +0000";
            a.Body = BodyText(i);
            articles.push_back(a.Text());
        }
        // All 8 articles must be accepted, or the row counts below would not hold.
        QCOMPARE(FeedArticles(inn->FeedPort(), articles), size_t(8));
        // The gate sits between the client and INN's plain port and counts the connections it
        // accepts and those still open.
        TConnectionGate gate(inn->PlainPort());

        TWindowHome home;
        TSettings& s = Settings();
        // This setting is the mode under which the next unread body is fetched ahead; 0, set
        // later, turns that off.
        s.SetBodyDownload(2);
        s.SetDownloadHeaderCount(-1);
        s.SetPopupWhenMinimized(false);
        s.SetShowPopup(false);
        {
            TServers servers;
            TServer& server = servers.Add("127.0.0.1");
            // Every connection the client makes goes through the gate, so its counts cover all
            // reading traffic.
            server.SetNNTPPort(gate.Port());
            server.Newsgroups().Subscribe(group);
        }
        TMain w;
        w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TNewsgroup* g = w.Servers().Item(0).Newsgroups().Find(group);
        w.FolderPanel().SelectGroup(g);
        w.Action("GroupHeaders")->trigger();
        // Headers are fetched in the background, so the test waits up to 30 s for the queue to go
        // idle and the list to finish reloading.
        QVERIFY(QTest::qWaitFor([&] { return w.Queue().Idle() && !w.List().Reloading(); }, 30000));
        QCOMPARE(w.List().Model()->rowCount(), 8);
        // Connections opened for the header download are left out; only those made while reading
        // are compared later.
        const int base = gate.Accepted();
        auto row = [&](int r) { return w.List().Model()->index(r, 0); };
        auto idOf = [&](int r) { return w.List().Model()->Message(row(r)).ID(); };

        // The first message, clicked: its body comes, and the one below it is fetched ahead.
        ClickRow(w.List().Tree(), row(0));
        const QString first = w.List().Model()->Message(row(0)).Subject().c_str();
        // The subject's last word is the article number, and row 0 need not be article 0 because
        // the list sorts its rows. For example, "Reading in turn 7" gives 7.
        const int n0 = first.section(' ', -1).toInt();
        QTRY_VERIFY_WITH_TIMEOUT(
            w.Reading().Pane()->Html().contains(QString("The body of message number %1,").arg(n0)), 15000);
        // Row 1 becoming downloaded, without being selected, shows that it was fetched ahead.
        QTRY_VERIFY_WITH_TIMEOUT(Downloaded(idOf(1)), 15000);
        QTRY_COMPARE(w.List().Prefetch().Stored(), 1);

        // Down, and down again: each body is there at once or comes on the kept connections.
        for (int r = 1; r < 5; ++r) {
            QTest::keyClick(w.List().Tree(), Qt::Key_Down);
            const int n =
                QString(w.List().Model()->Message(row(r)).Subject().c_str()).section(' ', -1).toInt();
            QTRY_VERIFY_WITH_TIMEOUT(
                w.Reading().Pane()->Html().contains(QString("The body of message number %1,").arg(n)), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(Downloaded(idOf(r + 1)), 15000);
        }
        Shot("58-reading-in-turn");
        QTRY_VERIFY(w.Queue().Idle());
        // The message shown and the one ahead may each hold one; none is opened per message.
        QVERIFY2(gate.Accepted() - base <= 2, std::to_string(gate.Accepted() - base).c_str());
        QVERIFY(TConnectionPool::Instance().IdleCount() >= 1);

        // Bodies fetched only when asked for: nothing is fetched ahead.
        s.SetBodyDownload(0);
        // Started is a running count; comparing it against this snapshot shows that no new
        // prefetch began.
        const int started = w.List().Prefetch().Started();
        QTest::keyClick(w.List().Tree(), Qt::Key_Down); // row 5, fetched ahead before
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("The body of message number"));
        // The fixed wait gives a prefetch time to start before the check that none did.
        QTest::qWait(500);
        QCOMPARE(w.List().Prefetch().Started(), started);
        QVERIFY(!Downloaded(idOf(6)));
        QTest::keyClick(w.List().Tree(), Qt::Key_Down); // row 6: not downloaded, not fetched
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("has not been downloaded"));
        QTest::qWait(500);
        QVERIFY(!Downloaded(idOf(6)));
        QVERIFY(!Downloaded(idOf(7)));
        QCOMPARE(w.List().Prefetch().Started(), started);

        // Going offline closes the kept connections.
        w.Action("StopOnline")->trigger();
        // The pool is emptied at once, but the gate only sees the server-side close later, so its
        // open count is polled.
        QCOMPARE(TConnectionPool::Instance().IdleCount(), 0);
        QTRY_COMPARE(gate.Open(), 0);
        w.close();
    }
};

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestReaderConnections)
#include "test_reader_connections.moc"
