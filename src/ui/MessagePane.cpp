#include "ui/MessagePane.h"

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QThread>
#include <QTimer>

#include <utility>
#include <vector>

namespace tarnel::ui {

QVariant TPaneDocument::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource || !name.isLocalFile()) return {};
    const QString path = QFileInfo(name.toLocalFile()).absoluteFilePath();
    if (!Allowed_.contains(path)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

THTMLView::THTMLView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("HTMLView");
    Document_ = new TPaneDocument(this);
    setDocument(Document_);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    Fill_ = new QTimer(this);
    Fill_->setInterval(0);
    connect(Fill_, &QTimer::timeout, this, &THTMLView::TakeSlice);
}

namespace {
// The files a document may show as pictures: the program's attachment icon and the message's
// decoded files. Nothing else is ever loaded.
QSet<QString> AllowedFiles(const TMessageDocument& document) {
    QSet<QString> allowed;
    allowed.insert(QFileInfo(QString::fromStdString(ProgramDir() + "paperclip.png")).absoluteFilePath());
    for (const TAttachmentRow& row : document.Attachments)
        allowed.insert(QFileInfo(QString::fromStdString(row.Path)).absoluteFilePath());
    return allowed;
}
} // namespace

void THTMLView::ShowDocument(const TMessageDocument& document) {
    // A small page (the program's own pages): made here, each in a document of its own.
    auto* text = new TPaneDocument;
    text->SetAllowed(AllowedFiles(document));
    text->setHtml(QString::fromStdString(document.HTML));
    ShowDocument(document, text);
}

namespace {

// A place where a paragraph of the document is cut in two: a line break (a line separator that
// becomes the paragraph end), or a cut after a blank in a line too long to lay out at once.
struct TParagraphCut {
    int Position;
    bool LineBreak;
};

// The cuts of one block's text, in order: at its line breaks, and in every stretch between them
// longer than kMaxParagraph after the last blank in its second half (else at the length, never
// inside a surrogate pair).
void FindCuts(const QTextBlock& block, std::vector<TParagraphCut>& cuts) {
    const QString text = block.text();
    const int at = block.position();
    qsizetype start = 0;
    auto cutLong = [&](qsizetype end) {
        while (end - start > THTMLView::kMaxParagraph) {
            qsizetype cut = start + THTMLView::kMaxParagraph;
            qsizetype blank = cut;
            while (blank > start + THTMLView::kMaxParagraph / 2 && !text[blank - 1].isSpace())
                --blank;
            if (blank > start + THTMLView::kMaxParagraph / 2)
                cut = blank;
            else if (text[cut - 1].isHighSurrogate())
                --cut;
            cuts.push_back({at + static_cast<int>(cut), false});
            start = cut;
        }
    };
    for (qsizetype i = text.indexOf(QChar::LineSeparator); i >= 0;
         i = text.indexOf(QChar::LineSeparator, i + 1)) {
        cutLong(i);
        cuts.push_back({at + static_cast<int>(i), true});
        start = i + 1;
    }
    cutLong(text.size());
}

} // namespace

TPaneDocument* THTMLView::Prepare(const TMessageDocument& document) {
    auto* text = new TPaneDocument;
    text->setUndoRedoEnabled(false);
    text->SetAllowed(AllowedFiles(document));
    text->setHtml(QString::fromStdString(document.HTML));
    // The view lays a paragraph out in one piece, and the time that takes grows with its length:
    // the message's lines (line breaks inside one paragraph) become paragraphs of their own, and
    // a line longer than kMaxParagraph is cut into paragraphs after blanks, so that the view lays
    // out only what comes into view, a little at a time. Each block's text is read once.
    std::vector<TParagraphCut> cuts;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
        FindCuts(block, cuts);
    if (cuts.empty()) return text;
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    // From the end, so that the positions found before each cut stay valid.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        if (it->LineBreak) {
            // A selection removed, not a character deleted: deleting asks the layout of the whole
            // paragraph where the character ends.
            cursor.setPosition(it->Position);
            cursor.setPosition(it->Position + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.setPosition(it->Position);
        }
        cursor.insertBlock();
        // The rest of a list item goes on under it, not as an item of its own.
        if (QTextList* list = cursor.block().textList()) {
            list->remove(cursor.block());
            QTextBlockFormat format = cursor.blockFormat();
            format.setIndent(list->format().indent());
            cursor.setBlockFormat(format);
        }
    }
    cursor.endEditBlock();
    return text;
}

void THTMLView::ShowDocument(const TMessageDocument& document, TPaneDocument* prepared) {
    if (!prepared) {
        ShowDocument(document);
        return;
    }
    Token_ = document.Token;
    Html_ = QString::fromStdString(document.HTML);
    Misleading_ = document.MisleadingLinks;
    Fill_->stop();
    if (Source_) Source_->deleteLater();
    // An empty document of the same look that the prepared one is moved into.
    auto* shown = new TPaneDocument(this);
    shown->setUndoRedoEnabled(false);
    shown->SetAllowed(prepared->Allowed());
    shown->setDefaultFont(prepared->defaultFont());
    shown->setDocumentMargin(prepared->documentMargin());
    shown->rootFrame()->setFrameFormat(prepared->rootFrame()->frameFormat());
    shown->setMetaInformation(QTextDocument::DocumentTitle,
                              prepared->metaInformation(QTextDocument::DocumentTitle));
    prepared->setParent(this);
    Source_ = prepared;
    SourceAt_ = 0;
    SourceItem_ = prepared->rootFrame()->begin();
    TPaneDocument* old = Document_;
    Document_ = shown;
    TakeSlice();
    setDocument(shown);
    old->deleteLater();
    if (Source_) Fill_->start();
    // The link the mouse was over went with the old document: what showed its target goes too.
    emit highlighted(QUrl());
}

