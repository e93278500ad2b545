#include "UiTestUtil.h"

#include "app/FileUtils.h"
#include "app/Registry.h"
#include "app/TextUtils.h"
#include "content/OwnLinks.h"
#include "content/yEncoder.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/OnlineQueue.h"
#include "organise/BlockedSenders.h"
#include "organise/Search.h"
#include "organise/Views.h"
#include "session/Session.h"
#include "support/FakeNewsServer.h"
#include "ui/Decoding.h"
#include "ui/DefaultNewsreader.h"
#include "ui/ErrorLogForm.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/NewsgroupOptionsForm.h"
#include "ui/OnlineStatus.h"
#include "ui/Organising.h"
#include "ui/PopupForm.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/TwoValueProgress.h"

#include <QAction>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;
using tarnel::ui::TPaneState;

namespace {

// An account with the group alt.test holding two threads: "Question" (downloaded) with its reply
// "Answer" (downloaded, watched) and the reply to that, "Thanks"; and "Notice" (not downloaded);
// everything unread.
struct TGroupHome : TWindowHome {
    int32_t GroupID = 0;
    int32_t Question = 0, Answer = 0, Thanks = 0, Notice = 0;
    TGroupHome(const std::string& group = "alt.test") {
        TServers servers;
        TServer& s = servers.Add("news.example.org");
        s.SetDisplayName("Example");
        GroupID = s.Newsgroups().Subscribe(group).ID();
        TRow q{"<q@x>", "Question", "", "Sat, 12 Dec 2026 10:00:00 +0000"};
        q.Article = Article("<q@x>", "Question", "Does anyone know <why>?\r\nSee www.example.org/faq.\r\n");
        Question = StoreRow(GroupID, 1, q);
        TRow a{"<a@x>", "Re: Question", "<q@x>", "Sat, 12 Dec 2026 11:00:00 +0000"};
        a.Article = Article("<a@x>", "Re: Question", "Because.\r\n");
        a.Watch = 1;
        Answer = StoreRow(GroupID, 2, a);
        Thanks =
            StoreRow(GroupID, 3, {"<t@x>", "Re: Question", "<q@x> <a@x>", "Sat, 12 Dec 2026 12:00:00 +0000"});
        Notice = StoreRow(GroupID, 4, {"<n@x>", "Notice", "", "Sat, 12 Dec 2026 09:00:00 +0000"});
    }
};

QTreeWidgetItem* Node(TMain& w, const QString& startsWith) {
    for (QTreeWidgetItemIterator it(w.FolderPanel().Tree()); *it; ++it)
        if ((*it)->text(0).startsWith(startsWith)) return *it;
    return nullptr;
}

TNewsgroup* Group(TMain& w) {
    return w.Servers().Item(0).Newsgroups().Find("alt.test");
}

TNewsMessage ByID(TMain& w, int32_t id) {
    return Group(w)->Messages().FindByID(id);
}

int64_t Column(const char* column, int32_t id) {
    return Count("select " + std::string(column) + " from newsmessages where ID = " + std::to_string(id));
}

void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

void ClickMessage(TMain& w, const TNewsMessage& m) {
    ClickRow(w.List().Tree(), w.List().Model()->IndexOf(m));
}

// An article date that many days before now, as servers write it.
std::string DaysAgo(int days) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400 - 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// An overview line: number, subject, sender, date, Message-ID, references, bytes, lines.
std::string Over(int n, const std::string& subject, const std::string& date, const std::string& refs = "") {
    return std::to_string(n) + "\t" + subject + "\tA <a@example.com>\t" + date + "\t<o" + std::to_string(n) +
           "@x>\t" + refs + "\t100\t5";
}

// The figure after a label of the group's page ("Messages:", "Threads:"), -1 when not shown.
int PageFigure(TMain& w, const QString& label) {
    const QRegularExpression figure(QRegularExpression::escape(label) + "</td><td class=\"figure\">(\\d+)<");
    const QRegularExpressionMatch m = figure.match(w.Reading().Pane()->Html());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void pagesForEachSelectionAndAccounts() {
        TWindowHome home;
        TMain w;
        Show(w);
        QCOMPARE(w.windowTitle(), QString("Tarnel 2"));
        // Three roots: the local folders (built-ins first), the accounts and the search results.
        QCOMPARE(w.FolderPanel().Tree()->topLevelItemCount(), 3);
        QCOMPARE(w.FolderPanel().Tree()->topLevelItem(2)->text(0), QString("Found Messages"));
        QTreeWidgetItem* local = w.FolderPanel().Tree()->topLevelItem(0);
        QCOMPARE(local->text(0), QString("Local Folders"));
        QCOMPARE(local->child(0)->text(0), QString("Outbox"));
        QCOMPARE(local->child(3)->text(0), QString("Deleted Items"));
        QCOMPARE(w.Reading().State(), TPaneState::NoAccounts);
        QVERIFY(w.Reading().Pane()->Html().contains("No news server accounts"));

        // Adding an account: a host the command line refuses is refused here too, with the reason,
        // and the prompt comes back; an empty answer says what is missing.
        QString first, second;
        AnswerInput(QString("bad host!"));
        AnswerMessage(&first);
        AnswerInput(QString("  "));
        AnswerMessage(&second);
        AnswerInput(QString("news.example.org"));
        w.FolderPanel().AddAccount();
        QCOMPARE(first, QString("'bad host!' is not a host name or an IP address"));
        QCOMPARE(second, QString("Enter the name of the news server"));
        QCOMPARE(w.Servers().Count(), 1);
        QCOMPARE(w.FolderPanel().SelectedAccount(), &w.Servers().Item(0));
        QCOMPARE(w.Reading().State(), TPaneState::AccountWithoutGroups);
        QVERIFY(w.Reading().Pane()->Html().contains("news.example.org"));

        w.Servers().Item(0).Newsgroups().Subscribe("alt.test");
        w.FolderPanel().DisplayFolders();
        QCOMPARE(w.FolderPanel().SelectedAccount(), &w.Servers().Item(0));
        QCOMPARE(w.Reading().State(), TPaneState::Account);
        QVERIFY(w.Reading().Pane()->Html().contains("tarnel://serverheaders?key="));
        w.FolderPanel().Tree()->setCurrentItem(w.FolderPanel().Tree()->topLevelItem(0));
        QCOMPARE(w.Reading().State(), TPaneState::Welcome);

        // Deleting the account (after the question) removes its node and shows the next page.
        w.FolderPanel().SelectAccount(&w.Servers().Item(0));
        w.Confirm = [](const QString& text) { return text == "Delete this server - are you sure ?"; };
        w.FolderPanel().DeleteServer();
        QCOMPARE(w.Servers().Count(), 0);
        QCOMPARE(Count("select count(*) from newsgroups"), 0);
        QCOMPARE(w.Reading().State(), TPaneState::NoAccounts);
    }

    void countsAndReadingAMessage() {
        TGroupHome home;
        TMain w;
        Show(w);
        QTreeWidgetItem* group = Node(w, "alt.test");
        QTreeWidgetItem* account = Node(w, "Example");
        QVERIFY(group && account);
        QCOMPARE(group->text(0), QString("alt.test (4)"));
        QCOMPARE(account->text(0), QString("Example (4)"));
        QVERIFY(group->font(0).bold());
        // Unread watched messages colour the group.
        QCOMPARE(group->foreground(0).color(), ui::StoredColour(Settings().WatchedUnreadFontColour()));

        w.FolderPanel().SelectGroup(Group(w));
        QCOMPARE(w.Reading().State(), TPaneState::Group);
        QVERIFY(w.Reading().Pane()->Html().contains("alt.test"));
        QCOMPARE(w.List().Model()->rowCount(), 2);
        ClickMessage(w, ByID(w, home.Question));
        QVERIFY(w.List().FocusedMessage() == ByID(w, home.Question));
        QTRY_VERIFY(!w.Reading().Rendering());
        QVERIFY(w.Reading().Pane()->Html().contains("Does anyone know &lt;why&gt;?"));
        // Each line of the body is a paragraph of its own, its text whole.
        QVERIFY(
            w.Reading().Pane()->toPlainText().contains("Does anyone know <why>?\nSee www.example.org/faq."));
        QVERIFY(!w.Reading().Pane()->toPlainText().contains(QChar::LineSeparator));
        QVERIFY(w.Reading()
                    .Pane()
                    ->document()
                    ->findBlock(w.Reading().Pane()->toPlainText().indexOf("See www"))
                    .text()
                    .startsWith("See www"));
        // Selecting the unread downloaded message marks it read and lowers the counts at once.
        QVERIFY(ByID(w, home.Question).Read());
        QCOMPARE(Column("Read", home.Question), 1);
        QCOMPARE(group->text(0), QString("alt.test (3)"));
        QCOMPARE(account->text(0), QString("Example (3)"));
        QVERIFY(w.Action("SaveAsHTML")->isEnabled());

        // A message not downloaded shows its headers and the placeholder, and stays unread.
        ClickMessage(w, ByID(w, home.Notice));
        QTRY_VERIFY(!w.Reading().Rendering());
        QVERIFY(w.Reading().Pane()->Html().contains("&lt;Message has not been downloaded&gt;"));
        // Back on the group, its page shows again.
        w.List().Tree()->selectionModel()->clearSelection();
        w.List().Tree()->setCurrentIndex(QModelIndex());
        w.FolderPanel().ShowDefaultPage();
        QVERIFY(w.Reading().Pane()->toPlainText().contains("Messages:"));
        QVERIFY(!ByID(w, home.Notice).Read());
        QVERIFY(!w.Action("SaveAsHTML")->isEnabled());
        // Double-clicking it (BodyDownload 0) marks its thread for download.
        Settings().SetBodyDownload(0);
        const QModelIndex notice = w.List().Model()->IndexOf(ByID(w, home.Notice));
        const QPoint row = w.List().Tree()->visualRect(notice).center();
        QTest::mouseClick(w.List().Tree()->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(w.List().Tree()->viewport(), Qt::LeftButton, {}, row);
        QVERIFY(ByID(w, home.Notice).MarkedForDownload());
    }

    void threadActionsReachTheStore() {
        TGroupHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        TNewsMessages& list = Group(w)->Messages();

        // Mark for download from a reply: the whole thread; again: unmarked.
        w.List().SelectMessage(ByID(w, home.Thanks));
        w.Action("ThreadMarkDownload")->trigger();
        QCOMPARE(list.MarkedCount(), 1); // the two others are downloaded
        QVERIFY(ByID(w, home.Thanks).MarkedForDownload());
        w.Action("ThreadMarkDownload")->trigger();
        QCOMPARE(list.MarkedCount(), 0);

        // Watch and ignore act on the whole thread and are stored; a watched row clears them.
        w.List().SelectMessage(ByID(w, home.Question));
        w.Action("WatchMessage")->trigger();
        for (int32_t id : {home.Question, home.Answer, home.Thanks})
            QCOMPARE(Column("Watch", id), 1);
        QCOMPARE(Column("Watch", home.Notice), 0);
        w.Action("WatchMessage")->trigger();
        QCOMPARE(Column("Watch", home.Answer), 0);
        w.Action("IgnoreMessage")->trigger();
        QCOMPARE(Column("Watch", home.Thanks), 2);

        // Read and unread: the selected message and everything below it.
        w.List().SelectMessage(ByID(w, home.Answer));
        w.Action("MarkThreadRead")->trigger();
        QCOMPARE(Column("Read", home.Answer), 1);
        QCOMPARE(Column("Read", home.Thanks), 1);
        w.Action("MarkThreadUnread")->trigger();
        QCOMPARE(Column("Read", home.Thanks), 0);
        w.Action("MarkAllAsRead")->trigger();
        QCOMPARE(Count("select count(*) from newsmessages where Read = 0"), 0);
        QCOMPARE(Node(w, "alt.test")->text(0), QString("alt.test"));
        w.Action("MarkAllAsUnread")->trigger();
        QCOMPARE(Count("select count(*) from newsmessages where Read = 1"), 0);

        // Delete message toggles a mark; delete thread removes the whole thread from the store.
        w.List().SelectMessage(ByID(w, home.Notice));
        w.Action("DeleteMessage")->trigger();
        QVERIFY(ByID(w, home.Notice).MarkedForDeletion());
        w.Action("DeleteMessage")->trigger();
        QVERIFY(!ByID(w, home.Notice).MarkedForDeletion());
        w.List().SelectMessage(ByID(w, home.Answer));
        w.Action("DeleteThread")->trigger();
        QCOMPARE(Count("select count(*) from newsmessages"), 1);
        QCOMPARE(w.List().Model()->rowCount(), 1);
        QCOMPARE(Node(w, "alt.test")->text(0), QString("alt.test (1)"));

        // Block the sender of the focused message.
        w.List().SelectMessage(ByID(w, home.Notice));
        w.Action("BlockSender")->trigger();
        QVERIFY(TBlockedSenders().IsBlocked("Writer <writer@example.com>"));
    }

    void navigation() {
        TGroupHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        auto focused = [&] { return w.List().FocusedMessage() ? w.List().FocusedMessage().ID() : -1; };
        // Tree order takes replies first, collapsed or not; newest thread first.
        w.Action("NextMessage")->trigger();
        QCOMPARE(focused(), home.Question);
        w.Action("NextMessage")->trigger();
        QCOMPARE(focused(), home.Answer);
        w.Action("NextMessage")->trigger();
        QCOMPARE(focused(), home.Thanks);
        w.Action("NextThread")->trigger();
        QCOMPARE(focused(), home.Notice);
        w.Action("PreviousThread")->trigger();
        QCOMPARE(focused(), home.Question);
        w.Action("PreviousMessage")->trigger();
        QCOMPARE(focused(), -1);
        // Next unread after the last unread message selects nothing.
        w.List().SelectMessage(ByID(w, home.Thanks));
        w.Action("NextUnread")->trigger();
        QCOMPARE(focused(), home.Notice);
        w.Action("NextUnread")->trigger();
        QCOMPARE(focused(), -1);
        QCOMPARE(w.List().Model()->rowCount(), 2);
    }

    void sortingByTitleClicksPersists() {
        TGroupHome home;
        {
            TMain w;
            Show(w);
            w.FolderPanel().SelectGroup(Group(w));
            QHeaderView* header = w.List().Tree()->header();
            auto click = [&](int section) {
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                                  QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
            };
            QCOMPARE(w.List().Model()->index(0, 0).data().toString(), QString("Question (2)"));
            click(2);
            QCOMPARE(w.List().Model()->index(0, 0).data().toString(), QString("Notice"));
            click(2);
            QCOMPARE(w.List().Model()->index(0, 0).data().toString(), QString("Question (2)"));
            click(0);
            QCOMPARE(w.List().Model()->SortColumn(), 0);
            QCOMPARE(w.List().Model()->SortDirection(), 0);
            header->resizeSection(1, 233);
            w.Action("PreviewRight")->trigger();
            w.Action("ShowFolderList")->trigger();
            QVERIFY(!w.FolderPanel().Tree()->isVisible());
            QVERIFY(w.close());
        }
        QCOMPARE(Settings().MessageTreeSortColumn(), 0);
        QCOMPARE(Settings().MessageTreeFromWidth(), 233);
        QCOMPARE(Settings().PreviewPosition(), 1);
        TMain again;
        Show(again);
        QCOMPARE(again.List().Tree()->header()->sectionSize(1), 233);
        QCOMPARE(again.List().Model()->SortColumn(), 0);
        // The docks come back as they were left.
        QVERIFY(!again.FolderPanel().Tree()->isVisible());
        QVERIFY(!again.Action("ShowFolderList")->isChecked());
    }

    void paneShowsCorpusArticlesAndKeepsItsLinksSafe() {
        TGroupHome home;
        const struct {
            const char* file;
            const char* expected;
        } corpus[] = {
            {"news/flanker_apache-message-news.eml", "someone for you to pester"}, // its first text part
            {"mime/hunnysoft_m1005_attachments.txt", "Subject:"},
            {"mime/cpython_msg_07.txt", "Subject:"},
        };
        std::vector<int32_t> ids;
        int n = 10;
        for (const auto& c : corpus) {
            TRow r{"<corpus" + std::to_string(n) + "@x>", c.file};
            r.Article = ReadFileText(DataFile(c.file));
            ids.push_back(StoreRow(home.GroupID, n++, r));
        }
        // An article whose HTML part forges the program's own links and reaches for the network.
        TRow hostile{"<evil@x>", "Hostile"};
        hostile.Article = Article(
            "<evil@x>", "Hostile",
            "--boundary1\r\nContent-Type: text/plain\r\n\r\nplain\r\n--boundary1\r\nContent-Type: "
            "text/html\r\n\r\n"
            "<html><body><p>Shown in HTML</p><a href=\"tarnel://addserver\">add</a> "
            "<a href=\"javascript:alert(1)\">js</a><img src=\"http://tracker.example/p.png\">"
            "<script>alert(2)</script></span></span><span class=\"header\">"
            "<a href=\"tarnel://allheaders?key=0123456789abcdef0123456789abcdef\">all</a></body></html>\r\n"
            "--boundary1--\r\n",
            "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"boundary1\"\r\n");
        const int32_t evil = StoreRow(home.GroupID, n++, hostile);

        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        for (size_t i = 0; i < ids.size(); ++i) {
            w.List().SelectMessage(ByID(w, ids[i]));
            QTRY_VERIFY(!w.Reading().Rendering());
            QVERIFY2(w.Reading().Pane()->Html().contains(corpus[i].expected), corpus[i].file);
        }
        w.List().SelectMessage(ByID(w, evil));
        QTRY_VERIFY(!w.Reading().Rendering());
        const QString html = w.Reading().Pane()->Html();
        QVERIFY(html.contains("<p>Shown in HTML</p>"));
        QVERIFY(!html.contains("<script", Qt::CaseInsensitive));
        QVERIFY(!html.contains("javascript:"));
        QVERIFY(!html.contains("tracker.example"));
        // Clicking a forged own link does nothing: no prompt opens, no work is queued.
        const int queued = w.Queue().Count();
        for (const char* forged :
             {"tarnel://addserver", "tarnel://allheaders?key=0123456789abcdef0123456789abcdef",
              "javascript:alert(1)", "file:///etc/passwd"}) {
            w.Reading().LinkClicked(QUrl(forged));
            QApplication::processEvents();
            QVERIFY2(!QApplication::activeModalWidget(), forged);
        }
        QCOMPARE(w.Queue().Count(), queued);
        // Nothing but the document's own pictures is ever loaded.
        for (const char* url : {"http://tracker.example/p.png", "file:///etc/passwd"})
            QVERIFY(
                w.Reading().Pane()->document()->resource(QTextDocument::ImageResource, QUrl(url)).isNull());
        // The program's own link with the document's key acts.
        const std::string own = OwnLink("allheaders", w.Reading().Pane()->Token());
        w.Reading().LinkClicked(QUrl(QString::fromStdString(own)));
        QCOMPARE(w.Queue().Count(), queued + 1);
    }

    void unscrambleSaveAndPrint() {
        TGroupHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        w.List().SelectMessage(ByID(w, home.Answer));
        QTRY_VERIFY(!w.Reading().Rendering());
        w.Action("Unscramble")->trigger();
        QTRY_VERIFY(!w.Reading().Rendering());
        QVERIFY(w.Reading().Pane()->Html().contains("Orpnhfr."));
        w.Action("Unscramble")->trigger();
        QTRY_VERIFY(!w.Reading().Rendering());
        QVERIFY(w.Reading().Pane()->Html().contains("Because."));

        const QString html = QString::fromStdString(home.Home.Scratch() + "answer.html");
        QVERIFY(w.Reading().SaveAsHTMLTo(html));
        QVERIFY(QString::fromStdString(ReadFileText(html.toStdString())).contains("Because."));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = QString::fromStdString(home.Home.Scratch() + "answer.pdf");
        printer.setOutputFileName(pdf);
        QVERIFY(w.Reading().PrintTo(printer));
        QVERIFY(ReadFileText(pdf.toStdString()).rfind("%PDF", 0) == 0);
    }

    void localFoldersMoveAndDelete() {
        TWindowHome home;
        std::vector<int32_t> ids;
        {
            TFolders folders;
            for (const char* subject : {"First draft", "Second draft"}) {
                TLocalMessage& m = folders.Drafts().NewMessage();
                m.SetSubject(subject);
                m.SetNewsgroups("alt.test");
                m.SetBody("Text of the " + std::string(subject));
                ids.push_back(m.ID());
            }
        }
        TMain w;
        Show(w);
        AnswerInput(QString("Keep"));
        w.FolderPanel().AddNewFolder();
        TFolder* keep = w.Folders().FindFolder("Keep");
        QVERIFY(keep);
        QCOMPARE(w.FolderPanel().SelectedFolder(), keep);
        TFolder* drafts = &w.Folders().Drafts();
        w.FolderPanel().SelectFolder(drafts);
        QCOMPARE(w.Local().Model()->rowCount(), 2);
        w.Local().SelectLocalMessages({ids[0]});
        QTRY_VERIFY(!w.Reading().Rendering());
        QVERIFY(w.Reading().Pane()->Html().contains("Text of the First draft"));

        // A drag of the selected rows dropped on the folder "Keep" moves them there.
        std::unique_ptr<QMimeData> drag(
            w.Local().Model()->mimeData(w.Local().Tree()->selectionModel()->selectedRows()));
        QTreeWidgetItem* target = w.FolderPanel().Tree()->FindNode(keep);
        const QPoint at = w.FolderPanel().Tree()->visualItemRect(target).center();
        QDragEnterEvent enter(at, Qt::MoveAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(at, Qt::MoveAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &drop);
        QTRY_COMPARE(w.Local().Model()->rowCount(), 1);
        QCOMPARE(keep->Count(), 1u);
        QCOMPARE(Count("select FolderID from messages where Subject = 'First draft'"), keep->ID());
        // With Ctrl held the drop copies: the message stays, a copy appears.
        w.Local().SelectLocalMessages({ids[1]});
        std::unique_ptr<QMimeData> second(
            w.Local().Model()->mimeData(w.Local().Tree()->selectionModel()->selectedRows()));
        QDragEnterEvent enterAgain(at, Qt::CopyAction, second.get(), Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &enterAgain);
        QDragMoveEvent moveAgain(at, Qt::CopyAction, second.get(), Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &moveAgain);
        QCOMPARE(moveAgain.dropAction(), Qt::CopyAction);
        QDropEvent copy(at, Qt::CopyAction, second.get(), Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &copy);
        QVERIFY(copy.isAccepted());
        QTRY_COMPARE(keep->Count(), 2u);
        QCOMPARE(w.Folders().Drafts().Count(), 1u);
        QCOMPARE(Count("select count(*) from messages where Subject = 'Second draft'"), 2);
        // Dropped on a group or an account, nothing is accepted.
        QDragMoveEvent elsewhere(
            w.FolderPanel().Tree()->visualItemRect(w.FolderPanel().Tree()->topLevelItem(1)).center(),
            Qt::MoveAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.FolderPanel().Tree()->viewport(), &elsewhere);
        QVERIFY(!elsewhere.isAccepted());

        // Delete: to Deleted first, then for good after the question.
        w.Local().SelectLocalMessages({w.Local().Model()->Message(0)->ID()});
        w.Local().DeleteLocalMessages();
        QCOMPARE(w.Folders().Deleted().Count(), 1u);
        w.FolderPanel().SelectFolder(&w.Folders().Deleted());
        w.Local().Tree()->selectAll();
        QString asked;
        w.Confirm = [&](const QString& text) {
            asked = text;
            return false;
        };
        w.Local().DeleteLocalMessages();
        QCOMPARE(w.Folders().Deleted().Count(), 1u);
        QCOMPARE(asked, QString("Permanently delete these messages - Are you sure ?"));
        w.Confirm = [](const QString&) { return true; };
        w.Local().DeleteLocalMessages();
        QCOMPARE(w.Folders().Deleted().Count(), 0u);
        QCOMPARE(Count("select count(*) from messages"), 2);
    }

    void decodingStoredPartsFillsTheAttachmentList() {
        TGroupHome home("alt.binaries.test");
        std::string data(5000, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        const std::string file = home.Home.Scratch() + "picture.bin";
        WriteFile(file, data);
        TyEncoder enc;
        enc.InputFilename = file;
        enc.OutputFilename = home.Home.Scratch() + "part-%d";
        enc.MultiPart = true;
        enc.PartSize = 2500;
        enc.SetActive(true);
        for (int part = 1; part <= 2; ++part) {
            const std::string subject = "picture.bin (" + std::to_string(part) + "/2)";
            TRow r{"<bin" + std::to_string(part) + "@x>", subject};
            r.Article = Article(r.MessageID, subject,
                                ReadFileText(TyEncoder::PartFileName(enc.OutputFilename, part)));
            StoreRow(home.GroupID, 10 + part, r);
        }
        // A set of three parts with only one present.
        TRow lone{"<lone@x>", "lonely.bin (1/3)"};
        lone.Article = Article(lone.MessageID, lone.Subject, "x\r\n");
        StoreRow(home.GroupID, 20, lone);
        const std::string out = home.Home.Scratch() + "out/";
        std::filesystem::create_directories(out);
        Settings().SetSingleAttachmentDirectory(true);
        Settings().SetAttachmentDirectory(out);

        TMain w;
        Show(w);
        TNewsgroup* g = w.Servers().Item(0).Newsgroups().Find("alt.binaries.test");
        w.FolderPanel().SelectGroup(g);
        w.List().SelectMessage(g->Messages().FindByID(
            static_cast<int32_t>(Count("select ID from newsmessages where MessageID = '<lone@x>'"))));
        QString text;
        AnswerMessage(&text);
        w.Decode().DecodeBinary();
        QCOMPARE(text, QString("Binary attachment is incomplete - cannot decode"));
        QVERIFY(!w.Decode().Decoding());

        // Selecting the second part decodes the whole set, from its first part.
        w.List().SelectMessage(g->Messages().FindByID(
            static_cast<int32_t>(Count("select ID from newsmessages where MessageID = '<bin2@x>'"))));
        w.Decode().DecodeBinary();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Decode().Decoding(), 20000);
        QCOMPARE(ReadFileText(out + "picture.bin"), data);
        QCOMPARE(w.StatusText(0), QString("Finished decoding binary"));
        // The first part shows its file in the attachment list.
        w.List().SelectMessage(g->Messages().FindByID(
            static_cast<int32_t>(Count("select ID from newsmessages where MessageID = '<bin1@x>'"))));
        QTRY_VERIFY(!w.Reading().Rendering());
        QTRY_VERIFY(w.Reading().AttachmentsList()->isVisible());
        QCOMPARE(w.Reading().AttachmentsList()->topLevelItem(0)->text(0), QString("picture.bin"));
        QCOMPARE(w.Reading().AttachmentsList()->topLevelItem(0)->text(1), QLocale().toString(5000));
    }

    void toolbarShortcutsAndExitQuestion() {
        TWindowHome home;
        Settings().MainToolbar().Clear();
        for (const char* item : {"-1", "99", "6", "-1", "-1", "25", "13"})
            Settings().MainToolbar().Add(item);
        Settings().MainToolbar().Save();
        TMain w;
        Show(w);
        // Unknown numbers add nothing; no separator leads or repeats.
        auto* bar = Child<QToolBar>(&w, "MainToolbar");
        QStringList names;
        for (QAction* a : bar->actions())
            names << (a->isSeparator() ? QString("-") : a->objectName());
        QCOMPARE(names, QStringList({"NextMessage", "-", "StopOnline", "CreateNewMessage"}));
        // Shortcuts come from the store; an action without a binding has none.
        QCOMPARE(w.Action("NextUnread")->shortcut(), QKeySequence("Ctrl+U"));
        QCOMPARE(w.Action("GroupHeaders")->shortcut(), QKeySequence("F5"));
        QCOMPARE(w.Action("StopOnline")->shortcut(), QKeySequence("Esc"));
        QCOMPARE(w.Action("CreateNewMessage")->shortcut(), QKeySequence("Ctrl+N"));
        QCOMPARE(w.Action("CopyText")->shortcut(), QKeySequence("Ctrl+C"));
        QVERIFY(w.Action("MarkAllAsRead")->shortcut().isEmpty());

        // Answering No to the exit question keeps the window.
        Settings().SetConfirmExit(true);
        QString asked;
        w.Confirm = [&](const QString& text) {
            asked = text;
            return false;
        };
        QVERIFY(!w.close());
        QCOMPARE(asked, QString("Exit Tarnel - Are you sure ?"));
        QVERIFY(w.isVisible());
        w.Confirm = [](const QString&) { return true; };
        QVERIFY(w.close());
    }

    void defaultNewsreaderQuestion() {
        TWindowHome home;
        // An xdg-mime of our own that names another program and notes what it is asked.
        const std::string bin = home.Home.Scratch() + "bin/";
        const std::string log = home.Home.Scratch() + "xdg.log";
        WriteFile(bin + "xdg-mime", "#!/bin/sh\necho \"$@\" >> '" + log +
                                        "'\n[ \"$1\" = query ] && echo other-reader.desktop\nexit 0\n");
        std::filesystem::permissions(bin + "xdg-mime", std::filesystem::perms::owner_all);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
        Settings().SetCheckDefault(true);
        QString question;
        AnswerMessage(&question, nullptr, QMessageBox::Yes);
        ui::CheckDefaultNewsreader(nullptr);
        QCOMPARE(question,
                 QString("Tarnel is not currently the default newsreader.  Shall I make it the default ?"));
        QCOMPARE(QString::fromStdString(ReadFileText(log)),
                 QString("query default x-scheme-handler/news\ndefault tarnel.desktop x-scheme-handler/news\n"
                         "default tarnel.desktop x-scheme-handler/nntp\n"));
        // "IgnoreDefaultCheck" skips one check, asking nothing, and goes.
        TRegistry registry(home.Home.Path());
        registry.WriteBool("\\Software\\Quarlstad\\Tarnel2", "IgnoreDefaultCheck", true);
        ui::CheckDefaultNewsreader(nullptr);
        QVERIFY(!registry.ValueExists("\\Software\\Quarlstad\\Tarnel2", "IgnoreDefaultCheck"));
        QCOMPARE(SplitLines(ReadFileText(log)).size(), size_t(3));
        qputenv("PATH", path);
    }

    void passedURLsFindOrMakeAccountsAndGroups() {
        TWindowHome home;
        {
            TServers servers;
            servers.Add("news.example.org");
        }
        TMain w;
        Show(w);
        TRegistry registry(home.Home.Path());
        const char* key = "\\Software\\Quarlstad\\Tarnel2";
        const struct {
            const char* url;
            int accounts;
            int groups;
        } cases[] = {
            {"news://news.example.org/alt.test", 1, 1},
            {"NNTP://other.example.org", 2, 1},         // no group: nothing subscribed
            {"news:alt.other", 2, 1},                   // no slashes: refused
            {"news://News.Example.org/", 3, 1},         // another case is another account; empty group
            {"news://news.example.org/alt.test", 3, 1}, // already subscribed
        };
        for (const auto& c : cases) {
            registry.WriteString(key, "PassedURL", c.url);
            w.FolderPanel().HandlePassedURL();
            QVERIFY2(!registry.ValueExists(key, "PassedURL"), c.url);
            QCOMPARE(w.Servers().Count(), c.accounts);
            QCOMPARE(Count("select count(*) from newsgroups"), c.groups);
        }
        QVERIFY(Node(w, "alt.test"));
    }

    // A click with the mouse shows the row and, as BodyDownload says, fetches its body: in a group,
    // a view, the search results and a local folder. So does a click on the message shown last,
    // once the pane has gone back to the group's page.
    void aClickShowsTheRowInEveryList() {
        TGroupHome home;
        AddDefaultViews(home.GroupID);
        {
            TFolders folders;
            TLocalMessage& m = folders.Drafts().NewMessage();
            m.SetSubject("Draft to click");
            m.SetNewsgroups("alt.test");
            m.SetBody("Text of the draft");
        }
        Settings().SetBodyDownload(2);
        TMain w;
        Show(w);
        Child<QTimer>(&w, "OnlineTimer")->stop(); // queued work stays queued: nothing goes online

        w.FolderPanel().SelectGroup(Group(w));
        ClickMessage(w, ByID(w, home.Answer));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("Because."));
        ClickMessage(w, ByID(w, home.Notice));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("&lt;Message has not been downloaded&gt;"));
        QVERIFY(ByID(w, home.Notice).MarkedForDownload());
        QCOMPARE(w.Queue().ArticleCount(), 1);
        w.Queue().Clear();
        w.List().Tree()->clearSelection();
        w.FolderPanel().ShowDefaultPage();
        QCOMPARE(w.Reading().State(), TPaneState::Group);
        ClickMessage(w, ByID(w, home.Answer));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("Because."));

        // The view of unread threads, and the search results.
        w.Organise().SelectView(&w.Organise().ViewsOf(*Group(w)).Item(0));
        QVERIFY(w.List().Model()->rowCount() > 0);
        ClickRow(w.List().Tree(), w.List().Model()->index(0, 0));
        QVERIFY(w.List().FocusedMessage());
        QTRY_VERIFY(!w.Reading().Rendering());
        QVERIFY(w.Reading().Pane()->Html().contains(
            QString::fromStdString(w.List().FocusedMessage().Subject()).toHtmlEscaped()));
        w.Session().Found().Add(home.GroupID, home.Question);
        w.Organise().SelectFound();
        QCOMPARE(w.List().Model()->rowCount(), 1);
        ClickRow(w.List().Tree(), w.List().Model()->index(0, 0));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("Does anyone know"));

