// The message viewer window and the main window's way of opening one.

#include "ui/ViewMessageForm.h"

#include "ui/SetupToolbarForm.h"

#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/OwnLinks.h"
#include "content/TextToHTML.h"
#include "model/Groups.h"
#include "model/MessageDocument.h"
#include "model/Servers.h"
#include "store/Query.h"
#include "ui/ActionBinding.h"
#include "ui/Icons.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/Shortcuts.h"
#include "ui/ToolbarList.h"
#include "ui/TranslateForm.h"
#include "ui/Writing.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

// The registry key, in the home folder's registry, under whose value "State" the window's toolbar
// and dock layout is kept between sessions.
constexpr const char* kDockKey = "\\Software\\Quarlstad\\Tarnel2\\DockView";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A header value for a row of the window: its control characters and direction controls shown as
// visible escapes.
QString FieldText(const std::string& value) {
    return Q(EscapeControls(value));
}

} // namespace

// Built once, on the first call; its order is the order the customise dialog lists the actions.
// The number in each entry becomes the action's Tag used by FillToolbar, which skips 0, so entries
// numbered 0 can only be reached from the menus.
const std::vector<TViewerAction>& ViewerActions() {
    static const std::vector<TViewerAction> actions = {
        {"SaveAs", 1, "Save as HTML...", "Save the message as HTML", "Save as..."},
        {"PrintMessage", 2, "Print", "Print the message", "Print"},
        {"ExitView", 3, "Exit", "Exit", "Close"},
        {"CopyText", 4, "Copy", "Copy", "Copy"},
        {"SelectAll", 5, "Select All", "Select All", "Select all"},
        {"DeselectAll", 0, "Deselect All", "Deselect All", ""},
        {"ShowHeaders", 7, "Show Headers", "Show Message headers", "Show headers"},
        {"ShowRawMessage", 0, "Show Raw Message", "Show the raw message", ""},
        {"Unscramble", 0, "Unscramble (ROT-13)", "Unscramble text", ""},
        {"NextMessage", 8, "Message", "View next message", "Next message"},
        {"NextUnread", 9, "Unread Message", "View next unread message", "Next unread message"},
        {"NextThread", 10, "Thread", "View the next thread", "Next thread"},
        {"PreviousThread", 11, "Thread", "View the previous thread", "Previous thread"},
        {"PreviousMessage", 12, "Message", "View previous message", "Previous message"},
        {"ReplyToGroup", 13, "Reply To Group", "Reply to this message", "Reply to group"},
        {"ReplyToSender", 0, "Reply To Sender", "Reply to the sender of the message", ""},
        {"ForwardMessage", 0, "Forward Message", "Forward the message", ""},
        {"CustomiseToolbar", 0, "Customise...", "Customise the toolbar", ""},
    };
    return actions;
}

// Actions are created first because the widgets' context menus and the menus use them.
// TranslateForm runs once every action, menu and field has its name. With WA_DeleteOnClose,
// closing the window deletes it, and the destructor stores the layout.
TViewMessage::TViewMessage(TMain& main) : QMainWindow(&main, Qt::Window), Main_(main) {
    setObjectName("ViewMessage");
    setProperty("Tag", 2);
    setProperty("helpPage", "viewer.htm");
    setWindowTitle("View Message");
    setAttribute(Qt::WA_DeleteOnClose);
    CreateActions();
    CreateWidgets();
    CreateMenus();
    TranslateForm(this);
    RestoreLayout();
}

