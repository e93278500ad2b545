// The window against a real news server, as a user goes: an account, the subscription window with
// a mask, new headers with the queue and the notice, threads, a body fetched on selection, a
// thread downloaded by its marks, a multi-part binary decoded into the attachment list, and quitting
// while a download runs. With TARNEL_SCREENSHOTS set to a folder (and a real display), each step
// leaves a picture of the screen there. Then writing news in the windows: a new article with an
// attachment of 20 MB (41 parts) kept in Drafts, re-edited and sent; a follow-up; a quick reply; a
// cancel; each read back from the server with the reading code.

#include "UiTestUtil.h"

#include "app/DateTime.h"
#include "app/FileUtils.h"
#include "content/yEncoder.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/NntpSession.h"
#include "nntp/OnlineQueue.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"
#include "ui/Decoding.h"
#include "ui/EditMessageForm.h"
#include "ui/FirstRunWizard.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/Icons.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/OnlineStatus.h"
#include "ui/PopupForm.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/SetupNewsgroupsForm.h"
#include "ui/SpellEdit.h"
#include "ui/Writing.h"

#include <QAction>
#include <QDockWidget>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

namespace {

// A picture of the whole screen when asked for (TARNEL_SCREENSHOTS names the folder).
void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    // Runs the external `import` command on the root window and waits for it to finish; its exit
    // code is ignored, so a missing tool or display leaves no picture and does not fail the test.
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// Builds nine articles, three threads of three posts each, and returns their wire text in posting
// order, which is the order in which they are fed to the server.
std::vector<std::string> Threads(const std::string& group) {
    std::vector<std::string> out;
    const char* topics[] = {"Which editor do you use", "Kernel build fails on arm64", "Meeting next week"};
    int t = 0;
    for (const char* topic : topics) {
        std::string refs;
        for (int i = 0; i < 3; ++i) {
            TArticle a;
            a.Group = group;
            a.MessageID = "<w" + std::to_string(t) + "." + std::to_string(i) + "@tarnel.test>";
            a.Subject = (i ? "Re: " : "") + std::string(topic);
            a.References = refs;
            a.From = std::string(i % 2 ? "Anne Example" : "Bob Sample") + " <poster" + std::to_string(i) +
                     "@example.com>";
            // The hour comes from the topic index and the minute from the post index; t=2 and i=1
            // give 12:01. The third topic is therefore the newest, and the thread list is expected
            // to show it first.
            a.Date = "Sat, 12 Dec 2026 1" + std::to_string(t) + ":0" + std::to_string(i) + ":00 +0000";
            a.Body = "Message " + std::to_string(i) + " about " + topic +
                     ".\r\n\r\nSee https://example.org/" + std::to_string(t) +
                     " for more.\r\n-- \r\nsigned\r\n";
            // The ID is appended only after this article's References was set, so no article
            // references itself; the string is reset for each topic, so threads never link to each
            // other.
            refs += (refs.empty() ? "" : " ") + a.MessageID;
            out.push_back(a.Text());
        }
        ++t;
    }
    return out;
}

// Searches every account in order and returns the first group of that name, or nullptr when no
// account has it.
TNewsgroup* FindGroup(TMain& w, const std::string& name) {
    for (int s = 0; s < w.Servers().Count(); ++s)
        if (TNewsgroup* g = w.Servers().Item(s).Newsgroups().Find(name)) return g;
    return nullptr;
}

// Polls the queue while Qt events keep being processed, so queued network work can progress; it
// returns false if the queue is not idle within ms milliseconds.
bool WaitIdle(TMain& w, int ms = 30000) {
    return QTest::qWaitFor([&] { return w.Queue().Idle(); }, ms);
}

// A linear scan of the group's loaded messages. When the ID is absent it returns a
// default-constructed message, which callers test as false (QVERIFY(posted)).
TNewsMessage ByMessageID(TNewsgroup& g, const std::string& id) {
    for (int i = 0; i < g.Messages().Count(); ++i)
        if (g.Messages().Message(i).MessageID() == id) return g.Messages().Message(i);
    return {};
}

// The Message-IDs of Sent Items, oldest first.
std::vector<std::string> SentIDs() {
    // A new TFolder is constructed on each call, so every call reads the folder afresh rather than
    // going through the window's folder objects.
    TFolder sent(kSentItemsFolder);
    std::vector<std::string> out;
    for (size_t i = 0; i < sent.Count(); ++i)
        out.push_back(sent.GetMessage(i).GetMessageID());
    return out;
}

// Asks the server directly over a connection of its own, apart from the window's queue. In NNTP,
// STAT answers 223 when the article exists, so any other reply counts as absent.
bool OnServer(const TServer& account, const std::string& id) {
    TNntpSession s(account.ConnectionSettings(), TWorkerKind::Articles);
    s.Open();
    const bool there = s.Command("STAT " + id) == 223;
    s.Close();
    return there;
}

} // namespace

