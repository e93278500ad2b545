// The help window as a user meets it: a dialog's Help button and F1 open the dialog's page, links
// move between the pages with a history to go back and forward in, links out go to the desktop and
// links leaving the help folder go nowhere; the program's own link of a help page starts the
// reindex, while the same link written in an article does nothing. The tip of the day steps round
// its tips and keeps its place and its check box in the options; the About window names the
// libraries with the versions they report. With TARNEL_SCREENSHOTS set (and a real display), the
// windows leave pictures there.

#include "UiTestUtil.h"

#include "model/Groups.h"
#include "model/Servers.h"
#include "ui/AboutForm.h"
#include "ui/FolderPanel.h"
#include "ui/HelpViewer.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/ReindexForm.h"
#include "ui/TipForm.h"

#include "Version.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;
using tarnel::ui::TViewHelp;

// Takes the URLs the window hands to the desktop.
class THelpUrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> Opened;
  public slots:
    void Open(const QUrl& url) { Opened << url; }
};

namespace {

namespace fs = std::filesystem;

// A picture of the whole screen when asked for (TARNEL_SCREENSHOTS names the folder).
void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

const char* kTips[] = {"First <b>tip</b>.", "Second tip.", "Third tip."};

// A home with an account, a group holding one downloaded article whose text links to the
// program's reindex, and a program folder of the build's resources with help pages and tips of
// the test's own.
struct THelpHome : TWindowHome {
    std::string Program;
    int32_t GroupID = 0;
    THelpHome() {
        const char* build = std::getenv("TARNEL_PROGRAM_DIR");
        Program = Home.UsePrivateProgramDir();
        if (build)
            fs::copy(build, Program, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove_all(Program + "help");
        auto page = [&](const std::string& name, const std::string& body) {
            WriteFile(Program + "help/" + name,
                      "<html><head><title>" + name + "</title></head><body>" + body + "</body></html>");
        };
        page("contents.htm",
             "<h1>Contents</h1><p>The pages of this test, and links that lead out of them.</p>"
             "<p><a href=\"views.htm\">About views</a></p>"
             "<p><a href=\"https://help.example.org/forum\">The forum</a></p>"
             "<p><a href=\"../html/welcome.htm\">Out of the folder</a></p>"
             "<p><a href=\"file:///etc/passwd\">A file elsewhere</a></p>");
        page("views.htm", "<h1>Views</h1><p><a href=\"filters.htm\">About filters</a></p>");
        page("filters.htm", "<h1>Filters</h1><p><a href=\"blockedsenders.htm\">Blocked senders</a></p>");
        page("blockedsenders.htm", "<h1>Blocked senders</h1>");
        page("reindexmessages.htm", "<h1>Reindex</h1><p><a href=\"tarnel://reindexnow\">Reindex now</a></p>");
        WriteFile(Program + "tips.dat", std::string(kTips[0]) + "\n" + kTips[1] + "\n\n" + kTips[2] + "\n");

        TServers servers;
        TServer& s = servers.Add("news.example.org");
        GroupID = s.Newsgroups().Subscribe("alt.test").ID();
        TRow article{"<own@x>", "Own link", "", "Sat, 12 Dec 2026 10:00:00 +0000"};
        article.Article = Article("<own@x>", "Own link",
                                  "<html><body><p><a href=\"tarnel://reindexnow\">Reindex now</a></p>"
                                  "</body></html>\r\n",
                                  "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n");
        StoreRow(GroupID, 1, article);
    }
};

TNewsgroup* Group(TMain& w) {
    return w.Servers().Item(0).Newsgroups().Find("alt.test");
}

void Show(TMain& w) {
    w.resize(1000, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

QString PageName(TViewHelp* help) {
    return QFileInfo(help->CurrentPage()).fileName();
}

// Clicks a link of a text view by its text, as a person does.
void ClickText(QTextBrowser* view, const QString& text) {
    const QTextCursor found = view->document()->find(text);
    QVERIFY2(!found.isNull(), qPrintable(text));
    QTextCursor middle(view->document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    const QPoint at = view->cursorRect(middle).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Clicks the toolbar button of an action of a window.
void ClickButton(QMainWindow* window, const char* action) {
    QToolBar* bar = window->findChild<QToolBar*>();
    QWidget* button = bar->widgetForAction(window->findChild<QAction*>(action));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

bool IsHelp(QWidget* w) {
    return qobject_cast<TViewHelp*>(w) != nullptr;
}

} // namespace

class TestHelpViewer : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void helpButtonAndF1OpenTheDialogsPage() {
        THelpHome home;
        TMain w;
        Show(w);
        QStringList pages;
        bool helpWasModal = false;
        // The Blocked Senders dialog: its Help button, then F1 in it, each open its page in a help
        // window of their own over the dialog; closing the help leaves the dialog answering.
        OnNextModal(
            [&](QWidget* dialog) {
                auto readHelp = [&](QWidget* help) {
                    auto* h = static_cast<TViewHelp*>(help);
                    QTRY_VERIFY(!h->CurrentPage().isEmpty());
                    pages << PageName(h);
                    helpWasModal = h->isModal() || h->windowModality() != Qt::NonModal;
                    h->close();
                };
                OnNextModal(readHelp, dialog, IsHelp);
                QTest::mouseClick(Child<QPushButton>(dialog, "Help"), Qt::LeftButton);
                OnNextModal(readHelp, dialog, IsHelp);
                QTest::keyClick(dialog, Qt::Key_F1);
                QTest::mouseClick(Child<QPushButton>(dialog, "Close"), Qt::LeftButton);
            },
            &w, [](QWidget* d) { return d->objectName() == "BlockedSender"; });
        w.Action("Blocked")->trigger();
        QCOMPARE(pages, QStringList({"blockedsenders.htm", "blockedsenders.htm"}));
        QVERIFY(helpWasModal);
        // The help windows of the dialog were freed when they closed.
        QTRY_VERIFY(w.findChildren<TViewHelp*>().isEmpty());

        // F1 in the main window opens its page in the shared window; a page that is not there
        // shows the contents instead.
        QTest::keyClick(w.List().Tree(), Qt::Key_F1);
        TViewHelp* shared = ui::SharedHelp();
        QVERIFY(shared);
        QTRY_VERIFY(!shared->CurrentPage().isEmpty());
        QCOMPARE(PageName(shared), QString("contents.htm"));
        QVERIFY(!shared->isModal());
    }

    void linksMoveThroughTheHistory() {
        THelpHome home;
        TMain w;
        Show(w);
        THelpUrlCatcher desktop;
        QDesktopServices::setUrlHandler("https", &desktop, "Open");
        QDesktopServices::setUrlHandler("file", &desktop, "Open");
        const auto unset = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler("https");
            QDesktopServices::unsetUrlHandler("file");
        });

        ui::ShowHelp("contents.htm");
        TViewHelp* help = ui::SharedHelp();
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QTRY_COMPARE(PageName(help), QString("contents.htm"));
        QVERIFY(!help->Action("BrowseBackward")->isEnabled());
        QVERIFY(!help->Action("BrowseForward")->isEnabled());

        // Out of the help folder, a link goes nowhere; a web link goes to the desktop.
        ClickText(help->Browser(), "Out of the folder");
        ClickText(help->Browser(), "A file elsewhere");
        QCOMPARE(PageName(help), QString("contents.htm"));
        ClickText(help->Browser(), "The forum");
        QCOMPARE(desktop.Opened, QList<QUrl>({QUrl("https://help.example.org/forum")}));
        QCOMPARE(help->History().size(), 1);

        // Two links, then back twice to the first page; a new link from there drops the two.
        Shot("30-help-window");
        ClickText(help->Browser(), "About views");
        QCOMPARE(PageName(help), QString("views.htm"));
        ClickText(help->Browser(), "About filters");
        QCOMPARE(PageName(help), QString("filters.htm"));
        QVERIFY(help->Browser()->toPlainText().contains("Filters"));
        ClickButton(help, "BrowseBackward");
        QCOMPARE(PageName(help), QString("views.htm"));
        ClickButton(help, "BrowseBackward");
        QCOMPARE(PageName(help), QString("contents.htm"));
        QVERIFY(help->Browser()->toPlainText().contains("About views"));
        QVERIFY(!help->Action("BrowseBackward")->isEnabled());
        QVERIFY(help->Action("BrowseForward")->isEnabled());
        ClickButton(help, "BrowseForward");
        QCOMPARE(PageName(help), QString("views.htm"));
        ClickButton(help, "BrowseBackward");
        // Loading the page at the history's place again adds nothing.
        help->LoadPage(help->CurrentPage());
        QCOMPARE(help->History().size(), 3);
        ClickText(help->Browser(), "About views");
        QCOMPARE(help->History().size(), 2);
        QVERIFY(!help->Action("BrowseForward")->isEnabled());

        // The text grows and shrinks with its keys.
        const qreal before = help->Browser()->document()->defaultFont().pointSizeF();
        QTest::keyClick(help->Browser(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(help->Browser()->document()->defaultFont().pointSizeF(), before + 1);
        QTest::keyClick(help->Browser(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(help->Browser()->document()->defaultFont().pointSizeF(), before);

        // ShowHelp while the window is on screen brings it to the front with its page.
        ui::ShowHelp("filters.htm");
        QTest::qWait(60);
        QCOMPARE(PageName(help), QString("views.htm"));

        // Its placement is kept for the next help window.
        help->resize(500, 420);
        help->move(40, 30);
        help->close();
        QCOMPARE(Settings().HelpWidth(), 500);
        QCOMPARE(Settings().HelpHeight(), 420);
        TViewHelp next;
        QCOMPARE(next.size(), QSize(500, 420));
    }

    void ownLinkActsOnlyFromTheHelpPages() {
        THelpHome home;
        TMain w;
        Show(w);
        ui::TIndexMessages::AutoStart = false;
        const auto reset = qScopeGuard([] { ui::TIndexMessages::AutoStart = false; });

        // In an article, the link is dead: no reindex, no dialog.
        w.Organise().OfferReindex();
        w.FolderPanel().SelectGroup(Group(w));
        ClickRow(w.List().Tree(), w.List().Model()->index(0, 0));
        QTRY_VERIFY(w.Reading().Pane()->toPlainText().contains("Reindex now"));
        QTRY_VERIFY(!w.Reading().Rendering());
        // A dialog the click would open is seen (and closed) by this timer.
        bool dialogOpened = false;
        QTimer::singleShot(300, [&] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                dialogOpened = true;
                d->close();
            }
        });
        ClickText(w.Reading().Pane(), "Reindex now");
        QTest::qWait(500);
        QVERIFY(!dialogOpened);
        QVERIFY(!ui::TIndexMessages::AutoStart);

        // From the help page, it closes the help window and opens the reindex, started.
        ui::ShowHelp("reindexmessages.htm");
        TViewHelp* help = ui::SharedHelp();
        QTRY_COMPARE(PageName(help), QString("reindexmessages.htm"));
        bool started = false;
        OnNextModal(
            [&](QWidget* d) {
                started = ui::TIndexMessages::AutoStart;
                // Closed before its start comes due.
                QTest::mouseClick(Child<QPushButton>(d, "Close"), Qt::LeftButton);
            },
            nullptr, [](QWidget* d) { return d->objectName() == "IndexMessages"; });
        ClickText(help->Browser(), "Reindex now");
        QTRY_VERIFY(started);
        QVERIFY(!help->isVisible());
    }

    void tipOfTheDayStepsRoundAndKeepsItsPlace() {
        THelpHome home;
        TMain w;
        Show(w);
        Settings().SetCurrentTip(3);
        Settings().SetShowTip(true);
        QString first, afterNext, afterPrevious;
        bool checked = false;
        OnNextModal(
            [&](QWidget* d) {
                auto* tip = static_cast<ui::TTipForm*>(d);
                QCOMPARE(tip->Tips().size(), 3);
                first = Child<QLabel>(d, "TipNumber")->text();
                QVERIFY(tip->View()->toPlainText().contains("Third tip."));
                Shot("32-tip-of-the-day");
                QTest::mouseClick(Child<QPushButton>(d, "NextTip"), Qt::LeftButton);
                afterNext = Child<QLabel>(d, "TipNumber")->text();
                QVERIFY(tip->View()->toPlainText().contains("First tip."));
                QTest::mouseClick(Child<QPushButton>(d, "PreviousTip"), Qt::LeftButton);
                QTest::mouseClick(Child<QPushButton>(d, "PreviousTip"), Qt::LeftButton);
                afterPrevious = Child<QLabel>(d, "TipNumber")->text();
                QCheckBox* box = Child<QCheckBox>(d, "ShowOnStartup");
                checked = box->isChecked();
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
                QCOMPARE(Settings().ShowTip(), false);
                QTest::mouseClick(Child<QPushButton>(d, "Close"), Qt::LeftButton);
            },
            &w, [](QWidget* d) { return d->objectName() == "TipForm"; });
        w.Action("TipOfTheDay")->trigger();
        QCOMPARE(first, QString("Tip 3/3"));
        QCOMPARE(afterNext, QString("Tip 1/3"));
        QCOMPARE(afterPrevious, QString("Tip 2/3"));
        QVERIFY(checked);
        // Closed on tip 2: the next opening shows tip 3, and the tip stays off at start.
        QCOMPARE(Settings().CurrentTip(), 3);
        QCOMPARE(Settings().ShowTip(), false);
        bool shownAtStart = false;
        QTimer::singleShot(200, [&] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                shownAtStart = true;
                d->close();
            }
        });
        ui::ShowTipAtStart(&w, false);
        QTest::qWait(400);
        QVERIFY(!shownAtStart);

        // With ShowTip on (and no wizard just run), the tip shows once the window is up, at the
        // stored tip; a number past the last tip starts again at the first.
        Settings().SetShowTip(true);
        Settings().SetCurrentTip(9);
        QString atStart;
        OnNextModal([&](QWidget* d) {
            atStart = Child<QLabel>(d, "TipNumber")->text();
            QTest::mouseClick(Child<QPushButton>(d, "Close"), Qt::LeftButton);
        });
        ui::ShowTipAtStart(&w, false);
        QTRY_COMPARE(atStart, QString("Tip 1/3"));
        QCOMPARE(Settings().CurrentTip(), 2);
    }

    void aboutNamesTheLibrariesAndTheBuild() {
        THelpHome home;
        TMain w;
        Show(w);
        QMap<QString, QString> libraries;
        QString build, folders;
        QStringList helpMenu, unlicensed;
        // The Help menu, opened with the mouse.
        QMenu* menu = w.menuBar()->findChild<QMenu*>("HelpMenu");
        QVERIFY(menu);
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) helpMenu << a->objectName();
        QCOMPARE(helpMenu,
                 QStringList({"HelpContents", "HelpSupport", "TipOfTheDay", "AboutAction", "OnlineUpdate"}));
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(w.menuBar(), Qt::LeftButton, {},
                              w.menuBar()->actionGeometry(menu->menuAction()).center());
        });
        QTRY_VERIFY(menu->isVisible());
        Shot("37-help-menu");
        OnNextModal(
            [&](QWidget* d) {
                auto* about = static_cast<ui::TAbout*>(d);
                for (int i = 0; i < about->Libraries()->topLevelItemCount(); ++i) {
                    const QTreeWidgetItem* row = about->Libraries()->topLevelItem(i);
                    libraries.insert(row->text(0), row->text(1));
                    if (row->text(2).isEmpty()) unlicensed << row->text(0);
                }
                build = Child<QLabel>(d, "BuildLabel")->text();
                folders = Child<QLabel>(d, "Folders")->text();
                Shot("31-about");
                // A click on the picture closes it.
                QTest::mouseClick(Child<QLabel>(d, "Picture"), Qt::LeftButton);
            },
            &w, [](QWidget* d) { return d->objectName() == "About"; });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(w.Action("AboutAction")).center());
        QTRY_VERIFY(!libraries.isEmpty());
        QCOMPARE(libraries.value("Qt"), QString(qVersion()));
        QCOMPARE(libraries.value("SQLite"), QString(sqlite3_libversion()));
        for (const char* name : {"OpenSSL", "libcurl", "libxml2", "PCRE2", "utf8proc", "zlib", "libzip"})
            QVERIFY2(libraries.value(name).contains(QRegularExpression("\\d+\\.\\d+")), name);
        // Every library names the licence it is used under.
        QCOMPARE(unlicensed, QStringList());
        QCOMPARE(build, QString("Build: ") + TARNEL_BUILD_VERSION);
        QVERIFY(folders.contains(QString::fromStdString(home.Home.Path())));
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestHelpViewer)
#include "test_help_viewer.moc"
