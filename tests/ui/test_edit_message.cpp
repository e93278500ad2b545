// The windows of writing news: the editor's fields become the stored message (new articles,
// follow-ups, re-edits), the close question, quick reply and "Send Queued" through a worker
// against a scripted server, cancel messages, the spell check, identities.

#include "UiTestUtil.h"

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

namespace {

// An account on a given port with alt.test, holding one downloaded article that is itself a
// reply, has a signature and asks for follow-ups in another group; an identity.
struct TWritingHome : TWindowHome {
    int32_t GroupID = 0, Article = 0;
    explicit TWritingHome(int port = 119) {
        TServers servers;
        TServer& s = servers.Add("127.0.0.1");
        s.SetDisplayName("Local");
        s.SetNNTPPort(port);
        s.SetNNTPTimeout(5);
        GroupID = s.Newsgroups().Subscribe("alt.test").ID();
        TRow r{"<orig@x>", "Re: Topic", "<root@x>", "Sat, 12 Dec 2026 10:00:00 +0000"};
        r.From = "Writer <writer@example.com>";
        r.Article =
            test::Article("<orig@x>", "Re: Topic", "First line\r\nSecond line\r\n-- \r\nWriter's sig\r\n",
                          "References: <root@x>\r\nFollowup-To: alt.followups\r\n");
        Article = StoreRow(GroupID, 1, r);
        TIdentities identities;
        TIdentity& me = identities.AddIdentity("Me");
        me.SetEMail("me@example.org");
        me.SetDisplayName("Mé Writer");
        identities.MakeDefault(me);
    }
};

TNewsgroup* Group(TMain& w) {
    return w.Servers().Item(0).Newsgroups().Find("alt.test");
}

void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

void SelectArticle(TMain& w, int32_t id) {
    w.FolderPanel().SelectGroup(Group(w));
    w.List().SelectMessage(Group(w)->Messages().FindByID(id));
}

TEditMessage* OnlyEditor(TMain& w) {
    const QList<TEditMessage*> editors = w.Writing().Editors();
    return editors.size() == 1 ? editors.first() : nullptr;
}

void Type(TEditMessage* e, const char* name, const QString& text) {
    Child<QLineEdit>(e, name)->setText(text);
}

// The one message of a folder, read from the store (the window's own objects stay as they are).
TLocalMessage Only(const char* folder) {
    TFolder f(folder);
    if (f.Count() != 1) qFatal("%s holds %d messages", folder, int(f.Count()));
    return TLocalMessage(f.GetMessage(0).ID());
}

TFakeNewsServer& Greet(TFakeNewsServer& f) {
    return f.Send("200 ready").Expect("MODE READER").Send("200 reader");
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

class TestEditMessage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void newArticleBecomesTheOutboxMessage() {
        TWritingHome home;
        const std::string file = home.Home.Scratch() + "notes.bin";
        std::ofstream(file, std::ios::binary) << std::string("\x00\x01 binary\r\n", 11);
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        QVERIFY(e);
        QCOMPARE(e->objectName(), QString("EditMessage"));
        QCOMPARE(e->focusWidget(), Child<QLineEdit>(e, "Subject")); // the groups are given
        QCOMPARE(Child<QComboBox>(e, "ServerList")->currentText(), QString("Local"));
        QCOMPARE(Child<QLineEdit>(e, "Newsgroups")->text(), QString("alt.test"));
        QVERIFY(Child<QComboBox>(e, "FromIdentity")->currentText().startsWith("Me <me@example.org>"));
        // The toolbar comes from the stored list of tags; the Windows menu lists the editor.
        QStringList buttons;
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
        QCOMPARE(windows->actions().size(), 1);
        QCOMPARE(windows->actions().first()->text(), QString("Edit Message - \u2068Grüße aus Köln\u2069"));
        Type(e, "CC", "bob@example.com");
        e->MessageText()->setPlainText("Zwölf Boxkämpfer\njagen Viktor.");
        e->AddAttachments(
            {QString::fromStdString(file), QString::fromStdString(home.Home.Scratch() + "gone")});
        QCOMPARE(Child<QTreeWidget>(e, "Attachments")->topLevelItemCount(), 1);
        QCOMPARE(Child<QTreeWidget>(e, "Attachments")->topLevelItem(0)->text(1), QString("11"));
        QPointer<TEditMessage> guard(e);
        e->Action("SendLater")->trigger();
        QTRY_VERIFY(!guard);
        QVERIFY(!windows->menuAction()->isEnabled());

        TLocalMessage m = Only(kOutboxFolder);
        const TOutgoingMessage out = m.Outgoing();
        QCOMPARE(out.Subject, std::string("Grüße aus Köln"));
        QCOMPARE(out.Newsgroups, std::string("alt.test"));
        QCOMPARE(out.Body, std::string("Zwölf Boxkämpfer\r\njagen Viktor."));
        QCOMPARE(out.CC, std::string("bob@example.com"));
        QCOMPARE(out.Attachments, std::vector<std::string>{file});
        QCOMPARE(m.GetServer(), std::string("127.0.0.1"));
        QCOMPARE(out.Identity, -1); // the account's identity: the default one
        QVERIFY(!out.MessageID.empty());
    }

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
        QCOMPARE(e->MessageText()->textCursor().position(), e->MessageText()->toPlainText().size());

        e->MessageText()->moveCursor(QTextCursor::End);
        e->MessageText()->insertPlainText("My answer.");
        QPointer<TEditMessage> guard(e);
        e->Action("SendLater")->trigger();
        QTRY_VERIFY(!guard);
        const TOutgoingMessage out = Only(kOutboxFolder).Outgoing();
        QCOMPARE(out.References, std::string("<root@x> <orig@x>"));
        QCOMPARE(out.Subject, std::string("Re: Topic"));
        QVERIFY2(out.Body.ends_with(">Second line\r\nMy answer."), out.Body.c_str());
    }

