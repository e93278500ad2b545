// The main window's reading: the page for each selection, counts, thread actions, navigation,
// sorting, the reading pane, local folders and decoding.

#include "MainWindowFixture.h"

using namespace tarnel;
using namespace tarnel::test;

// Each private slot is one case, run by Qt Test in the order declared, after initTestCase. Each
// case builds its own home and its own main window, and reads results back through the window's
// objects, its actions and direct counts on the store.
class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    // Installed once before any case, so tasks posted through MainThread by the windows under test
    // run on Qt's event loop.
    void initTestCase() { ui::InstallQtMainThread(); }

    // Walks the reading pane through its states: NoAccounts with an empty home,
    // AccountWithoutGroups after adding a host, Account once a group is subscribed, Welcome on the
    // local root, and NoAccounts again after the account is deleted.
    void pagesForEachSelectionAndAccounts() {
        TWindowHome home;
        TMain w;
        Show(w);
        QCOMPARE(w.windowTitle(), QString("Tarnel 2"));
        // Four roots: the local folders (built-ins first), the accounts, My Threads and the search
        // results.
        QCOMPARE(w.FolderPanel().Tree()->topLevelItemCount(), 4);
        // The two lists drawn from several groups sit at fixed indices 2 and 3, after the local
        // folders at 0 and the accounts at 1.
        QCOMPARE(w.FolderPanel().Tree()->topLevelItem(2)->text(0), QString("My Threads"));
        QCOMPARE(w.FolderPanel().Tree()->topLevelItem(3)->text(0), QString("Found Messages"));
        QTreeWidgetItem* local = w.FolderPanel().Tree()->topLevelItem(0);
        QCOMPARE(local->text(0), QString("Local Folders"));
        // Built-ins come first: Outbox is child 0 and Deleted Items child 3; the two children
        // between them are not checked here.
        QCOMPARE(local->child(0)->text(0), QString("Outbox"));
        QCOMPARE(local->child(3)->text(0), QString("Deleted Items"));
        QCOMPARE(w.Reading().State(), TPaneState::NoAccounts);
        QVERIFY(w.Reading().Pane()->Html().contains("No news server accounts"));

        // Adding an account: a host the command line refuses is refused here too, with the reason,
        // and the prompt comes back; an empty answer says what is missing.
        QString first, second;
        // The answers are queued before AddAccount runs, in the order its prompts appear. "bad
        // host!" is refused and its message lands in first, the blank answer lands in second, and
        // the valid host ends the prompting, so exactly one server exists afterwards.
        AnswerInput(QString("bad host!"));
        AnswerMessage(&first);
        AnswerInput(QString("  "));
        AnswerMessage(&second);
        AnswerInput(QString("news.example.org"));
        w.FolderPanel().AddAccount();
        QCOMPARE(first, QString("'bad host!' is not a host name or an IP address"));
        QCOMPARE(second, QString("Enter the name of the news server"));
        QCOMPARE(w.Servers().Count(), 1);
        // The new account becomes the folder tree's selection, which is what picks the
        // AccountWithoutGroups page.
        QCOMPARE(w.FolderPanel().SelectedAccount(), &w.Servers().Item(0));
        QCOMPARE(w.Reading().State(), TPaneState::AccountWithoutGroups);
        QVERIFY(w.Reading().Pane()->Html().contains("news.example.org"));

        // DisplayFolders follows the direct subscribe so the tree and the page pick up the new
        // group. The account stays selected through the rebuild, and its page now carries an own
        // link with a key.
        w.Servers().Item(0).Newsgroups().Subscribe("alt.test");
        w.FolderPanel().DisplayFolders();
        QCOMPARE(w.FolderPanel().SelectedAccount(), &w.Servers().Item(0));
        QCOMPARE(w.Reading().State(), TPaneState::Account);
        QVERIFY(w.Reading().Pane()->Html().contains("tarnel://serverheaders?key="));
        // Setting the current item in code changes the page just as a click would.
        w.FolderPanel().Tree()->setCurrentItem(w.FolderPanel().Tree()->topLevelItem(0));
        QCOMPARE(w.Reading().State(), TPaneState::Welcome);

        // Deleting the account (after the question) removes its node and shows the next page.
        w.FolderPanel().SelectAccount(&w.Servers().Item(0));
        // Confirm answers yes only to this exact question, so DeleteServer proceeds only if it
        // asks in these words.
        w.Confirm = [](const QString& text) { return text == "Delete this server - are you sure ?"; };
        w.FolderPanel().DeleteServer();
        QCOMPARE(w.Servers().Count(), 0);
        // Deleting the server also takes its subscribed groups out of the store.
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
        // The bracketed number is the unread count; the account node adds up its groups, and with
        // one group both show 4.
        QCOMPARE(group->text(0), QString("alt.test (4)"));
        QCOMPARE(account->text(0), QString("Example (4)"));
        QVERIFY(group->font(0).bold());
        // Unread watched messages colour the group.
        QCOMPARE(group->foreground(0).color(), ui::StoredColour(Settings().WatchedUnreadFontColour()));

        w.FolderPanel().SelectGroup(Group(w));
        QCOMPARE(w.Reading().State(), TPaneState::Group);
        QVERIFY(w.Reading().Pane()->Html().contains("alt.test"));
        // Two rows, because replies hang under their thread: the Question thread and Notice.
        QCOMPARE(w.List().Model()->rowCount(), 2);
        ClickMessage(w, ByID(w, home.Question));
        QVERIFY(w.List().FocusedMessage() == ByID(w, home.Question));
        QTRY_VERIFY(!w.Reading().Rendering());
        // Angle brackets in the body reach the HTML as entities, while the plain text further down
        // shows them as typed.
        QVERIFY(w.Reading().Pane()->Html().contains("Does anyone know &lt;why&gt;?"));
        // Each line of the body is a paragraph of its own, its text whole.
        QVERIFY(
            w.Reading().Pane()->toPlainText().contains("Does anyone know <why>?\nSee www.example.org/faq."));
        // With no line separators, every body line is a block of its own; findBlock then confirms
        // that the "See www" line starts its block rather than being cut.
        QVERIFY(!w.Reading().Pane()->toPlainText().contains(QChar::LineSeparator));
        QVERIFY(w.Reading()
                    .Pane()
                    ->document()
                    ->findBlock(w.Reading().Pane()->toPlainText().indexOf("See www"))
                    .text()
                    .startsWith("See www"));
        // Selecting the unread downloaded message marks it read and lowers the counts at once.
        QVERIFY(ByID(w, home.Question).Read());
        // The read mark is written to the store at once, and both nodes drop from 4 to 3.
        QCOMPARE(Column("Read", home.Question), 1);
        QCOMPARE(group->text(0), QString("alt.test (3)"));
        QCOMPARE(account->text(0), QString("Example (3)"));
        // SaveAsHTML is enabled while a message is shown, and disabled again on the group page
        // below.
        QVERIFY(w.Action("SaveAsHTML")->isEnabled());

        // A message not downloaded shows its headers and the placeholder, and stays unread.
        ClickMessage(w, ByID(w, home.Notice));
        QTRY_VERIFY(!w.Reading().Rendering());
        // A body that was never downloaded shows the escaped placeholder instead of text.
        QVERIFY(w.Reading().Pane()->Html().contains("&lt;Message has not been downloaded&gt;"));
        // Back on the group, its page shows again.
        w.List().Tree()->selectionModel()->clearSelection();
        w.List().Tree()->setCurrentIndex(QModelIndex());
        w.FolderPanel().ShowDefaultPage();
        QVERIFY(w.Reading().Pane()->toPlainText().contains("Messages:"));
        // Showing headers only does not mark a message read.
        QVERIFY(!ByID(w, home.Notice).Read());
        QVERIFY(!w.Action("SaveAsHTML")->isEnabled());
        // Double-clicking it (BodyDownload 0) marks its thread for download.
        Settings().SetBodyDownload(0);
        const QModelIndex notice = w.List().Model()->IndexOf(ByID(w, home.Notice));
        const QPoint row = w.List().Tree()->visualRect(notice).center();
        // The single click makes Notice current first, so the double click acts on its row.
        QTest::mouseClick(w.List().Tree()->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(w.List().Tree()->viewport(), Qt::LeftButton, {}, row);
        QVERIFY(ByID(w, home.Notice).MarkedForDownload());
    }

    // Every action is triggered on the selected message, and its effect is checked in the group's
    // list or in the store's columns.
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
        // A second trigger takes the thread's marks off again, leaving none marked.
        w.Action("ThreadMarkDownload")->trigger();
        QCOMPARE(list.MarkedCount(), 0);

        // Watch and ignore act on the whole thread and are stored; a watched row clears them.
        w.List().SelectMessage(ByID(w, home.Question));
        // Watch is 0 for neither, 1 for watched and 2 for ignored. Watching from Question sets all
        // three messages of its thread, while Notice, in another thread, keeps 0.
        w.Action("WatchMessage")->trigger();
        for (int32_t id : {home.Question, home.Answer, home.Thanks})
            QCOMPARE(Column("Watch", id), 1);
        QCOMPARE(Column("Watch", home.Notice), 0);
        // Watching an already watched thread clears it (1 to 0); Ignore then sets 2.
        w.Action("WatchMessage")->trigger();
        QCOMPARE(Column("Watch", home.Answer), 0);
        w.Action("IgnoreMessage")->trigger();
        QCOMPARE(Column("Watch", home.Thanks), 2);

        // Read and unread: the selected message and everything below it.
        w.List().SelectMessage(ByID(w, home.Answer));
        // From Answer, Answer and Thanks below it are marked; Question, above it, is not touched.
        w.Action("MarkThreadRead")->trigger();
        QCOMPARE(Column("Read", home.Answer), 1);
        QCOMPARE(Column("Read", home.Thanks), 1);
        w.Action("MarkThreadUnread")->trigger();
        QCOMPARE(Column("Read", home.Thanks), 0);
        w.Action("MarkAllAsRead")->trigger();
        QCOMPARE(Count("select count(*) from newsmessages where Read = 0"), 0);
        // With no unread messages the node shows no bracket at all, rather than "(0)".
        QCOMPARE(Node(w, "alt.test")->text(0), QString("alt.test"));
        w.Action("MarkAllAsUnread")->trigger();
        QCOMPARE(Count("select count(*) from newsmessages where Read = 1"), 0);

        // Delete message toggles a mark; delete thread removes the whole thread from the store.
        w.List().SelectMessage(ByID(w, home.Notice));
        // DeleteMessage only toggles a deletion mark: the row stays, marked, and the second
        // trigger unmarks it.
        w.Action("DeleteMessage")->trigger();
        QVERIFY(ByID(w, home.Notice).MarkedForDeletion());
        w.Action("DeleteMessage")->trigger();
        QVERIFY(!ByID(w, home.Notice).MarkedForDeletion());
        w.List().SelectMessage(ByID(w, home.Answer));
        // Deleting from Answer removes the whole thread, Question included: 4 rows become 1, and
        // only the unread Notice is left, hence "(1)".
        w.Action("DeleteThread")->trigger();
        QCOMPARE(Count("select count(*) from newsmessages"), 1);
        QCOMPARE(w.List().Model()->rowCount(), 1);
        QCOMPARE(Node(w, "alt.test")->text(0), QString("alt.test (1)"));

        // Block the sender of the focused message.
        w.List().SelectMessage(ByID(w, home.Notice));
        w.Action("BlockSender")->trigger();
        // The check uses Notice's full From form, with name and address.
        QVERIFY(TBlockedSenders().IsBlocked("Writer <writer@example.com>"));
    }

    void navigation() {
        TGroupHome home;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        // Gives -1 when no message has focus, so "nothing selected" can be compared like an ID.
        auto focused = [&] { return w.List().FocusedMessage() ? w.List().FocusedMessage().ID() : -1; };
        // Tree order takes replies first, collapsed or not; newest thread first.
        w.Action("NextMessage")->trigger();
        // NextMessage with nothing focused starts at the first row, the Question thread.
        QCOMPARE(focused(), home.Question);
        w.Action("NextMessage")->trigger();
        QCOMPARE(focused(), home.Answer);
        w.Action("NextMessage")->trigger();
        QCOMPARE(focused(), home.Thanks);
        // From Thanks, the last message of its thread, NextThread goes to the next root, Notice.
        w.Action("NextThread")->trigger();
        QCOMPARE(focused(), home.Notice);
        w.Action("PreviousThread")->trigger();
        QCOMPARE(focused(), home.Question);
        w.Action("PreviousMessage")->trigger();
        // PreviousMessage on the very first message focuses nothing; it does not wrap to the end.
        QCOMPARE(focused(), -1);
        // Next unread after the last unread message selects nothing.
        w.List().SelectMessage(ByID(w, home.Thanks));
        w.Action("NextUnread")->trigger();
        QCOMPARE(focused(), home.Notice);
        // After Notice no unread message is left, so focus is cleared while the list keeps its two
        // threads.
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
            // Clicks 5 pixels inside a section's left edge, at half the header's height, so the
            // click lands on that section and not on a divider.
            auto click = [&](int section) {
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                                  QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
            };
            QCOMPARE(w.List().Model()->index(0, 0).data().toString(), QString("Question (2)"));
            // The first click on section 2 puts Notice on top, and a second click on it reverses
            // back to the Question thread.
            click(2);
            QCOMPARE(w.List().Model()->index(0, 0).data().toString(), QString("Notice"));
            click(2);
            QCOMPARE(w.List().Model()->index(0, 0).data().toString(), QString("Question (2)"));
            click(0);
            QCOMPARE(w.List().Model()->SortColumn(), 0);
            QCOMPARE(w.List().Model()->SortDirection(), 0);
            // Width 233, the right-hand preview and the hidden folder list are all checked again
            // after closing and in the new window.
            header->resizeSection(1, 233);
            w.Action("PreviewRight")->trigger();
            w.Action("ShowFolderList")->trigger();
            QVERIFY(!w.FolderPanel().Tree()->isVisible());
            // close() must accept; the settings read after the block show what was stored while
            // closing.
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
        // Numbers from 10 up give each stored row its own article number and Message-ID, and the
        // counter goes on to the hostile row.
        int n = 10;
        for (const auto& c : corpus) {
            TRow r{"<corpus" + std::to_string(n) + "@x>", c.file};
            r.Article = ReadFileText(DataFile(c.file));
            ids.push_back(StoreRow(home.GroupID, n++, r));
        }
        // An article whose HTML part forges the program's own links and reaches for the network.
        TRow hostile{"<evil@x>", "Hostile"};
        // A multipart/alternative article whose HTML part carries an own-scheme link with a
        // foreign key, a script, a javascript link, a remote picture, and stray closing spans
        // before a "header" span, placed to look like the pane's own markup.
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
        // Each article must finish rendering before its text is checked; QVERIFY2 names the
        // failing file.
        for (size_t i = 0; i < ids.size(); ++i) {
            w.List().SelectMessage(ByID(w, ids[i]));
            QTRY_VERIFY(!w.Reading().Rendering());
            QVERIFY2(w.Reading().Pane()->Html().contains(corpus[i].expected), corpus[i].file);
        }
        w.List().SelectMessage(ByID(w, evil));
        QTRY_VERIFY(!w.Reading().Rendering());
        const QString html = w.Reading().Pane()->Html();
        // The HTML part is shown, but the script, the javascript link and the remote host are gone
        // from it.
        QVERIFY(html.contains("<p>Shown in HTML</p>"));
        QVERIFY(!html.contains("<script", Qt::CaseInsensitive));
        QVERIFY(!html.contains("javascript:"));
        QVERIFY(!html.contains("tracker.example"));
        // Clicking a forged own link does nothing: no prompt opens, no work is queued.
        const int queued = w.Queue().Count();
        for (const char* forged :
             {"tarnel://addserver", "tarnel://allheaders?key=0123456789abcdef0123456789abcdef",
              "javascript:alert(1)", "file:///etc/passwd"}) {
            // processEvents gives any prompt the click might open the chance to appear before
            // activeModalWidget is checked.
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
        // Unscramble toggles: the first trigger shows the scrambled form of "Because.", the second
        // gives the original back. Each trigger renders again, so each waits for Rendering to end.
        w.Action("Unscramble")->trigger();
        QTRY_VERIFY(!w.Reading().Rendering());
        QVERIFY(w.Reading().Pane()->Html().contains("Orpnhfr."));
        w.Action("Unscramble")->trigger();
        QTRY_VERIFY(!w.Reading().Rendering());
        QVERIFY(w.Reading().Pane()->Html().contains("Because."));

        const QString html = QString::fromStdString(home.Home.Scratch() + "answer.html");
        // The saved file is read back to confirm the body reached it.
        QVERIFY(w.Reading().SaveAsHTMLTo(html));
        QVERIFY(QString::fromStdString(ReadFileText(html.toStdString())).contains("Because."));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = QString::fromStdString(home.Home.Scratch() + "answer.pdf");
        printer.setOutputFileName(pdf);
        QVERIFY(w.Reading().PrintTo(printer));
        // rfind with position 0 checks that the file starts with "%PDF", showing that printing
        // wrote a PDF file.
        QVERIFY(ReadFileText(pdf.toStdString()).rfind("%PDF", 0) == 0);
    }

    void localFoldersMoveAndDelete() {
        TWindowHome home;
        std::vector<int32_t> ids;
        {
            // The drafts are made by a TFolders of their own, in a block that ends before the
            // window loads the folders; their IDs are kept for selecting.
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
        // The name is queued before AddNewFolder prompts, and the new folder becomes the
        // selection.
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
        // After the move, Drafts shows 1 row, Keep holds 1, and the stored row's FolderID is
        // Keep's ID.
        QTRY_COMPARE(w.Local().Model()->rowCount(), 1);
        QCOMPARE(keep->Count(), 1u);
        QCOMPARE(Count("select FolderID from messages where Subject = 'First draft'"), keep->ID());
        // With Ctrl held the drop copies: the message stays, a copy appears.
        w.Local().SelectLocalMessages({ids[1]});
        std::unique_ptr<QMimeData> second(
            w.Local().Model()->mimeData(w.Local().Tree()->selectionModel()->selectedRows()));
        // With Ctrl held the drop action stays Copy, so Drafts keeps 1, Keep reaches 2, and two
        // rows carry "Second draft".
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
        // Deleting in Deleted asks first; a "no" keeps the message there and records the question.
        w.Local().DeleteLocalMessages();
        QCOMPARE(w.Folders().Deleted().Count(), 1u);
        QCOMPARE(asked, QString("Permanently delete these messages - Are you sure ?"));
        w.Confirm = [](const QString&) { return true; };
        w.Local().DeleteLocalMessages();
        QCOMPARE(w.Folders().Deleted().Count(), 0u);
        // Of the three rows (two drafts and one copy), one is deleted for good, leaving Keep's 2.
        QCOMPARE(Count("select count(*) from messages"), 2);
    }

    void decodingStoredPartsFillsTheAttachmentList() {
        TGroupHome home("alt.binaries.test");
        // Each byte is computed from its index, so the content is not uniform and the decoded file
        // can be compared byte for byte.
        std::string data(5000, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        const std::string file = home.Home.Scratch() + "picture.bin";
        WriteFile(file, data);
        TyEncoder enc;
        enc.InputFilename = file;
        enc.OutputFilename = home.Home.Scratch() + "part-%d";
        enc.MultiPart = true;
        // At PartSize 2500 the 5000 bytes become parts 1 and 2. Each part's file is stored as an
        // article body under "(n/2)", at article numbers 11 and 12.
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
        // With a single directory set, the decoded file lands directly in out/, where it is read
        // back below.
        Settings().SetSingleAttachmentDirectory(true);
        Settings().SetAttachmentDirectory(out);

        TMain w;
        Show(w);
        TNewsgroup* g = w.Servers().Item(0).Newsgroups().Find("alt.binaries.test");
        w.FolderPanel().SelectGroup(g);
        // The row ID is looked up in the store by Message-ID, since the IDs from StoreRow were not
        // kept.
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
        // Decoding starts from part 2 but rebuilds the whole set from part 1; the output equals
        // the 5000 original bytes.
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
        // The size column uses the current locale's number format, so it is compared with
        // QLocale's text for 5000.
        QCOMPARE(w.Reading().AttachmentsList()->topLevelItem(0)->text(1), QLocale().toString(5000));
    }
};

// QTEST_MAIN creates the application and runs the slots; the .moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
