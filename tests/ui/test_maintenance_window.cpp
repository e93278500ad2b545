// The main window's upkeep: Compact... (the dialog's Start and Stop, the indexer stopped while it
// is open, the window answering meanwhile) and Check for updates (against a web server on
// loopback: nothing newer, No, Yes through to the installer and the program's end, a refused
// checksum, Close during a download, and no address or no installer). With TARNEL_SCREENSHOTS set
// to a folder (and a real display), the dialogs leave pictures of the screen there.

#include "UiTestUtil.h"

#include "app/Registry.h"
#include "model/Groups.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "support/CompactStore.h"
#include "support/UpdateFixture.h"
#include "ui/CompactForm.h"
#include "ui/MainForm.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/QtDispatcher.h"
#include "ui/UpdateForm.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <sys/stat.h>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

namespace {

// Saves a picture of the whole screen as name.png in the TARNEL_SCREENSHOTS folder by running the
// external import command, after waiting 400 ms so the last paints land. When the variable is
// unset or empty it does nothing, so ordinary runs stay fast.
void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// The QVERIFY here can only return from Show itself, so the calling test goes on after a window
// that never appears.
void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// Arms a handler for the next modal widget whose objectName equals name. The name is captured as a
// pointer, so callers pass string literals that outlive the wait.
void OnDialog(const char* name, std::function<void(QWidget*)> handler) {
    OnNextModal(std::move(handler), nullptr, [name](QWidget* w) { return w->objectName() == name; });
}

// Finds the push button by object name under the dialog and clicks it with the left button, as a
// user would.
void Click(QWidget* dialog, const char* button) {
    QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
}

// Flattens each top-level row to "column 0 | column 1", for example "Compacting file tarnel.db |
// Complete: ...", so whole rows can be compared with startsWith.
QStringList Rows(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->text(1);
    return rows;
}

// Gives -1 when stat fails, so a missing file never equals a real size.
int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Clicks a button of the next question box.
void AnswerQuestion(QMessageBox::StandardButton button, QString* text = nullptr) {
    // The filter accepts any QMessageBox, so it must be armed before the click that raises the
    // box; the update handlers call it just before clicking UpdateButton. When text is given, the
    // box's question is copied out before the button is pressed.
    OnNextModal(
        [button, text](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            if (text) *text = box->text();
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        },
        nullptr, [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; });
}

// The update dialog's log, read from its child named "Memo".
QString Memo(QWidget* d) {
    return Child<QPlainTextEdit>(d, "Memo")->toPlainText();
}

} // namespace