// QtTest runs the private slots in declaration order, with initTestCase first.
class TestWindowInn : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before both tests: the main-thread dispatcher and the icon theme are installed
    // before any window is built.
    void initTestCase() {
        ui::InstallQtMainThread();
        ui::SetUpIconTheme();
    }

    void fromSubscribingToDecoding() {
        TInnServer* inn = TInnServer::Instance();
        // Without a running news server instance, the whole test is skipped with the reason the
        // server gives.
        if (!inn) QSKIP(TInnServer::SkipReason().c_str());
        // The process ID in the group names keeps repeated runs against the same server apart; the
        // stem is also the mask used in the subscription window.
        const std::string stem = "window" + std::to_string(getpid());
        const std::string text = "tarnel.test." + stem, binaries = "tarnel.binaries." + stem;
        inn->NewGroup(text);
        inn->NewGroup(binaries);
        // FeedArticles returns the number of articles accepted; 9 is three topics times three
        // posts.
        QCOMPARE(FeedArticles(inn->FeedPort(), Threads(text)), size_t(9));

        TWindowHome home;
        // A picture of some 100 KB, so that the pane shows it inline once it is decoded.
        QImage picture(640, 400, QImage::Format_RGB32);
        // A fixed seed makes the picture the same on every run. The blue channel varies between
        // 100 and 195 (rng() % 96 + 100), so the image does not compress to almost nothing.
        std::mt19937 rng(11);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y,
                                 qRgb((x * 255) / 640, (y * 255) / 400, static_cast<int>(rng() % 96) + 100));
        const std::string file = home.Home.Scratch() + "holiday.jpg";
        QVERIFY(picture.save(QString::fromStdString(file), "JPG", 95));
        // The original bytes are kept so that the decoded file can be compared with them byte for
        // byte.
        const std::string data = ReadFileText(file);
        TyEncoder enc;
        enc.InputFilename = file;
        enc.OutputFilename = home.Home.Scratch() + "part-%d";
        enc.MultiPart = true;
        // Half the size plus 1000 bytes: for a file of 100,000 bytes, the part size is 51,000.
        enc.PartSize = static_cast<int>(data.size() / 2 + 1000); // two parts
        // Activating the encoder writes the part files named from the OutputFilename pattern; the
        // loop below reads them back by part number.
        enc.SetActive(true);
        std::vector<std::string> parts;
        for (int part = 1; part <= 2; ++part) {
            TArticle a;
            a.Group = binaries;
            a.MessageID = "<bin" + std::to_string(part) + "." + stem + "@tarnel.test>";
            // The subject carries "(part/2)", and each part's body is the encoded text of that
            // part file alone.
            a.Subject = "holiday.jpg (" + std::to_string(part) + "/2)";
            a.Body = ReadFileText(TyEncoder::PartFileName(enc.OutputFilename, part));
            parts.push_back(a.Text());
        }
        QCOMPARE(FeedArticles(inn->FeedPort(), parts), size_t(2));

        const std::string out = home.Home.Scratch() + "attachments/";
        // The directory must exist before the settings point attachments at it.
        std::filesystem::create_directories(out);
        // These are process-wide settings, set before the main window is built; later steps change
        // the body-download setting between 2 and 0 around particular checks.
        TSettings& s = Settings();
        s.SetBodyDownload(2);
        s.SetPopupWhenMinimized(false);
        s.SetSingleAttachmentDirectory(true);
        s.SetAttachmentDirectory(out);
        s.SetDownloadHeaderCount(-1);
        s.SetMarkReadOnDownload(false);

        // The first-run wizard stores the identity.
        {
            // The wizard lives in its own scope, so it is gone before the main window opens.
            ui::TFirstRunWizard wizard;
            // The handler is registered before Execute, which blocks until the dialog closes. It
            // clicks Next once to reach the identity page, fills in the fields and then clicks
            // Next three more times to finish.
            OnNextModal([](QWidget* w) {
                auto* next = Child<QPushButton>(w, "NextButton");
                QTest::mouseClick(next, Qt::LeftButton);
                Child<QLineEdit>(w, "IdentityName")->setText("Anne Reader");
                Child<QLineEdit>(w, "IdentityEMail")->setText("anne@example.org");
                Shot("01-first-run-wizard");
                for (int i = 0; i < 3; ++i)
                    QTest::mouseClick(next, Qt::LeftButton);
            });
            QVERIFY(wizard.Execute());
            // Exactly one identity must have been stored by the wizard.
            QCOMPARE(ui::IdentityCount(), 1);
        }

        TMain w;
        // The window fills the available screen, so the screenshots show the whole layout.
        w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Shot("02-no-accounts");
        // The answer is queued before AddAccount, because adding an account asks for the server
        // address.
        AnswerInput(QString("127.0.0.1"));
        w.FolderPanel().AddAccount();
        QCOMPARE(w.Servers().Count(), 1);
        // The test server listens on its own plain port, so the default port of the new account is
        // replaced.
        w.Servers().Item(0).SetNNTPPort(inn->PlainPort());
        w.Servers().Item(0).SetDisplayName("Local news");

        // The subscription window: fetch the list, filter it with a mask, subscribe.
        OnNextModal([&](QWidget* d) {
            auto* dialog = qobject_cast<ui::TSetupNewsgroups*>(d);
            QVERIFY(dialog);
            // Answers Yes to the question that starts fetching the group list. The wait then first
            // sees Retrieving become true and only then waits for it to end, so the second wait
            // cannot pass before the fetch has begun.
            AnswerMessage(nullptr, d, QMessageBox::Yes);
            QVERIFY(QTest::qWaitFor([&] { return dialog->Retrieving(); }, 5000));
            QVERIFY(QTest::qWaitFor([&] { return !dialog->Retrieving(); }, 30000));
            Child<QLineEdit>(d, "FilterEdit")->setText(QString::fromStdString(stem));
            dialog->Filter();
            auto* list = Child<QTreeView>(d, "UnsubscribedList");
            // Exactly two groups contain the stem: the text group and the binaries group fed
            // above.
            QCOMPARE(list->model()->rowCount(), 2);
            QCOMPARE(dialog->Panel(1), QString("2 groups"));
            Shot("03-subscription-filtered");
            dialog->Subscribe(true);
            QCOMPARE(Child<QListWidget>(d, "SubscribedList")->count(), 2);
            // Subscribing moves both groups from the unsubscribed view to the subscribed list,
            // leaving the filtered view empty.
            QCOMPARE(list->model()->rowCount(), 0);
            dialog->accept();
        });
        // This call opens the subscription dialog, inside which the handler above runs; both
        // groups must exist once it returns.
        w.FolderPanel().SubscribeGroups();
        TNewsgroup* g = FindGroup(w, text);
        TNewsgroup* b = FindGroup(w, binaries);
        QVERIFY(g && b);
        QVERIFY(w.FolderPanel().Tree()->FindNode(g));

        // New headers: the queue panel lists the work, the notice reports what came.
        w.Action("ShowQueue")->trigger();
        w.Action("AllHeaders")->trigger();
        // One queue entry per subscribed group, counted while the header fetch is still listed.
        QCOMPARE(w.Online().QueueTree()->topLevelItemCount(), 2);
        Shot("04-getting-headers");
        QVERIFY(WaitIdle(w));
        QTRY_VERIFY(w.Popup()->Showing());
        QVERIFY(w.Popup()->Text().contains("9 new headers for " + QString::fromStdString(text)));
        // Once the queue is idle, its panel lists nothing.
        QCOMPARE(w.Online().QueueTree()->topLevelItemCount(), 0);
        Shot("05-new-headers-notice");
        w.Action("ShowQueue")->trigger();
        // Dismisses the notice so that a later check of the pop-up sees only new notices.
        w.Popup()->Expire();

        // The group's properties, from its pop-up menu: the purge rule on the page Purging.
        OnNextMenu("GroupProperties");
        OnNextModal(
            [&](QWidget* d) {
                auto* tree = Child<QTreeWidget>(d, "OptionsTree");
                // The Purging page is the second child of the first top-level entry of the options
                // tree.
                QTreeWidgetItem* purging = tree->topLevelItem(0)->child(1);
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tree->visualItemRect(purging).center());
                QVERIFY(Child<QRadioButton>(d, "PurgeDays")->isChecked());
                Shot("16-newsgroup-options");
                // The dialog is cancelled, so the database check below sees the values that were
                // stored before it opened, for both groups.
                QTest::mouseClick(Child<QPushButton>(d, "Cancel"), Qt::LeftButton);
            },
            nullptr, [](QWidget* d) { return d->objectName() == "NewsgroupOptions"; });
        // The node is scrolled into view first; otherwise its visual rectangle could lie outside
        // the viewport and the right-click would miss it.
        w.FolderPanel().Tree()->scrollToItem(w.FolderPanel().Tree()->FindNode(g));
        RightClick(w.FolderPanel().Tree(),
                   w.FolderPanel().Tree()->visualItemRect(w.FolderPanel().Tree()->FindNode(g)).center());
        QCOMPARE(Count("select count(*) from newsgroups where DoPurge = 2 and PurgeDays = 30"), 2);

        // The group's threads, newest first; expanded; a body fetched on selection.
        w.FolderPanel().SelectGroup(g);
        QCOMPARE(w.List().Model()->rowCount(), 3);
        // Threads are listed newest first, and the third topic has the latest dates.
        QCOMPARE(w.List().Model()->index(0, 0).data().toString(), QString("Meeting next week (2)"));
        // The tree shows nine unread messages for the group; after one message is read below, this
        // becomes eight.
        QCOMPARE(w.FolderPanel().Tree()->FindNode(g)->text(0), QString::fromStdString(text + " (9)"));
        w.List().Tree()->expandAll();
        ClickRow(w.List().Tree(),
                 w.List().Model()->IndexOf(g->Messages().FindByID(static_cast<int32_t>(
                     Count("select ID from newsmessages where MessageID = '<w1.0@tarnel.test>'")))));
        // The body is fetched over the network on selection, so the pane is polled for up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(
            w.Reading().Pane()->Html().contains("Message 0 about Kernel build fails on arm64."), 30000);
        QVERIFY(WaitIdle(w));
        QCOMPARE(w.FolderPanel().Tree()->FindNode(g)->text(0), QString::fromStdString(text + " (8)"));
        Shot("06-reading-a-message");

        // A whole thread marked and downloaded (bodies now fetched only when asked for).
        s.SetBodyDownload(0);
        w.List().SelectMessage(g->Messages().FindByID(static_cast<int32_t>(
            Count("select ID from newsmessages where MessageID = '<w2.1@tarnel.test>'"))));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("has not been downloaded"));
        w.Action("ThreadMarkDownload")->trigger();
        // Marking the thread marks all three posts of the third topic.
        QCOMPARE(g->Messages().MarkedCount(), 3);
        Shot("07-thread-marked");
        w.Action("DownloadMarked")->trigger();
        QVERIFY(WaitIdle(w));
        // The SQL pattern <w2.% matches exactly the three posts of that thread.
        QCOMPARE(Count("select count(*) from newsmessages where Downloaded = 1 and MessageID like '<w2.%'"),
                 3);

        s.SetBodyDownload(2);
        // The binary: its parts downloaded by their marks, then decoded from the second part.
        w.FolderPanel().SelectGroup(b);
        // The two parts form one thread, so the list shows one row.
        QCOMPARE(w.List().Model()->rowCount(), 1);
        const QModelIndex first = w.List().Model()->index(0, 0);
        w.List().Tree()->setCurrentIndex(first);
        // Selecting the row may queue a fetch, so the queue must be idle before the thread is
        // marked.
        QVERIFY(WaitIdle(w));
        w.Action("ThreadMarkDownload")->trigger();
        w.Action("DownloadMarked")->trigger();
        QVERIFY(WaitIdle(w));
        w.List().Tree()->expandAll();
        // The second part is the child of the first row; decoding is started from it.
        w.List().Tree()->setCurrentIndex(w.List().Model()->index(0, 0, first));
        w.Action("DecodeBinary")->trigger();
        // Decoding runs in the background, so its flag is polled for up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Decode().Decoding(), 60000);
        QVERIFY(ReadFileText(out + "holiday.jpg") == data);
        // Reselecting the first part shows the decoded file in the attachments list.
        w.List().Tree()->setCurrentIndex(first);
        QTRY_VERIFY(w.Reading().AttachmentsList()->isVisible());
        QCOMPARE(w.Reading().AttachmentsList()->topLevelItem(0)->text(0), QString("holiday.jpg"));
        QTRY_VERIFY(!w.Reading().Rendering());
        // The file name followed by a quotation mark, as it appears at the end of an attribute
        // value in the pane's HTML.
        QVERIFY(w.Reading().Pane()->Html().contains("holiday.jpg\""));
        Shot("08-decoded-attachment");

        // A local folder: messages moved there from Drafts.
        std::vector<int32_t> drafts;
        for (const char* subject : {"Notes for the meeting", "Editor comparison"}) {
            // Both drafts are created directly in the Drafts model, and their IDs are kept for the
            // selection and the move.
            TLocalMessage& m = w.Folders().Drafts().NewMessage();
            m.SetSubject(subject);
            m.SetNewsgroups(text);
            m.SetDate(Now());
            m.SetBody(std::string("Draft: ") + subject + "\r\n\r\nTo be finished.\r\n");
            drafts.push_back(m.ID());
        }
        // The answer is queued before AddNewFolder, which asks for the folder name.
        AnswerInput(QString("Kept"));
        w.FolderPanel().AddNewFolder();
        TFolder* kept = w.Folders().FindFolder("Kept");
        QVERIFY(kept);
        w.FolderPanel().SelectFolder(&w.Folders().Drafts());
        w.Local().SelectLocalMessages(drafts);
        w.Local().MoveLocalMessages(kept, drafts);
        // Both drafts arrive in the new folder.
        QCOMPARE(kept->Count(), size_t(2));
        w.FolderPanel().SelectFolder(kept);
        w.Local().SelectLocalMessages({kept->GetMessage(0).ID()});
        QTRY_VERIFY(!w.Reading().Rendering());
        Shot("09-local-folder");

        // Quitting while a header download runs: the question, then everything stops and what
        // was stored stays.
        s.SetConfirmExit(true);
        QString asked;
        OnNextModal(
            [&](QWidget* m) {
                auto* box = qobject_cast<QMessageBox*>(m);
                asked = box->text();
                Shot("10-exit-question");
                box->button(QMessageBox::Yes)->click();
            },
            nullptr, [](QWidget* m) { return qobject_cast<QMessageBox*>(m) != nullptr; });
        std::vector<std::string> late;
        // Three thousand extra headers make the header download last long enough to still be
        // running when the window closes.
        for (int i = 0; i < 3000; ++i) {
            TArticle a;
            a.Group = text;
            a.MessageID = "<late" + std::to_string(i) + "." + stem + "@tarnel.test>";
            a.Subject = "Late news " + std::to_string(i);
            a.Body = "Arrived while quitting.\r\n";
            late.push_back(a.Text());
        }
        QCOMPARE(FeedArticles(inn->FeedPort(), late), size_t(3000));
        w.Popup()->Expire();
        w.FolderPanel().SelectGroup(g);
        w.Action("GroupHeaders")->trigger();
        // The close waits until the group is busy, so it interrupts a download in progress.
        QVERIFY(QTest::qWaitFor([&] { return g->Busy(); }, 5000));
        // close() returns true after Yes, and the queue is already idle right after it; the stop
        // happens within the close.
        QVERIFY(w.close());
        QCOMPARE(asked, QString("Exit Tarnel - Are you sure ?"));
        QVERIFY(w.Queue().Idle());
        // The message read, the one after it fetched ahead, the thread and the binary's parts.
        QCOMPARE(Count("select count(*) from newsmessages where Downloaded = 1"), 7);
        // What the download stored before it was stopped stays, no article came twice, and the
        // group's last article number is not ahead of what was stored.
        const std::string id = std::to_string(g->ID());
        // Each of the nine threaded articles is stored exactly once.
        QCOMPARE(Count("select count(*) from newsmessages where MessageID like '<w%'"), 9);
        // Only part of the late articles may have been stored before the stop, so the count is
        // bounded rather than exact.
        QVERIFY(Count("select count(*) from newsmessages where MessageID like '<late%'") <= 3000);
        QCOMPARE(Count("select count(*) from (select MessageID from newsmessages group by MessageID having "
                       "count(*) > 1)"),
                 0);
        // If LastMessage were above the highest stored server number, a later header run starting
        // from it would pass over articles that were never stored.
        QVERIFY(Count("select LastMessage from newsgroups where ID = " + id) <=
                Count("select max(ServerID) from newsmessages where GroupID = " + id));
    }

    void writingNews() {
        TInnServer* inn = TInnServer::Instance();
        if (!inn) QSKIP(TInnServer::SkipReason().c_str());
        // A binaries group: the parts of the attachment are listed as one set there.
        const std::string group = "tarnel.binaries.writing.w" + std::to_string(getpid());
        inn->NewGroup(group);
        TWindowHome home;
        TSettings& s = Settings();
        s.SetBodyDownload(2);
        s.SetPopupWhenMinimized(false);
        s.SetDownloadHeaderCount(-1);
        s.SetAttachmentType(3);
        // Parts of 500 KiB, under the server's limit for a post.
        s.SetSplitAttachments(true);
        // With 500 KiB parts, 20 MiB is 20,480 KiB / 500 = 40.96, hence 41 parts.
        s.SetSplitSize(500);
        s.SetEnableQuickReply(true);
        s.SetSingleAttachmentDirectory(true);
        const std::string out = home.Home.Scratch() + "decoded/";
        std::filesystem::create_directories(out);
        s.SetAttachmentDirectory(out);
        {
            // The account is stored through its own TServers in a closed scope before the window
            // opens; the window then loads it as Item(0).
            TServers servers;
            TServer& account = servers.Add("127.0.0.1");
            account.SetDisplayName("Local news");
            account.SetNNTPPort(inn->PlainPort());
            account.SetNNTPTimeout(20);
            // The server wants a login for posting, so the account carries the server's user name
            // and password.
            account.SetNNTPLogin(TLoginMode::NormalLogin);
            account.SetNNTPUsername(inn->Username());
            account.SetNNTPPassword(inn->Password());
            account.Newsgroups().Subscribe(group);
        }
        // An attachment of 20 MB of every byte value.
        std::string data(20 * 1024 * 1024, '\0');
        std::mt19937 rng(7);
        // Each value from the generator is cut to its low eight bits, filling the buffer with
        // arbitrary bytes.
        for (char& c : data)
            c = static_cast<char>(rng());
        // The space in the file name is carried through encoding, posting and decoding to the
        // decoded file's name.
        const std::string file = home.Home.Scratch() + "measurements 2026.bin";
        {
            std::ofstream f(file, std::ios::binary);
            // Binary mode writes the bytes without newline translation.
            f << data;
        }
        const QString subject = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                  "e aus K\xC3\xB6ln \xE2\x80\x93 Messwerte");
        // The body has a line starting with a dot. On the wire, NNTP doubles such a dot, so
        // reading the line back unchanged shows that it was undone.
        const QString body = QString::fromUtf8("Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                                               "e!\n.a line that starts with a dot\n\n"
                                               "Die Messwerte h\xC3\xA4ngen an.");

        TMain w;
        w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The account stored above is the only one, so it is Item(0).
        TServer& account = w.Servers().Item(0);
        TNewsgroup* g = FindGroup(w, group);
        QVERIFY(g);
        w.FolderPanel().SelectGroup(g);

        // The sender, set up in Tools > Identities; the first one is the default.
        OnNextModal([&](QWidget* d) {
            QCOMPARE(d->objectName(), QString("UserIdentities"));
            // The editor handler is registered before AddButton is clicked, since that click opens
            // the editor modally.
            OnNextModal(
                [&](QWidget* editor) {
                    Child<QLineEdit>(editor, "IdentityName")->setText("Home");
                    Child<QLineEdit>(editor, "IdentityEmail")->setText("juergen@example.org");
                    Child<QLineEdit>(editor, "IdentityDisplayName")
                        ->setText(QString::fromUtf8("J\xC3\xBCrgen Reader"));
                    Shot("11-identity");
                    QTest::mouseClick(Child<QPushButton>(editor, "OK"), Qt::LeftButton);
                },
                d);
            QTest::mouseClick(Child<QPushButton>(d, "AddButton"), Qt::LeftButton);
            QCOMPARE(Child<QListWidget>(d, "IdentityList")->count(), 1);
            Child<QPushButton>(d, "CloseButton")->click();
        });
        w.Action("UserIDs")->trigger();
        // A fresh TIdentities reads the stored identities, so this checks what the dialog saved.
        QVERIFY(TIdentities().DefaultIdentity());
        QCOMPARE(TIdentities().DefaultIdentity()->EMail(), std::string("juergen@example.org"));

        // Written in the editor, kept in Drafts.
        w.Action("CreateNewMessage")->trigger();
        QCOMPARE(w.Writing().Editors().size(), 1);
        ui::TEditMessage* e = w.Writing().Editors().first();
        QVERIFY(QTest::qWaitForWindowExposed(e));
        Child<QLineEdit>(e, "Subject")->setText(subject);
        e->MessageText()->setPlainText(QString::fromUtf8("First draft, with a mispelt word."));
        // The attachment is added to the draft as one file; it is split only when the message is
        // sent.
        e->AddAttachments({QString::fromStdString(file)});
        Shot("12-editor");
        e->Action("SaveDraft")->trigger();
        // Saving the draft closes the editor, and Drafts then holds one message.
        QTRY_VERIFY(w.Writing().Editors().isEmpty());
        QCOMPARE(TFolder(kDraftsFolder).Count(), size_t(1));

        // Opened again from Drafts, finished, sent at once.
        w.FolderPanel().SelectFolder(&w.Folders().Drafts());
        w.Local().SelectLocalMessages({w.Folders().Drafts().GetMessage(0).ID()});
        w.Action("ReEdit")->trigger();
        QCOMPARE(w.Writing().Editors().size(), 1);
        e = w.Writing().Editors().first();
        // The Newsgroups field kept the group selected when the message was created.
        QCOMPARE(Child<QLineEdit>(e, "Newsgroups")->text(), QString::fromStdString(group));
        QCOMPARE(Child<QTreeWidget>(e, "Attachments")->topLevelItemCount(), 1);
        e->MessageText()->setPlainText(body);
        e->Action("SendNow")->trigger();
        // Sending posts all 41 parts, so the flag is polled for up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 60000);
        QVERIFY2(w.Writing().LastSendError().isEmpty(), qPrintable(w.Writing().LastSendError()));
        // After sending, the message has left both Drafts and Outbox, and Sent Items holds it.
        QCOMPARE(TFolder(kDraftsFolder).Count(), size_t(0));
        QCOMPARE(TFolder(kOutboxFolder).Count(), size_t(0));
        QCOMPARE(SentIDs().size(), size_t(1));
        // The Message-ID kept in Sent Items is the ID looked up in the group below.
        const std::string id = SentIDs()[0];

        // Read back: subject, body, and the attachment decoded byte for byte.
        w.FolderPanel().SelectGroup(g);
        w.Action("GroupHeaders")->trigger();
        QVERIFY(WaitIdle(w, 60000));
        w.Popup()->Expire();
        TNewsMessage posted = ByMessageID(*g, id);
        QVERIFY(posted);
        // PartTotal matches the 41 parts worked out from the split size.
        QCOMPARE(posted.PartTotal(), 41);
        // All 41 parts are grouped as one thread under the first part.
        QCOMPARE(static_cast<int>(posted.GetThreadMessages().size()), 41);
        w.List().SelectMessage(posted);
        QVERIFY(WaitIdle(w, 60000));
        w.Action("ThreadMarkDownload")->trigger();
        w.Action("DownloadMarked")->trigger();
        QVERIFY(WaitIdle(w, 120000));
        // All 41 articles of the group are downloaded; the group holds nothing else.
        QCOMPARE(Count("select count(*) from newsmessages where Downloaded = 1 and GroupID = " +
                       std::to_string(g->ID())),
                 41);
        // The message is read again after the download, since the copy taken before it was made
        // before the bodies arrived.
        posted = ByMessageID(*g, id);
        QVERIFY(posted.Downloaded());
        w.List().SelectMessage(posted);
        // The part suffix " (1/41)" is added to the written subject.
        QCOMPARE(QString::fromStdString(posted.GetDecodedSubject()), subject + " (1/41)");
        QCOMPARE(QString::fromStdString(posted.GetDecodedFrom()),
                 QString::fromUtf8("J\xC3\xBCrgen Reader <juergen@example.org>"));
        // Newlines are compared as CRLF, and only the start is compared because the part also
        // carries encoded data after the text.
        QVERIFY2(QString::fromStdString(posted.GetBody()).startsWith(QString(body).replace("\n", "\r\n")),
                 posted.GetBody().substr(0, 200).c_str());
        w.Action("DecodeBinary")->trigger();
        // Decoding starts from the selected first part and must rebuild the 20 MiB file exactly.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Decode().Decoding(), 30000);
        QVERIFY(ReadFileText(out + "measurements 2026.bin") == data);

        // A follow-up in the editor: "Re: " once, the quoted text, References.
        w.List().SelectMessage(posted);
        QTRY_VERIFY(!w.Reading().Rendering());
        w.Action("CreateReply")->trigger();
        e = w.Writing().Editors().first();
        // The reply subject has "Re: " once and keeps the part suffix of the message it answers.
        QCOMPARE(Child<QLineEdit>(e, "Subject")->text(), "Re: " + subject + " (1/41)");
        // The cursor moves to the end, so the added text follows the quoted text.
        e->MessageText()->moveCursor(QTextCursor::End);
        e->MessageText()->insertPlainText("I agree.");
        Shot("13-follow-up");
        e->Action("SendNow")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 60000);
        QCOMPARE(SentIDs().size(), size_t(2));
        const std::string followID = SentIDs()[1];

        // A quick reply from the box under the pane.
        w.List().SelectMessage(posted);
        // The quick reply panel is visible because quick reply was enabled in the settings above.
        QVERIFY(w.Writing().QuickReplyPanel()->isVisible());
        w.Writing().QuickReplyBox()->setPlainText("Thanks, got them.");
        Shot("14-quick-reply");
        w.Action("QuickSend")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 60000);
        QVERIFY2(w.Writing().LastSendError().isEmpty(), qPrintable(w.Writing().LastSendError()));
        QCOMPARE(SentIDs().size(), size_t(3));
        const std::string quickID = SentIDs()[2];

        // Fetching the headers again brings both replies into the group.
        w.Action("GroupHeaders")->trigger();
        QVERIFY(WaitIdle(w, 60000));
        w.Popup()->Expire();
        for (const std::string& reply : {followID, quickID}) {
            TNewsMessage m = ByMessageID(*g, reply);
            QVERIFY2(m, reply.c_str());
            w.List().SelectMessage(m);
            QVERIFY(WaitIdle(w, 60000));
            m = ByMessageID(*g, reply);
            QVERIFY(m.Downloaded());
            QCOMPARE(QString::fromStdString(m.GetDecodedSubject()), "Re: " + subject + " (1/41)");
            // The original has no References of its own, so each reply references its ID alone.
            QCOMPARE(m.References(), std::vector<std::string>{id});
            const QString text = QString::fromStdString(m.GetBody());
            // The quote keeps the dot line as ">.a line", so the dot was undone before quoting.
            QVERIFY2(text.contains(QString::fromUtf8(">Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                                                     "e!\r\n>.a line")),
                     qPrintable(text));
            QVERIFY(text.contains(reply == followID ? "I agree." : "Thanks, got them."));
            // The replies quote the text but not the encoded attachment.
            QVERIFY(!text.contains("=ybegin"));
        }

        // Cancelling one's own quick reply.
        QVERIFY(OnServer(account, quickID));
        w.List().SelectMessage(ByMessageID(*g, quickID));
        QVERIFY(w.Action("CancelMessage")->isEnabled());
        // The cancel asks first for a reason and then for confirmation; the confirmation text is
        // captured in question and answered Yes.
        AnswerInput(QString("Posted twice"));
        QString question;
        AnswerMessage(&question, nullptr, QMessageBox::Yes);
        w.Action("CancelMessage")->trigger();
        QVERIFY(question.contains(QString::fromStdString(quickID)));
        QTRY_VERIFY_WITH_TIMEOUT(!w.Writing().Sending(), 60000);
        QCOMPARE(w.StatusText(0), QString("Cancellation message sent"));
        // Polled for up to 10 s rather than checked once, until STAT no longer finds the article.
        QVERIFY(QTest::qWaitFor([&] { return !OnServer(account, quickID); }, 10000));
        // The original and the follow-up are still on the server; only the quick reply was
        // cancelled.
        QVERIFY(OnServer(account, id));
        QVERIFY(OnServer(account, followID));
        w.FolderPanel().SelectFolder(&w.Folders().SentItems());
        // Sent Items holds the post, the follow-up and the quick reply, three rows; the
        // cancellation does not add a fourth.
        QCOMPARE(w.Local().Model()->rowCount(), 3);
        Shot("15-sent-items");
    }
};

// QTEST_MAIN creates the application, and the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(TestWindowInn)
#include "test_window_inn.moc"