TViewMessage::~TViewMessage() {
    // SaveLayout writes to the settings and the registry; any failure is logged so that no
    // exception leaves the destructor.
    try {
        SaveLayout();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
}

QAction* TViewMessage::Action(const QString& name) const {
    // Returns null for a name that was never inserted; the calls in this file use names created in
    // CreateActions.
    return Actions_.value(name, nullptr);
}

QLineEdit* TViewMessage::Field(const char* name) const {
    return findChild<QLineEdit*>(name);
}

void TViewMessage::CreateActions() {
    using TSlot = void (TViewMessage::*)();
    // Maps action names to a slot and a theme icon name. A null slot leaves the action unconnected
    // here: ExitView and CustomiseToolbar are connected further down, while ReplyToSender and
    // ForwardMessage stay unconnected.
    static const QHash<QString, std::pair<TSlot, const char*>> table = {
        {"SaveAs", {&TViewMessage::SaveAs, "document-save-as"}},
        {"PrintMessage", {&TViewMessage::PrintMessage, "document-print"}},
        {"ExitView", {nullptr, "window-close"}},
        {"CopyText", {&TViewMessage::CopyText, "edit-copy"}},
        {"SelectAll", {&TViewMessage::SelectAll, "edit-select-all"}},
        {"DeselectAll", {&TViewMessage::DeselectAll, nullptr}},
        {"ShowHeaders", {&TViewMessage::ShowHeaders, "text-x-generic"}},
        {"ShowRawMessage", {&TViewMessage::ShowRawMessage, nullptr}},
        {"Unscramble", {&TViewMessage::Unscramble, nullptr}},
        {"NextMessage", {&TViewMessage::NextMessage, "go-next"}},
        {"NextUnread", {&TViewMessage::NextUnread, "mail-unread"}},
        {"NextThread", {&TViewMessage::NextThread, "go-last"}},
        {"PreviousThread", {&TViewMessage::PreviousThread, "go-first"}},
        {"PreviousMessage", {&TViewMessage::PreviousMessage, "go-previous"}},
        {"ReplyToGroup", {&TViewMessage::ReplyToGroup, "mail-reply-all"}},
        {"ReplyToSender", {nullptr, "mail-reply-sender"}},
        {"ForwardMessage", {nullptr, "mail-forward"}},
        {"CustomiseToolbar", {nullptr, nullptr}},
    };
    for (const TViewerAction& info : ViewerActions()) {
        auto* a = new QAction(info.Caption, this);
        a->setObjectName(info.Name);
        a->setProperty("Tag", info.Tag);
        a->setToolTip(info.Hint);
        a->setStatusTip(info.Hint);
        // A name missing from the table yields a pair of nulls, which gives neither an icon nor a
        // connection.
        const auto [slot, icon] = table.value(info.Name);
        if (icon) a->setIcon(ThemeIcon(icon));
        if (slot) connect(a, &QAction::triggered, this, slot);
        Actions_.insert(info.Name, a);
        // Adding the action to the window keeps its shortcut working even when the action is on
        // neither the toolbar nor a menu.
        addAction(a);
    }
    connect(Action("ExitView"), &QAction::triggered, this, &QWidget::close);
    // These three are toggles; Render reads their checked state each time the message is drawn.
    for (const char* n : {"ShowHeaders", "ShowRawMessage", "Unscramble"})
        Action(n)->setCheckable(true);
    Action("ReplyToGroup")->setIconText("Reply");
    Action("NextMessage")->setIconText("Next");
    Action("PreviousMessage")->setIconText("Previous");
    Action("NextUnread")->setIconText("Next Unread");
    Action("NextThread")->setIconText("Next Thread");
    Action("PreviousThread")->setIconText("Previous Thread");
    Action("ShowHeaders")->setIconText("Headers");
    Action("SaveAs")->setIconText("Save");
    // Replying to the sender and forwarding are not offered by this window.
    Action("ReplyToSender")->setVisible(false);
    Action("ForwardMessage")->setVisible(false);
    // When CustomiseDialog is set it decides the change; otherwise SetupToolbar gets the actions
    // in table order. The toolbar is rebuilt only when a change was made.
    connect(Action("CustomiseToolbar"), &QAction::triggered, this, [this] {
        bool changed;
        if (CustomiseDialog) {
            changed = CustomiseDialog(this, Settings().ViewToolbar(), Actions_);
        } else {
            QList<QAction*> ordered;
            for (const TViewerAction& a : ViewerActions())
                if (QAction* action = Actions_.value(a.Name)) ordered << action;
            changed = SetupToolbar(this, "ViewToolbar", ordered, nullptr);
        }
        if (changed) BuildToolbar();
    });

    // The font action is not in ViewerActions, so it has no Tag and no entry in the stored list;
    // BuildToolbar appends it itself.
    auto* font = new QAction("Font...", this);
    font->setObjectName("ChangeFont");
    font->setToolTip("Change the font");
    font->setIcon(ThemeIcon("preferences-desktop-font"));
    connect(font, &QAction::triggered, this, &TViewMessage::ChangeFont);
    Actions_.insert("ChangeFont", font);
}

void TViewMessage::CreateWidgets() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* rows = new QFormLayout;
    // Each header row is a read-only, frameless line edit, so the text can be selected and copied
    // but not changed.
    auto row = [&](QLineEdit*& edit, const char* name, const QString& label) {
        edit = new QLineEdit(central);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setFrame(false);
        rows->addRow(label, edit);
    };
    row(Sender_, "Sender", "From:");
    row(Newsgroups_, "Newsgroups", "Newsgroups:");
    row(Subject_, "Subject", "Subject:");
    layout->addLayout(rows);
    View_ = new THTMLView(central);
    View_->setObjectName("HTMLView");
    View_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(View_, &QTextBrowser::anchorClicked, this, &TViewMessage::LinkClicked);
    // The status bar shows a target only for links that open outside the program; own links and
    // leaving a link clear it. Direction controls are shown visibly in the target.
    connect(View_, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& url) {
        const TLinkClick click = ClassifyLink(url.toString(QUrl::FullyEncoded).toStdString(), View_->Token());
        if (url.isEmpty() || click.Kind != TLinkKind::Open)
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(Q(ShowDirectionControls(click.Target)));
    });
    connect(View_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(Action("CopyText"));
        menu.exec(View_->viewport()->mapToGlobal(pos));
    });
    layout->addWidget(View_, 1);
    setCentralWidget(central);

    Toolbar_ = addToolBar("Toolbar");
    Toolbar_->setObjectName("MainToolbar");
    Toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Toolbar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(Action("CustomiseToolbar"));
        menu.exec(Toolbar_->mapToGlobal(pos));
    });
    // statusBar() creates the status bar here, so it already exists before the first hover
    // message.
    statusBar();
}

