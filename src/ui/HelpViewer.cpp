// The help window, the ways the program opens a help page, and the F1 key.

#include "ui/HelpViewer.h"

#include "app/Folders.h"
#include "app/Settings.h"
#include "content/OwnLinks.h"
#include "ui/Icons.h"
#include "ui/TranslateForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

namespace tarnel::ui {

namespace {

// These are the bounds of the point size for Larger Text, Smaller Text and the font dialog.
constexpr int kMinFontSize = 6, kMaxFontSize = 32;

QPointer<TViewHelp>& Shared() {
    // The shared help window; QPointer turns null when the window is deleted, so ShowHelp then
    // makes a new one.
    static QPointer<TViewHelp> shared;
    return shared;
}

// The file a path names when it lies in the help folder (its real path), else empty.
QString InHelpFolder(const QString& path) {
    // canonicalFilePath resolves links and ".." and is empty for a path that does not exist. The
    // added "/" stops a sibling folder from passing: with the folder "/p/help", the file
    // "/p/helpx/a.htm" fails the test.
    const QString dir = QFileInfo(TViewHelp::HelpDir()).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    if (dir.isEmpty() || file.isEmpty() || !file.startsWith(dir + "/")) return {};
    return file;
}

// The page named by a window: its "helpPage", else the first one named by a window it lies in.
QString PageOf(QWidget* window) {
    // The walk goes up the parent chain, so a dialog without a "helpPage" takes the page of the
    // window it belongs to; "contents.htm" is used when none names one.
    for (QWidget* w = window; w; w = w->parentWidget()) {
        const QString page = w->property("helpPage").toString();
        if (!page.isEmpty()) return page;
    }
    return "contents.htm";
}

// F1: the active window's help page.
class THelpKey : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // ShortcutOverride is caught as well as KeyPress so F1 wins over any shortcut bound to it.
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Only F1 with no modifier, or with just the keypad flag, is taken; Shift+F1 and other
        // combinations pass on.
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier)) return false;
        if (!watched->isWidgetType()) return false;
        // Taken before any shortcut of the window, then handled once on the key press.
        key->accept();
        // Stopping the override does not stop the key press, which arrives next and opens the
        // help.
        if (event->type() == QEvent::ShortcutOverride) return true;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        // F1 inside a help window is swallowed.
        if (qobject_cast<TViewHelp*>(window)) return true;
        const QString page = PageOf(window);
        // While an application-modal window is up, the non-modal shared window could take no
        // input, so a modal help window opens over the active one.
        if (QApplication::activeModalWidget())
            ShowHelpModal(window, page);
        else
            ShowHelp(page);
        return true;
    }
};

} // namespace

// ---- The page view

QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
    // Pictures and style sheets of the help pages: only files of the help folder.
    if (type == QTextDocument::HtmlResource) return {};
    // The name is resolved against the current page's path: "img/a.png" in help/x.htm becomes
    // help/img/a.png.
    const QUrl resolved = QUrl::fromLocalFile(Page_).resolved(name);
    if (!resolved.isLocalFile()) return {};
    const QString file = InHelpFolder(resolved.toLocalFile());
    // A resource outside the help folder, or a missing one, yields a null QVariant, so nothing is
    // loaded for it.
    if (file.isEmpty()) return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// ---- The window

QString TViewHelp::HelpDir() {
    // The trailing slash makes a relative link resolved against this folder land inside it.
    return QString::fromStdString(ProgramDir()) + "help/";
}

