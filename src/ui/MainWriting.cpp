// The main window's writing actions: the editor for new articles, follow-ups and re-edits, the
// quick reply, cancel messages, sending the Outbox, identities and My Threads.

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "app/Worker.h"
#include "model/Compose.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/SendQueued.h"
#include "organise/MyThreads.h"
#include "ui/EditMessageForm.h"
#include "ui/ErrorLogForm.h"
#include "ui/FolderTree.h"
#include "ui/Icons.h"
#include "ui/IdentitiesForm.h"
#include "ui/InputText.h"
#include "ui/LocalMessageModel.h"
#include "ui/MainForm.h"
#include "ui/MessageTreeModel.h"
#include "ui/MyThreadsForm.h"
#include "ui/SpellEdit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The value of an article's Followup-To header ("poster" asks for a mail reply: none).
std::string FollowUpHeader(const std::string& headers) {
    for (const std::string& line : SplitLines(headers)) {
        // "followup-to:" is 12 characters long, so substr(12) is the header's value. Only the
        // first matching line counts. For example, "Followup-To: comp.lang.c" gives "comp.lang.c",
        // and "Followup-To: poster" gives an empty string.
        if (line.size() < 12 || !StartsText("followup-to:", line)) continue;
        std::string value = Trim(line.substr(12));
        return SameText(value, "poster") ? std::string() : value;
    }
    // With no Followup-To line the result is empty, and callers then fall back to the open group.
    return {};
}

} // namespace

// ---- The editor windows

TEditMessage* TMain::OpenEditor() {
    // Editors_ holds guarded pointers, so an editor that is destroyed turns null there and
    // Editors() skips it. A title change rebuilds the Windows menu, so the menu's entries follow
    // each editor's current title.
    auto* editor = new TEditMessage(*this);
    editor->SetServers(Servers());
    Editors_ << editor;
    connect(editor, &QWidget::windowTitleChanged, this, [this] { UpdateWindowsMenu(); });
    editor->show();
    UpdateWindowsMenu();
    return editor;
}

QList<TEditMessage*> TMain::Editors() const {
    // Returns only the editors still alive, in the order they were opened.
    QList<TEditMessage*> out;
    for (const QPointer<TEditMessage>& e : Editors_)
        if (e) out << e.data();
    return out;
}

void TMain::EditorClosed(TEditMessage* editor) {
    // The pointer is removed by value. If the Drafts folder is on view, its list is read again so
    // that it shows what the closed editor left in the store.
    Editors_.removeAll(editor);
    UpdateWindowsMenu();
    if (SelectedFolder() == &Folders().Drafts()) LocalMessagesChanged();
}

void TMain::UpdateWindowsMenu() {
    if (!WindowsMenu_) return;
    // The menu is rebuilt from scratch on every call.
    WindowsMenu_->clear();
    for (TEditMessage* e : Editors()) {
        QAction* a = WindowsMenu_->addAction(e->windowTitle());
        // Each entry captures a guarded pointer. An entry for an editor that has been closed since
        // then does nothing when triggered.
        QPointer<TEditMessage> guarded(e);
        connect(a, &QAction::triggered, this, [guarded] {
            if (!guarded) return;
            guarded->showNormal();
            guarded->raise();
            guarded->activateWindow();
        });
    }
    // The Windows menu itself is disabled when no editor is open.
    WindowsMenu_->menuAction()->setEnabled(!WindowsMenu_->isEmpty());
}

void TMain::LocalMessagesChanged() {
    // This works only while a local folder is listed. After the reload, the message pane is
    // cleared if the focused message is no longer there.
    if (LocalModel_->Folder()) {
        LocalModel_->Reload();
        if (!FocusedLocalMessage()) ClearMessagePane();
    }
}

QString TMain::ReplyGroups(const TNewsMessage& m, TNewsgroup* group) const {
    // The newsgroups that ReplyNewsgroups takes from the headers come first. Without them the
    // reply goes to the group the message was read in, and with neither the result is empty.
    const std::string groups = ReplyNewsgroups(m.GetHeaders());
    if (!groups.empty()) return Q(groups);
    return group ? Q(group->GroupName()) : QString();
}

void TMain::CreateNewMessage() {
    TEditMessage* e = OpenEditor();
    // A new article is prefilled with the selected group's server and name. With no group selected
    // it gets just the selected account's server, and otherwise nothing.
    if (TNewsgroup* g = SelectedGroup()) {
        e->SelectServer(Servers().FindByID(g->ServerID()));
        e->SetNewsgroups(Q(g->GroupName()));
    } else if (TServer* s = SelectedAccount()) {
        e->SelectServer(s);
    }
    e->FocusFirstEmpty();
}