void TViewMessage::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("Menu");
    // An empty name stands for a separator; only its first character is tested.
    auto add = [&](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!*n)
                m->addSeparator();
            else
                m->addAction(Action(n));
        }
    };
    auto menu = [&](QMenu* parent, const char* name, const QString& title) {
        // A null parent creates a top-level menu on the bar; otherwise a submenu.
        QMenu* m = parent ? parent->addMenu(title) : bar->addMenu(title);
        m->setObjectName(name);
        return m;
    };
    add(menu(nullptr, "FileMenu", "&File"), {"SaveAs", "PrintMessage", "", "ExitView"});
    add(menu(nullptr, "EditMenu", "&Edit"), {"CopyText", "", "SelectAll", "DeselectAll"});
    QMenu* message = menu(nullptr, "MessageMenu", "&Message");
    add(menu(message, "NextMenu", "&Next"), {"NextMessage", "NextUnread", "NextThread"});
    add(menu(message, "PreviousMenu", "&Previous"), {"PreviousMessage", "PreviousThread"});
    message->addSeparator();
    add(message, {"ReplyToGroup", "ReplyToSender", "ForwardMessage"});
    QMenu* view = menu(nullptr, "ViewMenu", "&View");
    add(view, {"ShowHeaders", "ShowRawMessage", "", "Unscramble"});
    view->addAction(Action("ChangeFont"));
}

void TViewMessage::BuildToolbar() {
    // FillToolbar clears the toolbar first, so rebuilding after a customise does not duplicate
    // buttons.
    FillToolbar(*Toolbar_, Settings().ViewToolbar(), Actions_);
    // The font button follows the buttons of the list.
    Toolbar_->addSeparator();
    Toolbar_->addAction(Action("ChangeFont"));
}

void TViewMessage::ApplyShortcuts() {
    ui::ApplyShortcuts(this, 2);
}

void TViewMessage::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for instance when the window is
    // restored; only the program's own show builds the toolbar, applies the shortcuts and focuses
    // the text.
    if (event->spontaneous()) return;
    BuildToolbar();
    ApplyShortcuts();
    View_->setFocus();
}

