// File > Backup... and Restore... as a user goes: the menu opened and its item clicked, the wizard's
// pages walked with Next, the file given through the wizard's file question, the result box. The
// backup runs beside the open window; the restore runs the window's finish-up, disconnect,
// restore, reconnect and start-up (also when cancelled) and the window shows the restored store.
// With TARNEL_SCREENSHOTS set to a folder (and a real display), the wizards' last pages are
// pictured there.

#include "MainWindowFixture.h"

#include "app/ZipArchive.h"
#include "store/StoreBackup.h"
#include "support/StoreDump.h"
#include "ui/BackupWizard.h"
#include "ui/Backups.h"
#include "ui/RestoreWizard.h"

#include <QCheckBox>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// Each slot builds a fresh home with one subscribed group and opens TMain. It swaps the TBackups
// file-choice callbacks for lambdas, so no real file dialog opens. It then registers an
// OnNextModal handler before ClickFileMenu, because the click opens the wizard modally and the
// handler must already be waiting for it. The handler clicks through the wizard and sets a flag,
// and the slot then polls with QTRY for that flag, for the message text caught by AnswerMessage
// and for the wizard to be gone. Stores are compared as DumpStore text; Shot pictures the whole
// root window with the import tool after a 400 ms pause and does nothing when the variable is
// unset or empty.
void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// Opens the File menu with the mouse and clicks the item of the action.
void ClickFileMenu(TMain& w, const char* action) {
    QMenuBar* bar = w.menuBar();
    auto* file = w.findChild<QMenu*>("FileMenu");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    // The menu opens after the click rather than within it, so its visibility is polled before the
    // item's rectangle is used.
    QTRY_VERIFY(file->isVisible());
    QAction* item = w.Action(action);
    // A disabled item would swallow the click and no wizard would appear, so the test fails here
    // with a clear reason instead of timing out later.
    QVERIFY(item->isEnabled());
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(item).center());
}

// Finds the button by object name, so it works on the plain QWidget the refusal test gets; on the
// last page the same button reads Finish.
void ClickNext(QWidget* wizard) {
    QTest::mouseClick(wizard->findChild<QPushButton*>("NextButton"), Qt::LeftButton);
}

// Gives an empty string when no page is current, so a comparison fails with a readable value
// rather than dereferencing null.
QString PageName(ui::TWizardBase* wizard) {
    return wizard->CurrentPage() ? wizard->CurrentPage()->objectName() : QString();
}

// Walks every item of the tree in depth order and keeps only rows that GroupOf maps to a
// newsgroup, so server and folder rows are skipped; the result keeps the tree's order.
std::vector<QString> GroupsInTree(TMain& w) {
    std::vector<QString> names;
    QTreeWidget* tree = w.FolderPanel().Tree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (TNewsgroup* g = ui::TFolderTree::GroupOf(*it))
            names.push_back(QString::fromStdString(g->GroupName()));
    return names;
}

// Clicks the group's row of the folder tree; the message list then shows its threads.
void ClickGroup(TMain& w) {
    QTreeWidget* tree = w.FolderPanel().Tree();
    QTreeWidgetItem* group = Node(w, "alt.test");
    QVERIFY(group);
    // A row under a collapsed parent has an empty visual rectangle, so every ancestor is expanded
    // and the row scrolled into view before its centre is clicked.
    for (QTreeWidgetItem* p = group->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree->scrollToItem(group);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(group).center());
    // The list fills after the click, so the count is polled; 2 is the row count the fixture's
    // group is expected to give.
    QTRY_COMPARE(w.List().Model()->rowCount(), 2);
}

} // namespace

class TestBackupWizards : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void backupWizardWritesTheArchiveBesideTheRunningWindow() {
        TGroupHome home;
        const std::string before = DumpStore(home.Store->Connection());
        const QString archive = QString::fromStdString(home.Home.Scratch()) + "mine";
        TMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Counts calls to the chooser: the first returns an empty string, which the wizard takes
        // as a cancel, and the second gives the path without an extension.
        int asked = 0;
        auto* backups = w.findChild<ui::TBackups*>("Backups");
        backups->ChooseBackupFile = [&] {
            ++asked;
            return asked == 1 ? QString() : archive; // the first question is cancelled
        };

