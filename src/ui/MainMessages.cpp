// The main window's message list and reading pane: selecting, showing, marking and navigating
// messages, decoding, saving and printing.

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
#include "ui/Decoding.h"
#include "ui/DecodingProgressForm.h"
#include "ui/FolderTree.h"
#include "ui/LocalMessageModel.h"
#include "ui/MainForm.h"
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
    html.SetBody(TRot13(message.GetBody()).Encode());
    TMessageDocument doc;
    doc.HTML = html.GetHTML();
    doc.Token = html.Token();
    doc.Truncated = html.Truncated();
    doc.BodyShown = true;
    return doc;
}

QString SizeText(int64_t bytes) {
    return QLocale().toString(static_cast<qlonglong>(bytes));
}

} // namespace

TNewsMessage TMain::FocusedMessage() const {
    if (!MessageModel_->List()) return {};
    const QModelIndex current = MessageTree_->currentIndex();
    if (!current.isValid() || !MessageTree_->selectionModel()->isSelected(current)) return {};
    return MessageModel_->Message(current);
}

std::vector<TNewsMessage> TMain::SelectedMessages() const {
    std::vector<TNewsMessage> out;
    if (!MessageModel_->List()) return out;
    for (const QModelIndex& i : MessageTree_->selectionModel()->selectedRows())
        out.push_back(MessageModel_->Message(i));
    return out;
}

void TMain::SelectMessage(const TNewsMessage& message) {
    const QModelIndex index = MessageModel_->IndexOf(message);
    if (!index.isValid()) return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        MessageTree_->expand(p);
    MessageTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    MessageTree_->scrollTo(index);
}

void TMain::ClearMessagePane() {
    Attachments_->hide();
    Attachments_->clear();
}

void TMain::MessageSelected() {
    ClearMessagePane();
    UpdateActions();
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    ShowMessage(m);
    // With bodies fetched on selection, by mouse or by keys alike.
    if (Settings().BodyDownload() == 2 && !m.Downloaded()) DownloadSingle();
    // A reply's thread root shows the number of unread replies below it. The view repaints
    // what it shows from the model; a change signal over every row would make the tree measure
    // each of them again.
    MessageTree_->viewport()->update();
}

void TMain::MessageSelectionChanged() {
    UpdateActions();
    // A mouse press made the row current before selecting it: it is shown now.
    const TNewsMessage m = FocusedMessage();
    if (m && !(m == Shown_)) MessageSelected();
}

void TMain::ShowMessage(const TNewsMessage& message, bool wholeText) {
    TNewsgroup* group = ListGroup();
    const bool binary = group && group->IsBinaries();
    const std::string token = Pane_->Token().empty() ? NewLinkToken() : Pane_->Token();
    const bool rot13 = Rot13_ && message.Downloaded();
    Shown_ = message;
    ShownLocalID_ = 0;
    ShownDownloaded_ = message.Downloaded();
    PaneState_ = -1;
    Renderer_->Render(
        [message, binary, wholeText, token, rot13] {
            // A fresh key for every message; the whole text of the same message keeps its key.
            const std::string key = wholeText ? token : NewLinkToken();
            return rot13 ? RenderUnscrambled(message, key)
                         : RenderNewsMessage(message, binary, wholeText, key);
        },
        [this, message](TMessageDocument& doc, TPaneDocument* text) { ShowDocument(doc, text, message); });
}

void TMain::ShowDocument(TMessageDocument& doc, TPaneDocument* text, const TNewsMessage& message) {
    if (!(message == Shown_)) {
        delete text;
        return;
    }
    Pane_->ShowDocument(doc, text);
    ShowAttachments(doc.Attachments);
    if (doc.BodyShown && message && !message.Read()) {
        try {
            message.SetRead(true);
        } catch (const std::exception& e) {
            WriteLog(DescribeException(e));
        }
        if (TNewsgroup* g = ListGroup()) g->ClearCaches();
        RepaintLists();
    }
}

