// The main window's writing: the editor for new articles, follow-ups and re-edits, the quick
// reply, cancel messages, sending the Outbox, identities and My Threads.

#include "ui/Writing.h"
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
#include "session/Session.h"
#include "ui/ActionBinding.h"
#include "ui/EditMessageForm.h"
#include "ui/ErrorLogForm.h"
#include "ui/FolderPanel.h"
#include "ui/FolderTree.h"
#include "ui/Icons.h"
#include "ui/IdentitiesForm.h"
#include "ui/InputText.h"
#include "ui/LocalMessageModel.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessageTreeModel.h"
#include "ui/MyThreadsForm.h"
#include "ui/MyThreadsNode.h"
#include "ui/OnlineStatus.h"
#include "ui/ReadingPane.h"
#include "ui/SpellEdit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel::ui {

namespace {

// Converts a std::string to QString through QString::fromStdString, which reads it as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The value of an article's Followup-To header ("poster" asks for a mail reply: none).
std::string FollowUpHeader(const std::string& headers) {
    for (const std::string& line : SplitLines(headers)) {
        // 12 is the length of "followup-to:"; the name is matched by StartsText and SameText,
        // which the code relies on to ignore case. Only the first matching line counts: for
        // "Followup-To: poster" the value trimmed to "poster" gives an empty result.
        if (line.size() < 12 || !StartsText("followup-to:", line)) continue;
        std::string value = Trim(line.substr(12));
        return SameText(value, "poster") ? std::string() : value;
    }
    return {};
}

} // namespace

// The window is the QObject parent, so the window frees this object together with itself.
TWriting::TWriting(TMain& window) : QObject(&window), W_(window) {}

TWriting::~TWriting() = default;

void TWriting::CreateActions() {
    // Each action is made by the main window with its name, tag, caption, theme icon and fallback
    // image, and its trigger is bound to a slot of this object.
    auto make = [&](const char* name, int tag, const QString& caption, void (TWriting::*slot)(),
                    const char* icon = nullptr, int fallback = imNone) {
        return BindAction(W_.MakeAction(name, tag, caption, nullptr, icon, fallback), this, slot);
    };
    make("CreateNewMessage", 13, "New Message", &TWriting::CreateNewMessage, "mail-message-new")
        ->setIconText("New");
    make("CreateReply", 14, "Reply to group", &TWriting::CreateReply, "mail-reply-all")->setIconText("Reply");
    make("UserIDs", 15, "Identities...", &TWriting::UserIDs, "system-users");
    make("SendQueued", 22, "Send Queued", &TWriting::SendQueued, "mail-send", imOutbox)->setIconText("Send");
    make("CancelMessage", 0, "Cancel message", &TWriting::CancelMessage, "edit-delete");
    make("QuickSend", 0, "Quick Reply", &TWriting::QuickSend, "mail-reply-sender");
    make("ReEdit", 0, "ReEdit", &TWriting::ReEdit, "document-edit");
    make("MyThreadsAction", 0, "My Threads...", &TWriting::MyThreadsAction, nullptr, imMyThreads);
    make("FollowThread", 0, "Follow in My Threads", &TWriting::FollowThread, nullptr, imMyThreads);
    // These two actions run slots of the folder panel's My Threads node, not of this object.
    TMyThreadsNode* node = &W_.FolderPanel().MyThreads();
    BindAction(
        W_.MakeAction("SyncMyThreads", 17, "Synchronise threads", nullptr, "view-refresh", imMyThreads), node,
        &TMyThreadsNode::SyncMyThreads)
        ->setToolTip("Follow the new replies of the threads in My Threads");
    BindAction(W_.MakeAction("DeleteMyThread", 0, "Remove thread from My Threads", nullptr, "list-remove"),
               node, &TMyThreadsNode::DeleteMyThread)
        ->setToolTip("Stop following the thread; its messages stay in their group");
    // Its checked state is kept equal to the EnableQuickReply setting by ShowQuickReply.
    make("ShowQuickReply", 0, "Show Quick Reply", &TWriting::ShowQuickReply)->setCheckable(true);
}

