// The main window as a frame: toolbar and keys, the questions at start and exit, news addresses
// passed in, clicks and keys in every list, large downloads and their reports, placement.

#include "MainWindowFixture.h"
#include "ui/BodyPrefetch.h"

#include <QScopeGuard>

using namespace tarnel;
using namespace tarnel::test;

class TestMainWindowFrame : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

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
                         "default tarnel.desktop x-scheme-handler/nntp\n"
                         "default tarnel.desktop x-scheme-handler/snews\n"));
        // "IgnoreDefaultCheck" skips one check, asking nothing, and goes.
        TRegistry registry(home.Home.Path());
        registry.WriteBool("\\Software\\Quarlstad\\Tarnel2", "IgnoreDefaultCheck", true);
        ui::CheckDefaultNewsreader(nullptr);
        QVERIFY(!registry.ValueExists("\\Software\\Quarlstad\\Tarnel2", "IgnoreDefaultCheck"));
        QCOMPARE(SplitLines(ReadFileText(log)).size(), size_t(4));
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
            {"news:alt.other", 2, 2},                   // no server: the first account's group
            {"news://News.Example.org/", 3, 2},         // another case is another account; empty group
            {"news://news.example.org/alt.test", 3, 2}, // already subscribed
            {"http://news.example.org/alt.new", 3, 2},  // another scheme: refused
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
        // The click's own fetch is what is looked at: a body fetched ahead of the click (the next
        // unread after the one read) would be waited for instead of queued.
        const bool ahead = ui::TBodyPrefetch::Ahead;
        ui::TBodyPrefetch::Ahead = false;
        auto restore = qScopeGuard([ahead] { ui::TBodyPrefetch::Ahead = ahead; });
        TMain w;
        Show(w);
        Child<QTimer>(&w, "OnlineTimer")->stop(); // queued work stays queued: nothing goes online

        w.FolderPanel().SelectGroup(Group(w));
        ClickMessage(w, ByID(w, home.Answer));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("Because."));
        // The click's download starts at once (the reader waits for it) and may have ended, failed
        // for want of a server, by the time the pane shows: what was queued is counted as it comes.
        int queued = 0;
        const auto onChange = w.Queue().OnChange;
        w.Queue().OnChange = [&queued, onChange](TQueueChange change) {
            if (change == TQueueChange::Added) ++queued;
            if (onChange) onChange(change);
        };
        ClickMessage(w, ByID(w, home.Notice));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("&lt;Message has not been downloaded&gt;"));
        QVERIFY(ByID(w, home.Notice).MarkedForDownload());
        QCOMPARE(queued, 1);
        w.Queue().OnChange = onChange;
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

QTEST_MAIN(TestMainWindowFrame)
#include "test_main_window_frame.moc"
