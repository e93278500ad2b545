#pragma once

#include "model/NewsMessage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace tarnel {
class TNewsgroup;
class TSendQueued;
class TWorker;
} // namespace tarnel

namespace tarnel::ui {

class TEditMessage;
class TMain;
class TSpellEdit;

// The main window's writing: the editor windows (listed in the Windows menu), the quick reply
// under the message list, cancel messages, sending the Outbox with its reports in the status bar,
// the queue panel and the error log, identities and My Threads. It owns its actions' slots, the
// send runs and its own background jobs.
class TWriting : public QObject {
    Q_OBJECT
  public:
    explicit TWriting(TMain& window);
    ~TWriting() override;

    // Makes its actions in the window's list (before the menus are built).
    void CreateActions();
    // The quick reply panel, made in the parent given (hidden until a group's list is shown).
    void CreateQuickReply(QWidget* parent);
    // The Windows menu that lists the editors.
    void SetWindowsMenu(QMenu* menu);

    // A new editor window over the accounts, listed in the Windows menu.
    TEditMessage* OpenEditor();
    QList<TEditMessage*> Editors() const;
    // Lists another window of the program (a message viewer) in the Windows menu while it lives.
    void ListWindow(QWidget* window);
    // An editor with a follow-up to a downloaded article of the group (null: its own groups).
    TEditMessage* ReplyTo(const TNewsMessage& m, TNewsgroup* group);
    // An editor closes: it leaves the Windows menu, and Drafts is shown again when selected.
    void EditorClosed(TEditMessage* editor);
    // Sends messages of the Outbox (empty: all of them) with a worker; its reports reach the
    // status bar, the queue panel and the error log. fromEditor: "Send message" of the editor,
    // whose failure is also shown in a message box.
    void SendMessages(std::vector<int32_t> ids, bool mailAttachments, bool fromEditor);
    // A send run or a cancel is on its way.
    bool Sending() const { return !SendRuns_.empty() || !Jobs_.empty(); }
    // Send runs that have not ended yet (the queue panel lists them).
    int RunningSends() const;
    // Waits for the sends and cancels on their way (finish-up), running only posted tasks.
    void WaitForSends();
    QWidget* QuickReplyPanel() const { return QuickReplyPanel_; }
    TSpellEdit* QuickReplyBox() const { return QuickReply_; }
    // Shows or hides the quick reply for what the window shows now.
    void UpdateQuickReply();
    // The text of the last message box about a send that failed (for the tests).
    QString LastSendError() const { return LastSendError_; }
    // The message is one of the user's own (its sender is an identity's address): it may be
    // cancelled.
    bool CanCancel(const TNewsMessage& m) const;

  public slots:
    void CreateNewMessage();
    void CreateReply();
    void ReEdit();
    void QuickSend();
    void CancelMessage();
    void SendQueued();
    void UserIDs();
    void MyThreadsAction();
    void FollowThread();
    void ShowQuickReply();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void UpdateWindowsMenu();
    void SendDone(TSendQueued* run, bool fromEditor);
    void RunWorker(std::function<void()> work, std::function<void()> done);
    // The groups a reply to the focused message goes to, with the Followup-To override.
    QString ReplyGroups(const TNewsMessage& m, TNewsgroup* group) const;

    TMain& W_;
    QWidget* QuickReplyPanel_ = nullptr;
    TSpellEdit* QuickReply_ = nullptr;
    QMenu* WindowsMenu_ = nullptr;
    QList<QPointer<TEditMessage>> Editors_;
    QList<QPointer<QWidget>> OtherWindows_;
    std::vector<std::unique_ptr<TSendQueued>> SendRuns_;
    QString LastSendError_;
    // Background work of its own (cancel messages), each job released when it ends.
    std::vector<std::unique_ptr<TWorker>> Jobs_;
};

} // namespace tarnel::ui