void TWriting::SetWindowsMenu(QMenu* menu) {
    WindowsMenu_ = menu;
    // The Windows menu stays disabled until UpdateWindowsMenu finds at least one window to list.
    WindowsMenu_->menuAction()->setEnabled(false);
}

void TWriting::WaitForSends() {
    // Posting is not stopped half-way: sends and cancels still running end first.
    MainThread::WaitUntil([&] { return RunningSends() == 0 && Jobs_.empty(); });
    // Once nothing runs, the finished runs whose SendDone has not yet taken them are freed here,
    // and SendDone then finds nothing for them.
    SendRuns_.clear();
}

int TWriting::RunningSends() const {
    // A run stays in SendRuns_ after it has finished until SendDone removes it, so only runs whose
    // Ran() is still false count.
    return static_cast<int>(
        std::count_if(SendRuns_.begin(), SendRuns_.end(), [](const auto& run) { return !run->Ran(); }));
}

// ---- The editor windows

TEditMessage* TWriting::OpenEditor() {
    auto* editor = new TEditMessage(W_);
    editor->SetServers(W_.Servers());
    Editors_ << editor;
    // Editors_ holds guarded pointers, so an editor freed without EditorClosed only drops out of
    // Editors(); a title change rebuilds the menu entry.
    connect(editor, &QWidget::windowTitleChanged, this, [this] { UpdateWindowsMenu(); });
    editor->show();
    UpdateWindowsMenu();
    return editor;
}

QList<TEditMessage*> TWriting::Editors() const {
    QList<TEditMessage*> out;
    for (const QPointer<TEditMessage>& e : Editors_)
        if (e) out << e.data();
    return out;
}

void TWriting::EditorClosed(TEditMessage* editor) {
    Editors_.removeAll(editor);
    UpdateWindowsMenu();
    // When Drafts is the folder on show, its list is refreshed as soon as an editor closes.
    if (W_.FolderPanel().SelectedFolder() == &W_.Folders().Drafts()) W_.Local().LocalMessagesChanged();
}

void TWriting::ListWindow(QWidget* window) {
    OtherWindows_ << window;
    // A window closed leaves the menu at once, before it is freed.
    window->installEventFilter(this);
    connect(window, &QWidget::windowTitleChanged, this, [this] { UpdateWindowsMenu(); });
    connect(window, &QObject::destroyed, this, [this] {
        // Removing the null pointers drops the entry of the window just freed, along with any
        // other freed ones.
        OtherWindows_.removeAll(nullptr);
        UpdateWindowsMenu();
    });
    UpdateWindowsMenu();
}

