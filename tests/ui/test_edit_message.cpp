// The editor of news: its fields become the stored message (new articles, follow-ups, re-edits),
// its checks and commands, an account missing or deleted under it, drafts, the close question, a
// message the store refuses, and quitting with editors open.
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

// Each test slot builds its own home (TWritingHome with an account and a group, or TWindowHome
// without) and its own TMain, so no editor, folder or setting is carried from one case to the next
// through locals.
class TestEditMessage : public QObject {
    Q_OBJECT
  private slots:
    // QtTest runs initTestCase before every other slot, so the Qt main-thread dispatcher is in
    // place before any window or editor is made.
    void initTestCase() { ui::InstallQtMainThread(); }

    // A new article from the main window: the editor's fields, toolbar and Windows menu entry,
    // then Send Later turning its contents into one Outbox message.
    void newArticleBecomesTheOutboxMessage() {
        TWritingHome home;
        const std::string file = home.Home.Scratch() + "notes.bin";
        // The explicit length 11 is needed because the literal starts with a NUL byte; without it
        // the string would stop at that first byte and the file would be empty. The 11 bytes are
        // NUL, 0x01, a space, "binary" (6) and CR LF.
        std::ofstream(file, std::ios::binary) << std::string("\x00\x01 binary\r\n", 11);
        TMain w;
        Show(w);
        // Selecting the group first gives the new editor its account ("Local") and its newsgroup.
        w.FolderPanel().SelectGroup(Group(w));
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        QVERIFY(e);
        QCOMPARE(e->objectName(), QString("EditMessage"));
        // With the groups already filled in, the editor puts focus on the subject line.
        QCOMPARE(e->focusWidget(), Child<QLineEdit>(e, "Subject")); // the groups are given
        QCOMPARE(Child<QComboBox>(e, "ServerList")->currentText(), QString("Local"));
        QCOMPARE(Child<QLineEdit>(e, "Newsgroups")->text(), QString("alt.test"));
        QVERIFY(Child<QComboBox>(e, "FromIdentity")->currentText().startsWith("Me <me@example.org>"));
        // The toolbar comes from the stored list of tags; the Windows menu lists the editor.
        QStringList buttons;
        // Separators are skipped so the list holds only the named commands, in toolbar order.
        for (QAction* a : Child<QToolBar>(e, "EditToolbar")->actions())
            if (!a->isSeparator()) buttons << a->objectName();
        QCOMPARE(buttons, QStringList({"SendNow", "SendLater", "SaveDraft", "CopyText", "CutText",
                                       "PasteText", "ChangeFont", "AttachFiles", "SpellCheck"}));
        QCOMPARE(e->Action("SendNow")->shortcut(), QKeySequence("Ctrl+Return"));
        QMenu* windows = Child<QMenu>(&w, "WindowsMenu");
        QVERIFY(windows->menuAction()->isEnabled());

        Type(e, "Subject", "Grüße aus Köln");
        // The Windows menu lists it under its caption (the subject isolated from the text around
        // it) and brings it forward.
        emit windows->aboutToShow();
        // Emitting aboutToShow by hand makes the menu rebuild its entries without opening it; one
        // entry means one editor.
        QCOMPARE(windows->actions().size(), 1);
        QCOMPARE(windows->actions().first()->text(), QString("Edit Message - \u2068Grüße aus Köln\u2069"));
        Type(e, "CC", "bob@example.com");
        e->MessageText()->setPlainText("Zwölf Boxkämpfer\njagen Viktor.");
        // The second path does not exist, so only notes.bin is listed; its size column reads 11,
        // the bytes written above.
        e->AddAttachments(
            {QString::fromStdString(file), QString::fromStdString(home.Home.Scratch() + "gone")});
        QCOMPARE(Child<QTreeWidget>(e, "Attachments")->topLevelItemCount(), 1);
        QCOMPARE(Child<QTreeWidget>(e, "Attachments")->topLevelItem(0)->text(1), QString("11"));
        // QPointer becomes null when the editor is deleted, and QTRY_VERIFY keeps polling the
        // event loop until that happens after Send Later.
        QPointer<TEditMessage> guard(e);
        e->Action("SendLater")->trigger();
        QTRY_VERIFY(!guard);
        // With no editor left, the Windows menu is disabled again.
        QVERIFY(!windows->menuAction()->isEnabled());

        TLocalMessage m = Only(kOutboxFolder);
        const TOutgoingMessage out = m.Outgoing();
        QCOMPARE(out.Subject, std::string("Grüße aus Köln"));
        QCOMPARE(out.Newsgroups, std::string("alt.test"));
        // The editor's "\n" line break is stored as "\r\n" in the outgoing body.
        QCOMPARE(out.Body, std::string("Zwölf Boxkämpfer\r\njagen Viktor."));
        QCOMPARE(out.CC, std::string("bob@example.com"));
        QCOMPARE(out.Attachments, std::vector<std::string>{file});
        QCOMPARE(m.GetServer(), std::string("127.0.0.1"));
        QCOMPARE(out.Identity, -1); // the account's identity: the default one
        QVERIFY(!out.MessageID.empty());
    }