TViewHelp::TViewHelp(QWidget* parent) : QMainWindow(parent) {
    setObjectName("ViewHelp");
    setWindowTitle("Tarnel 2 Help");
    // Closing the shared window only hides it, so the QPointer stays set and the history is kept;
    // ShowHelpModal turns deletion on for its own window.
    setAttribute(Qt::WA_DeleteOnClose, false);
    Browser_ = new THelpBrowser(this);
    Browser_->setObjectName("HTMLView");
    // Every click goes to LinkClicked, which checks each link itself instead of letting the
    // browser follow it.
    Browser_->setOpenLinks(false);
    Browser_->setOpenExternalLinks(false);
    setCentralWidget(Browser_);
    connect(Browser_, &QTextBrowser::anchorClicked, this, &TViewHelp::LinkClicked);
    connect(Browser_, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& url) {
        // Where an outside link leads shows in the status bar.
        const TLinkClick click = ClassifyLink(url.toString(QUrl::FullyEncoded).toStdString(), Token_);
        if (click.Kind == TLinkKind::Open)
            statusBar()->showMessage(QString::fromStdString(click.Target));
        else
            statusBar()->clearMessage();
    });

    MakeAction("Contents", "Contents", &TViewHelp::Contents, {}, "help-contents");
    MakeAction("Support", "Support", &TViewHelp::Support);
    MakeAction("PrintHelp", "Print", &TViewHelp::PrintHelp, QKeySequence::Print, "document-print");
    // Actions made with no slot are connected here to the window or the browser instead.
    connect(MakeAction("ExitHelp", "Exit", nullptr, {}, "window-close"), &QAction::triggered, this,
            &QWidget::close);
    connect(MakeAction("CopyText", "Copy", nullptr, QKeySequence::Copy, "edit-copy"), &QAction::triggered,
            Browser_, &QTextBrowser::copy);
    connect(MakeAction("SelectAll", "Select All", nullptr, QKeySequence::SelectAll, "edit-select-all"),
            &QAction::triggered, Browser_, &QTextBrowser::selectAll);
    connect(MakeAction("DeselectAll", "Deselect All", nullptr), &QAction::triggered, this, [this] {
        QTextCursor c = Browser_->textCursor();
        c.clearSelection();
        Browser_->setTextCursor(c);
    });
    MakeAction("ChangeFont", "Font...", &TViewHelp::ChangeFont, QKeySequence(Qt::CTRL | Qt::Key_F),
               "preferences-desktop-font");
    MakeAction("LargerText", "Larger Text", &TViewHelp::LargerText, QKeySequence::ZoomIn, "zoom-in");
    MakeAction("SmallerText", "Smaller Text", &TViewHelp::SmallerText, QKeySequence::ZoomOut, "zoom-out");
    MakeAction("BrowseBackward", "Browse Backward", &TViewHelp::BrowseBackward,
               QKeySequence(Qt::ALT | Qt::Key_Left), "go-previous");
    MakeAction("BrowseForward", "Browse Forward", &TViewHelp::BrowseForward,
               QKeySequence(Qt::ALT | Qt::Key_Right), "go-next");
    Action("BrowseBackward")->setIconText("Back");
    Action("BrowseForward")->setIconText("Forward");

    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("FileMenu");
    file->addAction(Action("Contents"));
    file->addAction(Action("Support"));
    file->addSeparator();
    file->addAction(Action("PrintHelp"));
    file->addSeparator();
    file->addAction(Action("ExitHelp"));
    QMenu* edit = bar->addMenu("&Edit");
    edit->setObjectName("EditMenu");
    edit->addAction(Action("CopyText"));
    edit->addSeparator();
    edit->addAction(Action("SelectAll"));
    edit->addAction(Action("DeselectAll"));
    QMenu* view = bar->addMenu("&View");
    view->setObjectName("ViewMenu");
    view->addAction(Action("ChangeFont"));
    view->addAction(Action("LargerText"));
    view->addAction(Action("SmallerText"));

    QToolBar* tools = addToolBar("Help Toolbar");
    tools->setObjectName("HelpToolbar");
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->addAction(Action("Contents"));
    tools->addSeparator();
    tools->addAction(Action("BrowseBackward"));
    tools->addAction(Action("BrowseForward"));
    tools->addSeparator();
    tools->addAction(Action("PrintHelp"));
    UpdateHistoryActions();

    TranslateForm(this);
    // The browser's own family is the starting point; ApplyFont sets it with FontSize_ as the
    // document's default font.
    FontFamily_ = Browser_->font().family();
    ApplyFont();

    // The placement kept by the last help window; the designed one where none is stored.
    const TSettings& s = Settings();
    QSize size(720, 540);
    // A stored size of zero or less keeps the designed 720 by 540, and the result is bounded by
    // the screen: a stored width of 3000 on a 1920-wide screen gives 1920.
    if (s.HelpWidth() > 0) size.setWidth(s.HelpWidth());
    if (s.HelpHeight() > 0) size.setHeight(s.HelpHeight());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
    // A left of -1 means no position is stored; a top of -1 keeps the current y.
    if (s.HelpLeft() != -1) move(s.HelpLeft(), s.HelpTop() != -1 ? s.HelpTop() : y());
}

TViewHelp::~TViewHelp() {
    // Saving here too keeps the placement of a window deleted without closing; SaveLayout does
    // nothing for a window never shown.
    SaveLayout();
}

QAction* TViewHelp::MakeAction(const char* name, const QString& caption, void (TViewHelp::*slot)(),
                               const QKeySequence& key, const char* icon) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (icon) a->setIcon(ThemeIcon(icon));
    if (!key.isEmpty()) a->setShortcut(key);
    // With no slot, the caller connects triggered itself.
    if (slot) connect(a, &QAction::triggered, this, slot);
    // The action is added to the window so its shortcut works whenever the window is active.
    addAction(a);
    // Action looks actions up by this name; an unknown name gives null.
    Actions_.insert(name, a);
    return a;
}