bool TWriting::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
        QMetaObject::invokeMethod(this, &TWriting::UpdateWindowsMenu, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void TWriting::UpdateWindowsMenu() {
    if (!WindowsMenu_) return;
    // The menu is rebuilt from scratch on every change. Editors are listed whether hidden or not,
    // other windows only while they are visible.
    WindowsMenu_->clear();
    QList<QWidget*> windows;
    for (TEditMessage* e : Editors())
        windows << e;
    for (const QPointer<QWidget>& w : OtherWindows_)
        if (w && !w->isHidden()) windows << w.data();
    for (QWidget* e : windows) {
        QAction* a = WindowsMenu_->addAction(e->windowTitle());
        // Each entry captures a guarded pointer, so choosing the entry of a window freed since the
        // menu was built does nothing.
        QPointer<QWidget> guarded(e);
        connect(a, &QAction::triggered, this, [guarded] {
            if (!guarded) return;
            guarded->showNormal();
            guarded->raise();
            guarded->activateWindow();
        });
    }
    WindowsMenu_->menuAction()->setEnabled(!WindowsMenu_->isEmpty());
}

QString TWriting::ReplyGroups(const TNewsMessage& m, TNewsgroup* group) const {
    // The Newsgroups to reply to come from the article's own headers first; the group the article
    // is in is used only when those give none, and with no group either the result is empty.
    const std::string groups = ReplyNewsgroups(m.GetHeaders());
    if (!groups.empty()) return Q(groups);
    return group ? Q(group->GroupName()) : QString();
}

void TWriting::CreateNewMessage() {
    TEditMessage* e = OpenEditor();
    // A selected group presets both its account and its name; with only an account selected, just
    // the account is preset.
    if (TNewsgroup* g = W_.FolderPanel().SelectedGroup()) {
        e->SelectServer(W_.Servers().FindByID(g->ServerID()));
        e->SetNewsgroups(Q(g->GroupName()));
    } else if (TServer* s = W_.FolderPanel().SelectedAccount()) {
        e->SelectServer(s);
    }
    e->FocusFirstEmpty();
}

void TWriting::CreateReply() {
    const TNewsMessage m = W_.List().FocusedMessage();
    // To the message's own group, from a view, My Threads or the found messages too.
    TNewsgroup* g = W_.List().GroupOf(m);
    if (!g) return;
    ReplyTo(m, g);
}

TEditMessage* TWriting::ReplyTo(const TNewsMessage& m, TNewsgroup* g) {
    // No editor opens for a null message or for one whose text is not downloaded.
    if (!m || !m.Downloaded()) return nullptr;
    TEditMessage* e = OpenEditor();
    if (g) e->SelectServer(W_.Servers().FindByID(g->ServerID()));
    e->SetNewsgroups(ReplyGroups(m, g));
    e->SetupReply(m);
    return e;
}

void TWriting::ReEdit() {
    TFolder* folder = W_.FolderPanel().SelectedFolder();
    TLocalMessage* message = W_.Local().FocusedLocalMessage();
    if (!folder || !message) return;
    // Only messages in Drafts or the Outbox can be opened again in the editor.
    if (folder != &W_.Folders().Drafts() && folder != &W_.Folders().Outbox()) return;
    TEditMessage* e = OpenEditor();
    e->LoadLocalMessage(*message);
}

// ---- Quick reply

void TWriting::CreateQuickReply(QWidget* parent) {
    // The panel starts hidden; UpdateQuickReply decides when it shows.
    QuickReplyPanel_ = new QWidget(parent);
    QuickReplyPanel_->setObjectName("QuickReplyPanel");
    QuickReply_ = new TSpellEdit(QuickReplyPanel_);
    QuickReply_->setObjectName("QuickReply");
    QuickReply_->setPlaceholderText("Quick reply to the selected message");
    QuickReply_->setTabChangesFocus(true);
    QuickReply_->SetLive(Settings().LiveSpell());
    auto* send = new QPushButton(QuickReplyPanel_);
    send->setObjectName("SendQuickReply");
    send->setText(W_.Action("QuickSend")->text());
    send->setIcon(W_.Action("QuickSend")->icon());
    // The button takes the QuickSend action's text and icon and triggers that action, so a click
    // and the action's key both run the same QuickSend.
    connect(send, &QPushButton::clicked, W_.Action("QuickSend"), &QAction::trigger);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(send);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(QuickReplyPanel_);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(QuickReply_, 1);
    layout->addLayout(buttons);
    // The box is four lines high plus 12 pixels; with a line spacing of 16 that gives 76.
    QuickReply_->setFixedHeight(QuickReply_->fontMetrics().lineSpacing() * 4 + 12);
    QuickReplyPanel_->hide();
}

void TWriting::UpdateQuickReply() {
    if (!QuickReplyPanel_) return;
    // Under a group's list, a view's, My Threads' or the found messages'.
    const bool show = W_.Action("ShowQuickReply")->isChecked() &&
                      (W_.FolderPanel().SelectedGroup() || W_.List().Model()->List()) &&
                      W_.HeaderPanel_->currentWidget() == W_.List().Tree();
    QuickReplyPanel_->setVisible(show);
    if (!show) return;
    // The splitter gives a panel it shows again the room it had, which may be none at all: the
    // box gets the height it needs, taken from the pane.
    QList<int> sizes = W_.PaneSplitter_->sizes();
    const int wanted = QuickReplyPanel_->sizeHint().height();
    // Only a three-part splitter is adjusted. For example, with sizes 300, 200 and 0 and a wanted
    // height of 80, the total is 500, so the box gets 80 and the first part gets 500 − 200 − 80 =
    // 220; it never drops below 1.
    if (sizes.size() == 3 && sizes[2] < wanted) {
        const int total = sizes[0] + sizes[1] + sizes[2];
        sizes[2] = wanted;
        sizes[0] = std::max(1, total - sizes[1] - wanted);
        W_.PaneSplitter_->setSizes(sizes);
    }
    // The dictionary is loaded when the box is first shown, not at start.
    if (!QuickReply_->property("dictionaryTried").toBool()) {
        // A dynamic property marks that the language has been set, so SetLanguage runs only on the
        // first show.
        QuickReply_->setProperty("dictionaryTried", true);
        QuickReply_->SetLanguage("");
    }
    QuickReply_->SetLive(Settings().LiveSpell());
}

void TWriting::ShowQuickReply() {
    // The setting is flipped and the action's check follows it, rather than the other way round.
    const bool on = !Settings().EnableQuickReply();
    Settings().SetEnableQuickReply(on);
    W_.Action("ShowQuickReply")->setChecked(on);
    UpdateQuickReply();
}

void TWriting::QuickSend() {
    const QString typed = QuickReply_->toPlainText();
    // Text that is empty or only whitespace sends nothing.
    if (typed.trimmed().isEmpty()) return;
    const TNewsMessage m = W_.List().FocusedMessage();
    TNewsgroup* g = W_.List().GroupOf(m);
    if (!g || !m || !m.Downloaded()) {
        W_.SetStatusText("Select a downloaded message to reply to");
        return;
    }
    TServer* server = W_.Servers().FindByID(g->ServerID());
    const TReply reply = tarnel::SetupReply(m);
    TComposition c;
    // With no account found for the group, the composition has no server or identity set.
    if (server) {
        c.Server = server->NNTP();
        c.Identity = server->Identity();
    }
    const std::string followUp = FollowUpHeader(m.GetHeaders());
    // The article's Followup-To, unless it is "poster", takes the place of the group it was read
    // in.
    c.Newsgroups = followUp.empty() ? g->GroupName() : followUp;
    c.Subject = reply.Subject;
    c.References = reply.References;
    std::string text = typed.toStdString();
    c.Body = QuickReplyText(JoinLines(SplitLines(text)), reply);
    if (!AskBeforeSending(&W_, c)) return;
    int32_t id = -1;
    try {
        // The reply is queued in the Outbox first; if queuing throws, the reason is shown and the
        // typed text stays in the box.
        id = QueueComposition(W_.Folders(), c).ID();
    } catch (const std::exception& e) {
        W_.ShowError(Q(UserReason(e)));
        return;
    }
    QuickReply_->clear();
    W_.Local().LocalMessagesChanged();
    // Only the new message is sent. fromEditor is true, so its result appears in SendDone's box
    // and not in the error log.
    SendMessages({id}, false, true);
}

// ---- Cancelling an article

bool TWriting::CanCancel(const TNewsMessage& m) const {
    // A message can be cancelled when its From matches one of the identities, the same test
    // CancelMessage applies.
    return m && TIdentities().IdentityOfSender(m.From()) != nullptr;
}

void TWriting::CancelMessage() {
    const TNewsMessage m = W_.List().FocusedMessage();
    TNewsgroup* g = W_.List().GroupOf(m);
    if (!g || !m) return;
    TServer* server = W_.Servers().FindByID(g->ServerID());
    if (!server) return;
    // Only the user's own messages: one whose sender is one of the identities, which sends the
    // cancel.
    const TIdentities identities;
    const TIdentity* sender = identities.IdentityOfSender(m.From());
    if (!sender) {
        W_.SetStatusText("Only your own messages can be cancelled");
        return;
    }
    QString reason;
    if (!InputText(W_.Lang("CancelMessage1"), W_.Lang("CancelMessage2"), reason, &W_)) return;
    // A reason is required: an empty or blank one stops the cancel with a message.
    if (reason.trimmed().isEmpty()) {
        QMessageBox::information(&W_, W_.windowTitle(), W_.Lang("CancelErrorMessage"));
        return;
    }
    const QString question =
        QString("Cancel the message \"%1\" (%2) in %3? The news server removes it for every reader.")
            .arg(QString::fromStdString(IsolateField(m.GetDecodedSubject())),
                 QString::fromStdString(EscapeControls(m.MessageID())), Q(g->GroupName()));
    if (!W_.Ask(question)) return;
    TOutgoingMessage message = tarnel::CancelMessage(m.MessageID(), g->GroupName(), reason.toStdString());
    message.Identity = sender->ID();
    const std::string host = server->NNTP();
    // The worker and the done callback share this result object; the host and the message are
    // captured by value, so the worker uses no state of the window.
    auto result = std::make_shared<TPostResult>();
    W_.SetStatusText("Sending the cancel message...");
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
                W_.SetStatusText("Cancellation message sent");
            } else {
                W_.SetStatusText("The cancel message was not sent");
                W_.Online().AddError(
                    TOutcome::Failure("The cancel message was not sent: " + result->ErrorText));
            }
        });
}