    void checksBeforeSending() {
        TWritingHome home;
        TMain w;
        Show(w);
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        // No group: an error, nothing stored. No subject: a question; No keeps the window.
        QString said;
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
        TEditMessage* second = w.Writing().OpenEditor();
        auto* from = Child<QComboBox>(second, "FromIdentity");
        QCOMPARE(from->count(), 2);
        from->setCurrentIndex(from->findData(work));
        Type(second, "Newsgroups", "alt.test");
        Type(second, "Subject", "From work");
        second->MessageText()->setPlainText("Body");
        QVERIFY(second->SendLater());

        AnswerMessage(&said, nullptr, QMessageBox::Yes);
        QVERIFY(e->SendLater());
        TFolder outbox(kOutboxFolder);
        QCOMPARE(outbox.Count(), size_t(2));
        QCOMPARE(TLocalMessage(outbox.GetMessage(0).ID()).Outgoing().Identity, work);
        QCOMPARE(TLocalMessage(outbox.GetMessage(1).ID()).Outgoing().Subject, std::string());
    }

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
        QCOMPARE(e->MessageText()->toPlainText(), QString("Uryyb, Jbeyq"));
        // The Followup-To value: asked for, kept when the answer is blank.
        AnswerInput(QString("alt.answers"));
        e->Action("FollowupTo")->trigger();
        AnswerInput(QString(" "));
        e->Action("FollowupTo")->trigger();
        QCOMPARE(e->FollowUpTo(), QString("alt.answers"));
        // Attachments: a file dropped on the window is attached; the Delete key removes the
        // selected ones; the list goes when empty.
        QMimeData mime;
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
        e->MessageText()->clear();
        QVERIFY(e->close());
        w.Action("CreateNewMessage")->trigger();
        QTRY_COMPARE(w.Writing().Editors().size(), 1);
        QCOMPARE(w.Writing().Editors().first()->size(), QSize(800, 600));
    }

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
        e->MessageText()->clear();
        e->close();
    }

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
        e->MessageText()->appendPlainText("With a correction.");
        e->Action("SendLater")->trigger();
        QTRY_VERIFY(w.Writing().Editors().isEmpty());
        TLocalMessage again = Only(kOutboxFolder);
        QCOMPARE(again.GetMessageID(), id);
        QCOMPARE(again.GetBody(), std::string("Finished\r\nWith a correction."));
        QCOMPARE(w.Local().Model()->rowCount(), 1);
    }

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
            if (c.Answer != QMessageBox::NoButton) AnswerMessage(&asked, nullptr, c.Answer);
            QPointer<TEditMessage> guard(e);
            QCOMPARE(e->close(), c.Closed);
            if (c.Answer != QMessageBox::NoButton)
                QCOMPARE(asked,
                         QString("Message has not been saved - save the message to your drafts folder?"));
            QTRY_COMPARE(guard.isNull(), c.Closed);
            QCOMPARE(w.Folders().Drafts().Count(), c.Drafts);
            if (guard) {
                guard->MessageText()->clear();
                guard->close();
            }
        }
    }

    void aMessageTheStoreRefusesStaysInTheEditor() {
        // Every way the editor stores a message, with the store refusing it: the store's reason is
        // shown, nothing is kept, and the editor stays open with the message, not done.
        struct TCase {
            const char* Name;
            std::function<bool(TEditMessage*)> Run;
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
                TRefusedStatements refused(home.Store->Connection(), SQLITE_INSERT, "messages");
                QVERIFY2(!c.Run(e), c.Name);
            }
            QTRY_COMPARE(said.size(), c.Boxes);
            QVERIFY2(said.last().contains("not authorized"), qPrintable(said.last()));
            QCOMPARE(OnlyEditor(w), e);
            QVERIFY(!e->Done());
            QCOMPARE(e->MessageText()->toPlainText(), QString("Kept in the editor"));
            QCOMPARE(TFolder(kOutboxFolder).Count() + TFolder(kDraftsFolder).Count(), size_t(0));
            e->MessageText()->clear();
            e->close();
        }
    }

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

    void quickReplyAndSendQueuedThroughTheWorker() {
        TFakeNewsServer server;
        // The quick reply is refused; later "Send Queued" gets it through.
        Greet(server)
            .Expect("POST")
            .Send("340 send")
            .ExpectUntil(".")
            .Send("441 437 Too many newsgroups")
            .ExpectAny()
            .Send("430 no such article")
            .Expect("QUIT")
            .Send("205 bye");
        server.Start();
        TWritingHome home(server.Port());
        Settings().SetEnableQuickReply(true);
        TMain w;
        Show(w);
        SelectArticle(w, home.Article);
        QVERIFY(w.Writing().QuickReplyPanel()->isVisible());
        w.Writing().QuickReplyBox()->setPlainText("Agreed.");
        w.Action("QuickSend")->trigger();
        QVERIFY(w.Writing().QuickReplyBox()->toPlainText().isEmpty());
        QVERIFY(w.Writing().Sending());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        server.Finish();
        QVERIFY(Has(server.Received(), "Subject: Re: Topic"));
        // TopPost is off: the reply goes under the quote, as in the editor.
        const std::vector<std::string> sent = server.Received();
        const auto agreed = std::find(sent.begin(), sent.end(), "Agreed.");
        const auto quote = std::find(sent.begin(), sent.end(), ">First line");
        QVERIFY(agreed != sent.end() && quote != sent.end());
        QVERIFY(quote < agreed);
        QVERIFY(Has(server.Received(), "Newsgroups: alt.followups"));
        // Kept in the Outbox with the server's reason, said once: in a box, not in the error log too.
        QTRY_VERIFY(w.Writing().LastSendError().contains("437 Too many newsgroups"));
        QVERIFY(w.Writing().LastSendError().startsWith("Could not send the message"));
        QCOMPARE(int(w.ErrorLog()->Pending() + w.ErrorLog()->Shown().size()), 0);
        QCOMPARE(w.Folders().Outbox().Count(), size_t(1));
        QCOMPARE(w.StatusText(0), QString("Sending failed; the messages not sent stay in the Outbox"));
        if (auto* box = w.findChild<QMessageBox*>("SendErrorBox")) box->accept();

        TFakeNewsServer second;
        Greet(second)
            .Expect("POST")
            .Pause(400)
            .Send("340 send")
            .ExpectUntil(".")
            .Send("240 ok")
            .Expect("QUIT")
            .Send("205");
        second.Start();
        w.Servers().Item(0).SetNNTPPort(second.Port());
        w.FolderPanel().SelectFolder(&w.Folders().Outbox());
        QCOMPARE(w.Local().Model()->rowCount(), 1);
        w.Action("SendQueued")->trigger();
        // While it runs, the queue panel and the status bar show it.
        QCOMPARE(w.StatusText(0), QString("Sending queued messages..."));
        QCOMPARE(w.Online().QueueTree()->topLevelItemCount(), 1);
        QVERIFY(second.WaitReceived("POST"));
        QTRY_VERIFY(Child<QLabel>(&w, "StatusPanel2")->text().startsWith("Sending message 1 of 1"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        second.Finish();
        QCOMPARE(w.Folders().Outbox().Count(), size_t(0));
        QCOMPARE(w.Local().Model()->rowCount(), 0);
        QCOMPARE(Only(kSentItemsFolder).Outgoing().Subject, std::string("Re: Topic"));
        QCOMPARE(w.Online().QueueTree()->topLevelItemCount(), 0);
        // Nothing waits: the action does nothing at all.
        w.SetStatusText("idle");
        w.Action("SendQueued")->trigger();
        QVERIFY(!w.Writing().Sending());
        QCOMPARE(w.StatusText(0), QString("idle"));
    }

    void aFailedMailCopyIsReportedAndThePostStands() {
        TFakeNewsServer server;
        Greet(server)
            .Expect("POST")
            .Send("340 send")
            .ExpectUntil(".")
            .Send("240 ok")
            .Expect("QUIT")
            .Send("205");
        server.Start();
        TWritingHome home(server.Port());
        TClosedPort smtp;
        Settings().SetSMTP("127.0.0.1:" + std::to_string(smtp.Port()));
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        Type(e, "Subject", "With a copy");
        Type(e, "CC", "reader@example.com");
        e->MessageText()->setPlainText("Text");
        e->Action("SendNow")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        server.Finish();
        QVERIFY(Has(server.Received(), "Subject: With a copy"));
        QCOMPARE(TFolder(kSentItemsFolder).Count(), size_t(1));
        QCOMPARE(TFolder(kOutboxFolder).Count(), size_t(0));
        QVERIFY2(
            w.Writing().LastSendError().startsWith("The message was posted, but its mail copy was not sent"),
            qPrintable(w.Writing().LastSendError()));
        // The box says it; the error log does not say it a second time. The post stands.
        QCOMPARE(int(w.ErrorLog()->Pending() + w.ErrorLog()->Shown().size()), 0);
        QCOMPARE(w.StatusText(0), QString("Finished sending queued messages"));
    }

    void aLoginTheAccountLacksIsSaidOnceAndSendingShowsAsFailed() {
        // The account needs no login (as TWritingHome makes it); the server asks for one.
        TFakeNewsServer server;
        Greet(server).Expect("POST").Send("480 login first");
        server.Start();
        TWritingHome home(server.Port());
        {
            TFolders folders;
            TComposition c;
            c.Server = "127.0.0.1";
            c.Newsgroups = "alt.test";
            c.Subject = "Waiting";
            c.Body = "Text";
            QueueComposition(folders, c);
        }
        TMain w;
        Show(w);
        w.Action("SendQueued")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        server.Finish();
        QCOMPARE(server.Received(), (std::vector<std::string>{"MODE READER", "POST"})); // no AUTHINFO
        QCOMPARE(w.StatusText(0), QString("Sending failed; the messages not sent stay in the Outbox"));
        QCOMPARE(w.Folders().Outbox().Count(), size_t(1));
        // One error, in the error log, with the reason; no box besides it.
        QTRY_COMPARE(int(w.ErrorLog()->Pending() + w.ErrorLog()->Shown().size()), 1);
        w.ErrorLog()->Tick();
        QCOMPARE(w.ErrorLog()->Shown().size(), 1);
        QVERIFY2(w.ErrorLog()->Shown()[0].contains(kNoLoginForServer), qPrintable(w.ErrorLog()->Shown()[0]));
        QVERIFY(!w.findChild<QMessageBox*>("SendErrorBox"));

        // From the editor: the box alone says it.
        TFakeNewsServer second;
        Greet(second).Expect("POST").Send("480 login first");
        second.Start();
        w.Servers().Item(0).SetNNTPPort(second.Port());
        w.FolderPanel().SelectGroup(Group(w));
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        QVERIFY(e);
        Type(e, "Subject", "From the editor");
        e->MessageText()->setPlainText("Text");
        e->Action("SendNow")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        second.Finish();
        QTRY_VERIFY(w.Writing().LastSendError().contains(kNoLoginForServer));
        QCOMPARE(w.StatusText(0), QString("Sending failed; the messages not sent stay in the Outbox"));
        w.ErrorLog()->Tick();
        QCOMPARE(int(w.ErrorLog()->Pending() + w.ErrorLog()->Shown().size()), 1);
        QCOMPARE(w.Folders().Outbox().Count(), size_t(2));
        if (auto* box = w.findChild<QMessageBox*>("SendErrorBox")) box->accept();
    }

    void cancelOnlyOwnMessagesAndAskFirst() {
        TFakeNewsServer server;
        Greet(server)
            .Expect("POST")
            .Send("340 send")
            .ExpectUntil(".")
            .Send("240 ok")
            .Expect("QUIT")
            .Send("205");
        server.Start();
        TWritingHome home(server.Port());
        // One of the user's own posts (the identity's address in other letter case).
        TRow own{"<mine@x>", "My post", "", "Sat, 12 Dec 2026 11:00:00 +0000"};
        own.From = "Me Writer <Me@Example.org>";
        own.Article = test::Article("<mine@x>", "My post", "Text\r\n");
        const int32_t mine = StoreRow(home.GroupID, 2, own);
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        QTreeView* tree = w.List().Tree();
        auto rowOf = [&](int32_t id) { return w.List().Model()->IndexOf(Group(w)->Messages().FindByID(id)); };

        // Someone else's message: no cancel in its pop-up menu, and the action is off.
        ClickRow(tree, rowOf(home.Article));
        QStringList entries;
        OnNextMenu("", &entries);
        RightClick(tree, tree->visualRect(rowOf(home.Article)).center());
        QVERIFY(entries.contains("CreateReply"));
        QVERIFY(!entries.contains("CancelMessage"));
        QVERIFY(!w.Action("CancelMessage")->isEnabled());

        // One's own: offered. No reason: nothing is sent.
        ClickRow(tree, rowOf(mine));
        QVERIFY(w.Action("CancelMessage")->isEnabled());
        QStringList asked;
        bool answer = false;
        w.Confirm = [&](const QString& text) {
            asked << text;
            return answer;
        };
        AnswerInput(QString("  "));
        QString said;
        AnswerMessage(&said);
        entries.clear();
        OnNextMenu("CancelMessage", &entries);
        RightClick(tree, tree->visualRect(rowOf(mine)).center());
        QTRY_COMPARE(said,
                     QString("You did not enter a cancellation reason, the message will not be cancelled"));
        QVERIFY(entries.contains("CancelMessage"));
        QVERIFY(asked.isEmpty());

        // With a reason it asks first, naming the message; No sends nothing.
        QString caption, prompt;
        AnswerInput(QString("Posted by mistake"), &caption, &prompt);
        w.Action("CancelMessage")->trigger();
        QCOMPARE(caption, QString("Cancel message"));
        QCOMPARE(asked,
                 QStringList{"Cancel the message \"My post\" (<mine@x>) in alt.test? The news server removes "
                             "it for every reader."});
        QVERIFY(!w.Writing().Sending());

        answer = true;
        AnswerInput(QString("Posted by mistake"));
        w.Action("CancelMessage")->trigger();
        QCOMPARE(asked.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        server.Finish();
        QCOMPARE(w.StatusText(0), QString("Cancellation message sent"));
        QVERIFY(Has(server.Received(), "Control: cancel <mine@x>"));
        QVERIFY(Has(server.Received(), "Subject: cancel <mine@x>"));
        QVERIFY(Has(server.Received(), "Newsgroups: alt.test"));
        QVERIFY(Has(server.Received(), "Posted by mistake"));
        // Sent as the identity that wrote it.
        const std::vector<std::string> sent = server.Received();
        QVERIFY(std::any_of(sent.begin(), sent.end(), [](const std::string& line) {
            return line.starts_with("From: ") && line.ends_with("<me@example.org>");
        }));
    }

    void spellCheckMarksMisspeltWords() {
        ui::TSpellEdit edit;
        if (!edit.SetLanguage("en_US")) QSKIP("no en_US dictionary");
        edit.setPlainText("Thiss is a plain sentence\n> quotted text stays");
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTRY_VERIFY(edit.IsMarked(1));
        QVERIFY(!edit.IsMarked(6));                                  // "is"
        QVERIFY(!edit.IsMarked(edit.toPlainText().indexOf("quot"))); // quoted lines are passed over
        const QList<QTextLayout::FormatRange> quoted =
            edit.document()->findBlockByNumber(1).layout()->formats();
        QVERIFY(!quoted.isEmpty() && quoted.first().format.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(edit.MisspeltWords(), QStringList({"Thiss"}));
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
        QCOMPARE(edit.toPlainText(), QString("This tesst has speling and a tesst"));
        QCOMPARE(edit.MisspeltWords(), QStringList({"speling"}));
    }

    void groupPickerKeepsTheOrderChosen() {
        TWritingHome home;
        TServers servers;
        TServer& s = servers.Item(0);
        s.Newsgroups().Subscribe("alt.binaries.test");
        s.Newsgroups().Subscribe("comp.lang.c");
        ui::TAltSetupNewsgroups picker(s, "comp.lang.c, ");
        QCOMPARE(picker.Chosen()->count(), 1);
        QCOMPARE(picker.Available()->count(), 2);
        QCOMPARE(Child<QLabel>(&picker, "StatusLabel")->text(), QString("2 groups"));
        const QString picked = picker.Available()->item(1)->text();
        picker.Available()->item(1)->setSelected(true);
        QTest::mouseClick(Child<QPushButton>(&picker, "AddButton"), Qt::LeftButton);
        QCOMPARE(picker.Result(), "comp.lang.c," + picked);
        QTest::mouseClick(Child<QPushButton>(&picker, "RemoveAllButton"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(&picker, "AddAllButton"), Qt::LeftButton);
        QCOMPARE(picker.Chosen()->count(), 3);
        QCOMPARE(Child<QLabel>(&picker, "StatusLabel")->text(), QString("0 groups"));
    }

    void myThreadsFollowedAndDropped() {
        TWritingHome home;
        const int32_t reply =
            StoreRow(home.GroupID, 2,
                     {"<reply@x>", "Re: Topic", "<root@x> <orig@x>", "Sat, 12 Dec 2026 11:00:00 +0000"});
        TMain w;
        Show(w);
        // Following a reply follows its whole thread, from the top.
        SelectArticle(w, reply);
        w.Action("FollowThread")->trigger();
        QCOMPARE(Count("select count(*) from MyThreads"), 2);
        ui::TMyThreadsForm dialog(w.Servers(), &w);
        QCOMPARE(dialog.List()->topLevelItemCount(), 1);
        QTreeWidgetItem* row = dialog.List()->topLevelItem(0);
        QCOMPARE(row->text(0), QString("Re: Topic"));
        QCOMPARE(row->text(1), QString("alt.test"));
        QCOMPARE(row->text(2), QString("2"));
        row->setSelected(true);
        dialog.StopFollowing();
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);
        QCOMPARE(Count("select count(*) from MyThreads"), 0);
    }

    void identitiesDialog() {
        TWritingHome home;
        ui::TUserIdentities dialog;
        QListWidget* list = dialog.List();
        QCOMPARE(list->count(), 1);
        list->setCurrentRow(0);
        // The default identity cannot be removed.
        QVERIFY(!Child<QPushButton>(&dialog, "RemoveButton")->isEnabled());
        QVERIFY(Child<QPushButton>(&dialog, "PropertiesButton")->isEnabled());

        // A new identity: OK with a blank address names it and stays open; then it is stored.
        QString said;
        OnNextModal([&](QWidget* editor) {
            QCOMPARE(editor->objectName(), QString("EditIdentity"));
            Child<QLineEdit>(editor, "IdentityName")->setText("Work");
            Child<QLineEdit>(editor, "IdentityDisplayName")->setText("Ann at work");
            AnswerMessage(&said, editor);
            QTest::mouseClick(Child<QPushButton>(editor, "OK"), Qt::LeftButton);
            QTRY_VERIFY(!said.isEmpty());
            QVERIFY(editor->isVisible());
            Child<QLineEdit>(editor, "IdentityEmail")->setText("ann@work.example");
            QTest::mouseClick(Child<QPushButton>(editor, "OK"), Qt::LeftButton);
        });
        QTest::mouseClick(Child<QPushButton>(&dialog, "AddButton"), Qt::LeftButton);
        QCOMPARE(said, QString("You need to enter an e-mail address for this Identity"));
        QCOMPARE(list->count(), 2);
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

QTEST_MAIN(TestEditMessage)
#include "test_edit_message.moc"
