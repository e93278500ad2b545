// Closing the window while a send is on its way: the window does not freeze in a wait. It stays
// open and answering, says that it is closing, and closes by itself once the send ended, with the
// message posted and moved to Sent Items.

#include "WritingHome.h"

#include "model/Compose.h"
#include "model/Folder.h"
#include "support/FakeNewsServer.h"
#include "ui/MainForm.h"
#include "ui/QtDispatcher.h"
#include "ui/Writing.h"

#include <QAction>
#include <QtTest>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

class TestClosing : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void aCloseWaitsForTheSendWithoutFreezing() {
        TFakeNewsServer server;
        Greet(server)
            .Expect("POST")
            .Pause(800)
            .Send("340 send")
            .ExpectUntil(".")
            .Send("240 ok")
            .Expect("QUIT")
            .Send("205 bye");
        server.Start();
        TWritingHome home(server.Port());
        {
            TFolders folders;
            TComposition c;
            c.Server = "127.0.0.1";
            c.Newsgroups = "alt.test";
            c.Subject = "Closing soon";
            c.Body = "Sent while the window closes.";
            QueueComposition(folders, c);
        }
        TMain w;
        Show(w);
        w.Action("SendQueued")->trigger();
        QVERIFY(w.Writing().Sending());
        QVERIFY(server.WaitReceived("POST"));

        // The close is put off: the window stays, answering, and says why.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(w.Closing());
        QCOMPARE(w.StatusText(0), QString::fromStdString(MainString("CleaningUpMessage")));
        bool answered = false;
        QTimer::singleShot(0, &w, [&] { answered = true; });
        QTRY_VERIFY(answered);
        QVERIFY(w.Writing().Sending());

        // When the send ended, the window closes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 15000);
        QVERIFY(!w.Writing().Sending());
        server.Finish();
        QVERIFY(server.Mismatches().empty());
        QCOMPARE(TFolder(kOutboxFolder).Count(), size_t(0));
        QCOMPARE(TFolder(kSentItemsFolder).Count(), size_t(1));
    }
};

QTEST_MAIN(TestClosing)
#include "test_closing.moc"
