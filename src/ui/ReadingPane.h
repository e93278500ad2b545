#pragma once

#include "model/NewsMessage.h"

#include <QObject>
#include <QString>

#include <cstdint>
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
    // -1 a message or nothing shown, 0 no accounts page, 1 welcome page, 2 account page, 3 group
    // page, 4 account-without-groups page, 5 a view's page, 6 the advice to reindex.
    int State() const { return PaneState_; }
    // A rendering of the pane is on its way, or the pane is still taking its document over.
    bool Rendering() const;

    // Shows a news message (its whole text: the long article's rest too).
    void ShowMessage(const TNewsMessage& message, bool wholeText = false);
    // The message shown, and whether it was downloaded when it was shown.
    const TNewsMessage& Shown() const { return Shown_; }
    bool ShownDownloaded() const { return ShownDownloaded_; }
    int32_t ShownLocalID() const { return ShownLocalID_; }
    // Hides and empties the attachment list.
    void ClearMessagePane();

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

  public:
    // The rendered message into the pane, if it is still the one to show; its attachments.
    void ShowDocument(TMessageDocument& document, TPaneDocument* text, const TNewsMessage& message);
    void ShowAttachments(const std::vector<TAttachmentRow>& rows);

    // The page the reading pane shows to advise a reindex (after the info pages 0 to 4 and a
    // view's, 5).
    static constexpr int kReindexPage = 6;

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
    int PaneState_ = -1;
    bool Rot13_ = false;
    TNewsMessage Shown_;
    bool ShownDownloaded_ = false;
    int32_t ShownLocalID_ = 0; // the local message shown (0: none)
};

} // namespace tarnel::ui