void TWriting::RunWorker(std::function<void()> work, std::function<void()> done) {
    auto job = std::make_unique<TFunctionJob>(std::move(work));
    TWorker* started = job.get();
    job->OnFinished = [this, started, done = std::move(done)] {
        // The done callback runs before the job leaves Jobs_, and only then is the window asked to
        // close if it is idle, because WaitForSends waits for Jobs_ to be empty.
        done();
        std::erase_if(Jobs_, [started](const auto& j) { return j.get() == started; });
        W_.CloseWhenIdle();
    };
    Jobs_.push_back(std::move(job));
    started->Start();
}

// ---- Sending the Outbox

void TWriting::SendQueued() {
    // With an empty Outbox no run is started.
    if (W_.Folders().Outbox().Count() == 0) return;
    SendMessages({}, true, false);
}

void TWriting::SendMessages(std::vector<int32_t> ids, bool mailAttachments, bool fromEditor) {
    auto run = std::make_unique<TSendQueued>(std::move(ids), mailAttachments);
    TSendQueued* r = run.get();
    W_.SetStatusText(W_.Lang("SendingQueuedMessage"));
    r->OnCount = [this](int count) { W_.Online().CountMessage(count); };
    r->OnProgress = [this](const TSendProgress& p) {
        // The counters are 0-based: Message 0 of 3 with Articles 2 and Article 0 reads "Sending
        // message 1 of 3, article 1 of 2".
        QString text = QString("Sending message %1 of %2").arg(p.Message + 1).arg(p.Messages);
        if (p.Articles > 1) text += QString(", article %1 of %2").arg(p.Article + 1).arg(p.Articles);
        W_.Online().ShowSendProgress(text);
    };
    r->OnMessageDone = [this, fromEditor](const TSendResult& result) {
        // A message sent from the editor has its result said once, in the box SendDone shows.
        if (fromEditor) return;
        const std::string subject = "\"" + result.Subject + "\"";
        if (!result.Posted)
            W_.Online().AddError(
                TOutcome::Failure("The message " + subject + " stays in the Outbox: " + result.ErrorText));
        if (!result.MailError.empty())
            W_.Online().AddError(
                TOutcome::Failure("The mail copy of " + subject + " was not sent: " + result.MailError));
    };
    r->OnDone = [this, fromEditor](TSendQueued& done) {
        TSendQueued* finished = &done;
        // Freed after this report has returned.
        QTimer::singleShot(0, this, [this, finished, fromEditor] { SendDone(finished, fromEditor); });
    };
    // The run is stored before Start, so RunningSends already counts it while it works.
    SendRuns_.push_back(std::move(run));
    r->Start();
    W_.Online().RefreshQueue(TQueueChange::Added);
}