void TMain::ShowAttachments(const std::vector<TAttachmentRow>& rows) {
    Attachments_->clear();
    for (const TAttachmentRow& row : rows) {
        auto* item = new QTreeWidgetItem(Attachments_);
        item->setText(0, QFileInfo(QString::fromStdString(row.Path)).fileName());
        item->setToolTip(0, QString::fromStdString(row.Path));
        item->setText(1, SizeText(row.Size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, Decoding_->AttachmentOutcome(row.Path));
        item->setData(0, Qt::UserRole, QString::fromStdString(row.Path));
    }
    Attachments_->setVisible(!rows.empty());
    if (!rows.empty()) {
        const int height = Settings().AttachmentsHeight() > 0 ? Settings().AttachmentsHeight() : 90;
        const int all = PaneSplitter_->height();
        if (PaneSplitter_->sizes().value(1) < 30)
            PaneSplitter_->setSizes({std::max(1, all - height), height});
    }
}

void TMain::LocalMessageSelected() {
    ClearMessagePane();
    TLocalMessage* m = FocusedLocalMessage();
    if (!m) return;
    const int32_t id = m->ID();
    Shown_ = TNewsMessage();
    ShownLocalID_ = id;
    PaneState_ = -1;
    TLocalMessage copy(m->ID(), m->Subject(), m->Newsgroups(), m->Date(), m->References());
    Renderer_->Render([copy] { return RenderLocalMessage(copy); },
                      [this, id](TMessageDocument& doc, TPaneDocument* text) {
                          TLocalMessage* now = FocusedLocalMessage();
                          if (!now || now->ID() != id) {
                              delete text;
                              return;
                          }
                          Pane_->ShowDocument(doc, text);
                          ShowAttachments(doc.Attachments);
                      });
}

void TMain::LocalSelectionChanged() {
    if (TLocalMessage* m = FocusedLocalMessage(); m && m->ID() != ShownLocalID_) LocalMessageSelected();
}

void TMain::RepaintLists() {
    MessageTree_->viewport()->update();
    RefreshFolderCounts();
}

// ---- Clicks and keys

void TMain::MessageDoubleClicked(const QModelIndex& index) {
    const TNewsMessage m = MessageModel_->Message(index);
    if (!m) return;
    if (m.Downloaded()) {
        // A downloaded message is on show in the pane already: a double click adds nothing.
        return;
    }
    if (Settings().BodyDownload() == 1)
        DownloadSingle();
    else
        ThreadMarkDownload();
}

bool TMain::SelectUnselectedCurrent(QTreeView* view, QEvent* event) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Down && key->key() != Qt::Key_Up) || key->modifiers() != Qt::NoModifier)
        return false;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || view->selectionModel()->isSelected(current)) return false;
    view->selectionModel()->setCurrentIndex(current,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(current);
    return true;
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (watched == LocalMessageTree_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            DeleteLocalMessages();
            return true;
        }
        if ((watched == MessageTree_ || watched == LocalMessageTree_) &&
            SelectUnselectedCurrent(static_cast<QTreeView*>(watched), event))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMain::LinkClicked(const QUrl& url) {
    const TLinkClick click = ClassifyLink(url.toString(QUrl::FullyEncoded).toStdString(), Pane_->Token());
    switch (click.Kind) {
    case TLinkKind::Ignore:
        return;
    case TLinkKind::Open: {
        // A link whose text shows another address opens only when the user says so, knowing both.
        const QString shown = Pane_->MisleadingText(url);
        if (!shown.isEmpty()) {
            const QString target = QString::fromStdString(ShowDirectionControls(click.Target));
            const QString text =
                QString("This link shows the address\n\n%1\n\nbut it opens\n\n%2\n\nOpen %2?")
                    .arg(QString::fromStdString(ShowDirectionControls(shown.toStdString())), target);
            if (!Ask(text)) return;
        }
        QDesktopServices::openUrl(QUrl(QString::fromStdString(click.Target), QUrl::StrictMode));
        return;
    }
    case TLinkKind::Action:
        if (click.Target == kDecodeAction) {
            Decoding_->DecodeBinary();
        } else if (click.Target == kWholeTextAction) {
            if (Shown_) {
                ShowMessage(Shown_, true);
            } else if (TLocalMessage* m = FocusedLocalMessage()) {
                TLocalMessage copy(m->ID(), m->Subject(), m->Newsgroups(), m->Date(), m->References());
                const std::string token = Pane_->Token();
                Renderer_->Render(
                    [copy, token] { return RenderLocalMessage(copy, true, token); },
                    [this](TMessageDocument& doc, TPaneDocument* text) { Pane_->ShowDocument(doc, text); });
            }
        } else {
            RunLinkAction(click.Target);
        }
        return;
    }
}

void TMain::LinkHovered(const QUrl& url) {
    // Where a link leads shows in the status bar while the mouse is over it, whatever its text
    // says; the program's own links show nothing.
    const TLinkClick click = ClassifyLink(url.toString(QUrl::FullyEncoded).toStdString(), Pane_->Token());
    if (url.isEmpty() || click.Kind != TLinkKind::Open) {
        statusBar()->clearMessage();
        return;
    }
    QString text = QString::fromStdString(ShowDirectionControls(click.Target));
    if (!Pane_->MisleadingText(url).isEmpty()) text = "Misleading link: it opens " + text;
    statusBar()->showMessage(text);
}

// ---- Sorting

void TMain::SortMessages(int column) {
    int direction = 0;
    if (column == MessageModel_->SortColumn()) direction = 1 - MessageModel_->SortDirection();
    const TNewsMessage current = FocusedMessage();
    // Expanded threads stay expanded, and the message in focus stays in focus.
    std::vector<uint32_t> expanded;
    if (MessageModel_->List()) {
        std::vector<QModelIndex> stack;
        for (int r = 0; r < MessageModel_->rowCount(); ++r)
            stack.push_back(MessageModel_->index(r, 0));
        while (!stack.empty()) {
            QModelIndex i = stack.back();
            stack.pop_back();
            if (!MessageTree_->isExpanded(i)) continue;
            expanded.push_back(static_cast<uint32_t>(i.internalId()));
            for (int r = 0; r < MessageModel_->rowCount(i); ++r)
                stack.push_back(MessageModel_->index(r, 0, i));
        }
    }
    MessageModel_->Sort(column, direction);
    for (uint32_t record : expanded)
        MessageTree_->expand(MessageModel_->IndexOf(record));
    if (current) {
        const QSignalBlocker block(MessageTree_->selectionModel());
        const QModelIndex index = MessageModel_->IndexOf(current);
        MessageTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
        MessageTree_->scrollTo(index);
    }
    UpdateSortIndicators();
}

void TMain::UpdateSortIndicators() {
    // The window's "ascending" lists the largest value first, so the arrow points down.
    auto show = [](QHeaderView* header, int column, int direction) {
        if (column < 0) {
            header->setSortIndicator(-1, Qt::DescendingOrder);
            return;
        }
        header->setSortIndicator(column, direction == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    };
    show(MessageTree_->header(), MessageModel_->SortColumn(), MessageModel_->SortDirection());
    show(LocalMessageTree_->header(), LocalSortColumn_, LocalSortDirection_);
}

// ---- Navigation

void TMain::MoveTo(int32_t record) {
    QItemSelectionModel* selection = MessageTree_->selectionModel();
    if (record == kNoRecord) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = MessageModel_->IndexOf(static_cast<uint32_t>(record));
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        MessageTree_->expand(p);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    MessageTree_->scrollTo(index);
}

// The moves go from the message in focus; a current row that is not selected (the list set it
// when it took the focus) is no place yet, so the first move reaches the first row.

void TMain::NextMessage() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? MessageModel_->Next(at.Record()) : MessageModel_->First());
}

