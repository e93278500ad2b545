// The message editor window.

#include "ui/EditMessageForm.h"
#include "ui/ToolbarList.h"

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/Rot13.h"
#include "content/SpellChecker.h"
#include "model/Folder.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/NewsMessage.h"
#include "model/Servers.h"
#include "ui/GroupPickerForm.h"
#include "ui/Icons.h"
#include "ui/InputText.h"
#include "ui/LocalMessages.h"
#include "ui/MainForm.h"
#include "ui/SetupToolbarForm.h"
#include "ui/Shortcuts.h"
#include "ui/SpellCheckForm.h"
#include "ui/SpellEdit.h"
#include "ui/TranslateForm.h"
#include "ui/Writing.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

// The registry place of the editor's saved toolbar and dock state, read by RestoreLayout and
// written by SaveLayout.
constexpr const char* kDockKey = "\\Software\\Quarlstad\\Tarnel2\\DockEdit";
constexpr const char* kCaption = "Tarnel 2";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString Text(const char* key) {
    return Q(EditorString(key));
}

// The editor shows lines ended by LF; the stored body ends them with CR LF.
QString ForEditor(const std::string& text) {
    // Removing every CR turns CR LF into LF, so "a\r\nb" becomes "a\nb"; a lone CR is dropped as
    // well.
    return Q(text).remove(QLatin1Char('\r'));
}

std::string ForStore(QString text) {
    // Every LF gets a CR in front of it, so "a\nb" becomes "a\r\nb", which undoes ForEditor for
    // text without stray CRs.
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdString();
}

} // namespace

// Actions come first because CreateWidgets and CreateMenus fetch them by name through Action. The
// toolbar exists before RestoreLayout, so restoreState has it to place. FillIdentities(-1) then
// selects the default identity.
TEditMessage::TEditMessage(TMain& main) : QMainWindow(&main, Qt::Window), Main_(main) {
    setObjectName("EditMessage");
    setProperty("helpPage", "editor.htm");
    setProperty("Tag", 3);
    // The window is deleted after closeEvent accepts; EditorClosed is the last call it makes into
    // the main window before that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Edit Message");
    setWindowIcon(main.windowIcon());
    setAcceptDrops(true);
    CreateActions();
    CreateWidgets();
    CreateMenus();
    TranslateForm(this);
    ui::ApplyShortcuts(this, 3);
    BuildToolbar();
    RestoreLayout();
    FillIdentities(-1);
    UpdateTitle();
}

TEditMessage::~TEditMessage() = default;

// Returns null for a name that was never made, so callers that dereference the result depend on
// CreateActions having made that name.
QAction* TEditMessage::Action(const QString& name) const {
    return Actions_.value(name, nullptr);
}

// Each action is owned by the window and stored in Actions_ under its object name for Action and
// FillToolbar. It is also added to the window, so its shortcut works even when it sits on no menu
// or toolbar. The tag is kept as the Tag property.
QAction* TEditMessage::MakeAction(const char* name, int tag, const QString& caption,
                                  std::function<void()> slot, const char* icon) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setProperty("Tag", tag);
    if (icon) a->setIcon(ThemeIcon(icon));
    // The slot is moved into the lambda; with this as context, the connection ends when the window
    // does.
    connect(a, &QAction::triggered, this, [slot = std::move(slot)] { slot(); });
    Actions_.insert(name, a);
    addAction(a);
    return a;
}

