// Sending news from the windows: quick reply and "Send Queued" through a worker against a scripted
// server, a failed mail copy, a login the account lacks, and cancel messages.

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

// Each private slot is one Qt test, run in order after initTestCase; every test scripts a
// TFakeNewsServer line by line and then checks what the windows, the Outbox, the status bar and
// the error log show.
class TestSendNews : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the first test slot, so every send below happens after
    // ui::InstallQtMainThread has been called.
    void initTestCase() { ui::InstallQtMainThread(); }

    // A reply refused by one server stays in the Outbox, and "Send Queued" later delivers it
    // through a second server that accepts it.
    void quickReplyAndSendQueuedThroughTheWorker() {
        // After the 441 refusal the session sends one more command of any kind, which gets 430,
        // and then QUIT; the script must match that order.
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
        // Started before TWritingHome, because the home takes the server's port when it is built.
        server.Start();
        TWritingHome home(server.Port());
        // Set before the window exists; the check that the quick reply panel is visible relies on
        // it.
        Settings().SetEnableQuickReply(true);
        TMain w;
        Show(w);
        SelectArticle(w, home.Article);
        QVERIFY(w.Writing().QuickReplyPanel()->isVisible());
        w.Writing().QuickReplyBox()->setPlainText("Agreed.");
        w.Action("QuickSend")->trigger();
        // The box empties at once and Sending is already true before the worker finishes, so the
        // send runs apart from this call.
        QVERIFY(w.Writing().QuickReplyBox()->toPlainText().isEmpty());
        QVERIFY(w.Writing().Sending());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        // Finish ends the script before its received lines are read.
        server.Finish();
        QVERIFY(Has(server.Received(), "Subject: Re: Topic"));
        // TopPost is off: the reply goes under the quote, as in the editor.
        const std::vector<std::string> sent = server.Received();
        // Both lines must be found before the iterators are compared; the quote's iterator being
        // earlier means it was sent first.
        const auto agreed = std::find(sent.begin(), sent.end(), "Agreed.");
        const auto quote = std::find(sent.begin(), sent.end(), ">First line");
        QVERIFY(agreed != sent.end() && quote != sent.end());
        QVERIFY(quote < agreed);
        QVERIFY(Has(server.Received(), "Newsgroups: alt.followups"));
        // Kept in the Outbox with the server's reason, said once: in a box, not in the error log too.
        QTRY_VERIFY(w.Writing().LastSendError().contains("437 Too many newsgroups"));
        QVERIFY(w.Writing().LastSendError().startsWith("Could not send the message"));
        // Pending plus Shown counts every error-log entry, waiting or shown; zero means the
        // refusal went only to the box.
        QCOMPARE(int(w.ErrorLog()->Pending() + w.ErrorLog()->Shown().size()), 0);
        QCOMPARE(w.Folders().Outbox().Count(), size_t(1));
        QCOMPARE(w.StatusText(0), QString("Sending failed; the messages not sent stay in the Outbox"));
        // The box is accepted only if it exists, so a still-open modal box cannot block the second
        // half.
        if (auto* box = w.findChild<QMessageBox*>("SendErrorBox")) box->accept();

        // Pause(400) holds back the 340 reply, which leaves time to see the queue tree and the
        // status bar while the post is still in flight.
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
        // The queued message goes to whatever port the first account holds when sending starts, so
        // this must come before the trigger.
        w.Servers().Item(0).SetNNTPPort(second.Port());
        w.FolderPanel().SelectFolder(&w.Folders().Outbox());
        QCOMPARE(w.Local().Model()->rowCount(), 1);
        w.Action("SendQueued")->trigger();
        // While it runs, the queue panel and the status bar show it.
        QCOMPARE(w.StatusText(0), QString("Sending queued messages..."));
        QCOMPARE(w.Online().QueueTree()->topLevelItemCount(), 1);
        QVERIFY(second.WaitReceived("POST"));
        // Panel 2 of the status bar shows the progress, counted as message 1 of the 1 queued.
        QTRY_VERIFY(Child<QLabel>(&w, "StatusPanel2")->text().startsWith("Sending message 1 of 1"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        second.Finish();
        // A delivered message leaves the Outbox and the shown list, and its copy is in Sent Items.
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

    // The news post succeeds while its mail copy cannot connect; the post stays sent and the
    // failure is reported once, in the box.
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
        // A port with no listener, so the mail copy fails to connect.
        TClosedPort smtp;
        Settings().SetSMTP("127.0.0.1:" + std::to_string(smtp.Port()));
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        w.Action("CreateNewMessage")->trigger();
        TEditMessage* e = OnlyEditor(w);
        Type(e, "Subject", "With a copy");
        // A CC address is what makes a mail copy; without it no mail is sent.
        Type(e, "CC", "reader@example.com");
        e->MessageText()->setPlainText("Text");
        e->Action("SendNow")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 15000);
        server.Finish();
        QVERIFY(Has(server.Received(), "Subject: With a copy"));
        // Folders built fresh here read the stored state: one sent message and nothing left
        // queued.
        QCOMPARE(TFolder(kSentItemsFolder).Count(), size_t(1));
        QCOMPARE(TFolder(kOutboxFolder).Count(), size_t(0));
        QVERIFY2(
            w.Writing().LastSendError().startsWith("The message was posted, but its mail copy was not sent"),
            qPrintable(w.Writing().LastSendError()));
        // The box says it; the error log does not say it a second time. The post stands.
        QCOMPARE(int(w.ErrorLog()->Pending() + w.ErrorLog()->Shown().size()), 0);
        // The status reports the send as finished even though the mail copy failed, because the
        // post itself went through.
        QCOMPARE(w.StatusText(0), QString("Finished sending queued messages"));
    }

    // A 480 reply for an account that has no login: sending fails and the message stays queued.
    // Queued sends report it in the error log; a send from the editor reports it in the box only.
    void aLoginTheAccountLacksIsSaidOnceAndSendingShowsAsFailed() {
        // The account needs no login (as TWritingHome makes it); the server asks for one.
        TFakeNewsServer server;
        // The script ends at the 480; the client is expected to answer it with no further command.
        Greet(server).Expect("POST").Send("480 login first");
        server.Start();
        TWritingHome home(server.Port());
        {
            // Queued before the window is made, so the window starts with one message waiting in
            // the Outbox.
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
        // Exactly two commands reached the server: the client did not try to log in.
        QCOMPARE(server.Received(), (std::vector<std::string>{"MODE READER", "POST"})); // no AUTHINFO
        QCOMPARE(w.StatusText(0), QString("Sending failed; the messages not sent stay in the Outbox"));
        QCOMPARE(w.Folders().Outbox().Count(), size_t(1));
        // One error, in the error log, with the reason; no box besides it.
        QTRY_COMPARE(int(w.ErrorLog()->Pending() + w.ErrorLog()->Shown().size()), 1);
        // After Tick the entry is in Shown, which the next lines read.
        w.ErrorLog()->Tick();
        QCOMPARE(w.ErrorLog()->Shown().size(), 1);
        QVERIFY2(w.ErrorLog()->Shown()[0].contains(kNoLoginForServer), qPrintable(w.ErrorLog()->Shown()[0]));
        QVERIFY(!w.findChild<QMessageBox*>("SendErrorBox"));

        // From the editor: the box alone says it.
        TFakeNewsServer second;
        Greet(second).Expect("POST").Send("480 login first");
        second.Start();
        // Only the port changes; the same account, still without a login, posts to the second
        // server.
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
        // Still one entry in all: the editor's failure went to the box, not to the error log.
        QCOMPARE(int(w.ErrorLog()->Pending() + w.ErrorLog()->Shown().size()), 1);
        // Two queued now: the queued message and the editor's message that was just refused.
        QCOMPARE(w.Folders().Outbox().Count(), size_t(2));
        if (auto* box = w.findChild<QMessageBox*>("SendErrorBox")) box->accept();
    }

    // A cancel is offered only for the user's own posts; it needs a reason that is not blank and a
    // Yes before anything is sent.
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
        // The address differs from the identity's only in letter case, and the post still counts
        // as the user's own.
        own.From = "Me Writer <Me@Example.org>";
        own.Article = test::Article("<mine@x>", "My post", "Text\r\n");
        const int32_t mine = StoreRow(home.GroupID, 2, own);
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        QTreeView* tree = w.List().Tree();
        // Maps a stored message ID to its index in the list model, so rows can be clicked and
        // right-clicked.
        auto rowOf = [&](int32_t id) { return w.List().Model()->IndexOf(Group(w)->Messages().FindByID(id)); };

        // Someone else's message: no cancel in its pop-up menu, and the action is off.
        ClickRow(tree, rowOf(home.Article));
        QStringList entries;
        // An empty entry name records the next menu's entries without choosing any of them.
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
        // A reason of only spaces counts as no reason.
        AnswerInput(QString("  "));
        QString said;
        AnswerMessage(&said);
        entries.clear();
        // This time the menu's "CancelMessage" entry is chosen, so the cancel runs from the pop-up
        // menu.
        OnNextMenu("CancelMessage", &entries);
        RightClick(tree, tree->visualRect(rowOf(mine)).center());
        QTRY_COMPARE(said,
                     QString("You did not enter a cancellation reason, the message will not be cancelled"));
        QVERIFY(entries.contains("CancelMessage"));
        // The blank reason ends the cancel before the confirmation, so nothing was asked.
        QVERIFY(asked.isEmpty());

        // With a reason it asks first, naming the message; No sends nothing.
        QString caption, prompt;
        // The caption and prompt of the reason dialog are captured so they can be checked.
        AnswerInput(QString("Posted by mistake"), &caption, &prompt);
        w.Action("CancelMessage")->trigger();
        QCOMPARE(caption, QString("Cancel message"));
        QCOMPARE(asked,
                 QStringList{"Cancel the message \"My post\" (<mine@x>) in alt.test? The news server removes "
                             "it for every reader."});
        // Answering No after a reason was given still sends nothing.
        QVERIFY(!w.Writing().Sending());

        answer = true;
        AnswerInput(QString("Posted by mistake"));
        w.Action("CancelMessage")->trigger();
        // The second cancel asked again: two questions in all, one for each trigger.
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
        // The From line ends with the identity's lower-case address, not the letter case that the
        // post itself carried.
        QVERIFY(std::any_of(sent.begin(), sent.end(), [](const std::string& line) {
            return line.starts_with("From: ") && line.ends_with("<me@example.org>");
        }));
    }
};

QTEST_MAIN(TestSendNews)
#include "test_send_news.moc"