void TWriting::SendDone(TSendQueued* run, bool fromEditor) {
    auto it =
        std::find_if(SendRuns_.begin(), SendRuns_.end(), [run](const auto& r) { return r.get() == run; });
    // The run may already be gone, freed by WaitForSends, and then there is nothing to report.
    if (it == SendRuns_.end()) return;
    std::unique_ptr<TSendQueued> owned = std::move(*it);
    SendRuns_.erase(it);
    // The run is joined before the Outbox and Sent Items are reloaded, so the folders are read
    // only after the worker has stopped.
    owned->Join();
    // The worker moved messages between the Outbox and Sent Items in the store.
    W_.Folders().Outbox().Reload();
    W_.Folders().SentItems().Reload();
    W_.Local().LocalMessagesChanged();
    // The run as a whole failed when it left no result for any message but has an error text.
    const bool runFailed = owned->Results().empty() && !owned->ErrorText().empty();
    if (runFailed && !fromEditor) W_.Online().AddError(owned->RunOutcome());
    // The status says whether everything went; the reasons are in the error log or the box.
    W_.SetStatusText(
        W_.Lang(owned->KeptCount() > 0 || runFailed ? "SendingFailedMessage" : "FinishedSendingMessage"));
    W_.Panels_[2]->clear();
    W_.Online().RefreshQueue(TQueueChange::Removed);
    W_.CloseWhenIdle();
    if (!fromEditor) return;
    QStringList problems;
    for (const TSendResult& r : owned->Results()) {
        if (!r.Posted)
            problems << Q(EditorString("SendErrorMessage")) + "\n\n" + Q(r.ErrorText);
        else if (!r.MailError.empty())
            problems << "The message was posted, but its mail copy was not sent:\n\n" + Q(r.MailError);
    }
    // A failed run with no per-message results is reported in the same box, for the editor's case
    // only.
    if (owned->Results().empty() && !owned->ErrorText().empty())
        problems << Q(EditorString("SendErrorMessage")) + "\n\n" + Q(owned->ErrorText());
    if (problems.isEmpty()) return;
    // The joined text is kept in LastSendError_ as well as shown.
    LastSendError_ = problems.join("\n\n");
    auto* box = new QMessageBox(QMessageBox::Warning, "Tarnel 2", LastSendError_, QMessageBox::Ok, &W_);
    box->setObjectName("SendErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is opened without blocking and frees itself when it is closed.
    box->open();
}

// ---- Identities and My Threads

void TWriting::UserIDs() {
    TUserIdentities dialog(&W_);
    // The identities dialog runs modally.
    dialog.exec();
}

void TWriting::MyThreadsAction() {
    // My Threads shown in the message list lets go of its copies while the dialog changes them.
    const bool shown = W_.FolderPanel().MyThreads().Shown();
    if (shown) {
        W_.Reading().Forget();
        W_.List().Model()->SetList(nullptr, false);
    }
    {
        // The dialog sits in its own scope, so it is freed before the followed set is cleared and
        // the folder is selected again.
        TMyThreadsForm dialog(W_.Servers(), &W_);
        dialog.exec();
    }
    // Threads unfollowed or synchronised there: the followed set is read again when next asked.
    W_.Session().MyThreads().Clear();
    // Selecting the folder again fills the list from My Threads as they are now.
    if (shown) W_.FolderPanel().FolderSelected();
}

void TWriting::FollowThread() {
    // Through the window's own My Threads, whose followed set the purges and the downloads ask.
    W_.FolderPanel().MyThreads().FollowThreads(W_.List().SelectedMessages());
}

} // namespace tarnel::ui
