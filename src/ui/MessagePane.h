#pragma once

#include "app/Worker.h"
#include "model/MessageDocument.h"

#include <QSet>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>

class QThread;
class QTimer;

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnel::ui {

// The reading pane's document: it loads no resource but the local picture files it was made with
// (no network, no other file, none of the text document's own fall-backs).
class TPaneDocument : public QTextDocument {
    Q_OBJECT
  public:
    using QTextDocument::QTextDocument;
    void SetAllowed(QSet<QString> paths) { Allowed_ = std::move(paths); }
    const QSet<QString>& Allowed() const { return Allowed_; }

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QSet<QString> Allowed_;
};

// The reading pane: shows a document without following any link itself (clicks come out as
// anchorClicked) and loads no resource but the local picture files the document was made with.
//
// A document is taken over a slice at a time: the first slice at once, the rest one slice each
// turn of the event loop, so that the view never lays out more than a slice in one go, however
// long the message (the view lays out what is added at once, and a whole document in steps that
// grow to hundreds of kilobytes).
class THTMLView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit THTMLView(QWidget* parent = nullptr);

    // Shows a rendered document; its key decides which own links act.
    void ShowDocument(const TMessageDocument& document);
    // The same with the text document already made from it (on the render thread); the view
    // takes it over.
    void ShowDocument(const TMessageDocument& document, TPaneDocument* prepared);
    // The longest paragraph the view is given to lay out at once, in characters.
    static constexpr int kMaxParagraph = 2000;
    // The characters of a document taken over in one slice (at least one paragraph or table).
    static constexpr int kSliceChars = 16000;
    // The text document for a rendered document, with the pictures it may load, its paragraphs
    // at most kMaxParagraph long. Safe on any thread; the caller moves it to the window's thread
    // before showing it.
    static TPaneDocument* Prepare(const TMessageDocument& document);
    const std::string& Token() const { return Token_; }
    // Slices of the document shown are still to come.
    bool Filling() const { return Source_ != nullptr; }
    // The document shown (its HTML), for printing and tests.
    const QString& Html() const { return Html_; }
    // The address the text of a link to this URL shows when that is not where it leads (the
    // document's misleading links); empty for any other link.
    QString MisleadingText(const QUrl& url) const;

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    // Moves the next slice of Source_ to the end of the document shown.
    void TakeSlice();

    TPaneDocument* Document_;
    TPaneDocument* Source_ = nullptr; // the document being taken over
    int SourceAt_ = 0;                // where its next slice begins
    QTextFrame::iterator SourceItem_; // the paragraph or table there
    QTimer* Fill_;
    std::string Token_;
    QString Html_;
    std::vector<TMisleadingLink> Misleading_;
};

// Renders documents on a job thread of its own, started when it is made and stopped when it goes:
// the newest request wins, and its result is handed to the main thread; results of requests made
// before it, and those still on their way when the renderer goes, are dropped (with their text
// documents).
class TPaneRenderer : public TWorker {
  public:
    using TJob = std::function<TMessageDocument()>;
    // Runs on the main thread with the document and its text document made ready (the receiver
    // takes the text document over, or deletes it).
    using TDone = std::function<void(TMessageDocument&, TPaneDocument*)>;

    TPaneRenderer();
    ~TPaneRenderer() override;

    void Render(TJob job, TDone done);
    // Forgets a pending request and any result on its way.
    void Cancel();
    // A request is pending or its result has not been handed over yet.
    bool Busy() const;

  private:
    void Run() override;
    void Interrupt() override;

    mutable std::mutex Lock_;
    std::condition_variable Wake_;
    TJob Job_;
    TDone Done_;
    uint64_t Latest_ = 0; // the newest request's number
    uint64_t JobNumber_ = 0;
    uint64_t Handed_ = 0; // the last number handed to the main thread or dropped
    QThread* Main_;
};

} // namespace tarnel::ui
