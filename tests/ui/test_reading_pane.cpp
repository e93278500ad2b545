// The reading pane against what articles hold, driven as a person reads: rows clicked, links pointed at and
// clicked with the mouse in the pane. An HTML-only article shows sanitised, links keep their port and path, a
// link's target shows on hover and a misleading one is marked and asked about, fields with direction controls
// stay in order, and a line too long to lay out at once is cut into paragraphs.

#include "UiTestUtil.h"

#include "app/FileUtils.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "ui/EditMessageForm.h"
#include "ui/FolderPanel.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"
#include "ui/QtDispatcher.h"
#include "ui/ReadingPane.h"
#include "ui/Writing.h"

#include <QAction>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeView>
#include <QtTest>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TMain;

// Takes the URLs the window hands to the desktop.
class TUrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> Opened;
  public slots:
    void Open(const QUrl& url) { Opened << url; }
};

namespace {

const std::string kRlo = "\xe2\x80\xae";                        // RIGHT-TO-LEFT OVERRIDE
const std::string kFsi = "\xe2\x81\xa8", kPdi = "\xe2\x81\xa9"; // the isolate around a field
const std::string kShownRlo = "\xe2\x9f\xa8U+202E\xe2\x9f\xa9"; // how the window shows the override

// alt.test with the articles the tests read, all downloaded.
struct TPaneHome : TWindowHome {
    int32_t GroupID = 0, Links = 0, HtmlOnly = 0, Override = 0, LongLine = 0;
    std::string Line; // the long line's text
    TPaneHome() {
        TServers servers;
        TServer& s = servers.Add("news.example.org");
        GroupID = s.Newsgroups().Subscribe("alt.test").ID();
        TRow links{"<links@x>", "Links", "", "Sat, 12 Dec 2026 10:00:00 +0000"};
        links.Article =
            Article("<links@x>", "Links", "Status at http://127.0.0.1:18931/plain-a03?x=1#f now.\r\n");
        Links = StoreRow(GroupID, 1, links);
        TRow html{"<html@x>", "HTML only", "", "Sat, 12 Dec 2026 09:00:00 +0000"};
        html.Article =
            Article("<html@x>", "HTML only",
                    "<html><body><p>Shown <b>bold</b></p><script>alert(1)</script>"
                    "<p>Log in: <a href=\"https://evil.example/steal\">https://www.bank.example/login</a>"
                    "</p><p><a href=\"https://www.bank.example/help\">www.bank.example</a></p>"
                    "</body></html>\r\n",
                    "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n");
        HtmlOnly = StoreRow(GroupID, 2, html);
        const std::string subject = "Invoice " + kRlo + "fdp.exe";
        TRow override{"<rlo@x>", subject, "", "Sat, 12 Dec 2026 08:00:00 +0000"};
        override.From = "Bob " + kRlo + "moc.evil@bob <bob@example.com>";
        override.Article = Article("<rlo@x>", subject, "Pay it.\r\n");
        Override = StoreRow(GroupID, 3, override);
        while (Line.size() < 100000)
            Line += "words on one very long line ";
        TRow longLine{"<long@x>", "Long line", "", "Sat, 12 Dec 2026 07:00:00 +0000"};
        longLine.Article = Article("<long@x>", "Long line", Line + "\r\nafter\r\n");
        LongLine = StoreRow(GroupID, 4, longLine);
    }
};

TNewsgroup* Group(TMain& w) {
    return w.Servers().Item(0).Newsgroups().Find("alt.test");
}

void Show(TMain& w) {
    w.resize(1100, 760);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The first tick of a store whose index is new offers the reindex in the pane: it comes now,
    // not over a message being read.
    w.Organise().OfferReindex();
    w.FolderPanel().SelectGroup(Group(w));
}

// Clicks the message's row in the list, as a reader does, and waits for the pane.
void SelectRow(TMain& w, int32_t id) {
    const QModelIndex target = w.List().Model()->IndexOf(Group(w)->Messages().FindByID(id));
    QVERIFY(target.isValid());
    ClickRow(w.List().Tree(), target);
    QCOMPARE(w.List().Tree()->currentIndex().siblingAtColumn(0), target);
    QTRY_VERIFY(!w.Reading().Rendering());
}

// The middle of a text shown in the pane (its last place with last), in its viewport's coordinates.
QPoint PointAt(TMain& w, const QString& text, bool last = false) {
    QTextDocument* document = w.Reading().Pane()->document();
    const QTextCursor found =
        last ? document->find(text, document->characterCount(), QTextDocument::FindBackward)
             : document->find(text);
    if (found.isNull()) return {};
    QTextCursor middle(w.Reading().Pane()->document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    return w.Reading().Pane()->cursorRect(middle).center();
}

} // namespace

class TestReadingPane : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void linksShowWhereTheyLeadAndKeepTheirPath() {
        TPaneHome home;
        TMain w;
        Show(w);
        TUrlCatcher desktop;
        QDesktopServices::setUrlHandler("http", &desktop, "Open");
        QDesktopServices::setUrlHandler("https", &desktop, "Open");
        const auto unset = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler("http");
            QDesktopServices::unsetUrlHandler("https");
        });

        // A plain-text link: its port, path, query and fragment are part of it, on hover and on a
        // click.
        SelectRow(w, home.Links);
        const QPoint link = PointAt(w, "plain-a03");
        QVERIFY(!link.isNull());
        QTest::mouseMove(w.Reading().Pane()->viewport(), link);
        QTRY_COMPARE(w.statusBar()->currentMessage(), QString("http://127.0.0.1:18931/plain-a03?x=1#f"));
        QTest::mouseClick(w.Reading().Pane()->viewport(), Qt::LeftButton, {}, link);
        QTRY_COMPARE(desktop.Opened.size(), 1);
        QCOMPARE(desktop.Opened.last(), QUrl("http://127.0.0.1:18931/plain-a03?x=1#f"));
        QTest::mouseMove(w.Reading().Pane()->viewport(), QPoint(2, 2));
        QTRY_VERIFY(w.statusBar()->currentMessage().isEmpty());
        // Nor does it stay when another message takes the pane while the mouse is over the link.
        QTest::mouseMove(w.Reading().Pane()->viewport(), link);
        QTRY_VERIFY(!w.statusBar()->currentMessage().isEmpty());
        SelectRow(w, home.Override);
        QVERIFY(w.statusBar()->currentMessage().isEmpty());

        // An article that is nothing but HTML shows through the sanitiser, its link that shows the
        // bank's address and leads elsewhere marked in the pane.
        SelectRow(w, home.HtmlOnly);
        QVERIFY(w.Reading().Pane()->Html().contains("<p>Shown <b>bold</b></p>"));
        QVERIFY(!w.Reading().Pane()->Html().contains("script", Qt::CaseInsensitive));
        QVERIFY(w.Reading().Pane()->toPlainText().contains("Shown bold"));
        QVERIFY(w.Reading().Pane()->toPlainText().contains("misleading link: it opens evil.example"));
        const QPoint bank = PointAt(w, "www.bank.example/login");
        QTest::mouseMove(w.Reading().Pane()->viewport(), bank);
        QTRY_COMPARE(w.statusBar()->currentMessage(),
                     QString("Misleading link: it opens https://evil.example/steal"));
        // Clicking it asks first, naming both addresses; No opens nothing.
        QString question;
        AnswerMessage(&question, &w, QMessageBox::No);
        QTest::mouseClick(w.Reading().Pane()->viewport(), Qt::LeftButton, {}, bank);
        QTRY_VERIFY(!question.isEmpty());
        QVERIFY(question.contains("https://www.bank.example/login"));
        QVERIFY(question.contains("https://evil.example/steal"));
        QCOMPARE(desktop.Opened.size(), 1);
        AnswerMessage(nullptr, &w, QMessageBox::Yes);
        QTest::mouseClick(w.Reading().Pane()->viewport(), Qt::LeftButton, {}, bank);
        QTRY_COMPARE(desktop.Opened.size(), 2);
        QCOMPARE(desktop.Opened.last(), QUrl("https://evil.example/steal"));
        // A link that is what its text says opens without a question.
        QTest::mouseClick(w.Reading().Pane()->viewport(), Qt::LeftButton, {},
                          PointAt(w, "www.bank.example", true));
        QTRY_COMPARE(desktop.Opened.size(), 3);
        QCOMPARE(desktop.Opened.last(), QUrl("https://www.bank.example/help"));

        // "Save as HTML" writes what the pane shows.
        const QString path = QString::fromStdString(home.Home.Scratch() + "saved.html");
        QVERIFY(w.Reading().SaveAsHTMLTo(path));
        const std::string saved = ReadFileText(path.toStdString());
        QVERIFY(saved.find("<p>Shown <b>bold</b></p>") != std::string::npos);
        QVERIFY(saved.find("misleading link: it opens evil.example") != std::string::npos);
    }

    void directionControlsReorderNothing() {
        TPaneHome home;
        TMain w;
        Show(w);
        const QModelIndex row = w.List().Model()->IndexOf(Group(w)->Messages().FindByID(home.Override));
        // The list: each field isolated, the override shown instead of acting.
        QCOMPARE(row.siblingAtColumn(ui::TMessageTreeModel::ColSubject).data().toString(),
                 QString::fromStdString(kFsi + "Invoice " + kShownRlo + "fdp.exe" + kPdi));
        QCOMPARE(row.siblingAtColumn(ui::TMessageTreeModel::ColFrom).data().toString(),
                 QString::fromStdString(kFsi + "Bob " + kShownRlo + "moc.evil@bob <bob@example.com>" + kPdi));
        // The pane's header lines.
        SelectRow(w, home.Override);
        const QString pane = w.Reading().Pane()->toPlainText();
        QVERIFY2(pane.contains(
                     QString::fromStdString("Subject: " + kFsi + "Invoice " + kShownRlo + "fdp.exe" + kPdi)),
                 qPrintable(pane));
        QVERIFY(pane.contains(QString::fromStdString(kShownRlo + "moc.evil@bob")));
        QVERIFY(!pane.contains(QString::fromStdString(kRlo)));
        // The title of the reply's editor.
        w.Action("CreateReply")->trigger();
        QCOMPARE(w.Writing().Editors().size(), 1);
        ui::TEditMessage* editor = w.Writing().Editors().first();
        QCOMPARE(editor->windowTitle(), QString::fromStdString("Edit Message - " + kFsi + "Re: Invoice " +
                                                               kShownRlo + "fdp.exe" + kPdi));
        AnswerMessage(nullptr, nullptr, QMessageBox::No); // no draft kept
        QVERIFY(editor->close());
    }

    void aHugeLineIsLaidOutInParagraphs() {
        TPaneHome home;
        TMain w;
        Show(w);
        SelectRow(w, home.LongLine);
        int longest = 0, blocks = 0;
        for (QTextBlock b = w.Reading().Pane()->document()->begin(); b.isValid(); b = b.next()) {
            longest = std::max(longest, static_cast<int>(b.text().size()));
            ++blocks;
        }
        QVERIFY2(longest <= ui::THTMLView::kMaxParagraph, qPrintable(QString::number(longest)));
        QVERIFY(blocks > 50);
        // Nothing of the line is lost or changed: the cuts come after blanks.
        const QString text = w.Reading().Pane()->toPlainText();
        const QString line = QString::fromStdString(home.Line);
        const qsizetype start = text.indexOf("words on one");
        QVERIFY(start >= 0);
        QString shown = text.mid(start, line.size() + blocks);
        shown.remove('\n');
        QVERIFY(shown.startsWith(line));
        QVERIFY(text.contains("\nafter"));
    }
};

QTEST_MAIN(TestReadingPane)
#include "test_reading_pane.moc"