    // A follow-up to the stored article: the subject gets one "Re: " prefix, the groups come from
    // the article's Followup-To, and the body opens with an attribution line followed by the
    // quoted lines.
    void followUpQuotesAndRefers() {
        TWritingHome home;
        TMain w;
        Show(w);
        SelectArticle(w, home.Article);
        QVERIFY(w.Action("CreateReply")->isEnabled());
        w.Action("CreateReply")->trigger();
        TEditMessage* e = OnlyEditor(w);
        QVERIFY(e);
        // "Re: " once; the Followup-To of the article names the groups; the account is fixed.
        QCOMPARE(Child<QLineEdit>(e, "Subject")->text(), QString("Re: Topic"));
        QCOMPARE(Child<QLineEdit>(e, "Newsgroups")->text(), QString("alt.followups"));
        QVERIFY(!Child<QComboBox>(e, "ServerList")->isEnabled());
        const QStringList lines = e->MessageText()->toPlainText().split('\n');
        QVERIFY2(lines.value(0).startsWith("On ") &&
                     lines.value(0).endsWith("Writer <writer@example.com> wrote:"),
                 qPrintable(lines[0]));
        QCOMPARE(lines.mid(1), QStringList({">First line", ">Second line", ""}));
        // The cursor is left at the very end of the quote, so typing goes below it.
        QCOMPARE(e->MessageText()->textCursor().position(), e->MessageText()->toPlainText().size());

        e->MessageText()->moveCursor(QTextCursor::End);
        e->MessageText()->insertPlainText("My answer.");
        QPointer<TEditMessage> guard(e);
        e->Action("SendLater")->trigger();
        QTRY_VERIFY(!guard);
        const TOutgoingMessage out = Only(kOutboxFolder).Outgoing();
        QCOMPARE(out.References, std::string("<root@x> <orig@x>"));
        QCOMPARE(out.Subject, std::string("Re: Topic"));
        // The typed answer follows the last quoted line after a CRLF.
        QVERIFY2(out.Body.ends_with(">Second line\r\nMy answer."), out.Body.c_str());
    }

    // Order of checks: a missing group is an error; a missing subject is a question whose No keeps
    // the editor, and whose Yes lets it send.
    void checksBeforeSending() {
        TWritingHome home;
        TMain w;
        Show(w);
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        // No group: an error, nothing stored. No subject: a question; No keeps the window.
        QString said;
        // Each AnswerMessage is set up before the call that shows the box, recording its text in
        // said and answering with the given button.
        AnswerMessage(&said, nullptr, QMessageBox::Ok);
        QVERIFY(!e->SendLater());
        QCOMPARE(said, QString("You need to select a newsgroup to send this message to"));
        Type(e, "Newsgroups", "alt.test");
        e->MessageText()->setPlainText("Body");
        AnswerMessage(&said, nullptr, QMessageBox::No);
        QVERIFY(!e->SendLater());
        QCOMPARE(said, QString("The message doesn't have a subject, send anyway ?"));
        QCOMPARE(w.Folders().Outbox().Count(), size_t(0));
        // Another sender than the account's identity is stored by its number.
        const int32_t work = TIdentities().AddIdentity("Work").ID();
        TIdentity(work).SetEMail("work@example.org");
        // A second editor, opened directly through Writing, lists two senders: the default
        // identity and Work.
        TEditMessage* second = w.Writing().OpenEditor();
        auto* from = Child<QComboBox>(second, "FromIdentity");
        QCOMPARE(from->count(), 2);
        from->setCurrentIndex(from->findData(work));
        Type(second, "Newsgroups", "alt.test");
        Type(second, "Subject", "From work");
        second->MessageText()->setPlainText("Body");
        // It is queued first, so it sits at index 0 of the Outbox below; the first editor's
        // message, sent later with an empty subject, is at index 1.
        QVERIFY(second->SendLater());

        AnswerMessage(&said, nullptr, QMessageBox::Yes);
        QVERIFY(e->SendLater());
        TFolder outbox(kOutboxFolder);
        QCOMPARE(outbox.Count(), size_t(2));
        QCOMPARE(TLocalMessage(outbox.GetMessage(0).ID()).Outgoing().Identity, work);
        QCOMPARE(TLocalMessage(outbox.GetMessage(1).ID()).Outgoing().Subject, std::string());
    }

