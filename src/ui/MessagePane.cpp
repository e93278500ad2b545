#include "ui/MessagePane.h"

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/Log.h"
#include "app/MainThread.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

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

TPaneDocument* THTMLView::Prepare(const TMessageDocument& document) {
    auto* text = new TPaneDocument;
    text->SetAllowed(AllowedFiles(document));
    text->setHtml(QString::fromStdString(document.HTML));
    // The message's lines come as line breaks inside one paragraph, which the view would lay out
    // in one piece; as paragraphs of their own they are laid out as they come into view.
    // Each block's text is read once. A break and the paragraph end that takes its place are one
    // position each, so the positions found stay valid while the breaks are replaced.
    std::vector<int> breaks;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        for (qsizetype i = line.indexOf(QChar::LineSeparator); i >= 0;
             i = line.indexOf(QChar::LineSeparator, i + 1))
            breaks.push_back(block.position() + static_cast<int>(i));
    }
    if (breaks.empty()) return text;
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    for (const int at : breaks) {
        // A selection removed, not a character deleted: deleting asks the layout of the whole
        // paragraph where the character ends.
        cursor.setPosition(at);
        cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertBlock();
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
    TPaneDocument* old = Document_;
    prepared->setParent(this);
    Document_ = prepared;
    setDocument(prepared);
    old->deleteLater();
}

QVariant THTMLView::loadResource(int type, const QUrl& name) {
    // The document decides; the browser's own loading (files, relative sources) is never used.
    return Document_->resource(type, name);
}

TPaneRenderer::TPaneRenderer() : Main_(QThread::currentThread()), Thread_([this] { Run(); }) {}

TPaneRenderer::~TPaneRenderer() {
    {
        std::lock_guard lock(Shared_->Lock);
        Stop_ = true;
        Shared_->Alive = false;
    }
    Wake_.notify_all();
    Thread_.join();
}

void TPaneRenderer::Render(TJob job, TDone done) {
    {
        std::lock_guard lock(Shared_->Lock);
        Job_ = std::move(job);
        Done_ = std::move(done);
        JobNumber_ = ++Shared_->Latest;
    }
    Wake_.notify_all();
}

void TPaneRenderer::Cancel() {
    std::lock_guard lock(Shared_->Lock);
    Job_ = nullptr;
    Done_ = nullptr;
    Handed_ = ++Shared_->Latest;
}

bool TPaneRenderer::Busy() const {
    std::lock_guard lock(Shared_->Lock);
    return Handed_ != Shared_->Latest;
}

void TPaneRenderer::Run() {
    for (;;) {
        TJob job;
        TDone done;
        uint64_t number = 0;
        {
            std::unique_lock lock(Shared_->Lock);
            Wake_.wait(lock, [&] { return Stop_ || Job_; });
            if (Stop_) return;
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
        TPaneDocument* text = THTMLView::Prepare(*document);
        text->moveToThread(Main_);
        std::shared_ptr<TShared> shared = Shared_;
        MainThread::Post([this, shared, number, document, text, done = std::move(done)]() mutable {
            {
                std::lock_guard lock(shared->Lock);
                if (!shared->Alive || number != shared->Latest) {
                    delete text;
                    return;
                }
                Handed_ = number;
            }
            done(*document, text);
        });
    }
}

} // namespace tarnel::ui