void TViewMessage::RestoreLayout() {
    const TSettings& s = Settings();
    // Only a stored size above zero replaces the default, and the result is bounded to the main
    // window's screen. Without a stored left position the window is centred on the main window: at
    // 615 by 382 over a main window centred at (500, 400), it moves to (193, 210).
    QSize size(615, 382);
    if (s.ViewMessageWidth() > 0) size.setWidth(s.ViewMessageWidth());
    if (s.ViewMessageHeight() > 0) size.setHeight(s.ViewMessageHeight());
    if (QScreen* screen = Main_.screen()) size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
    if (s.ViewMessageLeft() != -1)
        move(s.ViewMessageLeft(), s.ViewMessageTop() != -1 ? s.ViewMessageTop() : Main_.y());
    else
        move(Main_.geometry().center() - rect().center());
    // The dock and toolbar state is restored only when one was stored.
    if (auto state = TRegistry(CreateHomeDir()).ReadBinary(kDockKey, "State"))
        restoreState(QByteArray(state->data(), static_cast<qsizetype>(state->size())));
}

void TViewMessage::SaveLayout() {
    TSettings& s = Settings();
    // The normal geometry is used, so a maximised window stores its restored size. The frame
    // offset turns the inner corner into the frame's corner, which is the position move() takes
    // back: an inner corner at (108, 130) with an offset of (8, 30) is stored as (100, 100).
    const QRect inside = normalGeometry().isValid() ? normalGeometry() : geometry();
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    s.SetViewMessageLeft(inside.x() - frameOffset.x());
    s.SetViewMessageTop(inside.y() - frameOffset.y());
    s.SetViewMessageWidth(inside.width());
    s.SetViewMessageHeight(inside.height());
    const QByteArray state = saveState();
    TRegistry(CreateHomeDir())
        .WriteBinary(kDockKey, "State", std::string_view(state.constData(), state.size()));
}

// ---- The message

void TViewMessage::SetMessage(const TNewsMessage& message) {
    // A null message is ignored and the one shown stays.
    if (!message) return;
    Message_ = message;
    Rebuild();
}

TMessageDocument TViewMessage::Render(bool wholeText, bool summary) const {
    TMessageWindowView view;
    view.Headers = Action("ShowHeaders")->isChecked();
    view.Raw = Action("ShowRawMessage")->isChecked();
    view.Rot13 = Action("Unscramble")->isChecked();
    view.WholeText = wholeText;
    view.Summary = summary;
    // Without a newsgroup the message is never treated as binary.
    const bool binary = Newsgroup_ && Newsgroup_->IsBinaries();
    TMessageDocument doc;
    try {
        // The view's link token is reused once it has one, so links rendered earlier still
        // classify; a failed render is logged and an empty document shown instead.
        doc = RenderMessageWindow(Message_, binary, view,
                                  View_->Token().empty() ? NewLinkToken() : View_->Token());
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        doc = RenderEmptyDocument();
    }
    if (!FontOverride_.isEmpty()) {
        // The font chosen for this window comes after the style sheet, so it wins.
        const size_t head = doc.HTML.find("</HEAD>");
        if (head != std::string::npos) doc.HTML.insert(head, FontOverride_.toStdString());
    }
    return doc;
}

void TViewMessage::Rebuild(bool wholeText) {
    if (!Message_) return;
    TMessageDocument doc = Render(wholeText, false);
    View_->ShowDocument(doc);

    const std::vector<std::string> summary = Message_.GetHeaderSummary(false);
    Sender_->setText(FieldText(Message_.GetDecodedFrom()));
    Subject_->setText(FieldText(Message_.GetDecodedSubject()));
    QString groups;
    for (const std::string& line : summary)
        if (StartsText("newsgroups:", line)) groups = FieldText(std::string(TrimView(line.substr(11))));
    if (groups.isEmpty() && Newsgroup_) groups = FieldText(Newsgroup_->GroupName());
    Newsgroups_->setText(groups);
    // Back to the start, so a long value shows its beginning rather than its end.
    for (QLineEdit* e : {Sender_, Newsgroups_, Subject_})
        e->setCursorPosition(0);
    const QString subject = Q(IsolateField(Message_.GetDecodedSubject()));
    setWindowTitle(subject.isEmpty() ? QString("View Message") : "View Message - " + subject);

    const bool downloaded = Message_.Downloaded();
    // Saving, printing and replying all need the downloaded article.
    for (const char* n : {"SaveAs", "PrintMessage", "ReplyToGroup"})
        Action(n)->setEnabled(downloaded);
    // A message is marked read only once its body was actually shown. A failure is logged, and the
    // group caches and main lists are refreshed regardless, so the read state shows there.
    if (doc.BodyShown && !Message_.Read()) {
        try {
            Message_.SetRead(true);
        } catch (const std::exception& e) {
            WriteLog(DescribeException(e));
        }
        if (Newsgroup_) Newsgroup_->ClearCaches();
        Main_.List().RepaintLists();
    }
}