void TEditMessage::CreateActions() {
    // The icon text is the shorter caption a toolbar button shows beside its icon.
    MakeAction(
        "SendNow", 1, "Send message", [this] { SendNow(); }, "mail-send")
        ->setIconText("Send");
    MakeAction(
        "SendLater", 2, "Send later", [this] { SendLater(); }, "appointment-new")
        ->setIconText("Send Later");
    MakeAction(
        "SpellCheck", 3, "Spell check", [this] { RunSpellCheck(); }, "tools-check-spelling");
    MakeAction(
        "CloseForm", 4, "Close", [this] { close(); }, "window-close");
    MakeAction(
        "SaveDraft", 5, "Save draft message", [this] { SaveDraftMessage(); }, "document-save")
        ->setIconText("Save Draft");
    MakeAction(
        "CutText", 6, "Cut", [this] { Text_->cut(); }, "edit-cut");
    MakeAction(
        "CopyText", 7, "Copy", [this] { Text_->copy(); }, "edit-copy");
    MakeAction(
        "PasteText", 8, "Paste", [this] { Text_->paste(); }, "edit-paste");
    MakeAction(
        "SelectAll", 9, "Select all", [this] { Text_->selectAll(); }, "edit-select-all");
    MakeAction(
        "AttachFiles", 10, "File Attachment...", [this] { ChooseAttachments(); }, "mail-attachment")
        ->setIconText("Attach");
    MakeAction(
        "ChangeFont", 11, "Font...", [this] { ChooseFont(); }, "preferences-desktop-font")
        ->setIconText("Font");
    // ROT-13 is its own inverse, so scrambling and unscrambling both run the same Rot13Selection.
    MakeAction("ScrambleText", 0, "Scramble selected text (ROT-13)", [this] { Rot13Selection(); });
    MakeAction("UnscrambleText", 0, "Unscramble selected text (ROT-13)", [this] { Rot13Selection(); });
    MakeAction("FollowupTo", 0, "FollowUp-To header", [this] { AskFollowUpTo(); });
    MakeAction(
        "DeleteAttachment", 0, "Remove attachment", [this] { RemoveAttachments(); }, "list-remove");
    // The lambda reads the checked state from the action, because triggered is connected here
    // without its argument. It writes the option and switches the editor's live checking together.
    QAction* live = MakeAction("LiveSpell", 0, "Live Spell Checking", [this] {
        const bool on = Action("LiveSpell")->isChecked();
        Settings().SetLiveSpell(on);
        Text_->SetLive(on);
    });
    live->setCheckable(true);
    // Setting the initial check does not emit triggered, so this does not write the option back.
    live->setChecked(Settings().LiveSpell());
    // The customise dialog gets the window's direct child actions, which include every action
    // MakeAction created.
    MakeAction("CustomiseToolbar", 0, "Customise toolbar...", [this] {
        SetupToolbar(this, "EditToolbar", findChildren<QAction*>(Qt::FindDirectChildrenOnly), Toolbar_);
    });
    Action("SendNow")->setPriority(QAction::HighPriority);
    // The clipboard and font buttons show their icons only, so the toolbar fits the window.
    for (const char* n : {"CutText", "CopyText", "PasteText", "ChangeFont", "SelectAll"})
        Action(n)->setPriority(QAction::LowPriority);
    // The scramble actions start disabled; the selectionChanged connection in CreateWidgets
    // enables them while text is selected.
    Action("ScrambleText")->setEnabled(false);
    Action("UnscrambleText")->setEnabled(false);
}