void TMain::PreviousMessage() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? MessageModel_->Previous(at.Record()) : MessageModel_->Last());
}

void TMain::NextThread() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    MoveTo(at ? MessageModel_->NextRoot(at.Record()) : MessageModel_->First());
}

void TMain::PreviousThread() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    if (!at) return;
    MoveTo(MessageModel_->PreviousRoot(at.Record()));
}

void TMain::NextUnread() {
    if (!MessageModel_->List()) return;
    const TNewsMessage at = FocusedMessage();
    int32_t r = at ? MessageModel_->Next(at.Record()) : MessageModel_->First();
    const TMessageStore& store = MessageModel_->List()->Store();
    while (r != kNoRecord && (store[static_cast<uint32_t>(r)].Flags & mfRead))
        r = MessageModel_->Next(static_cast<uint32_t>(r));
    if (r == kNoRecord) {
        // Nothing unread is left after this one: nothing is selected, the list stays as it is.
        MessageTree_->selectionModel()->clearSelection();
        return;
    }
    MoveTo(r);
}

void TMain::ExpandThread() {
    const QModelIndex current = MessageTree_->currentIndex();
    if (current.isValid()) MessageTree_->expandRecursively(current.siblingAtColumn(0));
}

void TMain::CollapseThread() {
    QModelIndex current = MessageTree_->currentIndex();
    if (!current.isValid()) return;
    current = current.siblingAtColumn(0);
    std::vector<QModelIndex> stack{current};
    while (!stack.empty()) {
        QModelIndex i = stack.back();
        stack.pop_back();
        if (!MessageTree_->isExpanded(i)) continue;
        MessageTree_->collapse(i);
        for (int r = 0; r < MessageModel_->rowCount(i); ++r)
            stack.push_back(MessageModel_->index(r, 0, i));
    }
}