        QString result;
        bool walked = false;
        // The filter picks the dialog by object name, so only the backup wizard is handled.
        OnNextModal(
            [&](QWidget* dialog) {
                auto* wizard = qobject_cast<ui::TBackupWizard*>(dialog);
                QVERIFY(wizard);
                QCOMPARE(wizard->windowTitle(), QString("Backup"));
                QCOMPARE(wizard->property("helpPage").toString(), QString("backup.htm"));
                QCOMPARE(PageName(wizard), QString("BackupWizardStep1"));
                QVERIFY(!wizard->PreviousButton()->isEnabled());
                ClickNext(wizard);
                QCOMPARE(PageName(wizard), QString("BackupWizardStep2"));
                auto* settings = wizard->findChild<QCheckBox*>("IncludeSettings");
                QVERIFY(settings->isChecked());
                // Cleared and set again with the space key.
                settings->setFocus();
                QTest::keyClick(settings, Qt::Key_Space);
                QVERIFY(!settings->isChecked());
                QTest::keyClick(settings, Qt::Key_Space);
                QVERIFY(settings->isChecked());
                ClickNext(wizard);
                QCOMPARE(PageName(wizard), QString("BackupWizardStep3"));
                ClickNext(wizard); // the file question cancelled: the page stays
                QCOMPARE(PageName(wizard), QString("BackupWizardStep3"));
                // Going back to step 2 and forward again makes step 3's Next ask the file question
                // a second time, and this time it gets the path.
                QTest::mouseClick(wizard->PreviousButton(), Qt::LeftButton);
                QCOMPARE(PageName(wizard), QString("BackupWizardStep2"));
                ClickNext(wizard);
                ClickNext(wizard);
                QCOMPARE(PageName(wizard), QString("BackupWizardStep4"));
                QCOMPARE(wizard->NextButton()->text(), QString("Finish"));
                QCOMPARE(wizard->FileName(), archive + ".zip"); // the default extension
                // Before Finish the progress bar stays hidden; the cancel test checks that it
                // shows while the backup runs.
                QVERIFY(!wizard->findChild<QProgressBar*>("ProgressBar")->isVisible());
                // Armed before Finish, so the result box that Finish brings up is answered and its
                // text stored in result.
                AnswerMessage(&result, wizard);
                ClickNext(wizard);
                walked = true;
            },
            &w, [](QWidget* d) { return d->objectName() == "BackupWizard"; });
        ClickFileMenu(w, "DoBackupWizard");
        QTRY_VERIFY(walked);
        QTRY_COMPARE(result, QString("The backup has been completed"));
        QTRY_VERIFY(!w.findChild<ui::TBackupWizard*>());
        // Exactly two questions: the cancelled one and the one that gave the path; Finish asks
        // none.
        QCOMPARE(asked, 2);