namespace {

// About what laying a table out costs, in characters of plain text: a table is laid out whole,
// and what its cells hold once more for each table around it (to measure the columns), so each
// level doubles the weight of its text, its cells (kCellWeight each) and the tables inside.
int64_t TableWeight(QTextFrame* frame) {
    constexpr int64_t kCellWeight = 100;
    int64_t own = frame->lastPosition() - frame->firstPosition(), inner = 0;
    for (QTextFrame* child : frame->childFrames()) {
        own -= child->lastPosition() - child->firstPosition();
        inner += TableWeight(child);
    }
    if (const auto* table = qobject_cast<QTextTable*>(frame))
        own += kCellWeight * table->rows() * table->columns();
    return 2 * (std::max<int64_t>(own, 0) + inner);
}

} // namespace

void THTMLView::TakeSlice() {
    if (!Source_) return;
    // Whole paragraphs and tables of the document's top level, as many as one slice's weight.
    const int end = Source_->characterCount() - 1;
    int until = SourceAt_;
    int64_t weight = 0;
    while (!SourceItem_.atEnd() && weight < kSliceChars) {
        if (QTextFrame* frame = SourceItem_.currentFrame()) {
            until = frame->lastPosition() + 1;
            weight += TableWeight(frame);
        } else {
            const QTextBlock block = SourceItem_.currentBlock();
            until = block.position() + block.length();
            weight += block.length();
        }
        ++SourceItem_;
    }
    const bool last = SourceItem_.atEnd() || until >= end;
    if (last) until = end;
    QTextCursor slice(Source_);
    slice.setPosition(SourceAt_);
    slice.setPosition(until, QTextCursor::KeepAnchor);
    QTextCursor at(Document_);
    at.movePosition(QTextCursor::End);
    at.insertFragment(QTextDocumentFragment(slice));
    SourceAt_ = until;
    if (last) {
        Fill_->stop();
        Source_->deleteLater();
        Source_ = nullptr;
    }
}

QString THTMLView::MisleadingText(const QUrl& url) const {
    const QString wanted = url.toString(QUrl::FullyEncoded);
    for (const TMisleadingLink& link : Misleading_)
        if (QUrl(QString::fromStdString(link.Href)).toString(QUrl::FullyEncoded) == wanted)
            return QString::fromStdString(link.Text);
    return {};
}

QVariant THTMLView::loadResource(int type, const QUrl& name) {
    // The document decides; the browser's own loading (files, relative sources) is never used.
    return Document_->resource(type, name);
}

namespace {
// A rendered text document on its way to the main thread: freed with the post that carries it
// unless the receiver took it.
struct TDocumentOnItsWay {
    TPaneDocument* Text = nullptr;
    TDocumentOnItsWay() = default;
    TDocumentOnItsWay(const TDocumentOnItsWay&) = delete;
    TDocumentOnItsWay& operator=(const TDocumentOnItsWay&) = delete;
    ~TDocumentOnItsWay() { delete Text; }
};
} // namespace

TPaneRenderer::TPaneRenderer() : Main_(QThread::currentThread()) {
    Start();
}

TPaneRenderer::~TPaneRenderer() {
    StopAndJoin();
}

void TPaneRenderer::Render(TJob job, TDone done) {
    {
        std::lock_guard lock(Lock_);
        Job_ = std::move(job);
        Done_ = std::move(done);
        JobNumber_ = ++Latest_;
    }
    Wake_.notify_all();
}

void TPaneRenderer::Cancel() {
    std::lock_guard lock(Lock_);
    Job_ = nullptr;
    Done_ = nullptr;
    Handed_ = ++Latest_;
}

bool TPaneRenderer::Busy() const {
    std::lock_guard lock(Lock_);
    return Handed_ != Latest_;
}

void TPaneRenderer::Interrupt() {
    std::lock_guard lock(Lock_);
    Wake_.notify_all();
}

void TPaneRenderer::Run() {
    for (;;) {
        TJob job;
        TDone done;
        uint64_t number = 0;
        {
            std::unique_lock lock(Lock_);
            Wake_.wait(lock, [&] { return StopRequested() || Job_; });
            if (StopRequested()) return;
            job = std::move(Job_);
            done = std::move(Done_);
            Job_ = nullptr;
            Done_ = nullptr;
            number = JobNumber_;
        }
        auto document = std::make_shared<TMessageDocument>();
        try {
            *document = job();
        } catch (const std::exception& e) {
            WriteLog(DescribeException(e));
            document->HTML = "<html><body><p>The message could not be shown.</p></body></html>";
        }
        // The text document is made here too: parsing a large page would stall the window.
        auto text = std::make_shared<TDocumentOnItsWay>();
        text->Text = THTMLView::Prepare(*document);
        text->Text->moveToThread(Main_);
        PostToMain([this, number, document, text, done = std::move(done)] {
            {
                std::lock_guard lock(Lock_);
                if (number != Latest_) return;
                Handed_ = number;
            }
            done(*document, std::exchange(text->Text, nullptr));
        });
    }
}

} // namespace tarnel::ui
