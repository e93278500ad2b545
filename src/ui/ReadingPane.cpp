// The main window's reading pane: rendering and showing messages, the attachment list, the pane's
// links, ROT-13, copying, saving as HTML and printing.

#include "ui/ReadingPane.h"
#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/HTMLText.h"
#include "content/OwnLinks.h"
#include "content/Rot13.h"
#include "content/TextToHTML.h"
#include "model/DecodeThread.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/MessageDocument.h"
#include "model/NewsMessages.h"
#include "nntp/OnlineQueue.h"
#include "organise/BlockedSenders.h"
#include "ui/ActionBinding.h"
#include "ui/Decoding.h"
#include "ui/DecodingProgressForm.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/MessageTreeModel.h"
#include "ui/Organising.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <set>

namespace tarnel::ui {

namespace {

// The whole text of a message with its body turned by ROT13 (the "Unscramble" view).
TMessageDocument RenderUnscrambled(const TNewsMessage& message, const std::string& token) {
    TTextToHTML html;
    html.SetToken(token);
    html.SetHeaderLines(message.GetHeaderSummary(true));
    // Only the body is turned; the header lines stay readable.
    html.SetBody(TRot13(message.GetBody()).Encode());
    TMessageDocument doc;
    doc.HTML = html.GetHTML();
    doc.Token = html.Token();
    doc.Truncated = html.Truncated();
    // Marked as shown so that ShowDocument marks the message read, as with a normal render.
    doc.BodyShown = true;
    return doc;
}

// The header line of the message's date, in the message list's date format; none for a date
// that could not be read.
std::string PaneDateLine(const TNewsMessage& message) {
    // An empty formatted date drops the line instead of showing a bare "Date:".
    const QString date = FormatStoredDate(message.Date());
    return date.isEmpty() ? std::string() : "Date: " + date.toStdString();
}

QString SizeText(int64_t bytes) {
    // Digits are grouped by the user's locale, e.g. 1234567 shows as 1,234,567 in an English
    // locale.
    return QLocale().toString(static_cast<qlonglong>(bytes));
}

} // namespace

// The text is percent-encoded, then put in place of every %s in the address, or appended when
// there is none; e.g. an address ending in q=%s and the text "a b" give one ending in q=a%20b. The
// result is an empty, invalid URL unless it parses strictly as http or https with a host.
QUrl WebSearchUrl(const QString& address, const QString& text) {
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    QString target = address.trimmed();
    if (target.contains("%s"))
        target.replace("%s", encoded);
    else
        target += encoded;
    QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return {};
    return url;
}

TReadingPane::TReadingPane(TMain& window) : QObject(&window), W_(window) {
    // Every opening of an outside link goes through OpenUrl; by default it hands the address to
    // the desktop's handler.
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

TReadingPane::~TReadingPane() = default;

void TReadingPane::CreateWidgets() {
    Renderer_ = std::make_unique<TPaneRenderer>();
    Pane_ = new THTMLView(&W_);
    Pane_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Pane_, &QTextBrowser::anchorClicked, this, &TReadingPane::LinkClicked);
    connect(Pane_, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, &TReadingPane::LinkHovered);
    connect(Pane_, &QWidget::customContextMenuRequested, &W_, [this](const QPoint& pos) { PaneMenu(pos); });

    Attachments_ = new QTreeWidget(&W_);
    Attachments_->setObjectName("AttachmentsList");
    Attachments_->setColumnCount(3);
    Attachments_->setHeaderLabels({"Filename", "Size", "Status"});
    Attachments_->setRootIsDecorated(false);
    Attachments_->header()->resizeSection(0, 300);
    Attachments_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    // Hidden until ShowAttachments gets at least one row.
    Attachments_->hide();

    BindAction(W_.MakeAction("GoogleSelected", 0, "Search the web", nullptr, "edit-find"), this,
               &TReadingPane::SearchWeb);
}

void TReadingPane::Forget() {
    // Shown_ is cleared too, so a render that still finishes fails ShowDocument's check and is
    // dropped.
    Renderer_->Cancel();
    Shown_ = TNewsMessage();
}

bool TReadingPane::Rendering() const {
    // False before CreateWidgets has made the renderer; otherwise true while the render or the
    // pane's filling runs.
    return Renderer_ && (Renderer_->Busy() || Pane_->Filling());
}

void TReadingPane::ClearMessagePane() {
    Attachments_->hide();
    Attachments_->clear();
}

void TReadingPane::ShowMessage(const TNewsMessage& message, bool wholeText) {
    TNewsgroup* group = W_.List().ListGroup();
    const bool binary = group && group->IsBinaries();
    // The pane's link token is reused, and a new one is made only when the pane has none yet.
    const std::string token = Pane_->Token().empty() ? NewLinkToken() : Pane_->Token();
    // ROT13 applies only to downloaded messages; one with headers only renders normally.
    const bool rot13 = Rot13_ && message.Downloaded();
    const std::string date = PaneDateLine(message);
    // Set before rendering, so ShowDocument can tell whether its result still belongs to the shown
    // message.
    Shown_ = message;
    ShownLocalID_ = 0;
    ShownDownloaded_ = message.Downloaded();
    PaneState_ = TPaneState::Message;
    // The first closure makes the document from copies of everything it needs; the second hands
    // the result to ShowDocument with the message it was made for.
    Renderer_->Render(
        [message, binary, wholeText, token, rot13, date] {
            // A fresh key for every message; the whole text of the same message keeps its key.
            const std::string key = wholeText ? token : NewLinkToken();
            return rot13 ? RenderUnscrambled(message, key)
                         : RenderNewsMessage(message, binary, wholeText, key, date);
        },
        [this, message](TMessageDocument& doc, TPaneDocument* text) { ShowDocument(doc, text, message); });
}

void TReadingPane::ShowDocument(TMessageDocument& doc, TPaneDocument* text, const TNewsMessage& message) {
    // The result is for a message no longer shown (another was selected, or Forget ran): the text
    // document is deleted here instead of going to the pane.
    if (!(message == Shown_)) {
        delete text;
        return;
    }
    Pane_->ShowDocument(doc, text);
    ShowAttachments(doc.Attachments);
    // Only a document whose body was shown marks the message read; a failed SetRead is logged and
    // the lists are still updated.
    if (doc.BodyShown && message && !message.Read()) {
        try {
            message.SetRead(true);
        } catch (const std::exception& e) {
            WriteLog(DescribeException(e));
        }
        // A copy in a list across groups: the group's own message is read too, and its counts move.
        if (TNewsgroup* g = W_.List().GroupOf(message)) {
            if (TNewsMessage own = g->Messages().FindByID(message.ID()); own && !own.Read()) own.SetRead(true);
            g->ClearCaches();
        }
        // Repainted so the read state and counts show at once.
        W_.List().RepaintLists();
    }
}

void TReadingPane::ShowAttachments(const std::vector<TAttachmentRow>& rows) {
    Attachments_->clear();
    for (const TAttachmentRow& row : rows) {
        auto* item = new QTreeWidgetItem(Attachments_);
        // The list shows the file name; the full path stays in the tooltip and in the item's data.
        item->setText(0, QFileInfo(QString::fromStdString(row.Path)).fileName());
        item->setToolTip(0, QString::fromStdString(row.Path));
        item->setText(1, SizeText(row.Size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, W_.Decoding_->AttachmentOutcome(row.Path));
        item->setData(0, Qt::UserRole, QString::fromStdString(row.Path));
    }
    Attachments_->setVisible(!rows.empty());
    if (!rows.empty()) {
        // A stored height of zero or less falls back to 90 pixels.
        const int height = Settings().AttachmentsHeight() > 0 ? Settings().AttachmentsHeight() : 90;
        const int all = W_.PaneSplitter_->height();
        // Resized only when the attachment part is under 30 pixels, so a height the user dragged
        // stays; e.g. a 600-pixel splitter with height 90 becomes 510 over 90.
        if (W_.PaneSplitter_->sizes().value(1) < 30)
            W_.PaneSplitter_->setSizes({std::max(1, all - height), height});
    }
}

void TReadingPane::LinkClicked(const QUrl& url) {
    // Links are classified against the pane's token, which tells the program's own action links
    // from outside ones.
    const TLinkClick click = ClassifyLink(url.toString(QUrl::FullyEncoded).toStdString(), Pane_->Token());
    switch (click.Kind) {
    case TLinkKind::Ignore:
        return;
    case TLinkKind::Open: {
        // A link whose text shows another address opens only when the user says so, knowing both.
        const QString shown = Pane_->MisleadingText(url);
        if (!shown.isEmpty()) {
            // Both addresses pass through ShowDirectionControls before the user sees them.
            const QString target = QString::fromStdString(ShowDirectionControls(click.Target));
            const QString text =
                QString("This link shows the address\n\n%1\n\nbut it opens\n\n%2\n\nOpen %2?")
                    .arg(QString::fromStdString(ShowDirectionControls(shown.toStdString())), target);
            if (!W_.Ask(text)) return;
        }
        // Parsed strictly, so an address that does not parse cleanly is not mended before opening.
        OpenUrl(QUrl(QString::fromStdString(click.Target), QUrl::StrictMode));
        return;
    }
    case TLinkKind::Action:
        // Decoding and showing the whole text are handled here; every other action link goes to
        // the folder panel.
        if (click.Target == kDecodeAction) {
            W_.Decoding_->DecodeBinary();
        } else if (click.Target == kWholeTextAction) {
            if (Shown_) {
                ShowMessage(Shown_, true);
            } else if (TLocalMessage* m = W_.Local().FocusedLocalMessage()) {
                // The focused local message is copied so the render does not depend on the object
                // staying alive; it keeps the pane's token and shows straight in the pane.
                TLocalMessage copy(m->ID(), m->Subject(), m->Newsgroups(), m->Date(), m->References());
                const std::string token = Pane_->Token();
                Renderer_->Render(
                    [copy, token] { return RenderLocalMessage(copy, true, token); },
                    [this](TMessageDocument& doc, TPaneDocument* text) { Pane_->ShowDocument(doc, text); });
            }
        } else {
            W_.FolderPanel().RunLinkAction(click.Target);
        }
        return;
    }
}

void TReadingPane::LinkHovered(const QUrl& url) {
    // Where a link leads shows in the status bar while the mouse is over it, whatever its text
    // says; the program's own links show nothing.
    const TLinkClick click = ClassifyLink(url.toString(QUrl::FullyEncoded).toStdString(), Pane_->Token());
    // Qt sends an empty URL when the mouse leaves a link.
    if (url.isEmpty() || click.Kind != TLinkKind::Open) {
        W_.statusBar()->clearMessage();
        return;
    }
    QString text = QString::fromStdString(ShowDirectionControls(click.Target));
    if (!Pane_->MisleadingText(url).isEmpty()) text = "Misleading link: it opens " + text;
    W_.statusBar()->showMessage(text);
}

// ---- The pane's text

void TReadingPane::CopyText() {
    // Without a selection nothing is copied, so the clipboard keeps what it held.
    if (Pane_->textCursor().hasSelection()) Pane_->copy();
}

void TReadingPane::SelectAll() {
    Pane_->selectAll();
}

QString TReadingPane::SelectedText() const {
    // Line and paragraph breaks of the selection become blanks.
    return Pane_->textCursor().selectedText().replace(QChar::ParagraphSeparator, ' ').simplified();
}

void TReadingPane::SearchWeb() {
    const QString text = SelectedText();
    // With nothing selected the action does nothing.
    if (text.isEmpty()) return;
    const QUrl url = WebSearchUrl(QString::fromStdString(Settings().WebSearchAddress()), text);
    if (!url.isValid()) {
        W_.SetStatusText("The web search address (option WebSearchAddress) is not an http or https address");
        return;
    }
    OpenUrl(url);
}

void TReadingPane::Unscramble() {
    // The Unscramble action's checked state decides the mode; the shown message is rendered again
    // in it.
    Rot13_ = W_.Action("Unscramble")->isChecked();
    if (Shown_) ShowMessage(Shown_);
}

bool TReadingPane::SaveAsHTMLTo(const QString& path) {
    const TNewsMessage m = W_.List().FocusedMessage();
    // Only a focused, downloaded message can be saved; an error while writing is shown to the user
    // and gives false.
    if (!m || !m.Downloaded()) return false;
    try {
        SaveMessageAsHTML(m, path.toStdString());
        return true;
    } catch (const std::exception& e) {
        W_.ShowError(QString::fromStdString(UserReason(e)));
        return false;
    }
}

void TReadingPane::SaveAsHTML() {
    const TNewsMessage m = W_.List().FocusedMessage();
    if (!m || !m.Downloaded()) return;
    // The dialog's title is the action's text without its dots.
    const QString path = QFileDialog::getSaveFileName(&W_, W_.Action("SaveAsHTML")->text().remove("..."),
                                                      QString(), "HTML files (*.html *.htm);;All files (*)");
    if (path.isEmpty()) return;
    SaveAsHTMLTo(path);
}

bool TReadingPane::PrintTo(QPrinter& printer) {
    const TNewsMessage m = W_.List().FocusedMessage();
    if (!m || !m.Downloaded()) return false;
    // A message cut at the render limit is printed whole.
    TMessageDocument doc = RenderNewsMessage(m, W_.List().ListGroup() && W_.List().ListGroup()->IsBinaries(),
                                             true, {}, PaneDateLine(m));
    // A separate document, so printing leaves the pane and its render untouched.
    QTextDocument text;
    text.setHtml(QString::fromStdString(doc.HTML));
    text.print(&printer);
    // Success is judged by the printer's state after printing.
    return printer.printerState() != QPrinter::Error;
}

void TReadingPane::PrintMessage() {
    const TNewsMessage m = W_.List().FocusedMessage();
    if (!m || !m.Downloaded()) return;
    QPrinter printer;
    // The print dialog offers pages 1 to 9999 as its range.
    printer.setFromTo(1, 9999);
    QPrintDialog dialog(&printer, &W_);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!PrintTo(printer)) W_.ShowError("The message could not be printed");
}

void TReadingPane::PaneMenu(const QPoint& pos) {
    QMenu menu(&W_);
    menu.setObjectName("PaneMenu");
    // Block Sender is enabled only while the message list is the header panel's page and a message
    // is focused; it is enabled again once the menu closes.
    const bool news = W_.HeaderPanel_->currentWidget() == W_.List().Tree() && W_.List().FocusedMessage();
    W_.Action("BlockSender")->setEnabled(news);
    menu.addAction(W_.Action("BlockSender"));
    menu.addSeparator();
    menu.addAction(W_.Action("CopyText"));
    menu.addAction(W_.Action("SelectAll"));
    const QString selected = SelectedText();
    if (!selected.isEmpty()) {
        // The words as the pane shows them, cut short, never with their control characters.
        QString shown = QString::fromStdString(EscapeControls(selected.toStdString()));
        // Cut at 40 characters; e.g. a 50-character selection shows its first 39 characters and an
        // ellipsis.
        if (shown.size() > 40) shown = shown.left(39) + QChar(0x2026);
        // Each & is doubled so the menu shows it instead of taking it as a shortcut mark.
        shown.replace('&', "&&");
        menu.addSeparator();
        W_.Action("GoogleSelected")->setText(QString("Search the web for \u201C%1\u201D").arg(shown));
        menu.addAction(W_.Action("GoogleSelected"));
    }
    menu.exec(Pane_->viewport()->mapToGlobal(pos));
    W_.Action("BlockSender")->setEnabled(true);
}

} // namespace tarnel::ui