void TViewMessage::LinkClicked(const QUrl& url) {
    const TLinkClick click = ClassifyLink(url.toString(QUrl::FullyEncoded).toStdString(), View_->Token());
    if (click.Kind == TLinkKind::Open) {
        // A non-empty result means the link's visible text shows an address other than its target;
        // the user must confirm with Yes before it opens.
        const QString shown = View_->MisleadingText(url);
        if (!shown.isEmpty()) {
            const QString target = Q(ShowDirectionControls(click.Target));
            const QString text =
                QString("This link shows the address\n\n%1\n\nbut it opens\n\n%2\n\nOpen %2?")
                    .arg(Q(ShowDirectionControls(shown.toStdString())), target);
            if (QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) !=
                QMessageBox::Yes)
                return;
        }
        // StrictMode parsing rejects a malformed target instead of correcting it.
        QDesktopServices::openUrl(QUrl(Q(click.Target), QUrl::StrictMode));
    } else if (click.Kind == TLinkKind::Action && click.Target == kWholeTextAction) {
        // The only own link of this window: the rest of a long text.
        Rebuild(true);
    }
}

// ---- Views of the message

void TViewMessage::ShowHeaders() {
    Rebuild();
}

void TViewMessage::ShowRawMessage() {
    Rebuild();
}

void TViewMessage::Unscramble() {
    Rebuild();
}

void TViewMessage::CopyText() {
    // Without a selection the clipboard keeps its current contents.
    if (View_->textCursor().hasSelection()) View_->copy();
}

void TViewMessage::SelectAll() {
    View_->selectAll();
}

void TViewMessage::DeselectAll() {
    QTextCursor c = View_->textCursor();
    c.clearSelection();
    View_->setTextCursor(c);
}

void TViewMessage::ChangeFont() {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, View_->document()->defaultFont(), this, "Font");
    if (!ok) return;
    // A font chosen by pixel size has no point size, and 10 points is written to the style
    // instead.
    const int size = chosen.pointSize() > 0 ? chosen.pointSize() : 10;
    View_->document()->setDefaultFont(chosen);
    QString family = chosen.family();
    // Only letters, digits, space, underscore and hyphen are kept, so the name stays inside its
    // quotes in the style rule: "Foo's Font" becomes "Foos Font".
    family.remove(QRegularExpression("[^A-Za-z0-9 _-]"));
    FontOverride_ =
        QString("<STYLE>body, .header, .signature { font-family: '%1'; font-size: %2pt; }</STYLE>\r\n")
            .arg(family)
            .arg(size);
    // The rebuild inserts the new override into the document's head.
    Rebuild();
}

// ---- Moving through the main window's list

void TViewMessage::Follow(void (*move)(TMain&)) {
    move(Main_);
    // The list's new message, if it reached one; else this one stays.
    SetMessage(Main_.List().FocusedMessage());
}

void TViewMessage::NextMessage() {
    // A lambda without captures converts to the plain function pointer that Follow takes.
    Follow([](TMain& m) { m.List().NextMessage(); });
}

void TViewMessage::NextUnread() {
    Follow([](TMain& m) { m.List().NextUnread(); });
}

void TViewMessage::NextThread() {
    Follow([](TMain& m) { m.List().NextThread(); });
}

void TViewMessage::PreviousThread() {
    Follow([](TMain& m) { m.List().PreviousThread(); });
}

void TViewMessage::PreviousMessage() {
    Follow([](TMain& m) { m.List().PreviousMessage(); });
}

