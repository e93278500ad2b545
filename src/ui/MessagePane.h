#pragma once

#include "model/MessageDocument.h"

#include <QSet>
#include <QTextBrowser>
#include <QTextDocument>

class QThread;

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnel::ui {

// The reading pane's document: it loads no resource but the local picture files it was made with
// (no network, no other file, none of the text document's own fall-backs).
class TPaneDocument : public QTextDocument {
    Q_OBJECT
  public:
    using QTextDocument::QTextDocument;
    void SetAllowed(QSet<QString> paths) { Allowed_ = std::move(paths); }

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QSet<QString> Allowed_;
};

// The reading pane: shows a document without following any link itself (clicks come out as
// anchorClicked) and loads no resource but the local picture files the document was made with.
class THTMLView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit THTMLView(QWidget* parent = nullptr);

    // Shows a rendered document; its key decides which own links act.
    void ShowDocument(const TMessageDocument& document);
    // The same with the text document already made from it (on the render thread); the view
    // takes it over.
    void ShowDocument(const TMessageDocument& document, TPaneDocument* prepared);
    // The text document for a rendered document, with the pictures it may load. Safe on any
    // thread; the caller moves it to the window's thread before showing it.
    static TPaneDocument* Prepare(const TMessageDocument& document);
    const std::string& Token() const { return Token_; }
    // The document shown (its HTML), for printing and tests.
    const QString& Html() const { return Html_; }

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    TPaneDocument* Document_;
    std::string Token_;
    QString Html_;
};

// Renders documents on a thread of its own: the newest request wins, and its result is handed
// to the main thread; results of requests made before it are dropped.
class TPaneRenderer {
  public:
    using TJob = std::function<TMessageDocument()>;
    // Runs on the main thread with the document and its text document made ready (the receiver
    // takes the text document over, or deletes it).
    using TDone = std::function<void(TMessageDocument&, TPaneDocument*)>;

    TPaneRenderer();
    ~TPaneRenderer();
    TPaneRenderer(const TPaneRenderer&) = delete;
    TPaneRenderer& operator=(const TPaneRenderer&) = delete;

    void Render(TJob job, TDone done);
    // Forgets a pending request and any result on its way.
    void Cancel();
    // A request is pending or its result has not been handed over yet.
    bool Busy() const;

  private:
    void Run();

    struct TShared {
        std::mutex Lock;
        uint64_t Latest = 0; // the newest request's number
        bool Alive = true;
    };
    std::shared_ptr<TShared> Shared_ = std::make_shared<TShared>();
    std::condition_variable Wake_;
    TJob Job_;
    TDone Done_;
    uint64_t JobNumber_ = 0;
    uint64_t Handed_ = 0; // the last number handed to the main thread or dropped
    bool Stop_ = false;
    QThread* Main_;
    std::thread Thread_;
};

} // namespace tarnel::ui