        // A local folder.
        w.FolderPanel().SelectFolder(&w.Folders().Drafts());
        ClickRow(w.Local().Tree(), w.Local().Model()->index(0, 0));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("Text of the draft"));
    }

    // In a group of one message the keys reach it, from a list that has just taken the focus
    // (which makes its first row current without selecting it).
    void keysReachTheOnlyMessage() {
        TWindowHome home;
        int32_t only = 0;
        {
            TServers servers;
            TNewsgroup& g = servers.Add("news.example.org").Newsgroups().Subscribe("alt.test");
            only = StoreRow(g.ID(), 1, {"<only@x>", "The only one"});
        }
        Settings().SetBodyDownload(0);
        TMain w;
        Show(w);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTreeView* tree = w.List().Tree();
        const struct {
            const char* name;
            std::function<void()> press;
        } cases[] = {
            {"Down", [&] { QTest::keyClick(tree, Qt::Key_Down); }},
            {"Up", [&] { QTest::keyClick(tree, Qt::Key_Up); }},
            {"Ctrl+U", [&] { QTest::keyClick(tree, Qt::Key_U, Qt::ControlModifier); }},
            {"Next Unread", [&] { w.Action("NextUnread")->trigger(); }},
            {"Next Message", [&] { w.Action("NextMessage")->trigger(); }},
        };
        for (const auto& c : cases) {
            w.FolderPanel().Tree()->setCurrentItem(w.FolderPanel().Tree()->topLevelItem(0));
            w.FolderPanel().SelectGroup(Group(w));
            QCOMPARE(w.List().Model()->rowCount(), 1);
            tree->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(tree->hasFocus());
            c.press();
            QVERIFY2(w.List().FocusedMessage() && w.List().FocusedMessage().ID() == only, c.name);
            QTRY_VERIFY(!w.Reading().Rendering());
            QVERIFY2(w.Reading().Pane()->Html().contains("The only one"), c.name);
        }
    }

    // A header download large enough to be read into the open group in several slices: when it is
    // over, the tree and the group's page count every message; headers already past the group's age
    // limit go at once and are told; a followed thread takes its new reply, which no purge takes,
    // and an old followed message survives the loads.
    void aLargeDownloadCountsRightAndTellsWhatWasPurged() {
        TWindowHome home;
        int32_t followedOld = 0, root = 0;
        {
            TServers servers;
            TServer& s = servers.Add("127.0.0.1");
            s.SetNNTPTimeout(10);
            TNewsgroup& g = s.Newsgroups().Subscribe("alt.test");
            g.SetLastMessage(2);
            root = StoreRow(g.ID(), 1, {"<root@x>", "Followed", "", DaysAgo(1)});
            followedOld = StoreRow(g.ID(), 2, {"<old@x>", "Old but followed", "", DaysAgo(40)});
            TTable::Insert(
                "MyThreads",
                {{"MessageID", int64_t(root)}, {"ServerID", int64_t(s.ID())}, {"GroupID", int64_t(g.ID())}});
            TTable::Insert("MyThreads", {{"MessageID", int64_t(followedOld)},
                                         {"ServerID", int64_t(s.ID())},
                                         {"GroupID", int64_t(g.ID())}});
        }
        Settings().SetMTWatched(false);
        Settings().SetShowPopup(true);
        Settings().SetPopupWhenMinimized(false);
        // 3 to 200: 179 recent, 18 forty days old, and an old reply to the followed thread.
        std::vector<std::string> lines;
        for (int n = 3; n <= 200; ++n)
            lines.push_back(n == 100
                                ? Over(n, "Re: Followed", DaysAgo(40), "<root@x>")
                                : Over(n, "Subject " + std::to_string(n), DaysAgo(n % 11 == 0 ? 40 : 1)));
        TFakeNewsServer fake;
        fake.Send("200 ready").Expect("MODE READER").Send("200 reader");
        fake.Expect("group alt.test").Send("211 198 3 200 alt.test").ExpectAny();
        fake.SendBlock("224 overview", lines);
        fake.Start();

        const size_t slice = ui::TMessageList::RowsPerSlice;
        ui::TMessageList::RowsPerSlice = 30;
        TMain w;
        Show(w);
        w.Servers().Item(0).SetNNTPPort(fake.Port());
        TNewsgroup* g = Group(w);
        w.FolderPanel().SelectGroup(g);
        QCOMPARE(w.List().Model()->rowCount(), 2); // the old message is followed: no load purges it
        w.Action("GroupHeaders")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w.Queue().Idle() && !g->Busy() && !w.List().Reloading(), 30000);
        ui::TMessageList::RowsPerSlice = slice;
        fake.Finish();
        QVERIFY(fake.Mismatches().empty());

        // The two stored (marked read as the download began), the 179 recent ones and the followed
        // reply, which is in its thread.
        QCOMPARE(Count("select count(*) from newsmessages"), 182);
        QCOMPARE(w.FolderPanel().Tree()->FindNode(g)->text(0), QString("alt.test (180)"));
        QCOMPARE(PageFigure(w, "Messages:"), 182);
        QCOMPARE(PageFigure(w, "Threads:"), 181);
        QCOMPARE(w.StatusText(0), QString("alt.test: 180 new, 18 purged (older than 30 days)"));
        QVERIFY(w.Popup()->Showing());
        QCOMPARE(w.Popup()->Text(), QString("180 new headers for alt.test, 18 purged (older than 30 days)"));
        // The reply joined My Threads; the old followed message is still there after every load.
        QCOMPARE(Count("select count(*) from MyThreads t join newsmessages n on n.ID = t.MessageID "
                       "where n.MessageID = '<o100@x>'"),
                 1);
        QVERIFY(g->Messages().FindByID(followedOld));
    }

    // The group's properties from its pop-up menu: the name and the purge rule reach the store and
    // the tree.
    void groupPropertiesFromThePopupMenu() {
        TGroupHome home;
        TMain w;
        Show(w);
        QTreeWidgetItem* node = Node(w, "alt.test");
        QStringList entries;
        OnNextMenu("GroupProperties", &entries);
        bool asked = false;
        OnNextModal(
            [&](QWidget* d) {
                asked = true;
                auto* name = Child<QLineEdit>(d, "NewsgroupName");
                QCOMPARE(name->text(), QString("alt.test"));
                QVERIFY(!Child<QPushButton>(d, "Apply")->isEnabled());
                name->setText("Testing");
                auto* tree = Child<QTreeWidget>(d, "OptionsTree");
                QTreeWidgetItem* purging = tree->topLevelItem(0)->child(1);
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tree->visualItemRect(purging).center());
                QVERIFY(Child<QRadioButton>(d, "PurgeDays")->isChecked());
                QCOMPARE(Child<QSpinBox>(d, "DaysOld")->value(), 30);
                Child<QSpinBox>(d, "DaysOld")->setValue(45);
                QTest::mouseClick(Child<QPushButton>(d, "OK"), Qt::LeftButton);
            },
            nullptr, [](QWidget* d) { return d->objectName() == "NewsgroupOptions"; });
        w.FolderPanel().Tree()->scrollToItem(node);
        RightClick(w.FolderPanel().Tree(), w.FolderPanel().Tree()->visualItemRect(node).center());
        QVERIFY2(asked, qPrintable(entries.join(",")));
        QVERIFY(entries.contains("GroupProperties"));
        QCOMPARE(Count("select DoPurge from newsgroups"), 2);
        QCOMPARE(Count("select PurgeDays from newsgroups"), 45);
        QCOMPARE(Count("select count(*) from newsgroups where DisplayName = 'Testing'"), 1);
        QCOMPARE(Node(w, "Testing")->text(0), QString("Testing (4)"));
        // Never purging, then by the server: Apply writes at once.
        ui::TNewsgroupOptions dialog(*Group(w), &w);
        Child<QRadioButton>(&dialog, "NoPurge")->setChecked(true);
        QVERIFY(dialog.Apply());
        QCOMPARE(Count("select DoPurge from newsgroups"), 0);
        Child<QRadioButton>(&dialog, "PurgeServer")->setChecked(true);
        QVERIFY(dialog.Apply());
        QCOMPARE(Count("select DoPurge from newsgroups"), 1);
        // A name of blanks is refused and nothing is written.
        Child<QLineEdit>(&dialog, "NewsgroupName")->setText("   ");
        QString refused;
        AnswerMessage(&refused, &w);
        QVERIFY(!dialog.Apply());
        QVERIFY(refused.startsWith("Enter the name"));
        QCOMPARE(Group(w)->DisplayName(), std::string("Testing"));
    }

    // The window comes back where it was left, its folder tree opened as it was and the group that
    // was open open again.
    void placeAndFolderTreeComeBack() {
        TGroupHome home;
        QPoint place;
        {
            TMain w;
            Show(w);
            w.move(120, 40);
            QTRY_COMPARE(w.pos(), QPoint(120, 40));
            place = w.pos();
            w.FolderPanel().Tree()->collapseItem(w.FolderPanel().Tree()->topLevelItem(0));
            w.FolderPanel().Tree()->expandItem(Node(w, "Example"));
            w.FolderPanel().SelectGroup(Group(w));
            QVERIFY(w.close());
        }
        for (int start = 0; start < 2; ++start) {
            TMain w;
            Show(w);
            QTRY_COMPARE(w.pos(), place);
            QVERIFY(!w.FolderPanel().Tree()->topLevelItem(0)->isExpanded());
            QVERIFY(Node(w, "Example")->isExpanded());
            QCOMPARE(w.FolderPanel().SelectedGroup(), Group(w));
            QCOMPARE(w.List().Model()->rowCount(), 2);
            QCOMPARE(w.Reading().State(), TPaneState::Group);
            QVERIFY(w.Action("GroupHeaders")->isEnabled());
            QVERIFY(w.close());
        }
    }

    void largeArrivalInTheOpenGroupIsReadInSlices() {
        TGroupHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        QCOMPARE(w.List().Model()->rowCount(), 2);
        const QModelIndex question = w.List().Model()->IndexOf(ByID(w, home.Question));
        w.List().Tree()->expand(question);
        w.List().SelectMessage(ByID(w, home.Answer));
        ByID(w, home.Question).SetCustomHighlight(true);
        // Eleven new rows, three to a slice: a new thread whose replies come slices after their
        // root, and replies to the highlighted question.
        std::vector<int32_t> replies, answers;
        StoreRow(home.GroupID, 10, {"<r@x>", "Later", "", "Sat, 12 Dec 2026 13:00:00 +0000"});
        for (int i = 0; i < 6; ++i)
            replies.push_back(
                StoreRow(home.GroupID, 11 + i, {"<r" + std::to_string(i) + "@x>", "Re: Later", "<r@x>"}));
        for (int i = 0; i < 4; ++i)
            answers.push_back(
                StoreRow(home.GroupID, 20 + i, {"<q" + std::to_string(i) + "@x>", "Re: Question", "<q@x>"}));
        const size_t slice = ui::TMessageList::RowsPerSlice;
        ui::TMessageList::RowsPerSlice = 3;
        w.Online().GroupUpdated(home.GroupID);
        // Between the slices the tree shows the threads it had, whole.
        QVERIFY(w.List().Reloading());
        QCOMPARE(w.List().Model()->rowCount(), 2);
        QTRY_VERIFY(!w.List().Reloading());
        ui::TMessageList::RowsPerSlice = slice;
        QCOMPARE(w.List().Model()->rowCount(), 3);
        TNewsMessage later = Group(w)->Messages().FindByID(replies.front()).Parent();
        QVERIFY(later);
        QCOMPARE(later.Subject(), std::string("Later"));
        QCOMPARE(static_cast<int>(later.ChildCount()), 6);
        QCOMPARE(static_cast<int>(ByID(w, home.Question).ChildCount()), 5); // the answer and the four
        // The highlight passes on to the replies that came, the open thread stays open and the
        // message in focus keeps it.
        for (int32_t id : answers)
            QVERIFY(Group(w)->Messages().FindByID(id).CustomHighlight());
        QVERIFY(w.List().Tree()->isExpanded(w.List().Model()->IndexOf(ByID(w, home.Question))));
        QVERIFY(w.List().FocusedMessage() == ByID(w, home.Answer));
    }

    void onlineReportsReachTheWindow() {
        TGroupHome home;
        Settings().SetPopupWhenMinimized(false);
        Settings().SetShowPopup(true);
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        // The queue panel lists queued work.
        w.Action("GroupHeaders")->trigger();
        QCOMPARE(w.Online().QueueTree()->topLevelItemCount(), 1);
        QCOMPARE(w.Online().QueueTree()->topLevelItem(0)->text(0), QString("Get Headers for alt.test"));
        // Progress of headers shows on the light bar with its text.
        TProgressMessage p;
        p.Percent = 40;
        p.MainText = "Getting headers for alt.test";
        p.DetailText = "400 of 1000\x1b[2J";
        w.Online().ProgressMessage(p);
        QCOMPARE(w.StatusText(0), QString("Getting headers for alt.test"));
        QCOMPARE(w.StatusText(2), QString("400 of 1000\\x1b[2J"));
        QCOMPARE(w.Online().Progress()->Light(), 40);
        QVERIFY(w.Online().Progress()->isVisible());
        // The end of a download: the notice, and the progress goes.
        w.Queue().Clear();
        TQueueItemComplete done;
        done.CompletedKind = TJobKind::Headers;
        done.NewCount = 12;
        done.GroupDisplayName = "alt.test";
        w.Online().QueueItemComplete(done);
        QVERIFY(w.Popup()->Showing());
        QCOMPARE(w.Popup()->Text(), QString("12 new headers for alt.test"));
        QVERIFY(!w.Online().Progress()->isVisible());
        // Errors go to the error log, one a second.
        w.Online().AddError(TOutcome::Failure("Unable to connect to the server"));
        w.ErrorLog()->Tick();
        QCOMPARE(w.ErrorLog()->Shown(), QStringList({"Unable to connect to the server"}));
        QVERIFY(w.ErrorLog()->isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
