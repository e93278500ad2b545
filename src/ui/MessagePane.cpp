#include "ui/MessagePane.h"

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/Log.h"
#include "app/MainThread.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

void THTMLView::ShowDocument(const TMessageDocument& document) {
    Token_ = document.Token;
    Html_ = QString::fromStdString(document.HTML);
    // The files the document itself names as pictures: the attachment icon of the program and the
    // message's decoded pictures. Nothing else is ever loaded.
    QSet<QString> allowed;
    allowed.insert(QFileInfo(QString::fromStdString(ProgramDir() + "paperclip.png")).absoluteFilePath());
    for (const TAttachmentRow& row : document.Attachments)
        allowed.insert(QFileInfo(QString::fromStdString(row.Path)).absoluteFilePath());
    Document_->SetAllowed(std::move(allowed));
    setHtml(Html_);
}

QVariant THTMLView::loadResource(int type, const QUrl& name) {
    // The document decides; the browser's own loading (files, relative sources) is never used.
    return Document_->resource(type, name);
}

TPaneRenderer::TPaneRenderer() : Thread_([this] { Run(); }) {}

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
            document->HTML =
                "<html><body><p>" + std::string("The message could not be shown.") + "</p></body></html>";
        }
        std::shared_ptr<TShared> shared = Shared_;
        MainThread::Post([this, shared, number, document, done = std::move(done)]() mutable {
            {
                std::lock_guard lock(shared->Lock);
                if (!shared->Alive || number != shared->Latest) return;
                Handed_ = number;
            }
            done(*document);
        });
    }
}

} // namespace tarnel::ui