QAction* TViewHelp::Action(const QString& name) const {
    return Actions_.value(name, nullptr);
}

QString TViewHelp::CurrentPage() const {
    // A position of -1 means no page has been loaded yet.
    return Position_ >= 0 ? History_.at(Position_) : QString();
}

void TViewHelp::OpenPage(const QString& name) {
    // "editor.htm#fonts" gives the file help/editor.htm with the anchor "fonts"; a name with no
    // "#" gives an empty anchor.
    const int hash = name.indexOf('#');
    Pending_ = HelpDir() + (hash < 0 ? name : name.left(hash));
    PendingAnchor_ = hash < 0 ? QString() : name.mid(hash + 1);
    // A hidden window only remembers the page, and showEvent loads it.
    if (isVisible()) {
        LoadPage(Pending_, PendingAnchor_);
        Pending_.clear();
    }
}

void TViewHelp::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    WasShown_ = true;
    // The page asked for is loaded once the window is on screen.
    if (!Pending_.isEmpty())
        QTimer::singleShot(25, this, [this] {
            if (Pending_.isEmpty()) return;
            LoadPage(Pending_, PendingAnchor_);
            Pending_.clear();
        });
}

void TViewHelp::closeEvent(QCloseEvent* event) {
    SaveLayout();
    QMainWindow::closeEvent(event);
}

void TViewHelp::LoadPage(const QString& path, const QString& anchor) {
    // A path outside the folder or an unreadable file falls back to contents.htm. When contents is
    // missing, or is itself the file that failed, the view is cleared instead.
    QString file = InHelpFolder(path);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        const QString contents = InHelpFolder(HelpDir() + "contents.htm");
        if (contents.isEmpty() || file == contents) {
            Browser_->clear();
            return;
        }
        file = contents;
        f.setFileName(file);
        if (!f.open(QIODevice::ReadOnly)) {
            Browser_->clear();
            return;
        }
    }
    // Each page gets a key of its own for its "tarnel://" links.
    Token_ = NewLinkToken();
    const QByteArray page = f.readAll();
    const std::string tagged = TagOwnLinks(std::string_view(page.constData(), page.size()), Token_);
    // The page path is set before setHtml so resources requested during parsing resolve against
    // this file in loadResource.
    Browser_->SetPage(file);
    Browser_->setHtml(QString::fromUtf8(tagged.data(), static_cast<qsizetype>(tagged.size())));
    if (!anchor.isEmpty()) Browser_->scrollToAnchor(anchor);
    // History records the file actually shown, which is contents.htm after a fallback.
    Loaded(file);
}

void TViewHelp::Loaded(const QString& path) {
    // Reloading the page at Position_ (as Back and Forward do) leaves the history alone. A new
    // page cuts the entries ahead: with A, B and C at position 0, loading D gives A and D at
    // position 1.
    if (Position_ < 0 || History_.at(Position_) != path) {
        while (History_.size() > Position_ + 1)
            History_.removeLast();
        History_ << path;
        Position_ = static_cast<int>(History_.size()) - 1;
    }
    UpdateHistoryActions();
}

void TViewHelp::UpdateHistoryActions() {
    Action("BrowseBackward")->setEnabled(Position_ > 0);
    // Forward is enabled only when an entry lies after the current one.
    Action("BrowseForward")->setEnabled(Position_ != -1 && Position_ < History_.size() - 1);
}

void TViewHelp::BrowseBackward() {
    if (Position_ <= 0) return;
    --Position_;
    // Position_ moves first so Loaded finds the same path there and keeps the history.
    LoadPage(History_.at(Position_));
}

void TViewHelp::BrowseForward() {
    if (Position_ < 0 || Position_ >= History_.size() - 1) return;
    ++Position_;
    LoadPage(History_.at(Position_));
}

void TViewHelp::LinkClicked(const QUrl& url) {
    const QString text = url.toString(QUrl::FullyEncoded);
    const TLinkClick click = ClassifyLink(text.toStdString(), Token_);
    if (click.Kind == TLinkKind::Open) {
        // In strict mode a malformed target gives an invalid URL instead of one repaired by
        // tolerant parsing.
        QDesktopServices::openUrl(QUrl(QString::fromStdString(click.Target), QUrl::StrictMode));
        return;
    }
    if (click.Kind == TLinkKind::Action) {
        // The window goes first (a modal one ends its loop), then the program acts.
        const std::string action = click.Target;
        // The action is queued on qApp rather than on this window, which may be deleted once
        // closed; RunAction is checked because it may be unset.
        close();
        QTimer::singleShot(0, qApp, [action] {
            if (RunAction) RunAction(action);
        });
        return;
    }
    // Another page of the help folder, or a place in this one; nothing else.
    if (!url.scheme().isEmpty() || url.host().size()) return;
    // A link holding only "#part" scrolls within the current page.
    if (url.path().isEmpty()) {
        if (url.hasFragment()) Browser_->scrollToAnchor(url.fragment());
        return;
    }
    const QUrl target =
        QUrl::fromLocalFile(CurrentPage().isEmpty() ? HelpDir() : CurrentPage()).resolved(url);
    // Only local files inside the help folder are opened.
    if (!target.isLocalFile() || InHelpFolder(target.toLocalFile()).isEmpty()) return;
    LoadPage(target.toLocalFile(), url.fragment());
}

