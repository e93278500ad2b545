// The options dialog and the toolbar customising dialog, driven through the main window's actions
// with clicks and keys: what each kind of control stores in settings.ini, Apply, Cancel and OK,
// the fonts and colours, the shortcuts, the themes, and what the window shows afterwards. With
// TARNEL_SCREENSHOTS set to a folder (and a real display) the pictures of the dialogs are taken.

#include "MainWindowFixture.h"

#include "app/FileUtils.h"
#include "content/SpellChecker.h"
#include "ui/EditMessageForm.h"
#include "ui/FontColourDialog.h"
#include "ui/Icons.h"
#include "ui/OptionsForm.h"
#include "ui/SetupToolbarForm.h"
#include "ui/ShortcutsForm.h"
#include "ui/SpellEdit.h"
#include "ui/Themes.h"
#include "ui/Writing.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFrame>
#include <QKeySequenceEdit>
#include <QListWidget>
#include <QProcess>
#include <QSystemTrayIcon>

using namespace tarnel;
using namespace tarnel::test;
using tarnel::ui::TOptions;

namespace {

// The value a key has in the section "Settings" of settings.ini, or null when it is not there.
std::optional<QString> Stored(const char* name) {
    const QString text = QString::fromStdString(ReadFileText(Settings().FileName()));
    const QRegularExpression line("^" + QString(name) + "=(.*)$",
                                  QRegularExpression::MultilineOption |
                                      QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).trimmed();
}

QString StoredText(const char* name) {
    return Stored(name).value_or("<missing>");
}

void Shot(const char* name) {
    const QByteArray dir = qgetenv("TARNEL_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(400);
    QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// Opens the options with Ctrl+O on the main window and runs the steps in the dialog; a dialog the
// steps left open (a failed check) is closed with Cancel.
bool WithOptions(TMain& w, std::function<void(TOptions*)> steps) {
    auto ran = std::make_shared<bool>(false);
    OnNextModal(
        [ran, steps](QWidget* d) {
            auto* o = qobject_cast<TOptions*>(d);
            if (o) {
                steps(o);
                *ran = true;
            }
            if (d->isVisible()) qobject_cast<QDialog*>(d)->reject();
        },
        nullptr, [](QWidget* m) { return m->objectName() == "Options"; });
    // The key reaches the window's actions while it is the active one.
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) return false;
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    return *ran;
}

// Clicks the row of a page in the tree: its heading, then the page.
void ClickPage(TOptions* o, const QString& heading, const QString& page) {
    auto* tree = Child<QTreeWidget>(o, "OptionsTree");
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (top->text(0) != heading) continue;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->text(0) == page) found = top->child(c);
    }
    QVERIFY2(found, qPrintable(heading + "/" + page));
    tree->scrollToItem(found);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found).center());
    QCOMPARE(tree->currentItem(), found);
}