void TEditMessage::CreateWidgets() {
    auto* central = new QWidget(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Each account item carries the account's ID as its data; SelectedServer and SelectServer both
    // work through that ID.
    ServerList_ = new QComboBox(central);
    ServerList_->setObjectName("ServerList");
    Identity_ = new QComboBox(central);
    Identity_->setObjectName("FromIdentity");
    auto* top = new QHBoxLayout;
    top->addWidget(ServerList_, 1);
    auto* fromLabel = new QLabel("&From:", central);
    fromLabel->setObjectName("FromLabel");
    fromLabel->setBuddy(Identity_);
    top->addSpacing(12);
    top->addWidget(fromLabel);
    top->addWidget(Identity_, 2);
    auto* serverLabel = new QLabel("&Account:", central);
    serverLabel->setObjectName("ServerLabel");
    serverLabel->setBuddy(ServerList_);
    form->addRow(serverLabel, top);

    Newsgroups_ = new QLineEdit(central);
    Newsgroups_->setObjectName("Newsgroups");
    Newsgroups_->setPlaceholderText("group.one,group.two");
    SelectNewsgroups_ = new QToolButton(central);
    SelectNewsgroups_->setObjectName("SelectNewsgroups");
    SelectNewsgroups_->setText("...");
    SelectNewsgroups_->setToolTip("Select Newsgroups");
    connect(SelectNewsgroups_, &QToolButton::clicked, this, [this] { ChooseGroups(); });
    auto* groups = new QHBoxLayout;
    groups->addWidget(Newsgroups_, 1);
    groups->addWidget(SelectNewsgroups_);
    auto* groupsLabel = new QLabel("&Newsgroups:", central);
    groupsLabel->setObjectName("NewsgroupsLabel");
    groupsLabel->setBuddy(Newsgroups_);
    form->addRow(groupsLabel, groups);

    CC_ = new QLineEdit(central);
    CC_->setObjectName("CC");
    CC_->setPlaceholderText("Mail copies to (comma-separated addresses)");
    auto* ccLabel = new QLabel("&CC:", central);
    ccLabel->setObjectName("CCLabel");
    ccLabel->setBuddy(CC_);
    form->addRow(ccLabel, CC_);

    Subject_ = new QLineEdit(central);
    Subject_->setObjectName("Subject");
    auto* subjectLabel = new QLabel("&Subject:", central);
    subjectLabel->setObjectName("SubjectLabel");
    subjectLabel->setBuddy(Subject_);
    form->addRow(subjectLabel, Subject_);
    // Each edit of the subject retitles the window.
    connect(Subject_, &QLineEdit::textChanged, this, [this] { UpdateTitle(); });

    Text_ = new TSpellEdit(central);
    Text_->setObjectName("MessageText");
    Text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont fixed("Monospace");
    fixed.setStyleHint(QFont::TypeWriter);
    Text_->setFont(fixed);
    Text_->SetLive(Settings().LiveSpell());
    connect(Text_, &QPlainTextEdit::selectionChanged, this, [this] {
        const bool selected = Text_->textCursor().hasSelection();
        Action("ScrambleText")->setEnabled(selected);
        Action("UnscrambleText")->setEnabled(selected);
    });

    AttachmentPanel_ = new QWidget(central);
    Attachments_ = new QTreeWidget(AttachmentPanel_);
    Attachments_->setObjectName("Attachments");
    Attachments_->setHeaderLabels({"Filename", "Size"});
    Attachments_->setRootIsDecorated(false);
    Attachments_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Attachments_->header()->setStretchLastSection(false);
    Attachments_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Attachments_->header()->resizeSection(1, 110);
    Attachments_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    Attachments_->setContextMenuPolicy(Qt::ActionsContextMenu);
    Attachments_->installEventFilter(this);
    // The item data are the AttachmentType option's values 1 to 3, not the list positions.
    Encoding_ = new QComboBox(AttachmentPanel_);
    Encoding_->setObjectName("AttachmentType");
    Encoding_->addItem("uuencode", 1);
    Encoding_->addItem("MIME (Base64)", 2);
    Encoding_->addItem("yEnc", 3);
    const int type = Settings().AttachmentType();
    // Option 1 picks uuencode, 2 picks MIME, and any other value picks yEnc; a stored 2 gives
    // index 1.
    Encoding_->setCurrentIndex(type == 1 ? 0 : type == 2 ? 1 : 2);
    // The item data is stored, not the index, so the option keeps its 1-to-3 values.
    connect(Encoding_, &QComboBox::currentIndexChanged, this,
            [this] { Settings().SetAttachmentType(Encoding_->currentData().toInt()); });
    auto* encodingLabel = new QLabel("Encode attachments as:", AttachmentPanel_);
    encodingLabel->setObjectName("AttachmentTypeLabel");
    encodingLabel->setBuddy(Encoding_);
    auto* encoding = new QHBoxLayout;
    encoding->addWidget(encodingLabel);
    encoding->addWidget(Encoding_);
    encoding->addStretch();
    auto* attachments = new QVBoxLayout(AttachmentPanel_);
    attachments->setContentsMargins(0, 0, 0, 0);
    attachments->addWidget(Attachments_);
    attachments->addLayout(encoding);
    // The panel stays hidden until ShowAttachments finds a file in the list.
    AttachmentPanel_->hide();

    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName("AttachmentsSplitter");
    splitter->addWidget(Text_);
    splitter->addWidget(AttachmentPanel_);
    splitter->setStretchFactor(0, 1);
    // The text pane cannot be collapsed away; the attachment pane can.
    splitter->setCollapsible(0, false);

    auto* layout = new QVBoxLayout(central);
    layout->addLayout(form);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);

    Dictionary_ = new QComboBox(this);
    Dictionary_->setObjectName("Dictionary");
    Dictionary_->setToolTip("Dictionary");
    for (const std::string& l : TSpellChecker::Languages())
        Dictionary_->addItem(Q(l));
    statusBar()->addPermanentWidget(Dictionary_);
    // The combo is set from the language the editor reports after SetLanguage, not from the stored
    // value.
    const std::string stored = StoredSpellLanguage();
    Text_->SetLanguage(stored);
    Dictionary_->setCurrentText(Text_->Language());
    // With no dictionaries installed, the combo is empty and disabled.
    Dictionary_->setEnabled(Dictionary_->count() > 0);
    // activated fires only on a user's choice, unlike currentIndexChanged, so the setCurrentText
    // calls elsewhere do not come back here and store the language again.
    connect(Dictionary_, &QComboBox::activated, this, [this] {
        Text_->SetLanguage(Dictionary_->currentText().toStdString());
        StoreSpellLanguage(Text_->Language().toStdString());
    });
    // Keeps the combo in step when the editor changes language itself; the comparison avoids
    // setting an equal text again.
    connect(Text_, &TSpellEdit::LanguageChanged, this, [this](const QString& l) {
        if (Dictionary_->currentText() != l) Dictionary_->setCurrentText(l);
    });

    // Choosing an account switches From to that account's identity; an identity that does not
    // resolve leaves From as it is.
    connect(ServerList_, &QComboBox::currentIndexChanged, this, [this] {
        if (TServer* s = SelectedServer()) {
            TIdentities identities;
            if (TIdentity* i = identities.Resolve(s->Identity())) FillIdentities(i->ID());
        }
    });
    // The list's context menu shows its actions, so Remove attachment appears there on a
    // right-click.
    Attachments_->addAction(Action("DeleteAttachment"));
}