// ---- Marks and states

std::vector<TNewsMessage> TMain::SelectedThreads(bool wholeThread) const {
    std::vector<TNewsMessage> out;
    std::set<uint32_t> seen;
    std::vector<TNewsMessage> rows = SelectedMessages();
    if (rows.empty())
        if (TNewsMessage m = FocusedMessage()) rows.push_back(m);
    for (TNewsMessage m : rows) {
        if (wholeThread)
            while (TNewsMessage p = m.Parent())
                m = p;
        if (seen.insert(m.Record()).second) out.push_back(m);
    }
    return out;
}

TNewsgroup* TMain::ToggleOnThreads(bool (TNewsMessage::*isOn)() const, TMessageAction on,
                                   TMessageAction off) {
    TNewsgroup* g = ListGroup();
    if (!g) return nullptr;
    // Each selected message's whole thread takes the state the message did not have.
    for (const TNewsMessage& m : SelectedMessages()) {
        TNewsMessage root = m;
        while (TNewsMessage p = root.Parent())
            root = p;
        g->Messages().ApplyToThread(root, (m.*isOn)() ? off : on);
    }
    return g;
}

void TMain::ThreadMarkDownload() {
    if (!ToggleOnThreads(&TNewsMessage::MarkedForDownload, maMarkForDownload, maUnmarkForDownload)) return;
    RepaintLists();
}

void TMain::WatchMessage() {
    TNewsgroup* g = ToggleOnThreads(&TNewsMessage::Watched, maWatch, maClearWatchIgnore);
    if (!g) return;
    g->ClearCaches();
    RepaintLists();
    UpdateActions();
}

void TMain::IgnoreMessage() {
    if (!ToggleOnThreads(&TNewsMessage::Ignored, maIgnore, maClearWatchIgnore)) return;
    RepaintLists();
    UpdateActions();
}

void TMain::MarkAllAsRead() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    g->MarkAllRead(true);
    RepaintLists();
    ShowDefaultPage();
}

void TMain::MarkAllAsUnread() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    g->MarkAllRead(false);
    RepaintLists();
    ShowDefaultPage();
}

void TMain::MarkThreadRead() {
    for (const TNewsMessage& m : SelectedThreads(false))
        for (const TNewsMessage& t : m.GetThreadMessages())
            if (!t.Read()) t.SetRead(true);
    if (TNewsgroup* g = ListGroup()) g->ClearCaches();
    RepaintLists();
}

void TMain::MarkThreadUnread() {
    for (const TNewsMessage& m : SelectedThreads(false))
        for (const TNewsMessage& t : m.GetThreadMessages())
            if (t.Read()) t.SetRead(false);
    if (TNewsgroup* g = ListGroup()) g->ClearCaches();
    RepaintLists();
}

void TMain::DeleteMessage() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    for (const TNewsMessage& m : SelectedMessages()) {
        if (m.MarkedForDeletion())
            g->Messages().UnmarkForDeletion(m);
        else
            g->Messages().MarkForDeletion(m);
    }
    RepaintLists();
}