        const fs::path zip = (archive + ".zip").toStdString();
        // Both databases, the backup description and, because IncludeSettings was left checked,
        // the settings file, in this order.
        QCOMPARE(ZipEntryNames(zip),
                 (std::vector<std::string>{"tarnel.db", "index.db", "backup.ini", "settings.ini"}));
        // The window went on with its store open; the archive holds that store.
        w.FolderPanel().Tree()->setFocus();
        // The archive is restored into a separate home and read through its own TConnection,
        // leaving the window's connection alone; its dump must equal the one taken before the
        // window opened.
        TTestHome other;
        fs::create_directories(other.Path());
        RestoreStore(other.Path(), zip);
        {
            TConnection copy(other.Path()); // not a data module: the window's stays the program's
            QCOMPARE(DumpStore(copy), before);
        }
        // The store of the window is still in use: its group opens.
        ClickGroup(w);
        w.close();
    }

    void cancelDuringTheBackupStopsItAndLeavesNoArchive() {
        TGroupHome home;
        // Some megabytes of bodies, so that the backup is still on its way when Cancel comes.
        {
            TTransaction tx(home.Store->Connection());
            TQuery q(home.Store->Connection(), "insert into newsmessages(GroupID, ServerID, MessageID, Body) "
                                               "values(:G, :N, :M, randomblob(100000))");
            // 300 bodies of 100 000 random bytes each, about 30 MB, inserted in one transaction.
            for (int i = 0; i < 300; ++i)
                q.SetInteger("G", home.GroupID)
                    .SetInteger("N", 100 + i)
                    .SetString("M", "<big" + std::to_string(i) + "@x>")
                    .ExecSQL();
            tx.Commit();
        }
        const fs::path folder = home.Home.Scratch();
        TMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<ui::TBackups*>("Backups")->ChooseBackupFile = [&] {
            return QString::fromStdString((folder / "big.zip").string());
        };
        bool cancelled = false;
        OnNextModal(
            [&](QWidget* dialog) {
                auto* wizard = qobject_cast<ui::TBackupWizard*>(dialog);
                QVERIFY(wizard);
                // Step 1 to 2, step 2 to 3, step 3's file question (the chooser always answers
                // big.zip) to step 4, then Finish, which starts the backup.
                for (int i = 0; i < 4; ++i)
                    ClickNext(wizard);
                QVERIFY(wizard->Running());
                QVERIFY(wizard->findChild<QProgressBar*>("ProgressBar")->isVisible());
                QVERIFY(wizard->findChild<QLabel*>("WorkingLabel")->isVisible());
                Shot("46-backup-wizard"); // the backup on its way
                // Cancel is clicked while Running() is still true, so it must stop work in
                // progress, not a finished job.
                QTest::mouseClick(wizard->CancelButton(), Qt::LeftButton);
                cancelled = true;
            },
            &w, [](QWidget* d) { return d->objectName() == "BackupWizard"; });
        ClickFileMenu(w, "DoBackupWizard");
        QTRY_VERIFY(cancelled);
        QTRY_VERIFY(!w.findChild<ui::TBackupWizard*>());
        // Neither the zip nor any partial file may remain in the scratch folder; the loop fails on
        // the first entry it finds.
        QVERIFY(!fs::exists(folder / "big.zip"));
        for (auto& e : fs::directory_iterator(folder))
            QFAIL(qPrintable("left behind: " + QString::fromStdString(e.path().string())));
        // No entry whose name starts with a dot may be left in the home folder either.
        for (auto& e : fs::directory_iterator(home.Home.Path()))
            QVERIFY2(e.path().filename().string()[0] != '.',
                     qPrintable(QString::fromStdString(e.path().string())));
        w.close();
    }

    void restoreWizardPutsTheBackupBackAndTheWindowShowsIt() {
        TGroupHome home;
        const fs::path archive = home.Home.Scratch() + "backup.zip";
        const std::string backedUp = DumpStore(home.Store->Connection());
        BackupStore(home.Home.Path(), archive, true);
        // Afterwards: another group and other settings.
        {
            // The TServers object is destroyed at the end of this block, before the window opens
            // over the store.
            TServers servers;
            servers.Item(0).Newsgroups().Subscribe("alt.later");
        }
        // Read before SMTP is changed; after the restore the file must hold this text again.
        const std::string settings = ReadFileText(home.Home.Path() + "settings.ini");
        Settings().SetString("SMTP", "changed.example.org");

        TMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Two groups: alt.test from the fixture and alt.later, subscribed after the backup.
        QCOMPARE(GroupsInTree(w).size(), size_t(2));
        auto* backups = w.findChild<ui::TBackups*>("Backups");
        backups->ChooseRestoreFile = [&] { return QString::fromStdString(archive.string()); };

        // First cancelled: the window is started again over the same store.
        bool cancelled = false;
        OnNextModal(
            [&](QWidget* dialog) {
                auto* wizard = qobject_cast<ui::TRestoreWizard*>(dialog);
                QVERIFY(wizard);
                // HasDM is tested first because the data module may not exist while the wizard
                // runs; if it does exist, it must be disconnected.
                QVERIFY(!HasDM() || !DM().Connected()); // the store is closed while it runs
                QTest::mouseClick(wizard->CancelButton(), Qt::LeftButton);
                cancelled = true;
            },
            &w, [](QWidget* d) { return d->objectName() == "RestoreWizard"; });
        ClickFileMenu(w, "DoRestoreWizard");
        QTRY_VERIFY(cancelled);
        QTRY_VERIFY(!w.findChild<ui::TRestoreWizard*>());
        // After the cancel the window's start-up reconnects over the same store: both groups and
        // the changed SMTP value remain.
        QVERIFY(DM().Connected());
        QCOMPARE(GroupsInTree(w).size(), size_t(2));
        QCOMPARE(QString::fromStdString(Settings().GetString("SMTP")), QString("changed.example.org"));

        // Then run to the end.
        QString result;
        bool walked = false;
        OnNextModal(
            [&](QWidget* dialog) {
                auto* wizard = qobject_cast<ui::TRestoreWizard*>(dialog);
                QVERIFY(wizard);
                QCOMPARE(wizard->windowTitle(), QString("Restore Wizard"));
                QCOMPARE(wizard->property("helpPage").toString(), QString("backup.htm"));
                QCOMPARE(PageName(wizard), QString("RestoreWizardStep1"));
                ClickNext(wizard);
                QCOMPARE(PageName(wizard), QString("RestoreWizardStep2"));
                ClickNext(wizard);
                QCOMPARE(PageName(wizard), QString("RestoreWizardStep3"));
                QCOMPARE(wizard->NextButton()->text(), QString("Finish"));
                Shot("47-restore-wizard");
                AnswerMessage(&result, wizard);
                // Finish is pressed with the space key on the button rather than by a mouse click.
                QTest::keyClick(wizard->NextButton(), Qt::Key_Space);
                walked = true;
            },
            &w, [](QWidget* d) { return d->objectName() == "RestoreWizard"; });
        ClickFileMenu(w, "DoRestoreWizard");
        QTRY_VERIFY(walked);
        QTRY_COMPARE(result, QString("The backup has been restored"));
        QTRY_VERIFY(!w.findChild<ui::TRestoreWizard*>());

        // The window shows the restored store and works on it.
        QVERIFY(DM().Connected());
        // Only alt.test: alt.later was subscribed after the backup and is gone.
        QCOMPARE(GroupsInTree(w), std::vector<QString>{"alt.test"});
        QCOMPARE(ReadFileText(home.Home.Path() + "settings.ini"), settings);
        // The data module's connection now dumps exactly as the store did when it was backed up.
        QCOMPARE(DumpStore(DM().Connection()), backedUp);
        ClickGroup(w);
        w.close();
    }

    void aFileThatIsNoBackupIsRefusedAndChangesNothing() {
        TGroupHome home;
        const std::string before = DumpStore(home.Store->Connection());
        const std::string notes = WriteFile(home.Home.Scratch() + "notes.txt", "not a backup");
        const fs::path archive = home.Home.Scratch() + "other.zip";
        // A readable zip whose only entry is notes.txt, so the refusal comes from its contents
        // rather than from a broken archive.
        WriteZip(archive, {{"notes.txt", notes}});
        TMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<ui::TBackups*>("Backups")->ChooseRestoreFile = [&] {
            return QString::fromStdString(archive.string());
        };
        QString result;
        OnNextModal(
            [&](QWidget* dialog) {
                // Step 1 to 2, step 2 to 3, then Finish; the dialog is used as a plain QWidget
                // since only its Next button is needed.
                ClickNext(dialog);
                ClickNext(dialog);
                AnswerMessage(&result, dialog);
                ClickNext(dialog);
            },
            &w, [](QWidget* d) { return d->objectName() == "RestoreWizard"; });
        ClickFileMenu(w, "DoRestoreWizard");
        QTRY_VERIFY(result.startsWith("The file does not appear to be a valid Tarnel backup"));
        // The message names what the archive holds; notes.txt is its only entry.
        QVERIFY2(result.contains("notes.txt"), qPrintable(result));
        QTRY_VERIFY(!w.findChild<ui::TRestoreWizard*>());
        // Store and tree are as before: nothing was restored and the window is back on the same
        // store.
        QCOMPARE(DumpStore(DM().Connection()), before);
        QCOMPARE(GroupsInTree(w), std::vector<QString>{"alt.test"});
        w.close();
    }
};

// QTEST_MAIN supplies a main with a QApplication for the widgets; the moc include provides the
// Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(TestBackupWizards)
#include "test_backup_wizards.moc"