void TEditMessage::CreateMenus() {
    // An empty name adds a separator instead of an action.
    auto add = [this](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!*n)
                m->addSeparator();
            else
                m->addAction(Action(n));
        }
    };
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("FileMenu");
    add(file, {"SendNow", "SendLater", "SaveDraft", "", "AttachFiles", "DeleteAttachment", "", "CloseForm"});
    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("EditMenu");
    add(edit, {"CutText", "CopyText", "PasteText", "SelectAll", "", "ScrambleText", "UnscrambleText", "",
               "FollowupTo"});
    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->setObjectName("ToolsMenu");
    add(tools, {"SpellCheck", "LiveSpell", "", "ChangeFont", "", "CustomiseToolbar"});
    // Each time the File menu opens, Remove attachment is enabled only while list items are
    // selected.
    connect(file, &QMenu::aboutToShow, this,
            [this] { Action("DeleteAttachment")->setEnabled(!Attachments_->selectedItems().isEmpty()); });
}

void TEditMessage::BuildToolbar() {
    // The toolbar is created on the first call only; every call refills it from the EditToolbar
    // option.
    if (!Toolbar_) {
        Toolbar_ = addToolBar("Edit Toolbar");
        Toolbar_->setObjectName("EditToolbar");
        Toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        Toolbar_->setIconSize(QSize(22, 22));
        Toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(Toolbar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            QMenu menu(Toolbar_);
            menu.addAction(Action("CustomiseToolbar"));
            menu.exec(Toolbar_->mapToGlobal(at));
        });
    }
    FillToolbar(*Toolbar_, Settings().EditToolbar(), Actions_);
}