void TMain::DeleteThread() {
    TNewsgroup* g = ListGroup();
    if (!g) return;
    const std::vector<TNewsMessage> roots = SelectedThreads(true);
    if (roots.empty()) return;
    Renderer_->Cancel();
    Shown_ = TNewsMessage();
    for (const TNewsMessage& root : roots)
        g->Messages().ApplyToThread(root, maMarkForDeletion);
    MessageTree_->selectionModel()->clearSelection();
    g->Messages().DeleteMarked();
    g->ClearCaches();
    Organise_->ListChanged(g->ID());
    MessageModel_->Reload();
    RefreshFolderCounts();
    ShowDefaultPage();
}

void TMain::HighlightSubThread() {
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    const std::vector<TNewsMessage> thread = m.GetThreadMessages();
    if (m.CustomHighlight()) {
        for (const TNewsMessage& t : thread)
            t.SetCustomHighlight(false);
    } else {
        const QColor colour = QColorDialog::getColor(Qt::darkGreen, this);
        if (!colour.isValid()) {
            UpdateActions();
            return;
        }
        const int32_t stored = colour.red() | colour.green() << 8 | colour.blue() << 16;
        for (const TNewsMessage& t : thread) {
            t.SetCustomColour(stored);
            t.SetCustomHighlight(true);
        }
    }
    RepaintLists();
    UpdateActions();
}

void TMain::BlockSender() {
    const TNewsMessage m = FocusedMessage();
    if (!m) return;
    try {
        BlockedSenders().Add(m.GetDecodedFrom());
        SetStatusText(QString("Blocked %1").arg(QString::fromStdString(EscapeControls(m.GetDecodedFrom()))));
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
    }
}

void TMain::DownloadSingle() {
    TNewsgroup* g = ListGroup();
    const TNewsMessage m = FocusedMessage();
    if (!g || !m || m.Downloaded()) return;
    g->Messages().ApplyAction(m, maMarkForDownload);
    RepaintLists();
    DownloadMarkedAction();
}

void TMain::DownloadMarkedAction() {
    Queue().DownloadMarked();
}

// ---- The pane's text

void TMain::CopyText() {
    if (Pane_->textCursor().hasSelection()) Pane_->copy();
}

void TMain::SelectAll() {
    Pane_->selectAll();
}

void TMain::Unscramble() {
    Rot13_ = Action("Unscramble")->isChecked();
    if (Shown_) ShowMessage(Shown_);
}

bool TMain::SaveAsHTMLTo(const QString& path) {
    const TNewsMessage m = FocusedMessage();
    if (!m || !m.Downloaded()) return false;
    try {
        SaveMessageAsHTML(m, path.toStdString());
        return true;
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(UserReason(e)));
        return false;
    }
}

void TMain::SaveAsHTML() {
    const TNewsMessage m = FocusedMessage();
    if (!m || !m.Downloaded()) return;
    const QString path = QFileDialog::getSaveFileName(this, Action("SaveAsHTML")->text().remove("..."),
                                                      QString(), "HTML files (*.html *.htm);;All files (*)");
    if (path.isEmpty()) return;
    SaveAsHTMLTo(path);
}

bool TMain::PrintTo(QPrinter& printer) {
    const TNewsMessage m = FocusedMessage();
    if (!m || !m.Downloaded()) return false;
    // A message cut at the render limit is printed whole.
    TMessageDocument doc = RenderNewsMessage(m, ListGroup() && ListGroup()->IsBinaries(), true);
    QTextDocument text;
    text.setHtml(QString::fromStdString(doc.HTML));
    text.print(&printer);
    return printer.printerState() != QPrinter::Error;
}

void TMain::PrintMessage() {
    const TNewsMessage m = FocusedMessage();
    if (!m || !m.Downloaded()) return;
    QPrinter printer;
    printer.setFromTo(1, 9999);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!PrintTo(printer)) ShowError("The message could not be printed");
}

void TMain::LocalMessagesChanged() {
    if (LocalModel_->Folder()) {
        LocalModel_->Reload();
        if (!FocusedLocalMessage()) ClearMessagePane();
    }
}

TNewsgroup* TMain::ListGroup() const {
    QTreeWidgetItem* item = FolderTree_->currentItem();
    if (TFolderTree::ViewOf(item)) return TFolderTree::GroupOf(item->parent());
    return TFolderTree::GroupOf(item);
}

} // namespace tarnel::ui