void Click(QWidget* dialog, const char* name) {
    auto* w = Child<QWidget>(dialog, name);
    QVERIFY2(w->isVisible() && w->isEnabled(), name);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

void ClickButton(QWidget* dialog, const char* name) {
    auto* b = Child<QAbstractButton>(dialog, name);
    QVERIFY2(b->isVisible() && b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Replaces the text of an edit or a number box with typed keys.
void Type(QWidget* dialog, const char* name, const QString& text) {
    auto* w = Child<QWidget>(dialog, name);
    QVERIFY2(w->isVisible() && w->isEnabled(), name);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    QTest::keyClicks(w, text);
}

// Answers the colour dialog that opens next: types the colour as #rrggbb and presses OK.
void AnswerColour(const QString& colour) {
    OnNextModal(
        [colour](QWidget* d) {
            QLineEdit* html = nullptr;
            for (QLineEdit* e : d->findChildren<QLineEdit*>())
                if (e->text().startsWith('#')) html = e;
            QVERIFY(html);
            QTest::mouseClick(html, Qt::LeftButton);
            QTest::keyClick(html, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(html, colour);
            QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        },
        nullptr, [](QWidget* m) { return qobject_cast<QColorDialog*>(m) != nullptr; });
}

// Answers the font dialog that opens next: the size typed (when given), the colour chosen (when
// given), then OK.
void AnswerFont(std::optional<int> size, std::optional<QString> colour, QFont* shown = nullptr) {
    OnNextModal(
        [=](QWidget* d) {
            auto* dialog = qobject_cast<ui::TFontColourDialog*>(d);
            QVERIFY(dialog);
            if (shown) *shown = dialog->FontChooser()->currentFont();
            if (size) {
                const QString current = QString::number(dialog->FontChooser()->currentFont().pointSize());
                QLineEdit* sizeEdit = nullptr;
                for (QLineEdit* e : dialog->FontChooser()->findChildren<QLineEdit*>())
                    if (e->text() == current) sizeEdit = e;
                QVERIFY(sizeEdit);
                QTest::mouseClick(sizeEdit, Qt::LeftButton);
                QTest::keyClick(sizeEdit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(sizeEdit, QString::number(*size));
            }
            if (colour) {
                AnswerColour(*colour);
                QTest::mouseClick(dialog->ColourButton(), Qt::LeftButton);
            }
            QTest::mouseClick(Child<QPushButton>(dialog, "OK"), Qt::LeftButton);
        },
        nullptr, [](QWidget* m) { return m->objectName() == "FontDialog"; });
}

QStringList ToolbarNames(QToolBar* bar) {
    QStringList names;
    for (QAction* a : bar->actions())
        names << (a->isSeparator() ? QString("-") : a->objectName());
    return names;
}

QStringList StoredList(TSettingsList& list) {
    list.Load();
    QStringList items;
    for (const std::string& i : list.Items())
        items << QString::fromStdString(i);
    return items;
}

// The row of a list whose text holds the words.
QListWidgetItem* Row(QListWidget* list, const QString& words) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(words)) return list->item(i);
    return nullptr;
}

void ClickListRow(QListWidget* list, QListWidgetItem* item) {
    QVERIFY(item);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

} // namespace

class TestOptionsDialog : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        ui::InstallQtMainThread();
        ui::SetUpIconTheme();
    }
    void cleanup() { ui::ApplyTheme(3); }

    // Each kind of control writes its option on OK: a check box turned round, a radio button, a
    // number and a text typed.
    void controlsStoreTheirOptions_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("input"); // "click" or the text to type
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("stored");
        auto row = [](const char* tag, const char* h, const char* p, const char* c, const char* in,
                      const char* o, const char* v) {
            QTest::newRow(tag) << QString(h) << QString(p) << QString(c) << QString(in) << QString(o)
                               << QString(v);
        };
        row("check off", "General", "Confirmation", "ConfirmTrash", "click", "ConfirmTrash", "0");
        row("check on", "General", "Behaviour", "MinimizeToTray", "click", "MinimizeToTray", "1");
        row("radio group", "General", "Performance", "RemoveHeaders", "click", "PurgeHeaders", "1");
        row("spelling", "Editing Messages", "Spelling", "LiveSpell", "click", "LiveSpell", "0");
        row("top post", "Editing Messages", "Netiquette", "TopPost", "click", "TopPost", "1");
        row("manual sync", "My Threads", "Synchronising", "MTAutoSyncFalse", "click", "MTAutoSync", "0");
        row("sub-threads", "Display", "Thread Highlighting", "HighlightSubThread", "click",
            "HighlightSubThread", "1");
        row("html", "Display", "HTML Viewing", "ViewHTML", "click", "ViewHTML", "0");
        row("web search", "Display", "Message Display", "WebSearchAddress",
            "https://search.example.org/?q=%s", "WebSearchAddress", "https://search.example.org/?q=%s");
        row("number", "Downloading", "Headers", "AutoHeadersDelay", "25", "AutoHeadersDelay", "25");
        row("body on select", "Downloading", "Message Bodies", "SingleClickDownload", "click", "BodyDownload",
            "2");
        row("article size", "Downloading", "Message Bodies", "MaxArticleSize", "64", "MaxArticleSize", "64");
        row("mail server", "Sending", "E-Mail", "SMTP", "mail.example.org", "SMTP", "mail.example.org");
        row("yEnc", "Attachments", "Sending", "UseYENC", "click", "AttachmentType", "3");
        row("one folder", "Attachments", "Receiving", "SingleAttachmentDirectory", "click",
            "SingleAttachmentDirectory", "1");
    }
    void controlsStoreTheirOptions() {
        QFETCH(QString, heading);
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(QString, input);
        QFETCH(QString, option);
        QFETCH(QString, stored);
        TWindowHome home;
        TMain w;
        Show(w);
        const std::string name = control.toStdString();
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            ClickPage(o, heading, page);
            QVERIFY(!o->ApplyButton()->isEnabled());
            if (input == "click")
                Click(o, name.c_str());
            else
                Type(o, name.c_str(), input);
            QVERIFY(o->ApplyButton()->isEnabled());
            ClickButton(o, "OK");
        }));
        QCOMPARE(StoredText(option.toUtf8().constData()), stored);
        // Everything else was written as it stood.
        QCOMPARE(StoredText("AutoHeaders"), QString("0"));
        QVERIFY(!w.findChild<TOptions*>());
    }

    // Apply saves and stays; Cancel keeps what Apply saved and writes nothing more; OK with nothing
    // changed writes nothing at all.
    void applyCancelAndUnchangedOK() {
        TWindowHome home;
        TMain w;
        Show(w);
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            QCOMPARE(Child<QTreeWidget>(o, "OptionsTree")->topLevelItemCount(), 8);
            QVERIFY(!o->ApplyButton()->isEnabled());
            Click(o, "ConfirmExit"); // the first page shows at opening
            QVERIFY(o->ApplyButton()->isEnabled());
            ClickButton(o, "Apply");
            QVERIFY(!o->ApplyButton()->isEnabled());
            QVERIFY(o->isVisible());
            QCOMPARE(StoredText("ConfirmExit"), QString("1"));
            ClickPage(o, "General", "Behaviour");
            Click(o, "ShowTrayIcon");
            ClickButton(o, "Cancel");
        }));
        QCOMPARE(StoredText("ConfirmExit"), QString("1"));
        QCOMPARE(StoredText("ShowTrayIcon"), QString("0"));
        QVERIFY(!w.Online().TrayIcon()->isVisible());

        // The window's first tick writes FirstRun once; nothing else may be written.
        QTRY_VERIFY(!Settings().FirstRun());
        const std::string before = ReadFileText(Settings().FileName());
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            ClickPage(o, "Display", "Header Colouring");
            ClickButton(o, "OK");
        }));
        QCOMPARE(ReadFileText(Settings().FileName()), before);
    }

    // The controls that follow others, and the values shown for special stored ones.
    void dependentControls() {
        TWindowHome home;
        Settings().SetDownloadHeaderCount(-1);
        Settings().SetSMTPUsername("kept");
        Settings().SetSMTPPassword("secret");
        Settings().SetDefaultEncoding(-1);
        TMain w;
        Show(w);
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            ClickPage(o, "Downloading", "Headers");
            QVERIFY(Child<QRadioButton>(o, "DownloadAllHeaders")->isChecked());
            QCOMPARE(Child<QSpinBox>(o, "DownloadHeaderCount")->value(), 500);
            Click(o, "DownloadCountHeaders");
            Type(o, "DownloadHeaderCount", "300");

            ClickPage(o, "Sending", "E-Mail");
            auto* user = Child<QLineEdit>(o, "SMTPUsername");
            QVERIFY(!user->isEnabled());
            QVERIFY(user->text().isEmpty());
            QVERIFY(Child<QLineEdit>(o, "SMTPPassword")->text().isEmpty());

            ClickPage(o, "Attachments", "Sending");
            auto* unit = Child<QLabel>(o, "SplitLabel");
            QVERIFY(!Child<QSpinBox>(o, "SplitSize")->isEnabled());
            Click(o, "UseYENC");
            QCOMPARE(unit->text(), QString("kilobytes per file section"));
            Click(o, "UseMIME");
            QCOMPARE(unit->text(), QString("lines per file section"));
            Click(o, "SplitAttachments");
            Type(o, "SplitSize", "250");
            QVERIFY(!Child<QCheckBox>(o, "ZeroPartAttachment")->isVisible());

            ClickPage(o, "Attachments", "Receiving");
            QVERIFY(!Child<QPushButton>(o, "AttachmentButton")->isEnabled());
            Click(o, "SingleAttachmentDirectory");
            QVERIFY(Child<QPushButton>(o, "AttachmentButton")->isEnabled());
            Click(o, "SelectAttachmentDirectory");

            // One check in the list, the one clicked (a row and Space).
            ClickPage(o, "Editing Messages", "Default Encoding");
            auto* list = Child<QListWidget>(o, "Encodings");
            QCOMPARE(list->item(0)->checkState(), Qt::Checked);
            QListWidgetItem* utf8 = Row(list, "UTF 8");
            ClickListRow(list, utf8);
            QTest::keyClick(list->viewport(), Qt::Key_Space);
            int checked = 0;
            for (int i = 0; i < list->count(); ++i)
                checked += list->item(i)->checkState() == Qt::Checked;
            QCOMPARE(checked, 1);
            QCOMPARE(utf8->checkState(), Qt::Checked);
            // Unchecking the one check keeps it.
            QTest::keyClick(list->viewport(), Qt::Key_Space);
            QCOMPARE(utf8->checkState(), Qt::Checked);
            ClickButton(o, "OK");
        }));
        QCOMPARE(StoredText("DownloadHeaderCount"), QString("300"));
        QCOMPARE(StoredText("AttachmentType"), QString("2"));
        QCOMPARE(StoredText("SplitAttachments"), QString("1"));
        QCOMPARE(StoredText("SplitSize"), QString("250"));
        QCOMPARE(StoredText("DefaultEncoding"), QString("27"));
        // Without a login the user name and password are stored empty.
        QCOMPARE(StoredText("SMTPUsername"), QString(""));
        QCOMPARE(StoredText("SMTPPassword"), QString(""));
    }

    // Custom headers: added through the input, refused when not a header line, deleted by row.
    void customHeaders() {
        TWindowHome home;
        TMain w;
        Show(w);
        QString refusal;
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            ClickPage(o, "Editing Messages", "Custom Headers");
            auto* list = Child<QListWidget>(o, "HeaderList");
            QVERIFY(!Child<QPushButton>(o, "RemoveHeader")->isEnabled());
            QString caption, prompt;
            AnswerInput(QString("X-Face: none"), &caption, &prompt, o);
            ClickButton(o, "AddHeader");
            QCOMPARE(caption, QString("Custom Header"));
            QCOMPARE(prompt, QString("Enter the new header"));
            AnswerInput(QString("no colon here"), nullptr, nullptr, o);
            AnswerMessage(&refusal, o);
            ClickButton(o, "AddHeader");
            AnswerInput(std::nullopt, nullptr, nullptr, o);
            ClickButton(o, "AddHeader");
            AnswerInput(QString("X-No-Archive: yes"), nullptr, nullptr, o);
            ClickButton(o, "AddHeader");
            QCOMPARE(list->count(), 2);
            ClickListRow(list, list->item(0));
            ClickButton(o, "RemoveHeader");
            QVERIFY(!Child<QPushButton>(o, "RemoveHeader")->isEnabled());
            ClickButton(o, "OK");
        }));
        QVERIFY(refusal.contains("no colon here"));
        QCOMPARE(StoredList(Settings().CustomHeaders()), QStringList({"X-No-Archive: yes"}));
    }

    // Fonts and colours of the reading pane and the message list: chosen in their dialogs, stored,
    // shown at once by the pane and the list, and shown again by the dialog.
    void fontsAndColours() {
        TGroupHome home;
        DM().IndexTablesCreated = false; // no reindex advice in place of the message
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        ClickMessage(w, ByID(w, home.Question));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("anyone"));
        QFont offered;
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            ClickPage(o, "Display", "Message Display");
            AnswerFont(14, QString("#336699"), &offered);
            QTest::mouseDClick(Child<QLabel>(o, "BodyLabel"), Qt::LeftButton);
            AnswerFont(std::nullopt, QString("#aa0000"));
            QTest::mouseClick(Child<QLabel>(o, "SignatureLabel"), Qt::LeftButton);
            // A cancelled choice changes nothing.
            OnNextModal(
                [](QWidget* d) { QTest::mouseClick(Child<QPushButton>(d, "Cancel"), Qt::LeftButton); },
                nullptr, [](QWidget* m) { return m->objectName() == "FontDialog"; });
            QTest::mouseDClick(Child<QLabel>(o, "HeaderLabel"), Qt::LeftButton);
            auto* ground = Child<QFrame>(o, "BackgroundShape");
            AnswerColour("#ffffee");
            QTest::mouseDClick(ground, Qt::LeftButton, {}, QPoint(ground->width() - 6, ground->height() - 6));

            ClickPage(o, "Display", "Header Colouring");
            auto* rows = Child<QTreeWidget>(o, "HighlightTree");
            QTreeWidgetItem* watched = rows->topLevelItem(4);
            QCOMPARE(watched->text(0), QString("Watched and unread message header"));
            QVERIFY(watched->font(0).bold());
            const QRect rect = rows->visualItemRect(watched);
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rect.center());
            AnswerFont(std::nullopt, QString("#008800"));
            QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, rect.center());
            QCOMPARE(watched->foreground(0).color(), QColor("#008800"));
            ClickButton(o, "OK");
        }));
        QCOMPARE(offered.pointSize(), 8);
        QCOMPARE(StoredText("BodyFontSize"), QString("14"));
        QCOMPARE(StoredText("BodyFontColour"), QString::number(0x996633));
        QCOMPARE(StoredText("SignatureFontColour"), QString::number(0x0000aa));
        QCOMPARE(StoredText("HeadersFontColour"), QString::number(32768));
        QCOMPARE(StoredText("BackgroundColour"), QString::number(0xeeffff));
        QCOMPARE(StoredText("WatchedUnreadFontColour"), QString::number(0x008800));

        // The pane shows the message again in the new fonts, on the new ground.
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("font-size:14pt; color:rgb(51,102,153)"));
        QCOMPARE(w.Reading().Pane()->palette().color(QPalette::Base), QColor("#ffffee"));
        // The list paints the watched unread message in its new colour.
        const QModelIndex answer = w.List().Model()->IndexOf(ByID(w, home.Answer));
        QCOMPARE(answer.data(Qt::ForegroundRole).value<QColor>(), QColor("#008800"));

        // Opened again, the dialog shows the stored choices.
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            QCOMPARE(o->PaneFont(3).Colour, QColor("#aa0000"));
            QCOMPARE(Child<QLabel>(o, "SignatureLabel")->palette().color(QPalette::WindowText),
                     QColor("#aa0000"));
            QCOMPARE(Child<QLabel>(o, "BodyLabel")->font().pointSize(), 14);
            ClickButton(o, "Cancel");
        }));
    }

    // Shortcuts: given and cleared on their page, bound to the actions at once and stored; the
    // theme chosen in the dialog and in the File menu.
    void shortcutsAndTheme() {
        TWindowHome home;
        TMain w;
        Show(w);
        QCOMPARE(w.Action("NextUnread")->shortcut(), QKeySequence("Ctrl+U"));
        QVERIFY(!w.Action("NextThread")->shortcut().isEmpty());
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            ClickPage(o, "Keyboard", "Shortcuts");
            auto* shortcuts = o->findChild<ui::TShortcutTree*>();
            QVERIFY(shortcuts);
            QTreeWidget* tree = shortcuts->Tree();
            QTreeWidgetItem* unread = shortcuts->Node(1, 8);
            QVERIFY(unread);
            tree->scrollToItem(unread);
            QRect rect = tree->visualItemRect(unread);
            OnNextModal(
                [](QWidget* d) {
                    auto* edit = Child<QKeySequenceEdit>(d, "HotKey");
                    QTest::mouseClick(edit, Qt::LeftButton);
                    QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier);
                    QTest::mouseClick(Child<QPushButton>(d, "OK"), Qt::LeftButton);
                },
                o, [](QWidget* m) { return m->objectName() == "SelectShortcut"; });
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
            QCOMPARE(unread->text(1), QKeySequence("Ctrl+J").toString(QKeySequence::NativeText));
            QVERIFY(o->ApplyButton()->isEnabled());
            QTreeWidgetItem* thread = shortcuts->Node(1, 7);
            tree->scrollToItem(thread);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(thread).center());
            ClickButton(o, "Clear");
            QCOMPARE(thread->text(1), QString("Not defined"));
            Shot("25-options-shortcuts");

            ClickPage(o, "General", "Behaviour");
            auto* theme = Child<QComboBox>(o, "Theme");
            theme->setFocus();
            QTest::keyClick(theme, Qt::Key_End);
            QCOMPARE(theme->currentText(), QString("Dark"));
            ClickButton(o, "Apply");
            // Applied while the dialog is open.
            QVERIFY(ui::DarkPalette());
            ClickButton(o, "OK");
        }));
        QCOMPARE(w.Action("NextUnread")->shortcut(), QKeySequence("Ctrl+J"));
        QVERIFY(w.Action("NextThread")->shortcut().isEmpty());
        QCOMPARE(Count("select Shortcut from shortcuts where FormID = 1 and ActionID = 8"), 0x4000 | 'J');
        QCOMPARE(Count("select count(*) from shortcuts where FormID = 1 and ActionID = 7"), 0);
        QCOMPARE(StoredText("Theme"), QString("4"));
        QVERIFY(w.Action("SentimoTheme")->isChecked());
        QVERIFY(ui::DarkPalette());
        // The pane keeps its light ground and dark text, and the list's colours read on the dark.
        const QPalette pane = w.Reading().Pane()->palette();
        QCOMPARE(pane.color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(pane.color(QPalette::Text), QColor(Qt::black));
        QVERIFY(ui::ReadableOn(QColor(Qt::blue), pane.color(QPalette::Base)) == QColor(Qt::blue));
        QVERIFY(ui::ReadableOn(QColor(Qt::blue), QColor(30, 30, 32)).lightness() >
                QColor(Qt::blue).lightness());

        // The File menu's theme: stored and applied.
        QMenu* themes = w.findChild<QMenu*>("ThemesMenu");
        QVERIFY(themes);
        themes->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(themes));
        QTest::mouseClick(themes, Qt::LeftButton, {},
                          themes->actionGeometry(w.Action("StripesTheme")).center());
        QCOMPARE(StoredText("Theme"), QString("1"));
        QVERIFY(w.Action("StripesTheme")->isChecked());
        QVERIFY(!ui::DarkPalette());
    }

    // The behaviour options reach the window and an editor already open: the tray icon, the quick
    // reply box, live spelling, the dictionary and the editor's keys.
    void behaviourTakesEffect() {
        TGroupHome home;
        DM().IndexTablesCreated = false;
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        QVERIFY(!w.Writing().QuickReplyPanel()->isVisible());
        w.Action("CreateNewMessage")->trigger();
        QTRY_COMPARE(w.Writing().Editors().size(), 1);
        ui::TEditMessage* editor = w.Writing().Editors().first();
        QVERIFY(!editor->Action("SendNow")->shortcut().isEmpty());
        QVERIFY(editor->MessageText()->Live());
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            ClickPage(o, "General", "Behaviour");
            Click(o, "ShowTrayIcon");
            Click(o, "EnableQuickReply");
            ClickPage(o, "Editing Messages", "Spelling");
            Click(o, "LiveSpell");
            auto* dictionary = Child<QComboBox>(o, "Dictionary");
            // The system's dictionaries are offered; none installed leaves the choice disabled.
            QCOMPARE(dictionary->count(), static_cast<int>(TSpellChecker::Languages().size()));
            QCOMPARE(dictionary->isEnabled(), dictionary->count() > 0);
            if (dictionary->count() > 0) {
                dictionary->setFocus();
                QTest::keyClick(dictionary, Qt::Key_End);
            }
            ClickPage(o, "Keyboard", "Shortcuts");
            auto* shortcuts = o->findChild<ui::TShortcutTree*>();
            QTreeWidgetItem* send = shortcuts->Node(3, 1);
            shortcuts->Tree()->scrollToItem(send);
            QTest::mouseClick(shortcuts->Tree()->viewport(), Qt::LeftButton, {},
                              shortcuts->Tree()->visualItemRect(send).center());
            ClickButton(o, "Clear");
            ClickButton(o, "OK");
        }));
        QVERIFY(w.Online().TrayIcon()->isVisible());
        QVERIFY(w.Action("ShowQuickReply")->isChecked());
        QVERIFY(w.Writing().QuickReplyPanel()->isVisible());
        QVERIFY(!w.Writing().QuickReplyBox()->Live());
        QVERIFY(!editor->MessageText()->Live());
        QVERIFY(!editor->Action("LiveSpell")->isChecked());
        QVERIFY(editor->Action("SendNow")->shortcut().isEmpty());
        const std::vector<std::string> languages = TSpellChecker::Languages();
        if (!languages.empty()) QCOMPARE(ui::StoredSpellLanguage(), languages.back());
        editor->close();
    }

    // The toolbar dialog: a button added, one removed, one moved, separators that never run out;
    // OK stores the list and rebuilds the toolbar; Default brings the built-in list back; an empty
    // toolbar stays empty, after a restart too. The editor's toolbar goes the same way.
    void customiseToolbars() {
        TWindowHome home;
        Settings().MainToolbar().Reset();
        Settings().MainToolbar().Save();
        auto w = std::make_unique<TMain>();
        Show(*w);
        auto* bar = Child<QToolBar>(w.get(), "MainToolbar");
        auto run = [&](const std::function<void(ui::TSetupToolbar*)>& steps) {
            bool ran = false;
            OnNextModal(
                [&](QWidget* d) {
                    if (auto* t = qobject_cast<ui::TSetupToolbar*>(d)) {
                        QCOMPARE(d->property("helpPage").toString(), QString("toolbar.htm"));
                        steps(t);
                        ran = true;
                    }
                    if (d->isVisible()) qobject_cast<QDialog*>(d)->reject();
                },
                nullptr, [](QWidget* m) { return m->objectName() == "SetupToolbar"; });
            // The toolbar's own pop-up menu holds the command.
            OnNextMenu("CustomiseToolbar");
            const QPoint at(bar->width() / 2, bar->height() / 2);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
            QApplication::sendEvent(bar, &menu);
            return ran;
        };
        QVERIFY(run([&](ui::TSetupToolbar* t) {
            QListWidget* source = t->Available();
            QListWidget* target = t->Selected();
            QCOMPARE(target->count(), 13);
            QVERIFY(!Child<QPushButton>(t, "AddButton")->isEnabled());
            QVERIFY(!Child<QPushButton>(t, "RemoveButton")->isEnabled());
            // Only actions with a number, not on the toolbar, then the separator.
            QVERIFY(!Row(source, "Unread message"));
            QCOMPARE(source->item(source->count() - 1)->text(), QString("Separator"));
            Shot("27-setup-toolbar");
            ClickListRow(source, Row(source, "Next Thread"));
            ClickButton(t, "AddButton");
            QVERIFY(!Row(source, "Next Thread"));
            const int available = source->count();
            ClickListRow(source, Row(source, "Separator"));
            ClickButton(t, "AddButton");
            QCOMPARE(source->count(), available);
            QCOMPARE(target->item(target->count() - 1)->text(), QString("Separator"));
            // A separator removed goes nowhere.
            ClickButton(t, "RemoveButton");
            QCOMPARE(source->count(), available);
            // The first button back to the available ones.
            ClickListRow(target, target->item(0));
            ClickButton(t, "RemoveButton");
            QVERIFY(Row(source, "New"));
            // The new last button two places up.
            ClickListRow(target, target->item(target->count() - 1));
            QVERIFY(!Child<QPushButton>(t, "DownButton")->isEnabled());
            ClickButton(t, "UpButton");
            ClickButton(t, "UpButton");
            ClickButton(t, "Button1");
        }));
        const QStringList chosen{"14", "22", "-1", "9", "8", "6", "-1", "4", "5", "3", "7", "-1", "25"};
        QCOMPARE(StoredList(Settings().MainToolbar()), chosen);
        QCOMPARE(ToolbarNames(bar),
                 QStringList({"CreateReply", "SendQueued", "-", "PreviousMessage", "NextUnread",
                              "NextMessage", "-", "ThreadMarkDownload", "DownloadMarked", "GroupHeaders",
                              "NextThread", "-", "StopOnline"}));
        // Cancel changes nothing; Default brings the built-in list back.
        QVERIFY(run([&](ui::TSetupToolbar* t) {
            ClickListRow(t->Selected(), t->Selected()->item(0));
            ClickButton(t, "RemoveButton");
            ClickButton(t, "Cancel");
        }));
        QCOMPARE(StoredList(Settings().MainToolbar()), chosen);
        QVERIFY(run([&](ui::TSetupToolbar* t) { ClickButton(t, "Default"); }));
        QCOMPARE(StoredList(Settings().MainToolbar()).first(), QString("13"));
        QCOMPARE(ToolbarNames(bar).first(), QString("CreateNewMessage"));
        // Every button removed: an empty toolbar, kept after a restart.
        QVERIFY(run([&](ui::TSetupToolbar* t) {
            while (t->Selected()->count() > 0) {
                ClickListRow(t->Selected(), t->Selected()->item(0));
                ClickButton(t, "RemoveButton");
            }
            ClickButton(t, "Button1");
        }));
        QVERIFY(bar->actions().isEmpty());
        w.reset();
        w = std::make_unique<TMain>();
        QVERIFY(Child<QToolBar>(w.get(), "MainToolbar")->actions().isEmpty());

        // The editor's toolbar.
        Settings().EditToolbar().Reset();
        Settings().EditToolbar().Save();
        w->Action("CreateNewMessage")->trigger();
        QTRY_COMPARE(w->Writing().Editors().size(), 1);
        ui::TEditMessage* editor = w->Writing().Editors().first();
        auto* editBar = Child<QToolBar>(editor, "EditToolbar");
        QCOMPARE(ToolbarNames(editBar).first(), QString("SendNow"));
        bool ran = false;
        OnNextModal(
            [&](QWidget* d) {
                auto* t = qobject_cast<ui::TSetupToolbar*>(d);
                QVERIFY(t);
                ran = true;
                ClickListRow(t->Selected(), t->Selected()->item(0));
                ClickButton(t, "RemoveButton");
                ClickButton(t, "Button1");
            },
            nullptr, [](QWidget* m) { return m->objectName() == "SetupToolbar"; });
        editor->Action("CustomiseToolbar")->trigger();
        QVERIFY(ran);
        QCOMPARE(ToolbarNames(editBar).first(), QString("SendLater"));
        QCOMPARE(StoredList(Settings().EditToolbar()).first(), QString("2"));
        editor->close();
    }

    // The pictures of the dialogs (only with TARNEL_SCREENSHOTS and a real display).
    void pictures() {
        if (qEnvironmentVariableIsEmpty("TARNEL_SCREENSHOTS")) QSKIP("no pictures asked for");
        TGroupHome home;
        DM().IndexTablesCreated = false; // no reindex advice in place of the message
        TMain w;
        Show(w);
        w.FolderPanel().SelectGroup(Group(w));
        ClickMessage(w, ByID(w, home.Question));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("anyone"));
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            Shot("22-options-general");
            ClickPage(o, "Display", "Message Display");
            Shot("23-options-message-display");
            ClickPage(o, "Display", "Header Colouring");
            Shot("24-options-header-colouring");
            ClickPage(o, "Downloading", "Headers");
            Shot("26-options-downloading-headers");
            ClickButton(o, "Cancel");
        }));
        Settings().SetTheme(4);
        ui::ApplyOptions(w);
        ClickMessage(w, ByID(w, home.Answer));
        QTRY_VERIFY(w.Reading().Pane()->Html().contains("Because."));
        Shot("28-dark-theme");
        QVERIFY(WithOptions(w, [&](TOptions* o) {
            ClickPage(o, "Attachments", "Sending");
            Shot("29-options-dark-attachments");
            ClickButton(o, "Cancel");
        }));
        Settings().SetTheme(3);
    }
};

QTEST_MAIN(TestOptionsDialog)
#include "test_options_dialog.moc"