void TEditMessage::RestoreLayout() {
    TSettings& s = Settings();
    // The default is 696×480. A stored width or height above 0 replaces its part, and the result
    // is capped at the available size of the main window's screen: a stored 2000×900 on a
    // 1920×1040 screen gives 1920×900.
    QSize size(696, 480);
    if (s.EditMessageWidth() > 0) size.setWidth(s.EditMessageWidth());
    if (s.EditMessageHeight() > 0) size.setHeight(s.EditMessageHeight());
    if (QScreen* screen = Main_.screen()) size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
    // Both coordinates must be stored; otherwise the editor is centred on the main window.
    if (s.EditMessageLeft() != -1 && s.EditMessageTop() != -1)
        move(s.EditMessageLeft(), s.EditMessageTop());
    else
        move(Main_.geometry().center() - rect().center());
    // Dock and toolbar state is restored only when the registry holds it.
    if (auto state = TRegistry(CreateHomeDir()).ReadBinary(kDockKey, "State"))
        restoreState(QByteArray(state->data(), static_cast<qsizetype>(state->size())));
}

void TEditMessage::SaveLayout() {
    TSettings& s = Settings();
    // normalGeometry keeps a maximised window's restored size; when it is not valid, the current
    // geometry is stored instead.
    const QRect frame = normalGeometry().isValid() ? normalGeometry() : geometry();
    s.SetEditMessageLeft(frame.x());
    s.SetEditMessageTop(frame.y());
    s.SetEditMessageWidth(frame.width());
    s.SetEditMessageHeight(frame.height());
    const QByteArray state = saveState();
    TRegistry(CreateHomeDir())
        .WriteBinary(kDockKey, "State", std::string_view(state.constData(), state.size()));
}

void TEditMessage::UpdateTitle() {
    const QString subject = Subject_->text().trimmed();
    // A reply's subject comes from an article: isolated, its direction controls shown.
    setWindowTitle(subject.isEmpty()
                       ? QString("Edit Message")
                       : "Edit Message - " + QString::fromStdString(IsolateField(subject.toStdString())));
}

// ---- Set up

void TEditMessage::SetServers(TServers& servers) {
    // Refills the account list; with no accounts, the account, newsgroup and group-picker fields
    // are disabled.
    ServerList_->clear();
    for (int i = 0; i < servers.Count(); ++i)
        // By the account's number: an account deleted meanwhile is simply not found.
        ServerList_->addItem(Q(servers.Item(i).DisplayName()), servers.Item(i).ID());
    const bool any = servers.Count() > 0;
    // Once the first account is current, the currentIndexChanged connection fills From with that
    // account's identity.
    if (any) ServerList_->setCurrentIndex(0);
    ServerList_->setEnabled(any);
    Newsgroups_->setEnabled(any);
    SelectNewsgroups_->setEnabled(any);
}

void TEditMessage::SelectServer(const TServer* server) {
    // A null server, or one not in the list, leaves the selection unchanged.
    if (!server) return;
    const int index = ServerList_->findData(server->ID());
    if (index >= 0) ServerList_->setCurrentIndex(index);
}

TServer* TEditMessage::SelectedServer() const {
    // The account is looked up again by its ID, so an account removed since the list was filled
    // gives null.
    if (ServerList_->currentIndex() < 0) return nullptr;
    return Main_.Servers().FindByID(ServerList_->currentData().toInt());
}

void TEditMessage::SetNewsgroups(const QString& groups) {
    Newsgroups_->setText(groups);
}

void TEditMessage::FillIdentities(int32_t select) {
    // Signals are blocked while the list is rebuilt, so clearing and refilling emit no index
    // changes.
    QSignalBlocker block(Identity_);
    Identity_->clear();
    TIdentities identities;
    for (int i = 0; i < identities.Count(); ++i) {
        TIdentity& id = identities.Item(i);
        QString shown = Q(id.Name());
        if (!id.EMail().empty()) shown += " <" + Q(id.EMail()) + ">";
        Identity_->addItem(shown, id.ID());
    }
    // -1 asks for the default identity. If there is none, or the asked ID is not listed, the first
    // item added stays current.
    if (select == -1)
        if (TIdentity* d = identities.DefaultIdentity()) select = d->ID();
    const int index = Identity_->findData(select);
    if (index >= 0) Identity_->setCurrentIndex(index);
    Identity_->setEnabled(Identity_->count() > 0);
}

