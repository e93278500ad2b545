// Details of the main window: the pane's own links and its web search, what the start-up restores
// (the find bar, the subject columns) and the date in the pane's header, and the subscription
// window's filter, descriptions and the views a new subscription gets.

#include "UiTestUtil.h"

#include "app/Folders.h"
#include "app/Registry.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/Views.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/GroupListModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/SetupNewsgroupsForm.h"

#include <QAction>
#include <QHeaderView>
#include <QListWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

namespace {

// An account "Example" with alt.test holding the downloaded "Question" and "Undated", whose date
// cannot be read; alt.test has its two
// default views. The stored group list holds 400 more groups and three with descriptions.
struct TDetailsHome : TWindowHome {
    // Stored IDs that the constructor fills; the tests click the two messages and look up the
    // group by them.
    int32_t GroupID = 0, Question = 0, Undated = 0;
    TDetailsHome() {
        TServers servers;
        TServer& s = servers.Add("news.example.org");
        s.SetDisplayName("Example");
        GroupID = s.Newsgroups().Subscribe("alt.test").ID();
        // Gives alt.test its two default views, "Unread Messages" among them, which the tests
        // click in the folder tree.
        AddDefaultViews(GroupID);
        TRow q{"<q@x>", "Question", "", "Sat, 12 Dec 2026 10:00:00 +0000"};
        q.Article = Article("<q@x>", "Question", "Does anyone know why the kettle whistles?\r\n");
        Question = StoreRow(GroupID, 1, q);
        // "sometime" is a date that cannot be read; the pane then shows no Date line.
        TRow u{"<u@x>", "Undated", "", "sometime"};
        u.Article = Article("<u@x>", "Undated", "No date.\r\n");
        Undated = StoreRow(GroupID, 2, u);
        // 4 names plus 400 fillers make 404 stored groups; with alt.test subscribed, the
        // subscription list shows 403.
        std::vector<std::string> names = {"alt.test", "comp.lang.c", "comp.lang.c++", "rec.crafts.knitting"};
        for (int i = 0; i < 400; ++i)
            names.push_back("alt.filler.g" + std::to_string(i));
        s.StoreGroups(names);
        // The descriptions carry an escape character and a tab, which the subscription list shows
        // in a readable form.
        s.StoreDescriptions({{"comp.lang.c", "The C language"},
                             {"comp.lang.c++", "C++ \x1b[31min red"},
                             {"rec.crafts.knitting", "Knitting and\tcrochet"}});
    }
};

void Show(TMain& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

TNewsgroup* Group(TMain& w) {
    return w.Servers().Item(0).Newsgroups().Find("alt.test");
}

// Walks every item of the folder tree, depth first, and returns the first whose label starts with
// the text, or nullptr. A prefix is used, so a label that carries more text after the name still
// matches.
QTreeWidgetItem* Node(TMain& w, const QString& startsWith) {
    for (QTreeWidgetItemIterator it(w.FolderPanel().Tree()); *it; ++it)
        if ((*it)->text(0).startsWith(startsWith)) return *it;
    return nullptr;
}

// Parents are expanded and the item scrolled into view first; a hidden or off-screen item has no
// usable rect, and the click would land on the wrong item.
void ClickNode(TMain& w, QTreeWidgetItem* node) {
    QVERIFY(node);
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    w.FolderPanel().Tree()->scrollToItem(node);
    QTest::mouseClick(w.FolderPanel().Tree()->viewport(), Qt::LeftButton, {},
                      w.FolderPanel().Tree()->visualItemRect(node).center());
    QCOMPARE(w.FolderPanel().Tree()->currentItem(), node);
}

// Waits until the list has focused the message and the pane has finished rendering, so reads of
// the pane that follow see this message.
void ClickMessage(TMain& w, int32_t id) {
    const TNewsMessage m = Group(w)->Messages().FindByID(id);
    QVERIFY(m);
    ClickRow(w.List().Tree(), w.List().Model()->IndexOf(m));
    QTRY_VERIFY(w.List().FocusedMessage() == m);
    QTRY_VERIFY(!w.Reading().Rendering());
}

// Where a text of the pane is shown (the middle of its first occurrence), in the viewport.
QPoint TextPoint(ui::THTMLView* pane, const QString& text) {
    // find selects the first occurrence; the cursor is placed at its middle (a selection from 10
    // to 16 gives 13). qFatal stops the run when the text is missing, instead of clicking
    // somewhere else.
    const QTextCursor found = pane->document()->find(text);
    if (found.isNull()) qFatal("the pane does not show %s", qPrintable(text));
    QTextCursor middle(pane->document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    return pane->cursorRect(middle).center();
}

void ClickText(TMain& w, const QString& text) {
    ui::THTMLView* pane = w.Reading().Pane();
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, TextPoint(pane, text));
}

// Clicks the button of that name in the next dialog that holds a control of the name given.
void CloseNextDialog(const char* holding, const char* button, bool* seen) {
    // The handler is registered before the click that opens the modal dialog. The predicate
    // matches a dialog by its own name or by a child of that name, and `seen` records that it ran.
    OnNextModal(
        [=](QWidget* d) {
            *seen = true;
            QTest::mouseClick(Child<QPushButton>(d, button), Qt::LeftButton);
        },
        nullptr,
        [holding](QWidget* d) { return d->objectName() == holding || d->findChild<QWidget*>(holding); });
}

} // namespace

// Each slot builds its own TDetailsHome and main window.
class TestWindowDetails : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    // Each row gives a search address, the searched text and the expected URL; an empty expected
    // URL means WebSearchUrl must give an invalid URL.
    void webSearchAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        // Every %s is replaced by the percent-encoded text, so the space becomes %20 and the rest
        // of the address stays as it is.
        QTest::newRow("placeholder") << "https://search.example/?q=%s&lang=en"
                                     << "kettle whistle"
                                     << "https://search.example/?q=kettle%20whistle&lang=en";
        // &, =, #, / and ? are encoded, so the text cannot end the query or add parameters.
        QTest::newRow("characters that end a query") << "https://search.example/?q=%s"
                                                     << "a&b=c #d/e?"
                                                     << "https://search.example/?q=a%26b%3Dc%20%23d%2Fe%3F";
        // Text that is not ASCII is encoded from UTF-8: é gives %C3%A9.
        QTest::newRow("not ASCII") << "http://search.example/s/%s"
                                   << "caf\u00e9"
                                   << "http://search.example/s/caf%C3%A9";
        // With no %s the text is appended, and its own % is encoded as %25.
        QTest::newRow("appended without a placeholder") << "https://search.example/?q="
                                                        << "100%"
                                                        << "https://search.example/?q=100%25";
        QTest::newRow("every placeholder") << "https://search.example/?q=%s&again=%s"
                                           << "x y"
                                           << "https://search.example/?q=x%20y&again=x%20y";
        // Schemes other than the web's, and an address without a host, give no URL.
        QTest::newRow("not a web address") << "javascript:alert('%s')"
                                           << "x"
                                           << "";
        QTest::newRow("a file") << "file:///etc/%s"
                                << "passwd"
                                << "";
        QTest::newRow("no host") << "https:///%s"
                                 << "x"
                                 << "";
    }
    void webSearchAddresses() {
        QFETCH(QString, address);
        QFETCH(QString, text);
        QFETCH(QString, url);
        const QUrl made = ui::WebSearchUrl(address, text);
        // An invalid result is compared as an empty string, which matches the rows that expect
        // none.
        QCOMPARE(made.isValid() ? made.toString(QUrl::FullyEncoded) : QString(), url);
    }

    // Links in the reading pane open the group's and the view's dialogs or add a view; a selected
    // word offers a web search, which is opened through OpenUrl.
    void paneLinksOpenDialogsAndTheWebSearch() {
        TDetailsHome home;
        TMain w;
        Show(w);
        QList<QUrl> opened;
        // Replaced, so no browser opens; each address passed on is recorded and reported as
        // opened.
        w.Reading().OpenUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        ClickNode(w, Node(w, "alt.test"));
        QCOMPARE(w.Reading().State(), ui::TPaneState::Group);

        // The group's page: the filters, a new view and the group's properties.
        bool seen = false;
        CloseNextDialog("FilterSetup", "Close", &seen);
        ClickText(w, "Create a filter");
        QTRY_VERIFY(seen);
        seen = false;
        CloseNextDialog("NewsgroupOptions", "Cancel", &seen);
        ClickText(w, "Newsgroup properties");
        QTRY_VERIFY(seen);
        // The count before the click; the link must add exactly one view.
        const int64_t views = Count("select count(*) from views");
        ClickText(w, "Add a new view of this newsgroup");
        QTRY_COMPARE(Count("select count(*) from views"), views + 1);

        // A view's page: its properties.
        ClickNode(w, Node(w, "Unread Messages"));
        QCOMPARE(w.Reading().State(), ui::TPaneState::View);
        seen = false;
        CloseNextDialog("ViewName", "Cancel", &seen);
        ClickText(w, "View properties");
        QTRY_VERIFY(seen);

        ClickNode(w, Node(w, "alt.test"));
        ClickMessage(w, home.Question);
        // The links so far opened dialogs in the program; none of them went to OpenUrl.
        QVERIFY(opened.isEmpty());

        // A word selected in the pane: its menu offers the web search, which opens the address of
        // the option with the word.
        Settings().SetWebSearchAddress("https://search.example/find?q=%s&from=tarnel");
        ui::THTMLView* pane = w.Reading().Pane();
        const QPoint word = TextPoint(pane, "kettle");
        // A double click selects the word under the pointer.
        QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, word);
        QCOMPARE(w.Reading().SelectedText(), QString("kettle"));
        QStringList entries;
        // The menu's "GoogleSelected" entry is chosen, and its entries are recorded.
        OnNextMenu("GoogleSelected", &entries);
        // Built by hand at the word: a position in the viewport and the same point in screen
        // coordinates.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, word, pane->viewport()->mapToGlobal(word));
        QApplication::sendEvent(pane->viewport(), &menu);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(entries, (QStringList{"BlockSender", "CopyText", "SelectAll", "GoogleSelected"}));
        QCOMPARE(w.Action("GoogleSelected")->text(), QString("Search the web for \u201Ckettle\u201D"));
        QCOMPARE(opened.first().toString(QUrl::FullyEncoded),
                 QString("https://search.example/find?q=kettle&from=tarnel"));
        // Nothing selected: no web search in the menu (a click later than a double click's).
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, word);
        QVERIFY(w.Reading().SelectedText().isEmpty());
        entries.clear();
        OnNextMenu("", &entries);
        QApplication::sendEvent(pane->viewport(), &menu);
        // QTRY, because the entries are recorded only when the menu appears.
        QTRY_VERIFY(!entries.isEmpty());
        QVERIFY(!entries.contains("GoogleSelected"));
    }

    void paneHeaderShowsTheDateAsTheListDoes() {
        TDetailsHome home;
        TMain w;
        Show(w);
        ClickNode(w, Node(w, "alt.test"));
        ClickMessage(w, home.Question);
        const QModelIndex row = w.List().Model()->IndexOf(Group(w)->Messages().FindByID(home.Question));
        // The list's date text for the message; the pane header must show the same string.
        const QString listed = row.siblingAtColumn(ui::TMessageTreeModel::ColSent).data().toString();
        QVERIFY(!listed.isEmpty());
        // From, Subject, then the date, in the list's format.
        const QString text = w.Reading().Pane()->document()->toPlainText();
        // Positions in the pane's text: Subject first, then Date, then Newsgroups.
        const qsizetype subject = text.indexOf("Subject: Question");
        const qsizetype date = text.indexOf("Date: " + listed);
        QVERIFY(subject >= 0);
        QVERIFY(date > subject);
        QVERIFY(text.indexOf("Newsgroups: alt.test") > date);
        // A date that could not be read gives no line.
        ClickMessage(w, home.Undated);
        QVERIFY(w.Reading().Pane()->document()->toPlainText().contains("Subject: Undated"));
        QVERIFY(!w.Reading().Pane()->document()->toPlainText().contains("Date:"));
    }

    void findBarAndSubjectColumnsComeBackAtStart() {
        TDetailsHome home;
        // Set before any window is made, so the first window starts with these widths.
        Settings().SetMessageTreeSubjectWidth(333);
        Settings().SetLocalMessageTreeSubjectWidth(277);
        {
            TMain w;
            Show(w);
            QCOMPARE(w.List().Tree()->header()->sectionSize(0), 333);
            QCOMPARE(w.Local().Tree()->header()->sectionSize(0), 277);
            // The user widens the subject with the mouse and hides the find bar.
            ClickNode(w, Node(w, "alt.test"));
            QHeaderView* header = w.List().Tree()->header();
            // One pixel inside the right edge of the subject section, where the header's resize
            // grip is; dragging 40 px gives 333 + 40 = 373.
            const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
            const int middle = header->height() / 2;
            QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, middle));
            QTest::mouseMove(header->viewport(), QPoint(edge + 20, middle));
            QTest::mouseMove(header->viewport(), QPoint(edge + 40, middle));
            QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, middle));
            QCOMPARE(header->sectionSize(0), 373);
            // The find bar is hidden before closing; the second window shows it anyway, because
            // its hidden state is not kept.
            w.findChild<QToolBar*>("FindBar")->hide();
            // Closing the window writes the new width, which the checks after the block read back.
            QVERIFY(w.close());
        }
        QCOMPARE(Settings().MessageTreeSubjectWidth(), 373);
        // The local list's width was not dragged, so it keeps its 277.
        QCOMPARE(Settings().LocalMessageTreeSubjectWidth(), 277);
        TMain again;
        Show(again);
        QCOMPARE(again.List().Tree()->header()->sectionSize(0), 373);
        QVERIFY(again.findChild<QToolBar*>("FindBar")->isVisible());
        QVERIFY(again.findChild<QLineEdit*>("FindEdit")->isVisible());
    }

    void subscriptionListFiltersAsTypedWithDescriptions() {
        TDetailsHome home;
        TMain w;
        Show(w);
        ClickNode(w, Node(w, "Example"));
        bool checked = false;
        // The handler runs while the modal dialog is open and makes every check inside it; the
        // trigger below returns only after Close.
        OnNextModal(
            [&](QWidget* d) {
                auto* dialog = qobject_cast<ui::TSetupNewsgroups*>(d);
                QVERIFY(dialog);
                ui::TGroupListModel* model = dialog->GroupsModel();
                // The stored list less the subscribed group, read once half a second after opening.
                QTRY_COMPARE(model->rowCount(), 403);
                auto* filter = Child<QLineEdit>(d, "FilterEdit");
                auto* list = Child<QTreeView>(d, "UnsubscribedList");
                filter->setFocus();
                // Each key filters: "c" is in many names, "cr" in the knitting group's alone.
                QTest::keyClick(filter, Qt::Key_C);
                QCOMPARE(model->rowCount(), 3);
                QTest::keyClick(filter, Qt::Key_R);
                QCOMPARE(model->rowCount(), 1);
                QCOMPARE(model->index(0, ui::TGroupListModel::ColDescription).data().toString(),
                         QString("Knitting and crochet"));
                QTest::keyClick(filter, Qt::Key_Backspace);
                // Backspace leaves "c", and typing the rest makes "comp.lang.c", which matches
                // comp.lang.c and comp.lang.c++.
                QTest::keyClicks(filter, "omp.lang.c");
                QCOMPARE(model->rowCount(), 2);
                QCOMPARE(dialog->Panel(1), QString("2 groups"));
                QCOMPARE(model->index(0, 0).data().toString(), QString("comp.lang.c"));
                QCOMPARE(model->index(0, 1).data().toString(), QString("The C language"));
                // The server's text never reaches the window with its control characters.
                QCOMPARE(model->index(1, 1).data().toString(), QString("C++ \\x1b[31min red"));
                // Subscribing by mouse: the group gets the default views, as tarnel-cli gives them.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualRect(model->index(1, 0)).center());
                QTest::mouseClick(Child<QPushButton>(d, "Subscribe"), Qt::LeftButton);
                QCOMPARE(model->rowCount(), 1);
                QCOMPARE(Child<QListWidget>(d, "SubscribedList")->count(), 2);
                const std::string group = "(select ID from newsgroups where GroupName = 'comp.lang.c++')";
                QCOMPARE(Count("select count(*) from views where GroupID = " + group +
                               " and Name = 'Unread Messages' and UnreadOnly = 1 and FullThread = 1"),
                         1);
                QCOMPARE(Count("select count(*) from views where GroupID = " + group +
                               " and Name = 'Watched Messages' and WatchedOnly = 1 and FullThread = 1"),
                         1);
                // An empty filter shows all the rest again.
                filter->clear();
                // With the filter cleared, the 403 less the new subscription gives 402.
                QCOMPARE(model->rowCount(), 402);
                checked = true;
                QTest::mouseClick(Child<QPushButton>(d, "Close"), Qt::LeftButton);
            },
            nullptr, [](QWidget* d) { return d->objectName() == "SetupNewsgroups"; });
        w.Action("NewsgroupsAction")->trigger();
        // Proves the handler ran, since a failed QVERIFY inside it would only leave that handler.
        QVERIFY(checked);
        QVERIFY(Node(w, "comp.lang.c++"));

        // A news address passed to the program subscribes the same way.
        TRegistry(CreateHomeDir())
            .WriteString("\\Software\\Quarlstad\\Tarnel2", "PassedURL",
                         "news://news.example.org/rec.crafts.knitting");
        // The URL is read from the registry value written above; the group it names gets the same
        // two default views.
        w.FolderPanel().HandlePassedURL();
        QCOMPARE(Count("select count(*) from views where GroupID = (select ID from newsgroups where "
                       "GroupName = 'rec.crafts.knitting')"),
                 2);
    }
};

QTEST_MAIN(TestWindowDetails)
#include "test_window_details.moc"
