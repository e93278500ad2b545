#pragma once

#include "model/NewsMessage.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPoint;
class QPrinter;
class QTreeWidget;
class QUrl;

namespace tarnel {
struct TAttachmentRow;
struct TMessageDocument;
} // namespace tarnel

namespace tarnel::ui {

class THTMLView;
class TMain;

// What the reading pane shows: a message (or nothing yet), or one of the program's pages.
enum class TPaneState {
    Message = -1,
    NoAccounts = 0,
    Welcome = 1,
    Account = 2,
    Group = 3,
    AccountWithoutGroups = 4,
    View = 5,
    Reindex = 6,
};
class TPaneDocument;
class TPaneRenderer;

// The main window's reading pane: the message shown (rendered off the main thread, the newest
// request winning), the information pages in its place, the attachment list under it, the links
// of the pane, ROT-13, copying, saving as HTML and printing.
class TReadingPane : public QObject {
    Q_OBJECT
  public:
    explicit TReadingPane(TMain& window);
    ~TReadingPane() override;

    // Makes the pane and the attachment list (children of the window) and the renderer.
    void CreateWidgets();
    THTMLView* Pane() const { return Pane_; }
    QTreeWidget* AttachmentsList() const { return Attachments_; }
    TPaneState State() const { return PaneState_; }
    // A rendering of the pane is on its way, or the pane is still taking its document over.
    bool Rendering() const;

    // Forgets the message shown and any rendering on its way.
    void Forget();
    // Shows a news message (its whole text: the long article's rest too).
    void ShowMessage(const TNewsMessage& message, bool wholeText = false);
    // The message shown, and whether it was downloaded when it was shown.
    const TNewsMessage& Shown() const { return Shown_; }
    bool ShownDownloaded() const { return ShownDownloaded_; }
    int32_t ShownLocalID() const { return ShownLocalID_; }
    // Hides and empties the attachment list.
    void ClearMessagePane();

    // Opens an address in the desktop's programs (the browser, the mail program); tests put their
    // own opener in its place.
    std::function<bool(const QUrl& url)> OpenUrl;
    // The text selected in the pane, on one line; empty when none is selected.
    QString SelectedText() const;

    // The link handling of the pane: what a click on this URL does.
    void LinkClicked(const QUrl& url);
    // The mouse is over a link of the pane (an empty URL: no longer).
    void LinkHovered(const QUrl& url);
    // Saves the focused message to a file as HTML; false (with a message) on failure.
    bool SaveAsHTMLTo(const QString& path);
    // Prints the focused downloaded message on a printer set up by the caller.
    bool PrintTo(QPrinter& printer);

  public slots:
    void SaveAsHTML();
    void PrintMessage();
    void CopyText();
    void SelectAll();
    void Unscramble();
    // Opens the web search of the WebSearchAddress option for the text selected in the pane.
    void SearchWeb();

  public:
    // The rendered message into the pane, if it is still the one to show; its attachments.
    void ShowDocument(TMessageDocument& document, TPaneDocument* text, const TNewsMessage& message);
    void ShowAttachments(const std::vector<TAttachmentRow>& rows);

  private:
    void PaneMenu(const QPoint& pos);
    // The window's parts set what is shown (pages, local messages) directly.
    friend class TMain;
    friend class TOrganising;
    friend class TMessageList;
    friend class TLocalMessages;
    friend class TFolderPanel;

    TMain& W_;
    THTMLView* Pane_ = nullptr;
    QTreeWidget* Attachments_ = nullptr;
    std::unique_ptr<TPaneRenderer> Renderer_;
    TPaneState PaneState_ = TPaneState::Message;
    bool Rot13_ = false;
    TNewsMessage Shown_;
    bool ShownDownloaded_ = false;
    int32_t ShownLocalID_ = 0; // the local message shown (0: none)
};

// The address of a web search for a text: the address pattern with each "%s" replaced by the
// text, percent-encoded (an address without "%s" gets the text appended). An address that is not
// http or https gives an invalid URL.
QUrl WebSearchUrl(const QString& address, const QString& text);

} // namespace tarnel::ui