    // The default editor size, ROT-13, the Followup-To prompt, dropped attachments, and the size
    // carried to the next editor.
    void editorCommandsAndItsSize() {
        TWritingHome home;
        const std::string file = home.Home.Scratch() + "a.txt";
        std::ofstream(file) << "abc";
        TMain w;
        Show(w);
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        QCOMPARE(e->size(), QSize(696, 480));
        // ROT-13 of the selection, only while there is one.
        QVERIFY(!e->Action("ScrambleText")->isEnabled());
        e->MessageText()->setPlainText("Hello, World");
        e->MessageText()->selectAll();
        QVERIFY(e->Action("ScrambleText")->isEnabled());
        e->Action("ScrambleText")->trigger();
        // ROT-13 moves letters by 13 and keeps case and punctuation: H→U, e→r, l→y, o→b, W→J, r→e,
        // d→q.
        QCOMPARE(e->MessageText()->toPlainText(), QString("Uryyb, Jbeyq"));
        // The Followup-To value: asked for, kept when the answer is blank.
        AnswerInput(QString("alt.answers"));
        e->Action("FollowupTo")->trigger();
        // A blank answer (a single space) leaves the earlier value in place.
        AnswerInput(QString(" "));
        e->Action("FollowupTo")->trigger();
        QCOMPARE(e->FollowUpTo(), QString("alt.answers"));
        // Attachments: a file dropped on the window is attached; the Delete key removes the
        // selected ones; the list goes when empty.
        QMimeData mime;
        // The https link is not a local file; only a.txt is expected in the list, since deleting
        // the one selected row empties it.
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file)), QUrl("https://example.org/x")});
        QVERIFY(e->DropFiles(&mime));
        auto* list = Child<QTreeWidget>(e, "Attachments");
        QVERIFY(list->isVisible());
        list->topLevelItem(0)->setSelected(true);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->topLevelItemCount(), 0);
        QVERIFY(!list->isVisible());
        // The size is kept for the next editor.
        e->resize(800, 600);
        // Clearing the text first lets close() succeed without the save question.
        e->MessageText()->clear();
        QVERIFY(e->close());
        w.Action("CreateNewMessage")->trigger();
        // QTRY_COMPARE waits until the closed editor has left the list, so the one editor left is
        // the new one.
        QTRY_COMPARE(w.Writing().Editors().size(), 1);
        QCOMPARE(w.Writing().Editors().first()->size(), QSize(800, 600));
    }

    // With no account at all, the server and group fields are disabled and sending is refused with
    // a message; nothing reaches the Outbox.
    void withoutAnAccountNothingCanBeSent() {
        TWindowHome home;
        TMain w;
        Show(w);
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        QVERIFY(!Child<QComboBox>(e, "ServerList")->isEnabled());
        QVERIFY(!Child<QLineEdit>(e, "Newsgroups")->isEnabled());
        e->MessageText()->setPlainText("Text");
        QString said;
        AnswerMessage(&said);
        QVERIFY(!e->SendNow());
        QCOMPARE(said, QString("You need to select a server to send this message to"));
        QCOMPARE(w.Folders().Outbox().Count(), size_t(0));
        // The text is cleared so the close below asks nothing.
        e->MessageText()->clear();
        e->close();
    }

    // The editor was opened with the group's account, which is then deleted while it stays open;
    // sending must then fail with the missing-server message instead of storing the message.
    void anAccountDeletedUnderAnOpenEditor() {
        TWritingHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        Type(e, "Subject", "Orphan");
        e->MessageText()->setPlainText("Text");
        w.FolderPanel().SelectFolder(&w.Folders().Outbox());
        QVERIFY(w.Servers().Delete(&w.Servers().Item(0)));
        w.FolderPanel().DisplayFolders();
        QString said;
        AnswerMessage(&said);
        QVERIFY(!e->SendLater());
        QCOMPARE(said, QString("You need to select a server to send this message to"));
        e->MessageText()->clear();
        e->close();
    }

    // A draft keeps its Followup-To through saving and re-editing; queuing it moves it from Drafts
    // to the Outbox, and re-editing an Outbox message keeps its Message-ID and replaces it instead
    // of adding one.
    void draftsReeditedKeepWhatTheyHold() {
        TWritingHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        Type(e, "Subject", "Draft one");
        e->MessageText()->setPlainText("To be finished");
        e->SetFollowUpTo("alt.other");
        e->Action("SaveDraft")->trigger();
        QTRY_VERIFY(w.Writing().Editors().isEmpty());
        QCOMPARE(Only(kDraftsFolder).GetFollowUpTo(), std::string("alt.other"));

        // Drafts shown, the message opened again by a double click's action, finished, queued.
        w.FolderPanel().SelectFolder(&w.Folders().Drafts());
        w.Local().SelectLocalMessages({w.Folders().Drafts().GetMessage(0).ID()});
        w.Action("ReEdit")->trigger();
        e = OnlyEditor(w);
        QVERIFY(e);
        QCOMPARE(Child<QLineEdit>(e, "Subject")->text(), QString("Draft one"));
        QCOMPARE(Child<QLineEdit>(e, "Newsgroups")->text(), QString("alt.test"));
        QCOMPARE(e->FollowUpTo(), QString("alt.other"));
        e->MessageText()->setPlainText("Finished");
        e->Action("SendLater")->trigger();
        QTRY_VERIFY(w.Writing().Editors().isEmpty());
        QCOMPARE(w.Folders().Drafts().Count(), size_t(0));
        const std::string id = Only(kOutboxFolder).GetMessageID();
        QVERIFY(!id.empty());

        // Opened again from the Outbox and queued again: the same article, the same Message-ID.
        w.FolderPanel().SelectFolder(&w.Folders().Outbox());
        w.Local().SelectLocalMessages({w.Folders().Outbox().GetMessage(0).ID()});
        w.Action("ReEdit")->trigger();
        e = OnlyEditor(w);
        QCOMPARE(e->MessageText()->toPlainText(), QString("Finished"));
        // appendPlainText starts a new line, so the body becomes "Finished", CRLF, "With a
        // correction.".
        e->MessageText()->appendPlainText("With a correction.");
        e->Action("SendLater")->trigger();
        QTRY_VERIFY(w.Writing().Editors().isEmpty());
        TLocalMessage again = Only(kOutboxFolder);
        QCOMPARE(again.GetMessageID(), id);
        QCOMPARE(again.GetBody(), std::string("Finished\r\nWith a correction."));
        // One row in the Outbox view: the re-queued message replaced the earlier one.
        QCOMPARE(w.Local().Model()->rowCount(), 1);
    }

    // Table of cases for closing an editor: with empty text no question is asked; with text,
    // Cancel keeps it, Yes saves one draft, No discards.
    void closingAsksOnlyWhenSomethingWasWritten() {
        struct TCase {
            const char* Name;
            QString Text;
            QMessageBox::StandardButton Answer; // NoButton: no question expected
            bool Closed;
            size_t Drafts;
        };
        const TCase cases[] = {
            {"empty", "", QMessageBox::NoButton, true, 0},
            {"cancel", "Words", QMessageBox::Cancel, false, 0},
            {"yes", "Words", QMessageBox::Yes, true, 1},
            {"no", "Words", QMessageBox::No, true, 0},
        };
        for (const TCase& c : cases) {
            TWritingHome home;
            TMain w;
            Show(w);
            w.Action("CreateNewMessage")->trigger();
            TEditMessage* e = OnlyEditor(w);
            e->MessageText()->setPlainText(c.Text);
            QString asked;
            // A question is only answered for cases that expect one; the empty case sets up no
            // answer.
            if (c.Answer != QMessageBox::NoButton) AnswerMessage(&asked, nullptr, c.Answer);
            QPointer<TEditMessage> guard(e);
            QCOMPARE(e->close(), c.Closed);
            if (c.Answer != QMessageBox::NoButton)
                QCOMPARE(asked,
                         QString("Message has not been saved - save the message to your drafts folder?"));
            // QTRY_COMPARE allows for the editor being deleted after the event loop runs rather
            // than inside close().
            QTRY_COMPARE(guard.isNull(), c.Closed);
            QCOMPARE(w.Folders().Drafts().Count(), c.Drafts);
            // An editor kept open by Cancel is emptied and closed so the case ends with no editor
            // left.
            if (guard) {
                guard->MessageText()->clear();
                guard->close();
            }
        }
    }

    // A refused insert must leave the editor open, not done, and with its text, and neither Outbox
    // nor Drafts may gain a message.
    void aMessageTheStoreRefusesStaysInTheEditor() {
        // Every way the editor stores a message, with the store refusing it: the store's reason is
        // shown, nothing is kept, and the editor stays open with the message, not done.
        struct TCase {
            const char* Name;
            std::function<bool(TEditMessage*)> Run;
            // Closing asks the save question first, so that case expects two boxes: the question,
            // then the error.
            int Boxes; // the error, after the question closing asks
        };
        const TCase cases[] = {
            {"Send message", [](TEditMessage* e) { return e->SendNow(); }, 1},
            {"Send later", [](TEditMessage* e) { return e->SendLater(); }, 1},
            {"Save draft message", [](TEditMessage* e) { return e->SaveDraftMessage(); }, 1},
            {"closing, saved to Drafts", [](TEditMessage* e) { return e->close(); }, 2},
        };
        for (const TCase& c : cases) {
            TWritingHome home;
            TMain w;
            Show(w);
            w.FolderPanel().SelectGroup(Group(w));
            w.Action("CreateNewMessage")->trigger();
            TEditMessage* e = OnlyEditor(w);
            Type(e, "Subject", "Refused");
            e->MessageText()->setPlainText("Kept in the editor");
            // Yes to the question, OK to the error, whichever comes first.
            QStringList said;
            // One modal handler is queued per expected box; the predicate accepts only message
            // boxes, and the handler clicks Yes where there is one, OK otherwise.
            for (int i = 0; i < c.Boxes; ++i)
                OnNextModal(
                    [&said](QWidget* modal) {
                        auto* box = qobject_cast<QMessageBox*>(modal);
                        said << box->text();
                        QAbstractButton* yes = box->button(QMessageBox::Yes);
                        (yes ? yes : box->button(QMessageBox::Ok))->click();
                    },
                    nullptr, [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; });
            {
                // The refusal covers inserts into the messages table on the store's own connection
                // and lasts only for this block, so the cleanup after it runs with the store
                // working again.
                TRefusedStatements refused(home.Store->Connection(), SQLITE_INSERT, "messages");
                QVERIFY2(!c.Run(e), c.Name);
            }
            QTRY_COMPARE(said.size(), c.Boxes);
            // The last box shows SQLite's refusal text for the denied statement.
            QVERIFY2(said.last().contains("not authorized"), qPrintable(said.last()));
            QCOMPARE(OnlyEditor(w), e);
            QVERIFY(!e->Done());
            QCOMPARE(e->MessageText()->toPlainText(), QString("Kept in the editor"));
            QCOMPARE(TFolder(kOutboxFolder).Count() + TFolder(kDraftsFolder).Count(), size_t(0));
            e->MessageText()->clear();
            e->close();
        }
    }

    // Closing the main window first closes its editors: Cancel on an editor's save question keeps
    // it and the window open; Yes saves a draft and lets both close.
    void quittingClosesTheEditorsFirst() {
        TWritingHome home;
        TMain w;
        Show(w);
        w.Action("CreateNewMessage")->trigger();
        QPointer<TEditMessage> e = OnlyEditor(w);
        e->MessageText()->setPlainText("Unsaved words");
        // Cancel keeps the editor, and with it the program.
        AnswerMessage(nullptr, nullptr, QMessageBox::Cancel);
        QVERIFY(!w.close());
        QVERIFY(e && w.isVisible());
        AnswerMessage(nullptr, nullptr, QMessageBox::Yes);
        QVERIFY(w.close());
        QTRY_VERIFY(!e);
        QCOMPARE(TFolder(kDraftsFolder).Count(), size_t(1));
    }
};

// QTEST_MAIN supplies main(), which makes the application object and runs the slots in order; the
// .moc include is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEditMessage)
#include "test_edit_message.moc"