void TEditMessage::SetupReply(const TNewsMessage& article) {
    // The reply's Cursor counts characters of the stored CR LF text, so only the text before it is
    // converted: a cursor of 7 in "> a\r\n\r\n" becomes 5 in the editor. The account can no longer
    // be changed once the reply is set up.
    const TReply reply = tarnel::SetupReply(article);
    Subject_->setText(Q(reply.Subject));
    const QString text = ForEditor(reply.Text);
    Text_->setPlainText(text);
    QTextCursor cursor = Text_->textCursor();
    cursor.setPosition(ForEditor(reply.Text.substr(0, reply.Cursor)).size());
    Text_->setTextCursor(cursor);
    References_ = reply.References;
    ServerList_->setEnabled(false);
    Text_->setFocus();
}

void TEditMessage::LoadLocalMessage(const TLocalMessage& message) {
    const TComposition c = LoadComposition(message);
    // The account is found by host name; an unknown host keeps the current selection.
    SelectServer(Main_.Servers().FindByHost(c.Server));
    Newsgroups_->setText(Q(c.Newsgroups));
    Subject_->setText(Q(c.Subject));
    FollowUpTo_ = Q(c.FollowUpTo);
    CC_->setText(Q(c.CC));
    Text_->setPlainText(ForEditor(c.Body));
    Attachments_->clear();
    QStringList paths;
    for (const std::string& p : c.Attachments)
        paths << Q(p);
    // AddAttachments skips stored paths that no longer exist as files.
    AddAttachments(paths);
    References_ = c.References;
    MessageID_ = c.MessageID;
    // The stored message's ID goes to the store calls as the message being re-edited.
    ReeditedID_ = message.ID();
    // This runs after SelectServer, so a stored identity wins over the one the account change
    // selected; -1 keeps the account's.
    if (c.Identity != -1) FillIdentities(c.Identity);
}

// ---- What it holds

TComposition TEditMessage::Composition() const {
    TComposition c;
    // Without a selected account, Server and Identity keep TComposition's defaults.
    if (TServer* s = SelectedServer()) {
        c.Server = s->NNTP();
        c.Identity = s->Identity();
        // Another identity than the account's is stored by its number.
        TIdentities identities;
        TIdentity* accounts = identities.Resolve(s->Identity());
        const int chosen = Identity_->currentIndex() >= 0 ? Identity_->currentData().toInt() : -1;
        // Example: the account's identity is 4 and From shows 7, so Identity becomes 7. If From
        // shows 4, the account's own value stays.
        if (chosen != -1 && (!accounts || accounts->ID() != chosen)) c.Identity = chosen;
    }
    // Newsgroups and CC are trimmed; the subject is kept as typed.
    c.Newsgroups = Trim(Newsgroups_->text().toStdString());
    c.CC = Trim(CC_->text().toStdString());
    c.Subject = Subject_->text().toStdString();
    c.FollowUpTo = FollowUpTo_.toStdString();
    c.References = References_;
    c.Body = ForStore(Text_->toPlainText());
    for (int i = 0; i < Attachments_->topLevelItemCount(); ++i)
        c.Attachments.push_back(
            Attachments_->topLevelItem(i)->data(0, Qt::UserRole).toString().toStdString());
    c.MessageID = MessageID_;
    return c;
}

// ---- Commands