class TestMaintenanceWindow : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the first test function, so both tests run with the same installed main
    // thread.
    void initTestCase() { ui::InstallQtMainThread(); }

    void compactionShrinksTheStoreWhileTheWindowAnswers() {
        TWindowHome home;
        {
            // The servers object lives only in this block, so it is gone before TMain is built.
            TServers servers;
            servers.Add("news.example.org").Newsgroups().Subscribe("alt.test");
        }
        FillCompactStore(home.Home.Path(), 20000, 2000, 3);
        // before and size are the baseline: the rows must survive compaction unchanged, and the
        // file must shrink.
        const auto before = StoreRows(home.Home.Path());
        const int64_t size = FileSize(home.Home.Path() + "tarnel.db");
        TMain w;
        Show(w);
        // The indexer runs before the dialog, which is what makes the later !indexing check mean
        // that the dialog stopped it.
        QVERIFY(w.Organise().Indexing());

        // Online work queued (the queue's timer held, so that it stays queued): refused.
        w.Online().Stop();
        w.Queue().GroupHeaders(*w.Servers().Item(0).Newsgroups().Find("alt.test"));
        QVERIFY(!w.Queue().Idle());
        QString refusal;
        AnswerMessage(&refusal);
        w.Action("CompactData")->trigger();
        QVERIFY2(refusal.contains("Online work is running"), qPrintable(refusal));
        QVERIFY(w.Organise().Indexing());
        // An unchanged size shows that the refused request compacted nothing.
        QCOMPARE(FileSize(home.Home.Path() + "tarnel.db"), size);
        w.Queue().StopOnline();
        w.Online().Start();
        // The queue must be idle again here, or the dialog below would be refused as well.
        QVERIFY(w.Queue().Idle());

        // These are filled inside the handler and checked after trigger returns. indexing starts
        // true, so a handler that never ran fails the check at the end.
        bool indexing = true;
        int ticks = 0;
        QStringList rows, cancelledRows;
        QString status, cancelled, help;
        int maximum = 0;
        OnDialog("CompactMessages", [&](QWidget* d) {
            auto* form = qobject_cast<ui::TCompactMessages*>(d);
            indexing = w.Organise().Indexing();
            help = d->property("helpPage").toString();
            QCOMPARE(form->Status()->text(), QString("Press the start button to begin compacting."));
            maximum = form->Progress()->maximum();
            // Start, then Stop at once: the database in hand is left as it was.
            Click(d, "Start");
            QVERIFY(form->Running());
            QCOMPARE(form->StartButton()->text(), QString("Stop"));
            // The same button now reads Stop, so this second click cancels the run started just
            // above.
            Click(d, "Start");
            QTRY_VERIFY_WITH_TIMEOUT(!form->Running(), 20000);
            cancelled = form->Status()->text();
            cancelledRows = Rows(form->Actions());
            // Again, to the end; the events keep flowing while the worker runs.
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
            tick.start(5);
            Click(d, "Start");
            // It does not close while the worker runs.
            d->close();
            // Each check passes either while the worker runs (dialog still shown, Close off) or
            // once the worker has already finished.
            QVERIFY(d->isVisible() || !form->Running());
            QVERIFY(!Child<QPushButton>(d, "Close")->isEnabled() || !form->Running());
            QTRY_VERIFY_WITH_TIMEOUT(!form->Running(), 60000);
            status = form->Status()->text();
            rows = Rows(form->Actions());
            // remove('&') drops the mnemonic marker before comparing the caption.
            QCOMPARE(form->StartButton()->text().remove('&'), QString("Start"));
            Shot("48-compact-messages");
            Click(d, "Close");
        });
        w.Action("CompactData")->trigger();
        QVERIFY(!indexing);
        QVERIFY2(w.Organise().Indexing(), "a new indexer after the dialog");
        QCOMPARE(help, QString("compaction.htm"));
        // The maximum of 2 matches the two files compacted, index.db and tarnel.db.
        QCOMPARE(maximum, 2);
        QCOMPARE(cancelled, QString("Compacting cancelled"));
        QVERIFY2(cancelledRows.join("\n").contains("Cancelled"), qPrintable(cancelledRows.join("\n")));
        QCOMPARE(status, QString("Compacting complete"));
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].startsWith("Compacting file index.db | Complete: "), qPrintable(rows[0]));
        QVERIFY2(rows[1].startsWith("Compacting file tarnel.db | Complete: "), qPrintable(rows[1]));
        QVERIFY(ticks > 0);
        // For example, a 40 MB file must end below 30 MB.
        QVERIFY(FileSize(home.Home.Path() + "tarnel.db") < size * 3 / 4);
        QVERIFY(StoreRows(home.Home.Path()) == before);
    }

    void updateCheckDownloadsAndHandsOverToTheInstaller() {
        TWindowHome home;
        TUpdateSite site(home.Home);
        // The installed list says Main=1 and the served ini says Main=2, so Main counts as newer.
        site.Installed("Main=1\r\n");
        const std::string digest = site.Archive(
            "main2.zip", {{"update.ini", "[Copy]\r\n1=%INSTALLDIR%tarnel\r\n"}, {"tarnel", "new"}});
        // Rebuilds update.ini with the given hash, so a case can serve a hash that does not match
        // while the archive stays the same.
        auto serve = [&](const std::string& sha) {
            site.Server.Serve("update/update.ini",
                              "[Version]\r\nMain=2\r\n[Files]\r\nMain=main2.zip\r\n[SHA256]\r\n"
                              "main2.zip=" +
                                  sha + "\r\n");
        };
        serve(digest);
        TMain w;
        Show(w);
        // Downloads land under this folder; its absence shows that nothing was fetched.
        const std::string folder = home.Home.Path() + "update/";

        // No address: nothing is asked.
        QString memo;
        OnDialog("Update", [&](QWidget* d) {
            Click(d, "UpdateButton");
            memo = Memo(d);
            Click(d, "CloseButton");
        });
        w.Action("OnlineUpdate")->trigger();
        QVERIFY2(memo.contains("No update address is set"), qPrintable(memo));
        // No address means no request reached the server at all.
        QVERIFY(site.Server.Requests().empty());

        Settings().SetUpdateAddress(site.Server.Address("/update"));
        // No installer: what is newer, and how a Debian installation is updated.
        OnDialog("Update", [&](QWidget* d) {
            Click(d, "UpdateButton");
            QTRY_VERIFY(!qobject_cast<ui::TUpdate*>(d)->Checking());
            memo = Memo(d);
            Shot("49-update-check");
            Click(d, "CloseButton");
        });
        w.Action("OnlineUpdate")->trigger();
        QVERIFY2(memo.contains("Newer components: Main"), qPrintable(memo));
        QVERIFY2(memo.contains("sudo apt upgrade"), qPrintable(memo));
        QVERIFY(!std::filesystem::exists(folder));

        Settings().SetUpdateInstaller(site.Installer());
        // No to the question: nothing is downloaded.
        QString question;
        OnDialog("Update", [&](QWidget* d) {
            // Armed before the click, because the question appears during the check started by
            // UpdateButton.
            AnswerQuestion(QMessageBox::No, &question);
            Click(d, "UpdateButton");
            QTRY_VERIFY(Memo(d).contains("Nothing to update."));
            memo = Memo(d);
            Click(d, "CloseButton");
        });
        w.Action("OnlineUpdate")->trigger();
        QCOMPARE(question, QString("There are updates available - download them now?"));
        QVERIFY2(memo.startsWith("Running version: 2.1."), qPrintable(memo));
        // The last request being update.ini shows that answering No fetched only the index and not
        // the archive.
        QCOMPARE(site.Server.Requests().back(), std::string("/update/update.ini"));

        // A checksum that does not match: refused, nothing unpacked, the installer not run.
        serve(std::string(64, 'b'));
        OnDialog("Update", [&](QWidget* d) {
            AnswerQuestion(QMessageBox::Yes);
            Click(d, "UpdateButton");
            QTRY_VERIFY_WITH_TIMEOUT(Memo(d).contains("The update failed"), 10000);
            memo = Memo(d);
            // The update button comes back on after the failure, so a retry is possible.
            QVERIFY(Child<QPushButton>(d, "UpdateButton")->isEnabled());
            Click(d, "CloseButton");
        });
        w.Action("OnlineUpdate")->trigger();
        QVERIFY2(
            memo.contains("Unable to download the update\nThe archive main2.zip does not match its checksum"),
            qPrintable(memo));
        QVERIFY(!std::filesystem::exists(folder));
        QVERIFY(!std::filesystem::exists(site.InstallerArgsFile()));
        QVERIFY(w.isVisible());

        // Close during a download (a server that stalls): cancelled, nothing unpacked.
        serve(digest);
        // The stall path makes the download hang, so Close has to cancel a transfer that is still
        // in flight.
        Settings().SetUpdateAddress(site.Server.Address("/stall/update"));
        bool closed = false;
        OnDialog("Update", [&](QWidget* d) {
            AnswerQuestion(QMessageBox::Yes);
            Click(d, "UpdateButton");
            auto* form = qobject_cast<ui::TUpdate*>(d);
            QTRY_VERIFY(form->Downloading());
            // The wait gives the stalled transfer time to start before Close is pressed.
            QTest::qWait(200);
            QVERIFY(Child<QPushButton>(d, "CloseButton")->isEnabled());
            Click(d, "CloseButton");
            closed = !d->isVisible();
            memo = Memo(d);
        });
        QElapsedTimer took;
        took.start();
        w.Action("OnlineUpdate")->trigger();
        QVERIFY(closed);
        // Under 10 s shows that Close did not wait for the stalled server.
        QVERIFY(took.elapsed() < 10000);
        QVERIFY2(memo.contains("Cancelling download"), qPrintable(memo));
        QVERIFY(!std::filesystem::exists(folder + "files"));
        QVERIFY(!std::filesystem::exists(site.InstallerArgsFile()));
        QVERIFY(w.isVisible());

        // Yes, through to the installer: the program ends.
        Settings().SetUpdateAddress(site.Server.Address("/update"));
        serve(digest);
        OnDialog("Update", [&](QWidget* d) {
            AnswerQuestion(QMessageBox::Yes);
            Click(d, "UpdateButton");
        });
        w.Action("OnlineUpdate")->trigger();
        // The main window hides as the program hands over to the installer and ends.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 15000);
        QTRY_VERIFY(std::filesystem::exists(site.InstallerArgsFile()));
        // The installer receives three lines: the ini in the download folder, the unpacked files
        // folder, and the program folder.
        QCOMPARE(ReadIfThere(site.InstallerArgsFile()),
                 folder + "tupdate.ini\n" + folder + "files/\n" + site.Program + "\n");
        // The %INSTALLDIR% in the archive's update.ini is replaced by the program folder in the
        // scratch copy.
        QCOMPARE(ReadIfThere(site.Home.Scratch() + "installer.ini"),
                 "[Copy]\r\n1=" + site.Program + "tarnel\r\n");
        QCOMPARE(ReadIfThere(folder + "files/tarnel"), std::string("new"));
        QCOMPARE(TRegistry(home.Home.Path()).ReadBool("\\Software\\Quarlstad\\Tarnel2", "IgnoreDefaultCheck"),
                 std::optional<bool>(true));
    }
};

QTEST_MAIN(TestMaintenanceWindow)
#include "test_maintenance_window.moc"