void TViewMessage::ReplyToGroup() {
    if (!Message_ || !Message_.Downloaded()) return;
    // The window closes after handing the reply over, and with WA_DeleteOnClose it is deleted.
    Main_.Writing().ReplyTo(Message_, Newsgroup_);
    close();
}

// ---- Saving and printing

bool TViewMessage::SaveTo(const QString& path, TSaveKind kind) {
    if (!Message_ || !Message_.Downloaded()) return false;
    try {
        switch (kind) {
        case TSaveKind::HTML:
            SaveMessageAsHTML(Message_, path.toStdString());
            break;
        case TSaveKind::Article:
            // The article exactly as stored, byte for byte.
            WriteFileAtomic(path.toStdString(), StoredArticleBytes(Message_));
            break;
        case TSaveKind::Text: {
            // This is the text as shown, with the current toggles applied. Qt's paragraph and line
            // separators become "\n" and non-breaking spaces become plain spaces before it is
            // written as UTF-8.
            QString text = View_->document()->toPlainText();
            text.replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n');
            text.replace(QChar::Nbsp, ' ');
            const QByteArray bytes = text.toUtf8();
            WriteFileAtomic(path.toStdString(),
                            std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
            break;
        }
        }
        return true;
    } catch (const std::exception& e) {
        // Any failure is shown to the user and reported as false; no partial result is claimed.
        QMessageBox::warning(this, windowTitle(), Q(UserReason(e)));
        return false;
    }
}

void TViewMessage::SaveAs() {
    if (!Message_ || !Message_.Downloaded()) return;
    const QString html = "HTML files (*.html *.htm)", text = "Text files (*.txt)",
                  article = "Articles as stored (*.eml)", all = "All files (*)";
    QString chosen;
    const QString path = QFileDialog::getSaveFileName(
        this, "Save as", QString(), QStringList{html, text, article, all}.join(";;"), &chosen);
    if (path.isEmpty()) return;
    TSaveKind kind = TSaveKind::HTML;
    // A ".txt" or ".eml" ending wins over the chosen filter, so "a.txt" saved under the HTML
    // filter is written as text; anything else defaults to HTML.
    if (chosen == text || path.endsWith(".txt", Qt::CaseInsensitive))
        kind = TSaveKind::Text;
    else if (chosen == article || path.endsWith(".eml", Qt::CaseInsensitive))
        kind = TSaveKind::Article;
    SaveTo(path, kind);
}

bool TViewMessage::PrintTo(QPrinter& printer) {
    if (!Message_ || !Message_.Downloaded()) return false;
    // The whole text, with the sender, groups and subject above it.
    QTextDocument text;
    // Rendered with the whole text and the summary, independently of how much the window shows.
    text.setHtml(QString::fromStdString(Render(true, true).HTML));
    text.print(&printer);
    // Success is judged only by the printer ending without an error state.
    return printer.printerState() != QPrinter::Error;
}

void TViewMessage::PrintMessage() {
    if (!Message_ || !Message_.Downloaded()) return;
    QPrinter printer;
    printer.setFromTo(1, 9999);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!PrintTo(printer)) QMessageBox::warning(this, windowTitle(), "The message could not be printed");
}

// ---- Opening a viewer

TViewMessage* ViewNewsMessage(TMain& main) {
    const TNewsMessage m = main.List().FocusedMessage();
    // Without a focused message no window is made.
    if (!m) return nullptr;
    TNewsgroup* group = main.List().GroupOf(m);
    auto* viewer = new TViewMessage(main);
    // The window is shown before the message is set, so its toolbar and shortcuts are built first.
    // The server and newsgroup must be set before SetMessage, because rendering reads the
    // newsgroup for the binary flag and the group names.
    viewer->show();
    viewer->SetServer(group ? main.Servers().FindByID(group->ServerID()) : nullptr);
    viewer->SetNewsgroup(group);
    viewer->SetMessage(m);
    main.Writing().ListWindow(viewer);
    viewer->raise();
    // The new viewer is brought to the front and given the focus over the main window.
    viewer->activateWindow();
    return viewer;
}

} // namespace tarnel::ui