void TMain::CreateReply() {
    TNewsgroup* g = SelectedGroup();
    const TNewsMessage m = FocusedMessage();
    // Replying needs an open group and a focused message whose body is downloaded; otherwise
    // nothing happens.
    if (!g || !m || !m.Downloaded()) return;
    TEditMessage* e = OpenEditor();
    e->SelectServer(Servers().FindByID(g->ServerID()));
    e->SetNewsgroups(ReplyGroups(m, g));
    e->SetupReply(m);
}

void TMain::ReEdit() {
    TFolder* folder = SelectedFolder();
    TLocalMessage* message = FocusedLocalMessage();
    if (!folder || !message) return;
    // Only messages in Drafts or the Outbox can be opened again for editing.
    if (folder != &Folders().Drafts() && folder != &Folders().Outbox()) return;
    TEditMessage* e = OpenEditor();
    e->LoadLocalMessage(*message);
}

// ---- Quick reply

void TMain::CreateQuickReply() {
    QuickReplyPanel_ = new QWidget(this);
    QuickReplyPanel_->setObjectName("QuickReplyPanel");
    QuickReply_ = new TSpellEdit(QuickReplyPanel_);
    QuickReply_->setObjectName("QuickReply");
    QuickReply_->setPlaceholderText("Quick reply to the selected message");
    QuickReply_->setTabChangesFocus(true);
    QuickReply_->SetLive(Settings().LiveSpell());
    auto* send = new QPushButton(QuickReplyPanel_);
    send->setObjectName("SendQuickReply");
    send->setText(Action("QuickSend")->text());
    send->setIcon(Action("QuickSend")->icon());
    // The button triggers the QuickSend action and copies its text and icon, so both paths run the
    // same slot.
    connect(send, &QPushButton::clicked, Action("QuickSend"), &QAction::trigger);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(send);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(QuickReplyPanel_);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(QuickReply_, 1);
    layout->addLayout(buttons);
    // The box is four text lines tall plus 12 pixels. For example, a line spacing of 16 gives 76
    // pixels.
    QuickReply_->setFixedHeight(QuickReply_->fontMetrics().lineSpacing() * 4 + 12);
    QuickReplyPanel_->hide();
}

void TMain::UpdateQuickReply() {
    if (!QuickReplyPanel_) return;
    // The panel shows only when the option is on, a group is selected, and the header panel shows
    // the message tree rather than another page.
    const bool show = Action("ShowQuickReply")->isChecked() && SelectedGroup() &&
                      HeaderPanel_->currentWidget() == MessageTree_;
    QuickReplyPanel_->setVisible(show);
    if (!show) return;
    // The dictionary is loaded when the box is first shown, not at start.
    if (!QuickReply_->property("dictionaryTried").toBool()) {
        // A dynamic property on the widget records that the language was set. It is set before the
        // call, so later showings skip it.
        QuickReply_->setProperty("dictionaryTried", true);
        QuickReply_->SetLanguage("");
    }
    QuickReply_->SetLive(Settings().LiveSpell());
}

void TMain::ShowQuickReply() {
    // The toggle starts from the stored setting rather than from the action's state, and the
    // action's check mark is then set to match.
    const bool on = !Settings().EnableQuickReply();
    Settings().SetEnableQuickReply(on);
    Action("ShowQuickReply")->setChecked(on);
    UpdateQuickReply();
}

void TMain::QuickSend() {
    const QString typed = QuickReply_->toPlainText();
    // Text that is empty or only whitespace is ignored.
    if (typed.trimmed().isEmpty()) return;
    TNewsgroup* g = SelectedGroup();
    const TNewsMessage m = FocusedMessage();
    if (!g || !m || !m.Downloaded()) {
        SetStatusText("Select a downloaded message to reply to");
        return;
    }
    TServer* server = Servers().FindByID(g->ServerID());
    // The composition is built here without an editor. Server and identity come from the group's
    // server when one is found, and otherwise they stay empty.
    const TReply reply = tarnel::SetupReply(m);
    TComposition c;
    if (server) {
        c.Server = server->NNTP();
        c.Identity = server->Identity();
    }
    const std::string followUp = FollowUpHeader(m.GetHeaders());
    // A Followup-To header overrides the open group. Unlike the full reply, ReplyNewsgroups is not
    // consulted here.
    c.Newsgroups = followUp.empty() ? g->GroupName() : followUp;
    c.Subject = reply.Subject;
    c.References = reply.References;
    std::string text = typed.toStdString();
    // Splitting and joining the typed text evens out its line endings before QuickReplyText wraps
    // it with the reply's details.
    c.Body = QuickReplyText(JoinLines(SplitLines(text)), reply);
    if (!AskBeforeSending(this, c)) return;
    int32_t id = -1;
    try {
        // The composition is first queued in the Outbox. If queueing throws, the error is shown,
        // the typed text stays in the box, and nothing is sent.
        id = QueueComposition(Folders(), c).ID();
    } catch (const std::exception& e) {
        ShowError(Q(UserReason(e)));
        return;
    }
    QuickReply_->clear();
    LocalMessagesChanged();
    // Only this message is sent, and as if from the editor, so its outcome is reported in the
    // single box that SendDone shows.
    SendMessages({id}, false, true);
}