bool AskBeforeSending(QWidget* parent, const TComposition& c) {
    // Each finding of CheckComposition is shown in order. One that is not a question is shown as a
    // warning and stops the send; a question must be answered Yes to go on. With no findings the
    // result is true.
    for (TComposeCheck check : CheckComposition(c, Settings().CheckQuoting())) {
        const QString text = Q(CheckText(check));
        if (!IsQuestion(check)) {
            QMessageBox::warning(parent, kCaption, text);
            return false;
        }
        if (QMessageBox::question(parent, kCaption, text, QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return false;
    }
    return true;
}

bool TEditMessage::RunChecks(const TComposition& c) {
    return AskBeforeSending(this, c);
}

// Returns the stored message's ID, or nothing after the error has been shown. Done_ is set only on
// success, so closeEvent still asks about the text after a failed store.
std::optional<int32_t> TEditMessage::Store(TStoreIn where, const TComposition& c) {
    int32_t id = -1;
    try {
        id = where == TStoreIn::Outbox ? QueueComposition(Main_.Folders(), c, ReeditedID_).ID()
                                       : SaveDraft(Main_.Folders(), c, ReeditedID_).ID();
    } catch (const std::exception& e) {
        // A re-edited message may have left its folder before the store failed.
        Main_.Local().LocalMessagesChanged();
        QMessageBox::critical(this, kCaption, Q(UserReason(e)));
        return std::nullopt;
    }
    Done_ = true;
    // The local message lists are told of the new or moved message.
    Main_.Local().LocalMessagesChanged();
    return id;
}

bool TEditMessage::SendLater() {
    const TComposition c = Composition();
    // The checks must pass before anything is stored; if either step fails, the editor stays open.
    if (!RunChecks(c) || !Store(TStoreIn::Outbox, c)) return false;
    close();
    return true;
}

bool TEditMessage::SendNow() {
    const TComposition c = Composition();
    if (!RunChecks(c)) return false;
    const std::optional<int32_t> id = Store(TStoreIn::Outbox, c);
    if (!id) return false;
    // Posted by a worker of the main window, which reports the result; a message that could not
    // be sent stays in the Outbox.
    Main_.Writing().SendMessages({*id}, false, true);
    close();
    return true;
}

bool TEditMessage::SaveDraftMessage() {
    // Drafts are stored without the composition checks.
    if (!Store(TStoreIn::Drafts, Composition())) return false;
    close();
    return true;
}

void TEditMessage::AddAttachments(const QStringList& paths) {
    for (const QString& path : paths) {
        QFileInfo info(path);
        // Missing paths and directories are skipped without a message.
        if (!info.exists() || !info.isFile()) continue;
        const QString full = info.absoluteFilePath();
        // Column 1 shows the size in the current locale's number format; the full path is kept in
        // UserRole for Composition.
        auto* item = new QTreeWidgetItem(Attachments_, {full, QLocale().toString(info.size())});
        item->setData(0, Qt::UserRole, full);
        item->setIcon(0, ThemeIcon("mail-attachment", imAttachment));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    ShowAttachments();
}

void TEditMessage::ShowAttachments() {
    const bool any = Attachments_->topLevelItemCount() > 0;
    if (any && AttachmentPanel_->isHidden()) {
        // The text keeps most of the room; the list shows a few rows.
        AttachmentPanel_->show();
        auto* splitter = static_cast<QSplitter*>(AttachmentPanel_->parentWidget());
        // total is at least 300, so the split has room before the splitter has a real height. The
        // list gets the header, four text lines, the encoding row and 16 pixels: a header of 25,
        // lines of 17 and a combo of 28 make 137, which leaves 163 of 300 for the text.
        const int total = std::max(splitter->height(), 300);
        const int list = Attachments_->header()->sizeHint().height() +
                         Attachments_->fontMetrics().lineSpacing() * 4 + Encoding_->sizeHint().height() + 16;
        splitter->setSizes({total - list, list});
    }
    // An empty list hides the panel again.
    if (!any) AttachmentPanel_->hide();
}

void TEditMessage::RemoveAttachments() {
    // Deleting the items removes them from the tree; the panel then hides if none are left.
    qDeleteAll(Attachments_->selectedItems());
    ShowAttachments();
}

void TEditMessage::ChooseAttachments() {
    // Cancelling gives an empty list, which adds nothing.
    const QStringList files = QFileDialog::getOpenFileNames(this, "Select attachment");
    AddAttachments(files);
}

void TEditMessage::ChooseGroups() {
    TServer* s = SelectedServer();
    // Without an account there is nothing to pick groups from.
    if (!s) return;
    TAltSetupNewsgroups picker(*s, Newsgroups_->text(), this);
    // The picker starts from the current text; only an accepted dialog writes back.
    if (picker.exec() == QDialog::Accepted) Newsgroups_->setText(picker.Result());
}

void TEditMessage::AskFollowUpTo() {
    QString value = FollowUpTo_;
    if (!InputText(Text("FollowUp1"), Text("FollowUp2"), value, this)) return;
    // A blank answer keeps the previous Followup-To, so this dialog can change the value but not
    // clear it.
    if (!value.trimmed().isEmpty()) FollowUpTo_ = value.trimmed();
}

void TEditMessage::Rot13Selection() {
    QTextCursor c = Text_->textCursor();
    if (!c.hasSelection()) return;
    // The selection's paragraph separators become line ends again before the text is turned.
    const QString selected = c.selectedText().replace(QChar::ParagraphSeparator, '\n');
    // insertText replaces the selection with the turned text.
    c.insertText(Q(TRot13(selected.toStdString()).Encode()));
}

void TEditMessage::ChooseFont() {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, Text_->font(), this);
    // The font changes only when the dialog is confirmed.
    if (ok) Text_->setFont(font);
}

void TEditMessage::RunSpellCheck() {
    if (!Text_->HasDictionary()) {
        statusBar()->showMessage("No dictionary is installed", 5000);
        return;
    }
    // Live checking is switched on for the check and, after the dialog, set back to the state of
    // the Live Spell action.
    Text_->SetLive(true);
    if (Text_->MisspeltWords().isEmpty()) {
        statusBar()->showMessage("No misspelt words", 5000);
        return;
    }
    TSpellCheckForm check(*Text_, this);
    check.exec();
    Text_->SetLive(Action("LiveSpell")->isChecked());
}

void TEditMessage::FocusFirstEmpty() {
    // Newsgroups is passed over while it is disabled, which is the case with no accounts.
    if (Newsgroups_->isEnabled() && Newsgroups_->text().trimmed().isEmpty())
        Newsgroups_->setFocus();
    else if (Subject_->text().trimmed().isEmpty())
        Subject_->setFocus();
    else
        Text_->setFocus();
}

namespace {

// Only local file URLs are kept; other URLs in the data are ignored.
QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

} // namespace

void TEditMessage::dragEnterEvent(QDragEnterEvent* event) {
    // Drags that carry no local file are refused, so no drop is offered.
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

// The result says whether the data held any local file, even if AddAttachments then skipped it.
bool TEditMessage::DropFiles(const QMimeData* data) {
    const QStringList files = LocalFiles(data);
    AddAttachments(files);
    return !files.isEmpty();
}

void TEditMessage::dropEvent(QDropEvent* event) {
    if (DropFiles(event->mimeData())) event->acceptProposedAction();
}

bool TEditMessage::eventFilter(QObject* watched, QEvent* event) {
    // Delete in the attachment list removes the selection and is consumed; every other event goes
    // to the base filter.
    if (watched == Attachments_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        RemoveAttachments();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TEditMessage::closeEvent(QCloseEvent* event) {
    // An editor already stored, or left with no text and no attachments, closes without asking,
    // even if other fields are filled.
    if (!Done_ && (!Text_->toPlainText().isEmpty() || Attachments_->topLevelItemCount() > 0)) {
        const auto answer = QMessageBox::question(this, kCaption, Text("SaveDraftMessage"),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Cancel or Escape keeps the window open.
        if (answer == QMessageBox::Cancel || answer == QMessageBox::Escape) {
            event->ignore();
            return;
        }
        // Yes stores a draft, and a failed store keeps the window open; No closes without storing.
        if (answer == QMessageBox::Yes && !Store(TStoreIn::Drafts, Composition())) {
            event->ignore();
            return;
        }
    }
    // The layout is saved and the main window told before accept lets the window be deleted.
    SaveLayout();
    Main_.Writing().EditorClosed(this);
    event->accept();
}

} // namespace tarnel::ui
