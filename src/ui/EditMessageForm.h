#pragma once

#include "model/Compose.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QMimeData;
class QLineEdit;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QLabel;

namespace tarnel {
class TLocalMessage;
class TNewsMessage;
class TServer;
class TServers;
} // namespace tarnel

namespace tarnel::ui {

class TMain;
class TSpellEdit;

// The checks before a message is sent, in order: an error stops at once, a question answered No
// stops. True when the message may go.
bool AskBeforeSending(QWidget* parent, const TComposition& c);

// The message editor: a new article, a follow-up or a message of Drafts or the Outbox opened
// again. It keeps nothing itself: "Send later" stores the message in the Outbox, "Send message"
// stores it there and has the main window post it at once, "Save draft message" stores it in
// Drafts. Modeless; it frees itself when closed.
class TEditMessage : public QMainWindow {
    Q_OBJECT
  public:
    explicit TEditMessage(TMain& main);
    ~TEditMessage() override;

    // ---- Set up by the opener
    // Lists every account; with none, the account and group fields are disabled.
    void SetServers(TServers& servers);
    void SelectServer(const TServer* server);
    void SetNewsgroups(const QString& groups);
    // A follow-up to a downloaded article: subject, quoted text, References.
    void SetupReply(const TNewsMessage& article);
    // A message of Drafts or the Outbox opened again.
    void LoadLocalMessage(const TLocalMessage& message);
    void SetFollowUpTo(const QString& value) { FollowUpTo_ = value; }
    // Puts the cursor in the first field still to fill: the groups, the subject, else the text.
    void FocusFirstEmpty();

    // ---- What the editor holds
    TComposition Composition() const;
    TServer* SelectedServer() const;
    QString FollowUpTo() const { return FollowUpTo_; }
    int32_t ReeditedID() const { return ReeditedID_; }
    bool Done() const { return Done_; }
    TSpellEdit* MessageText() const { return Text_; }
    QAction* Action(const QString& name) const;

    // ---- Commands (the actions run them); false when a check stopped them
    bool SendNow();
    bool SendLater();
    bool SaveDraftMessage();
    // Adds files to the attachment list (those that exist).
    void AddAttachments(const QStringList& paths);
    // What a drop on the window does: the local files it carries are attached. False when it
    // carries none.
    bool DropFiles(const QMimeData* data);
    void BuildToolbar();
    // Runs the checks before sending, asking the questions; false when one stops the send.
    bool RunChecks(const TComposition& c);

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Files dropped on the window are attached.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    enum class TStoreIn { Outbox, Drafts };
    // The composition stored in the Outbox or in Drafts (in place of the message re-edited): its
    // message's row, and the editor is done. A failure of the store is shown, and the editor stays
    // open. The main window's lists are told either way.
    std::optional<int32_t> Store(TStoreIn where, const TComposition& c);
    QAction* MakeAction(const char* name, int tag, const QString& caption, std::function<void()> slot,
                        const char* icon = nullptr);
    void CreateActions();
    void CreateWidgets();
    void CreateMenus();
    void RestoreLayout();
    void SaveLayout();
    void FillIdentities(int32_t select);
    void ShowAttachments();
    void RemoveAttachments();
    void ChooseAttachments();
    void ChooseGroups();
    void AskFollowUpTo();
    void Rot13Selection();
    void ChooseFont();
    void RunSpellCheck();
    void UpdateTitle();

    TMain& Main_;
    QHash<QString, QAction*> Actions_;
    QToolBar* Toolbar_ = nullptr;
    QComboBox* ServerList_ = nullptr;
    QComboBox* Identity_ = nullptr;
    QLineEdit* Newsgroups_ = nullptr;
    QToolButton* SelectNewsgroups_ = nullptr;
    QLineEdit* CC_ = nullptr;
    QLineEdit* Subject_ = nullptr;
    TSpellEdit* Text_ = nullptr;
    QTreeWidget* Attachments_ = nullptr;
    QComboBox* Encoding_ = nullptr;
    QWidget* AttachmentPanel_ = nullptr;
    QComboBox* Dictionary_ = nullptr;

    QString FollowUpTo_;
    std::string References_;
    std::string MessageID_;
    int32_t ReeditedID_ = -1;
    bool Done_ = false;
};

} // namespace tarnel::ui