// ---- Cancelling an article

bool TMain::CanCancel(const TNewsMessage& m) const {
    // A new TIdentities is built on each call. The result is true only when the message's From
    // matches one of them.
    return m && TIdentities().IdentityOfSender(m.From()) != nullptr;
}

void TMain::CancelMessage() {
    TNewsgroup* g = SelectedGroup();
    const TNewsMessage m = FocusedMessage();
    if (!g || !m) return;
    TServer* server = Servers().FindByID(g->ServerID());
    if (!server) return;
    // Only the user's own messages: one whose sender is one of the identities, which sends the
    // cancel.
    const TIdentities identities;
    const TIdentity* sender = identities.IdentityOfSender(m.From());
    if (!sender) {
        SetStatusText("Only your own messages can be cancelled");
        return;
    }
    QString reason;
    // Cancelling cannot go ahead without a reason: an empty or blank answer stops it with a
    // notice.
    if (!InputText(Lang("CancelMessage1"), Lang("CancelMessage2"), reason, this)) return;
    if (reason.trimmed().isEmpty()) {
        QMessageBox::information(this, windowTitle(), Lang("CancelErrorMessage"));
        return;
    }
    const QString question =
        QString("Cancel the message \"%1\" (%2) in %3? The news server removes it for every reader.")
            .arg(QString::fromStdString(IsolateField(m.GetDecodedSubject())),
                 QString::fromStdString(EscapeControls(m.MessageID())), Q(g->GroupName()));
    if (!Ask(question)) return;
    // The cancel is sent from the identity that matched the sender.
    TOutgoingMessage message = tarnel::CancelMessage(m.MessageID(), g->GroupName(), reason.toStdString());
    message.Identity = sender->ID();
    const std::string host = server->NNTP();
    // The worker fills the result and the finishing lambda reads it, so both share it through the
    // shared_ptr. The host and message are copied into the worker's lambda.
    auto result = std::make_shared<TPostResult>();
    SetStatusText("Sending the cancel message...");
    RunWorker(
        [host, message, result] {
            try {
                // The worker's own account object: the window's may change meanwhile.
                TServer account(host, false);
                *result = PostNow(account, message);
            } catch (const std::exception& e) {
                result->ErrorText = UserReason(e);
            }
        },
        [this, result] {
            if (result->Posted) {
                SetStatusText("Cancellation message sent");
            } else {
                SetStatusText("The cancel message was not sent");
                AddError(TOutcome::Failure("The cancel message was not sent: " + result->ErrorText));
            }
        });
}

void TMain::RunWorker(std::function<void()> work, std::function<void()> done) {
    auto job = std::make_unique<TFunctionJob>(std::move(work));
    // The raw pointer is taken before the job is moved into Jobs_, so the finish handler can find
    // its own entry again.
    TWorker* started = job.get();
    // After reporting, the finished job is erased from Jobs_, which ends its ownership.
    // CloseWhenIdle is then asked, because Sending() looks at Jobs_.
    job->OnFinished = [this, started, done = std::move(done)] {
        done();
        std::erase_if(Jobs_, [started](const auto& j) { return j.get() == started; });
        CloseWhenIdle();
    };
    Jobs_.push_back(std::move(job));
    started->Start();
}

// ---- Sending the Outbox

void TMain::SendQueued() {
    // With an empty Outbox nothing starts. Otherwise the run gets an empty id list and reports to
    // the error log, since it is not from the editor.
    if (Folders().Outbox().Count() == 0) return;
    SendMessages({}, true, false);
}

bool TMain::Sending() const {
    // This is true while any send run or worker job is still held.
    return !SendRuns_.empty() || !Jobs_.empty();
}

