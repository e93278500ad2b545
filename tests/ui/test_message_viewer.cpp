// The message viewer as a reader uses it: a double click on a downloaded message opens it in a
// window of its own, listed in the Windows menu; Ctrl+H shows every header line, the raw view shows
// the article exactly as stored with its control characters and 8-bit bytes as visible escapes,
// ROT-13 turns the text and back; its moves take the main window's list along; Ctrl+R starts a
// follow-up in the editor; and it comes back where it was closed. With TARNEL_SCREENSHOTS set (and
// a real display), the windows leave pictures there.

#include "MainWindowFixture.h"

#include "model/Compose.h"
#include "model/MessageDocument.h"
#include "store/Query.h"
#include "ui/EditMessageForm.h"
#include "ui/ViewMessageForm.h"
#include "ui/Writing.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TViewMessage;

namespace {

// A picture of the whole screen when asked for (TARNEL_SCREENSHOTS names the folder).
void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// The article of the raw view: an escape sequence, a bell, a lone CR, DEL, a Latin-1 byte, a UTF-8
// letter and text that would be markup or an entity if it were taken as HTML.
const std::string kRawArticle =
    "From: Writer <writer@example.com>\r\nNewsgroups: alt.test\r\n"
    "Subject: Raw\r\nMessage-ID: <raw@x>\r\nX-Tool: <b>bold?</b> &amp; \\x41\r\n\r\n"
    "Colour \x1b[31mred\x1b[0m and a bell\x07.\r\n"
    "Half\rline, del\x7f, caf\xe9 and caf\xc3\xa9.\r\n"
    "\tTabbed line.\r\n";

// The group of the main window's tests, with a fifth message holding the raw article.
struct TViewerHome : TGroupHome {
    int32_t Raw = 0;
    TViewerHome() {
        TRow raw{"<raw@x>", "Raw", "", "Sat, 12 Dec 2026 08:00:00 +0000"};
        raw.Article = "From: Writer <writer@example.com>\r\n\r\nplaceholder\r\n";
        Raw = StoreRow(GroupID, 5, raw);
        TQuery q("update newsmessages set RawMessage = :Raw where ID = :ID");
        q.SetBlob("Raw", kRawArticle).SetInteger("ID", Raw);
        q.ExecSQL();
    }
};

QList<TViewMessage*> Viewers(TMain& w) {
    QList<TViewMessage*> out;
    for (TViewMessage* v : w.findChildren<TViewMessage*>())
        if (v->isVisible()) out << v;
    return out;
}

QStringList WindowsMenu(TMain& w) {
    QStringList out;
    for (QAction* a : w.menuBar()->findChild<QMenu*>("WindowsMenu")->actions())
        out << a->text();
    return out;
}

// Opens the message in a viewer with a double click on its row, as a reader does.
TViewMessage* DoubleClick(TMain& w, int32_t id) {
    const QModelIndex index = w.List().Model()->IndexOf(ByID(w, id));
    ClickRow(w.List().Tree(), index);
    const int before = static_cast<int>(Viewers(w).size());
    QTest::mouseDClick(w.List().Tree()->viewport(), Qt::LeftButton, {},
                       w.List().Tree()->visualRect(index).center());
    if (Viewers(w).size() != before + 1) return nullptr;
    TViewMessage* v = Viewers(w).last();
    if (!QTest::qWaitForWindowActive(v)) return nullptr;
    QTest::qWait(20);
    return v;
}

// Picks an entry of a menu of the window's menu bar with the mouse.
void ClickMenu(QMainWindow* window, const char* menuName, QAction* entry, const char* shot = nullptr) {
    QMenu* menu = window->menuBar()->findChild<QMenu*>(menuName);
    QVERIFY(menu);
    QTest::mouseClick(window->menuBar(), Qt::LeftButton, {},
                      window->menuBar()->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    if (shot) Shot(shot);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QTRY_VERIFY(!menu->isVisible());
}

QString Text(TViewMessage* v) {
    return v->View()->toPlainText();
}

void OpenGroup(TMain& w) {
    w.resize(1000, 700);
    w.move(0, 0);
    Show(w);
    w.FolderPanel().SelectGroup(Group(w));
    w.List().Tree()->expandAll();
}

} // namespace

class TestMessageViewer : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::InstallQtMainThread(); }

    void doubleClickOpensViewersListedInTheWindowsMenu() {
        TViewerHome home;
        TMain w;
        OpenGroup(w);
        TViewMessage* question = DoubleClick(w, home.Question);
        QVERIFY(question);
        QVERIFY(Text(question).contains("Does anyone know <why>?"));
        QCOMPARE(question->Field("Sender")->text(), QString("Writer <writer@example.com>"));
        QCOMPARE(question->Field("Newsgroups")->text(), QString("alt.test"));
        QCOMPARE(question->Field("Subject")->text(), QString("Question"));
        // A fresh options file: 615 by 382, centred on the main window.
        QCOMPARE(question->size(), QSize(615, 382));
        QVERIFY((question->geometry().center() - w.geometry().center()).manhattanLength() <= 8);
        // Its toolbar is the list "ViewToolbar", the font button after it.
        QStringList buttons;
        for (QAction* a : question->Toolbar()->actions())
            if (!a->isSeparator()) buttons << a->objectName();
        QCOMPARE(buttons,
                 QStringList({"ReplyToGroup", "SaveAs", "PrintMessage", "PreviousThread", "PreviousMessage",
                              "NextMessage", "NextUnread", "NextThread", "ShowHeaders", "ChangeFont"}));
        Shot("33-message-viewer");
        // A list the customising dialog saves builds the toolbar again, an entry no action
        // carries left out.
        TViewMessage::CustomiseDialog = [](QWidget*, TSettingsList& list, const QHash<QString, QAction*>&) {
            list.Clear();
            for (const char* item : {"13", "-1", "99", "7"})
                list.Add(item);
            list.Save();
            return true;
        };
        const auto unset = qScopeGuard([] { TViewMessage::CustomiseDialog = nullptr; });
        TViewMessage* custom = DoubleClick(w, home.Raw);
        QVERIFY(custom);
        QVERIFY(custom->Action("CustomiseToolbar")->isEnabled());
        custom->Action("CustomiseToolbar")->trigger();
        buttons.clear();
        for (QAction* a : custom->Toolbar()->actions())
            if (!a->isSeparator()) buttons << a->objectName();
        QCOMPARE(buttons, QStringList({"ReplyToGroup", "ShowHeaders", "ChangeFont"}));
        QTest::keyClick(custom->View(), Qt::Key_Escape);
        QTRY_COMPARE(WindowsMenu(w), QStringList({"View Message - Question"}));
        question->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(question));

        TViewMessage* answer = DoubleClick(w, home.Answer);
        QVERIFY(answer);
        QTRY_COMPARE(WindowsMenu(w), QStringList({"View Message - Question", "View Message - Re: Question"}));
        QVERIFY(w.menuBar()->findChild<QMenu*>("WindowsMenu")->menuAction()->isEnabled());
        // Picking an entry brings that window to the front.
        ClickMenu(&w, "WindowsMenu", w.menuBar()->findChild<QMenu*>("WindowsMenu")->actions().at(0),
                  "36-windows-menu");
        QTRY_COMPARE(QApplication::activeWindow(), question);
        // Esc closes a viewer; only its entry goes.
        QTest::keyClick(question->View(), Qt::Key_Escape);
        QTRY_COMPARE(WindowsMenu(w), QStringList({"View Message - Re: Question"}));

        // Moved and resized, closed, it opens there again.
        answer->resize(700, 450);
        answer->move(120, 90);
        const QRect placed = answer->geometry();
        answer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(answer));
        QTest::keyClick(answer->View(), Qt::Key_Escape);
        QTRY_VERIFY(WindowsMenu(w).isEmpty());
        QVERIFY(!w.menuBar()->findChild<QMenu*>("WindowsMenu")->menuAction()->isEnabled());
        TViewMessage* again = DoubleClick(w, home.Answer);
        QVERIFY(again);
        QCOMPARE(again->geometry(), placed);
    }

    void headersRawViewAndRot13() {
        TViewerHome home;
        TMain w;
        OpenGroup(w);
        TViewMessage* v = DoubleClick(w, home.Answer);
        QVERIFY(v);
        QVERIFY(!Text(v).contains("Message-ID: <a@x>"));
        QTest::keyClick(v->View(), Qt::Key_H, Qt::ControlModifier);
        QVERIFY(v->Action("ShowHeaders")->isChecked());
        QVERIFY(Text(v).contains("Message-ID: <a@x>"));
        QVERIFY(Text(v).contains("Date: Sat, 12 Dec 2026 10:00:00 +0000"));
        QVERIFY(Text(v).contains("Because."));
        Shot("34-viewer-headers");
        QTest::keyClick(v->View(), Qt::Key_H, Qt::ControlModifier);
        QVERIFY(!Text(v).contains("Message-ID: <a@x>"));

        // ROT-13 from the View menu, and back.
        ClickMenu(v, "ViewMenu", v->Action("Unscramble"));
        QVERIFY(Text(v).contains("Orpnhfr."));
        QVERIFY(!Text(v).contains("Because."));
        ClickMenu(v, "ViewMenu", v->Action("Unscramble"));
        QVERIFY(Text(v).contains("Because."));

        // The raw view: every byte as stored, those that are not printable ASCII as escapes, nothing
        // taken as markup; with the headers checked too, still the raw article only.
        QTest::keyClick(v->View(), Qt::Key_Escape);
        TViewMessage* raw = DoubleClick(w, home.Raw);
        QVERIFY(raw);
        QTest::keyClick(raw->View(), Qt::Key_H, Qt::ControlModifier);
        ClickMenu(raw, "ViewMenu", raw->Action("ShowRawMessage"));
        const QString text = Text(raw);
        const QString lt = QString::fromUtf8("\xe2\x9f\xa8"), gt = QString::fromUtf8("\xe2\x9f\xa9");
        auto esc = [&](const char* hex) { return lt + hex + gt; };
        const QStringList lines = text.split(QRegularExpression("[\\n\\x{2029}\\x{2028}]"));
        QVERIFY2(lines.contains("X-Tool: <b>bold?</b> &amp; \\x41"), qPrintable(text));
        QVERIFY(lines.contains("Colour " + esc("1B") + "[31mred" + esc("1B") + "[0m and a bell" + esc("07") +
                               "."));
        QVERIFY(lines.contains("Half" + esc("0D") + "line, del" + esc("7F") + ", caf" + esc("E9") +
                               " and caf" + esc("C3") + esc("A9") + "."));
        QVERIFY(text.contains("Tabbed line."));
        QVERIFY(!text.contains("placeholder"));
        for (QChar c : text)
            QVERIFY2(c.unicode() >= 0x20 || c == '\n' || c == '\t',
                     qPrintable(QString::number(c.unicode(), 16)));
        Shot("35-viewer-raw");

        // Saved as an article, it is the stored bytes exactly.
        const QString path = QString::fromStdString(home.Home.Scratch()) + "raw.eml";
        QVERIFY(raw->SaveTo(path, TViewMessage::TSaveKind::Article));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray::fromStdString(kRawArticle));
        // As text: what the window shows, without markup.
        QVERIFY(raw->SaveTo(path + ".txt", TViewMessage::TSaveKind::Text));
        QFile text2(path + ".txt");
        QVERIFY(text2.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(text2.readAll()).contains("X-Tool: <b>bold?</b> &amp; \\x41"));
    }

    void movesFollowTheMainListAndReplyOpensTheEditor() {
        TViewerHome home;
        TMain w;
        OpenGroup(w);
        TViewMessage* v = DoubleClick(w, home.Question);
        QVERIFY(v);
        // Ctrl+Down: the next message, in the main list too.
        QTest::keyClick(v->View(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(w.List().FocusedMessage(), ByID(w, home.Answer));
        QCOMPARE(v->Message(), ByID(w, home.Answer));
        QVERIFY(Text(v).contains("Because."));
        QVERIFY(v->Action("ReplyToGroup")->isEnabled());
        // On to a message not downloaded: its text says so, and saving, printing and replying are off.
        QTest::keyClick(v->View(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(v->Message(), ByID(w, home.Thanks));
        QVERIFY(Text(v).contains("<Message has not been downloaded>"));
        for (const char* n : {"SaveAs", "PrintMessage", "ReplyToGroup"})
            QVERIFY2(!v->Action(n)->isEnabled(), n);
        // Ctrl+Up twice: back to the first, the actions on again.
        QTest::keyClick(v->View(), Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(v->View(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(w.List().FocusedMessage(), ByID(w, home.Question));
        QCOMPARE(v->Message(), ByID(w, home.Question));
        for (const char* n : {"SaveAs", "PrintMessage", "ReplyToGroup"})
            QVERIFY2(v->Action(n)->isEnabled(), n);
        // The next thread from a reply's thread.
        QTest::keyClick(v->View(), Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(v->Message() != ByID(w, home.Question));
        QVERIFY(!v->Message().Parent());
        QCOMPARE(w.List().FocusedMessage(), v->Message());

        // Next unread with none left after the last row: the viewer keeps its message, the list
        // has no selection.
        for (int i = 0; i < Group(w)->Messages().Count(); ++i)
            Group(w)->Messages().Message(i).SetRead(true);
        const TNewsMessage shown = v->Message();
        QTest::keyClick(v->View(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(v->Message(), shown);
        QVERIFY(!w.List().FocusedMessage());

        // Ctrl+R on a reply: the editor, with the group and the References, and the viewer goes.
        TViewMessage* answer = DoubleClick(w, home.Answer);
        QVERIFY(answer);
        QTest::keyClick(answer->View(), Qt::Key_R, Qt::ControlModifier);
        QTRY_COMPARE(w.Writing().Editors().size(), 1);
        const TComposition c = w.Writing().Editors().first()->Composition();
        QCOMPARE(c.Newsgroups, std::string("alt.test"));
        QCOMPARE(c.References, std::string("<q@x> <a@x>"));
        QCOMPARE(c.Subject, std::string("Re: Question"));
        QTRY_VERIFY(!Viewers(w).contains(answer));
    }
};

QTEST_MAIN(TestMessageViewer)
#include "test_message_viewer.moc"
