// The dialogs around writing: the spell check, the group picker, My Threads and the identities.

#include "UiTestUtil.h"

#include "WritingHome.h"

#include "app/FileUtils.h"
#include "model/Compose.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/NntpSession.h"
#include "support/ClosedPort.h"
#include "support/FakeNewsServer.h"
#include "support/StoreFaults.h"
#include "ui/EditMessageForm.h"
#include "ui/ErrorLogForm.h"
#include "ui/FolderPanel.h"
#include "ui/GroupPickerForm.h"
#include "ui/IdentitiesForm.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessageTreeModel.h"
#include "ui/MyThreadsForm.h"
#include "ui/OnlineStatus.h"
#include "ui/QtDispatcher.h"
#include "ui/SpellCheckForm.h"
#include "ui/SpellEdit.h"
#include "ui/Writing.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <fstream>
#include <functional>
#include <sqlite3.h>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TEditMessage;
using tarnel::ui::TMain;

// Qt test class whose private slots QtTest runs one after another as test cases, with initTestCase
// run once before all of them; each case builds its own TWritingHome or widgets, so no state
// passes between the cases.
class TestWritingDialogs : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before every test slot, so each widget and dispatcher built in the cases below
    // finds the Qt main thread already installed.
    void initTestCase() { ui::InstallQtMainThread(); }

    void spellCheckMarksMisspeltWords() {
        ui::TSpellEdit edit;
        // Skipping rather than failing keeps the suite usable on machines with no en_US dictionary
        // installed.
        if (!edit.SetLanguage("en_US")) QSKIP("no en_US dictionary");
        edit.setPlainText("Thiss is a plain sentence\n> quotted text stays");
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // QTRY_VERIFY polls until its timeout, so the marks need not exist the moment the window
        // is shown; position 1 falls inside "Thiss".
        QTRY_VERIFY(edit.IsMarked(1));
        // "Thiss " takes positions 0 to 5, so position 6 is the first letter of "is".
        QVERIFY(!edit.IsMarked(6));                                  // "is"
        QVERIFY(!edit.IsMarked(edit.toPlainText().indexOf("quot"))); // quoted lines are passed over
        // Block 1 is the second line, the one starting with "> "; its layout must carry a
        // foreground colour even though none of its words are marked.
        const QList<QTextLayout::FormatRange> quoted =
            edit.document()->findBlockByNumber(1).layout()->formats();
        QVERIFY(!quoted.isEmpty() && quoted.first().format.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(edit.MisspeltWords(), QStringList({"Thiss"}));
        // Position 2 is again inside "Thiss", so suggestions are looked up by a position inside
        // the word, not only its start.
        QVERIFY(edit.SuggestionsAt(2).contains("This"));
        QVERIFY(edit.SelectNextMisspelling());
        QCOMPARE(edit.textCursor().selectedText(), QString("Thiss"));
        // Live checking off: no marks, the words are still found on request.
        edit.SetLive(false);
        QVERIFY(!edit.IsMarked(1));
        QCOMPARE(edit.MisspeltWords().size(), 1);

        // The spell check walks the words from the start: change, ignore all, ignore.
        edit.setPlainText("Thiss tesst has speling and a tesst");
        ui::TSpellCheckForm check(edit);
        QCOMPARE(check.Word(), QString("Thiss"));
        QVERIFY(check.Suggestions()->count() > 0);
        Child<QLineEdit>(&check, "ChangeTo")->setText("This");
        check.Change();
        QCOMPARE(check.Word(), QString("tesst"));
        check.IgnoreAll();
        QCOMPARE(check.Word(), QString("speling"));
        check.Ignore();
        QCOMPARE(check.Word(), QString());
        QCOMPARE(Child<QLabel>(&check, "StatusLabel")->text(), QString("The spell check is complete"));
        // IgnoreAll also drops "tesst" from the editor's own list, while the single Ignore leaves
        // "speling" still misspelt.
        QCOMPARE(edit.toPlainText(), QString("This tesst has speling and a tesst"));
        QCOMPARE(edit.MisspeltWords(), QStringList({"speling"}));
    }

    void groupPickerKeepsTheOrderChosen() {
        TWritingHome home;
        TServers servers;
        TServer& s = servers.Item(0);
        s.Newsgroups().Subscribe("alt.binaries.test");
        s.Newsgroups().Subscribe("comp.lang.c");
        // The start string's trailing ", " yields just one chosen group, and both subscribed
        // groups stay in the available list.
        ui::TAltSetupNewsgroups picker(s, "comp.lang.c, ");
        QCOMPARE(picker.Chosen()->count(), 1);
        QCOMPARE(picker.Available()->count(), 2);
        QCOMPARE(Child<QLabel>(&picker, "StatusLabel")->text(), QString("2 groups"));
        const QString picked = picker.Available()->item(1)->text();
        picker.Available()->item(1)->setSelected(true);
        QTest::mouseClick(Child<QPushButton>(&picker, "AddButton"), Qt::LeftButton);
        // Chosen groups are joined with a bare comma, so picking alt.binaries.test would give
        // "comp.lang.c,alt.binaries.test".
        QCOMPARE(picker.Result(), "comp.lang.c," + picked);
        QTest::mouseClick(Child<QPushButton>(&picker, "RemoveAllButton"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(&picker, "AddAllButton"), Qt::LeftButton);
        QCOMPARE(picker.Chosen()->count(), 3);
        QCOMPARE(Child<QLabel>(&picker, "StatusLabel")->text(), QString("0 groups"));
    }

    void myThreadsFollowedAndDropped() {
        TWritingHome home;
        // The reply's references name two earlier articles, so selecting it puts it below the top
        // of its thread.
        const int32_t reply =
            StoreRow(home.GroupID, 2,
                     {"<reply@x>", "Re: Topic", "<root@x> <orig@x>", "Sat, 12 Dec 2026 11:00:00 +0000"});
        TMain w;
        Show(w);
        // Following a reply follows its whole thread, from the top.
        SelectArticle(w, reply);
        w.Action("FollowThread")->trigger();
        // Following from the reply stores 2 rows in MyThreads, yet the dialog below shows the
        // thread as a single top-level row.
        QCOMPARE(Count("select count(*) from MyThreads"), 2);
        ui::TMyThreadsForm dialog(w.Servers(), &w);
        QCOMPARE(dialog.List()->topLevelItemCount(), 1);
        QTreeWidgetItem* row = dialog.List()->topLevelItem(0);
        QCOMPARE(row->text(0), QString("Re: Topic"));
        QCOMPARE(row->text(1), QString("alt.test"));
        QCOMPARE(row->text(2), QString("2"));
        row->setSelected(true);
        // StopFollowing acts on the selected rows and removes their rows from both the list and
        // the MyThreads table.
        dialog.StopFollowing();
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);
        QCOMPARE(Count("select count(*) from MyThreads"), 0);
    }

    void identitiesDialog() {
        TWritingHome home;
        ui::TUserIdentities dialog;
        QListWidget* list = dialog.List();
        // A fresh home starts with exactly one identity, the default one.
        QCOMPARE(list->count(), 1);
        list->setCurrentRow(0);
        // The default identity cannot be removed.
        QVERIFY(!Child<QPushButton>(&dialog, "RemoveButton")->isEnabled());
        QVERIFY(Child<QPushButton>(&dialog, "PropertiesButton")->isEnabled());

        // A new identity: OK with a blank address names it and stays open; then it is stored.
        QString said;
        // The callback must be set before the Add click, since the editor runs modally and the
        // click returns only after the editor closes; the checks inside it run while the editor is
        // still open.
        OnNextModal([&](QWidget* editor) {
            QCOMPARE(editor->objectName(), QString("EditIdentity"));
            Child<QLineEdit>(editor, "IdentityName")->setText("Work");
            Child<QLineEdit>(editor, "IdentityDisplayName")->setText("Ann at work");
            AnswerMessage(&said, editor);
            QTest::mouseClick(Child<QPushButton>(editor, "OK"), Qt::LeftButton);
            // The blank e-mail message is shown asynchronously, so the test waits for
            // AnswerMessage to record its text before checking that the editor stayed open.
            QTRY_VERIFY(!said.isEmpty());
            QVERIFY(editor->isVisible());
            Child<QLineEdit>(editor, "IdentityEmail")->setText("ann@work.example");
            QTest::mouseClick(Child<QPushButton>(editor, "OK"), Qt::LeftButton);
        });
        QTest::mouseClick(Child<QPushButton>(&dialog, "AddButton"), Qt::LeftButton);
        QCOMPARE(said, QString("You need to enter an e-mail address for this Identity"));
        QCOMPARE(list->count(), 2);
        // A new TIdentities reads what was stored, proving the identity was saved, not just added
        // to the list widget.
        TIdentities stored;
        TIdentity* work = stored.IdentityByName("Work");
        QVERIFY(work);
        QCOMPARE(work->EMail(), std::string("ann@work.example"));
        QVERIFY(!work->DefaultID());

        // Removing it takes it out of the list.
        list->setCurrentRow(list->row(list->findItems("Work", Qt::MatchExactly).value(0)));
        QVERIFY(Child<QPushButton>(&dialog, "RemoveButton")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(&dialog, "RemoveButton"), Qt::LeftButton);
        QCOMPARE(list->count(), 1);
        QVERIFY(!TIdentities().IdentityByName("Work"));
    }
};

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestWritingDialogs)
#include "test_writing_dialogs.moc"