void TMain::SendMessages(std::vector<int32_t> ids, bool mailAttachments, bool fromEditor) {
    auto run = std::make_unique<TSendQueued>(std::move(ids), mailAttachments);
    TSendQueued* r = run.get();
    SetStatusText(Lang("SendingQueuedMessage"));
    r->OnCount = [this](int count) { CountMessage(count); };
    r->OnProgress = [this](const TSendProgress& p) {
        // Message and Article count from zero, so index 0 of 3 reads "Sending message 1 of 3". The
        // article part appears only when a message has more than one article.
        QString text = QString("Sending message %1 of %2").arg(p.Message + 1).arg(p.Messages);
        if (p.Articles > 1) text += QString(", article %1 of %2").arg(p.Article + 1).arg(p.Articles);
        Panels_[2]->setText(text);
        if (SendItem_) SendItem_->setText(0, text);
    };
    r->OnMessageDone = [this, fromEditor](const TSendResult& result) {
        // A message sent from the editor has its result said once, in the box SendDone shows.
        if (fromEditor) return;
        // Each failure goes to the error log: a message that was not posted, and separately a mail
        // copy that failed.
        const std::string subject = "\"" + result.Subject + "\"";
        if (!result.Posted)
            AddError(
                TOutcome::Failure("The message " + subject + " stays in the Outbox: " + result.ErrorText));
        if (!result.MailError.empty())
            AddError(TOutcome::Failure("The mail copy of " + subject + " was not sent: " + result.MailError));
    };
    r->OnDone = [this, fromEditor](TSendQueued& done) {
        TSendQueued* finished = &done;
        // Freed after this report has returned.
        QTimer::singleShot(0, this, [this, finished, fromEditor] { SendDone(finished, fromEditor); });
    };
    // SendRuns_ owns the run until SendDone takes it out.
    SendRuns_.push_back(std::move(run));
    r->Start();
    // RefreshQueue is run again as the run starts and again in SendDone as it ends.
    RefreshQueue(0);
}

void TMain::SendDone(TSendQueued* run, bool fromEditor) {
    auto it =
        std::find_if(SendRuns_.begin(), SendRuns_.end(), [run](const auto& r) { return r.get() == run; });
    // A run that is not found, for example one already handled, is ignored.
    if (it == SendRuns_.end()) return;
    std::unique_ptr<TSendQueued> owned = std::move(*it);
    SendRuns_.erase(it);
    // The run is taken out of SendRuns_ first, then joined, so Sending() no longer counts it when
    // CloseWhenIdle is asked below.
    owned->Join();
    // The worker moved messages between the Outbox and Sent Items in the store.
    Folders().Outbox().Reload();
    Folders().SentItems().Reload();
    LocalMessagesChanged();
    // No per-message results but an error text means the whole run failed before sending anything.
    const bool runFailed = owned->Results().empty() && !owned->ErrorText().empty();
    if (runFailed && !fromEditor) AddError(owned->RunOutcome());
    // The status says whether everything went; the reasons are in the error log or the box.
    SetStatusText(
        Lang(owned->KeptCount() > 0 || runFailed ? "SendingFailedMessage" : "FinishedSendingMessage"));
    Panels_[2]->clear();
    RefreshQueue(0);
    CloseWhenIdle();
    if (!fromEditor) return;
    QStringList problems;
    for (const TSendResult& r : owned->Results()) {
        if (!r.Posted)
            problems << Q(EditorString("SendErrorMessage")) + "\n\n" + Q(r.ErrorText);
        else if (!r.MailError.empty())
            problems << "The message was posted, but its mail copy was not sent:\n\n" + Q(r.MailError);
    }
    // For the editor, a failed run gives one "send error" entry with the run's error text.
    if (owned->Results().empty() && !owned->ErrorText().empty())
        problems << Q(EditorString("SendErrorMessage")) + "\n\n" + Q(owned->ErrorText());
    if (problems.isEmpty()) return;
    LastSendError_ = problems.join("\n\n");
    // The box is modeless through open() and deletes itself when closed. LastSendError_ keeps the
    // joined text.
    auto* box = new QMessageBox(QMessageBox::Warning, "Tarnel 2", LastSendError_, QMessageBox::Ok, this);
    box->setObjectName("SendErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- Identities and My Threads

void TMain::UserIDs() {
    TUserIdentities dialog(this);
    // The dialog is modal and lives only for this call.
    dialog.exec();
}

void TMain::MyThreadsAction() {
    TMyThreadsForm dialog(Servers(), this);
    dialog.exec();
    // Threads unfollowed or synchronised there: the followed set is read again when next asked.
    MyThreads().Clear();
}

void TMain::FollowThread() {
    TNewsgroup* g = SelectedGroup();
    if (!g) return;
    // Through the window's own My Threads, whose followed set the purges and the downloads ask.
    TMyThreads& threads = MyThreads();
    SetStatusText(Lang("CopyingMessage"));
    std::vector<TNewsMessage> roots;
    for (const TNewsMessage& m : SelectedMessages()) {
        TNewsMessage root = m;
        // Each selected message is climbed to its thread's root. Two selected messages in one
        // thread give the same root twice.
        while (root.Parent())
            root = root.Parent();
        roots.push_back(root);
    }
    try {
        threads.FollowThreads(roots, g->ServerID(), g->ID());
    } catch (const std::exception& e) {
        // A failure goes to the error log, and the status text is cleared either way.
        AddError(FailureOf(e, "follow the threads in My Threads"));
    }
    SetStatusText(QString());
}

} // namespace tarnel::ui