void TViewHelp::Contents() {
    LoadPage(HelpDir() + "contents.htm");
}

void TViewHelp::Support() {
    LoadPage(HelpDir() + "support.htm");
}

void TViewHelp::PrintHelp() {
    QPrinter printer;
    printer.setFromTo(1, 9999);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The whole document is printed as laid out in the browser.
    Browser_->document()->print(&printer);
}

void TViewHelp::ChangeFont() {
    bool ok = false;
    QFont current(FontFamily_, FontSize_);
    const QFont chosen = QFontDialog::getFont(&ok, current, this, "Font");
    if (!ok) return;
    // For this window only, not stored.
    FontFamily_ = chosen.family();
    // pointSize is -1 for a font sized in pixels, so the old size is kept then; the result is
    // clamped, so 48 becomes 32.
    FontSize_ =
        std::clamp(chosen.pointSize() > 0 ? chosen.pointSize() : FontSize_, kMinFontSize, kMaxFontSize);
    ApplyFont();
}

void TViewHelp::LargerText() {
    FontSize_ = std::min(FontSize_ + 1, kMaxFontSize);
    ApplyFont();
}

void TViewHelp::SmallerText() {
    FontSize_ = std::max(FontSize_ - 1, kMinFontSize);
    ApplyFont();
}

void TViewHelp::ApplyFont() {
    QFont font(FontFamily_, FontSize_);
    Browser_->document()->setDefaultFont(font);
    // The buttons grey out at the bounds, at 32 and at 6.
    Action("LargerText")->setEnabled(FontSize_ < kMaxFontSize);
    Action("SmallerText")->setEnabled(FontSize_ > kMinFontSize);
}

void TViewHelp::SaveLayout() {
    // A window never shown was never placed, and saving its geometry would overwrite the stored
    // placement.
    if (!WasShown_) return;
    TSettings& s = Settings();
    // normalGeometry is the restored geometry of a maximised or minimised window; geometry is used
    // when it is invalid.
    const QRect inside = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The offset between client area and frame turns the client position into the frame position
    // that move expects: frame at (100,80) and client at (108,111) store left 100 and top 80.
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    s.SetHelpLeft(inside.x() - frameOffset.x());
    s.SetHelpTop(inside.y() - frameOffset.y());
    s.SetHelpWidth(inside.width());
    s.SetHelpHeight(inside.height());
}

// ---- Opening help

TViewHelp* SharedHelp() {
    return Shared().data();
}

void ShowHelp(const QString& page) {
    QPointer<TViewHelp>& shared = Shared();
    // The window has no parent, so it is a top-level window not tied to any form.
    if (!shared) shared = new TViewHelp;
    // A window already on screen keeps its page; it comes to the front.
    if (!shared->isVisible()) shared->OpenPage(page);
    shared->show();
    shared->raise();
    shared->activateWindow();
}

void ShowHelpModal(QWidget* parent, const QString& page) {
    // Each call makes a separate window parented to the calling one.
    auto* help = new TViewHelp(parent);
    help->setWindowFlag(Qt::Window);
    help->setWindowModality(Qt::ApplicationModal);
    // Deletion on close sends destroyed, which ends the local loop below.
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->OpenPage(page);
    QEventLoop loop;
    QObject::connect(help, &QObject::destroyed, &loop, &QEventLoop::quit);
    help->show();
    // The caller is blocked here until the help window is closed and deleted.
    loop.exec(QEventLoop::DialogExec);
}

void ConnectHelp(QAbstractButton* button) {
    // The button is enabled whatever state it had before.
    button->setEnabled(true);
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button] { ShowHelpModal(button->window(), PageOf(button->window())); });
}

void InstallHelp(QObject* owner) {
    // A filter on the application sees key events for every widget; the owner parents the filter,
    // so the filter is deleted with it.
    qApp->installEventFilter(new THelpKey(owner));
    // The shared window has no parent, so it is deleted explicitly when the owner goes.
    QObject::connect(owner, &QObject::destroyed, [] { delete Shared().data(); });
}

} // namespace tarnel::ui
