/*
 * Provides the program's Options dialog. Its constructor builds every page, hooks the edits, fills
 * the controls from the settings store while Filling_ is set, and shows the first page. Font and
 * colour choices are kept in the PaneFonts_ and ListFonts_ arrays and in Background_, not in
 * controls. The sample labels and the colouring tree edit them through the event filter and the
 * double-click handler, and they call Changed() themselves. Save writes every control back to the
 * settings, then runs ApplyOptions, which pushes the stored values into the main window, the open
 * editors and the viewer windows. SelectTheme also uses ApplyOptions.
 */
#include "ui/OptionsForm.h"

#include "ui/ViewMessageForm.h"

#include "app/Settings.h"
#include "content/SpellChecker.h"
#include "ui/DialogButton.h"
#include "ui/EditMessageForm.h"
#include "ui/FolderPanel.h"
#include "ui/InputText.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/MessagePane.h"
#include "ui/OnlineStatus.h"
#include "ui/ReadingPane.h"
#include "ui/Shortcuts.h"
#include "ui/ShortcutsForm.h"
#include "ui/SpellEdit.h"
#include "ui/Themes.h"
#include "ui/Writing.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <type_traits>

namespace tarnel::ui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The prefixes of the fonts: the reading pane's four, then the message list's eight.
const char* const kPanePrefixes[] = {"Headers", "Body", "Hyperlink", "Signature"};
// The order must match kListRows and ListFonts_: tree row i is edited as ListFonts_[i] and stored
// under prefix i. For example, row 4 is stored as "WatchedUnreadFont...".
const char* const kListPrefixes[] = {"DownloadedUnread",  "DownloadedRead", "NotDownloadedUnread",
                                     "NotDownloadedRead", "WatchedUnread",  "WatchedRead",
                                     "IgnoredUnread",     "IgnoredRead"};
// Each row holds a language key and its fallback text, in the same order as kListPrefixes.
const char* const kListRows[][2] = {
    {"DownloadedUnreadHeader", "Downloaded and unread message header"},
    {"DownloadedReadHeader", "Downloaded and read message header"},
    {"NotDownloadedUnreadHeader", "Not downloaded and unread message header"},
    {"NotDownloadedReadHeader", "Not downloaded and read message header"},
    {"WatchedUnreadHeader", "Watched and unread message header"},
    {"WatchedReadHeader", "Watched and read message header"},
    {"IgnoredUnreadHeader", "Ignored and Unread message header"},
    {"IgnoredReadHeader", "Ignored and read message header"},
};

// The row position is what gets stored, as row minus one, so "Automatic Selection" is stored as -1
// and "ISO 8859 1" as 0. The list has 30 rows: 1 automatic, 13 ISO, 9 CP125x and 7 others.
// Reordering the rows would change the meaning of stored values.
QStringList EncodingNames() {
    QStringList names{"Automatic Selection"};
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15})
        names << QString("ISO 8859 %1").arg(n);
    for (int n = 1250; n <= 1258; ++n)
        names << QString("CP%1").arg(n);
    names << "KOI8 R"
          << "CP895"
          << "CP852"
          << "UCS 2"
          << "UCS 4"
          << "UTF 8"
          << "UTF 7";
    return names;
}

int32_t ColourValue(const QColor& c) {
    // Red takes the low byte, green the next and blue the third. For example, pure blue (0,0,255)
    // packs to 0xFF0000, which is 16711680.
    return static_cast<int32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

TFontChoice StoredFont(const QString& prefix) {
    const TSettings& s = Settings();
    // Keys are built as prefix + "Font" + suffix, for example "BodyFontSize".
    auto name = [&](const char* suffix) { return (prefix + "Font" + suffix).toStdString(); };
    TFontChoice f;
    f.Font = QFont(Q(s.GetString(name("Name"))));
    const int size = s.GetInteger(name("Size"));
    // A stored size of zero or less leaves the point size the QFont constructor chose.
    if (size > 0) f.Font.setPointSize(size);
    f.Font.setBold(s.GetBoolean(name("Bold")));
    f.Font.setItalic(s.GetBoolean(name("Italic")));
    f.Font.setUnderline(s.GetBoolean(name("Underline")));
    f.Font.setStrikeOut(s.GetBoolean(name("Strikeout")));
    f.Colour = StoredColour(s.GetInteger(name("Colour")));
    return f;
}

void StoreFont(const QString& prefix, const TFontChoice& f) {
    TSettings& s = Settings();
    auto name = [&](const char* suffix) { return (prefix + "Font" + suffix).toStdString(); };
    s.SetInteger(name("Colour"), ColourValue(f.Colour));
    s.SetString(name("Name"), f.Font.family().toStdString());
    // pointSize() is -1 for a font sized in pixels. In that case 8 is stored, so the stored size
    // is always positive.
    s.SetInteger(name("Size"), f.Font.pointSize() > 0 ? f.Font.pointSize() : 8);
    s.SetBoolean(name("Bold"), f.Font.bold());
    s.SetBoolean(name("Italic"), f.Font.italic());
    s.SetBoolean(name("Underline"), f.Font.underline());
    s.SetBoolean(name("Strikeout"), f.Font.strikeOut());
}

// A header line as an article carries it: a name of printable ASCII without a colon, a colon,
// and a value without control characters.
bool HeaderLineValid(const QString& line) {
    // The name is one or more printable ASCII characters other than space and colon. An empty
    // value is refused by the trimmed-colon test. For example, "X-Face: abc" passes, "X Face: abc"
    // fails because of the blank, and "X-Test:" fails because it ends in a colon.
    static const QRegularExpression form("^[!-9;-~]+:[ \\t]*[^\\x00-\\x1f\\x7f]*$");
    return form.match(line).hasMatch() && !line.trimmed().endsWith(':');
}

// One check in a single-choice check list: the item checked by the user, or the one the value
// names when loading.
void CheckOnly(QListWidget* list, int row) {
    // A row outside 0..count-1, such as -1, leaves every item unchecked.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(i == row ? Qt::Checked : Qt::Unchecked);
}

int CheckedRow(const QListWidget* list) {
    // Returns the first checked row, or -1 when none is checked.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) return i;
    return -1;
}

} // namespace

// Finish has to come after BuildPages so that every control is watched. Load comes after Finish,
// so the signals its setters fire reach Changed() while Filling_ keeps Apply disabled.
TOptions::TOptions(TMain& main) : TOptionPages("Options", "Options", &main), Main_(main) {
    setProperty("helpPage", "options.htm");
    SetTreeWidth(190);
    BuildPages();
    Finish();
    Load();
    ShowPage(0);
    resize(780, 560);
}

// ---- Building the pages

namespace {

// A page's white band with its title and a line of description, and the layout under it.
QVBoxLayout* PageLayout(QWidget* page, const char* title, const char* description) {
    auto* band = new QFrame(page);
    band->setObjectName(page->objectName() + "Band");
    band->setAutoFillBackground(true);
    band->setBackgroundRole(QPalette::Base);
    band->setFixedHeight(48);
    band->setFrameShape(QFrame::NoFrame);
    auto* titleLabel = new QLabel(title, band);
    titleLabel->setObjectName(page->objectName() + "Title");
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setForegroundRole(QPalette::Text);
    auto* descriptionLabel = new QLabel(description, band);
    descriptionLabel->setObjectName(page->objectName() + "Description");
    descriptionLabel->setForegroundRole(QPalette::Text);
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(10, 4, 10, 4);
    bandLayout->setSpacing(2);
    bandLayout->addWidget(titleLabel);
    bandLayout->addWidget(descriptionLabel);
    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // This layout is installed on the page itself, so PageLayout can be called only once for each
    // page.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(band);
    outer->addWidget(line);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 6);
    outer->addLayout(body, 1);
    return body;
}

template <class T> T* Named(QWidget* parent, const char* name, const QString& text = {}) {
    T* w = new T(parent);
    w->setObjectName(name);
    // Text is applied only to buttons and labels. For any other type the argument is ignored, and
    // empty text leaves the widget's default.
    if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_same_v<T, QLabel>)
        if (!text.isEmpty()) w->setText(text);
    return w;
}

QSpinBox* Number(QWidget* parent, const char* name, int low, int high) {
    auto* box = Named<QSpinBox>(parent, name);
    box->setRange(low, high);
    box->setMinimumWidth(90);
    return box;
}

QListWidget* EncodingList(QWidget* parent, const char* name) {
    auto* list = Named<QListWidget>(parent, name);
    for (const QString& n : EncodingNames()) {
        auto* item = new QListWidgetItem(n, list);
        // The items are user-checkable. The itemChanged handler at the end of BuildPages keeps
        // exactly one of them checked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

} // namespace

void TOptions::BuildPages() {
    // General
    QTreeWidgetItem* node = AddNode("GeneralHeader", "General");
    QWidget* page = AddPage("ConfirmationHeader", "Confirmation", node);
    QVBoxLayout* l = PageLayout(page, "Confirmation Options",
                                "Turn on and off the various confirmation messages displayed.");
    ConfirmExit_ = Named<QCheckBox>(page, "ConfirmExit", "Confirm before exiting Tarnel.");
    ConfirmTrash_ = Named<QCheckBox>(page, "ConfirmTrash", "Confirm before emptying 'Deleted Items' folder.");
    CheckDefault_ = Named<QCheckBox>(page, "CheckDefault", "Check whether Tarnel is the default newsreader.");
    for (QWidget* w : {ConfirmExit_, ConfirmTrash_, CheckDefault_})
        l->addWidget(w);
    l->addStretch();

    page = AddPage("PerformanceHeader", "Performance", node);
    l = PageLayout(page, "Performance Options", "Tune system performance to your PC.");
    auto* memory = Named<QGroupBox>(page, "PurgeHeaders");
    memory->setTitle("Memory Usage");
    KeepHeaders_ = Named<QRadioButton>(memory, "KeepHeaders", "Keep headers in memory once loaded.");
    RemoveHeaders_ =
        Named<QRadioButton>(memory, "RemoveHeaders", "Remove headers from memory when not needed.");
    auto* memoryLayout = new QVBoxLayout(memory);
    memoryLayout->addWidget(KeepHeaders_);
    memoryLayout->addWidget(RemoveHeaders_);
    l->addWidget(memory);
    l->addStretch();

    page = AddPage("BehaviourHeader", "Behaviour", node);
    l = PageLayout(page, "Program Behaviour", "Configure how Tarnel minimizes and notifies the user.");
    ShowTrayIcon_ = Named<QCheckBox>(page, "ShowTrayIcon", "Show Tarnel icon in the system tray");
    MinimizeToTray_ = Named<QCheckBox>(page, "MinimizeToTray", "Minimize to the system tray");
    ShowPopup_ =
        Named<QCheckBox>(page, "ShowPopup", "Popup a notification window when new headers are downloaded");
    PopupWhenMinimized_ =
        Named<QCheckBox>(page, "PopupWhenMinimized", "Only popup notification when Tarnel is minimized");
    SuppressErrorLog_ =
        Named<QCheckBox>(page, "SuppressErrorLog", "Prevent the error log window from being displayed");
    EnableQuickReply_ =
        Named<QCheckBox>(page, "EnableQuickReply", "Show a quick reply box under the message pane");
    for (QWidget* w : {ShowTrayIcon_, MinimizeToTray_, ShowPopup_, PopupWhenMinimized_, SuppressErrorLog_,
                       EnableQuickReply_})
        l->addWidget(w);
    Theme_ = Named<QComboBox>(page, "Theme");
    // Each item carries its theme number as data, and Save stores currentData(), not the row.
    for (int t = 0; t < kThemeCount; ++t)
        Theme_->addItem(ThemeCaption(t), t);
    auto* themeRow = new QHBoxLayout;
    auto* themeLabel = Named<QLabel>(page, "ThemeLabel", "Theme:");
    themeLabel->setBuddy(Theme_);
    themeRow->addWidget(themeLabel);
    themeRow->addWidget(Theme_);
    themeRow->addStretch();
    l->addSpacing(8);
    l->addLayout(themeRow);
    l->addStretch();

    // Editing messages
    node = AddNode("EditingHeader", "Editing Messages");
    page = AddPage("SpellingHeader", "Spelling", node);
    l = PageLayout(page, "Spell Checking", "Customise the spell checking options.");
    LiveSpell_ = Named<QCheckBox>(page, "LiveSpell", "Check spelling while typing.");
    l->addWidget(LiveSpell_);
    Dictionary_ = Named<QComboBox>(page, "Dictionary");
    for (const std::string& language : TSpellChecker::Languages())
        Dictionary_->addItem(Q(language));
    auto* dictionaryRow = new QHBoxLayout;
    auto* dictionaryLabel = Named<QLabel>(page, "DictionaryLabel", "Dictionary:");
    dictionaryLabel->setBuddy(Dictionary_);
    dictionaryRow->addWidget(dictionaryLabel);
    dictionaryRow->addWidget(Dictionary_);
    dictionaryRow->addStretch();
    l->addLayout(dictionaryRow);
    // With no dictionary installed the combo stays empty and disabled. Save then leaves the stored
    // spelling language untouched.
    if (Dictionary_->count() == 0) {
        Dictionary_->setEnabled(false);
        l->addWidget(Named<QLabel>(
            page, "NoDictionary",
            "No Hunspell dictionary is installed (packages hunspell-en-us, hunspell-de-de, ...)."));
    }
    l->addStretch();

    page = AddPage("EncodingHeader", "Default Encoding", node);
    l = PageLayout(page, "Default Encoding", "The default encoding used when sending messages.");
    Encodings_ = EncodingList(page, "Encodings");
    l->addWidget(Encodings_);

    page = AddPage("CustomHeader", "Custom Headers", node);
    l = PageLayout(page, "Custom Headers", "Custom headers to add to all outgoing messages.");
    HeaderList_ = Named<QListWidget>(page, "HeaderList");
    AddHeader_ = DialogButton(page, "AddHeader", "Add");
    RemoveHeader_ = DialogButton(page, "RemoveHeader", "Delete");
    auto* headerButtons = new QVBoxLayout;
    headerButtons->addWidget(AddHeader_);
    headerButtons->addWidget(RemoveHeader_);
    headerButtons->addStretch();
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(HeaderList_, 1);
    headerRow->addLayout(headerButtons);
    l->addWidget(Named<QLabel>(page, "HeadersLabel", "Headers"));
    l->addLayout(headerRow);
    connect(AddHeader_, &QPushButton::clicked, this, &TOptions::AddHeader);
    // Only an item that is both current and selected is deleted. Deleting it removes it from the
    // list. Changed() is called because list edits are not watched controls.
    connect(RemoveHeader_, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = HeaderList_->currentItem(); item && item->isSelected()) {
            delete item;
            Changed();
        }
        // The selection is cleared and Delete disabled in every case, so a press on Delete never
        // leaves it active with no target.
        HeaderList_->clearSelection();
        RemoveHeader_->setEnabled(false);
    });
    connect(HeaderList_, &QListWidget::itemSelectionChanged, this,
            [this] { RemoveHeader_->setEnabled(!HeaderList_->selectedItems().isEmpty()); });

    page = AddPage("NetiquetteHeader", "Netiquette", node);
    l = PageLayout(page, "Netiquette", "Configure compliance to Internet 'Netiquette'.");
    auto* placing = Named<QGroupBox>(page, "ReplyPlacing");
    placing->setTitle("When replying to a message, place new text");
    TopPost_ = Named<QRadioButton>(placing, "TopPost", "At the top of the new message.");
    BottomPost_ = Named<QRadioButton>(placing, "BottomPost", "At the bottom of the new message.");
    auto* placingLayout = new QVBoxLayout(placing);
    placingLayout->addWidget(TopPost_);
    placingLayout->addWidget(BottomPost_);
    l->addWidget(placing);
    CheckQuoting_ = Named<QCheckBox>(page, "CheckQuoting", "Prompt if a reply has excessive quoted text.");
    l->addWidget(CheckQuoting_);
    l->addStretch();

    // My Threads
    node = AddNode("MyThreadsHeader", "My Threads");
    page = AddPage("ControllingHeader", "Controlling", node);
    l = PageLayout(page, "My Threads", "Control the behaviour of the 'My Threads' folder.");
    MTWatched_ = Named<QCheckBox>(page, "MTWatched", "Treat threads in 'My Threads' as watched messages.");
    l->addWidget(MTWatched_);
    l->addStretch();
    page = AddPage("SyncHeader", "Synchronising", node);
    l = PageLayout(page, "Synchronising My Threads", "Set when the My Threads folder is synchronised.");
    MTAutoSyncTrue_ = Named<QRadioButton>(page, "MTAutoSyncTrue",
                                          "Automatically synchronise when new headers are downloaded.");
    MTAutoSyncFalse_ = Named<QRadioButton>(page, "MTAutoSyncFalse", "Use manual synchronisation only.");
    l->addWidget(MTAutoSyncTrue_);
    l->addWidget(MTAutoSyncFalse_);
    l->addStretch();

    // Display
    node = AddNode("DisplayHeader", "Display");
    page = AddPage("ThreadHeader", "Thread Highlighting", node);
    l = PageLayout(page, "Thread Highlighting", "Set how message threads of interest are highlighted.");
    HighlightThread_ =
        Named<QCheckBox>(page, "HighlightThread", "Highlight threads that contain new headers.");
    HighlightSubThread_ =
        Named<QCheckBox>(page, "HighlightSubThread", "Highlight sub-threads that contain new headers.");
    l->addWidget(HighlightThread_);
    l->addWidget(HighlightSubThread_);
    l->addStretch();

    page = AddPage("MessageDisplayHeader", "Message Display", node);
    l = PageLayout(page, "Message Display", "Set how messages are displayed.");
    BackgroundShape_ = Named<QFrame>(page, "BackgroundShape");
    BackgroundShape_->setFrameShape(QFrame::Box);
    BackgroundShape_->setAutoFillBackground(true);
    BackgroundShape_->setToolTip("Double-click the background to change its colour");
    // Sample i shows PaneFonts_[i] and pane prefix i: 0 headers, 1 body, 2 hyperlink, 3 signature.
    // eventFilter relies on index 3 being the signature.
    const char* sampleNames[] = {"HeaderLabel", "BodyLabel", "HyperlinkLabel", "SignatureLabel"};
    const char* sampleTexts[] = {"Newsgroups: alt.group.something", "Body of the message text.",
                                 "https://www.example.org/", "--\nSignature Text"};
    auto* samples = new QVBoxLayout(BackgroundShape_);
    samples->setContentsMargins(14, 12, 14, 12);
    samples->setSpacing(10);
    for (size_t i = 0; i < 4; ++i) {
        Samples_[i] = Named<QLabel>(BackgroundShape_, sampleNames[i], sampleTexts[i]);
        Samples_[i]->setAutoFillBackground(false);
        Samples_[i]->setCursor(Qt::PointingHandCursor);
        // Clicks on each sample go to TOptions::eventFilter, which opens that sample's font and
        // colour choice.
        Samples_[i]->installEventFilter(this);
        samples->addWidget(Samples_[i]);
    }
    samples->addStretch();
    BackgroundShape_->installEventFilter(this);
    BackgroundShape_->setMinimumHeight(190);
    l->addWidget(BackgroundShape_);
    l->addWidget(
        Named<QLabel>(page, "DisplayNote",
                      "(Double-click item to change; a single click on the signature; double-click the "
                      "background for its colour)"));
    auto* search = new QFormLayout;
    WebSearchAddress_ = Named<QLineEdit>(page, "WebSearchAddress");
    WebSearchAddress_->setToolTip("%s stands for the words selected in the message");
    search->addRow(Named<QLabel>(page, "WebSearchLabel", "Web search address (%s: the words):"),
                   WebSearchAddress_);
    l->addSpacing(8);
    l->addLayout(search);
    l->addStretch();

    page = AddPage("HeaderColouringHeader", "Header Colouring", node);
    l = PageLayout(page, "Message Colouring", "Select the colours used to highlight messages and threads.");
    HighlightTree_ = Named<QTreeWidget>(page, "HighlightTree");
    HighlightTree_->setHeaderHidden(true);
    HighlightTree_->setRootIsDecorated(false);
    // Row i of this tree is ListFonts_[i]. ShowSamples and ChooseListFont both rely on every row
    // being top-level and in kListRows order.
    for (const auto& row : kListRows)
        new QTreeWidgetItem(HighlightTree_, {Lang(row[0], row[1])});
    connect(HighlightTree_, &QTreeWidget::itemDoubleClicked, this, [this] { ChooseListFont(); });
    l->addWidget(HighlightTree_);
    l->addWidget(Named<QLabel>(page, "HighlightNote", "(Double-click item to change)"));

    page = AddPage("HTMLHeader", "HTML Viewing", node);
    l = PageLayout(page, "HTML Message Viewing", "Enable or disable viewing of HTML messages.");
    ViewHTML_ = Named<QCheckBox>(page, "ViewHTML", "Enable viewing of HTML messages.");
    l->addWidget(ViewHTML_);
    l->addStretch();

    page = AddPage("DisplayEncodingHeader", "Display Encoding", node);
    l = PageLayout(page, "Message Display Encoding", "The default encoding used when viewing messages.");
    DisplayEncodings_ = EncodingList(page, "DisplayEncodings");
    l->addWidget(DisplayEncodings_);

    // Downloading
    node = AddNode("DownloadingHeader", "Downloading");
    page = AddPage("HeadersHeader", "Headers", node);
    l = PageLayout(page, "Downloading Headers", "Control how and when headers are downloaded.");
    MarkReadOnDownload_ = Named<QCheckBox>(page, "MarkReadOnDownload",
                                           "Mark all old messages as read when downloading new headers.");
    l->addWidget(MarkReadOnDownload_);
    auto* newGroup = Named<QGroupBox>(page, "NewGroupHeaders");
    newGroup->setTitle("When downloading headers for a new group");
    DownloadAllHeaders_ =
        Named<QRadioButton>(newGroup, "DownloadAllHeaders", "Download all available headers");
    DownloadCountHeaders_ = Named<QRadioButton>(newGroup, "DownloadCountHeaders", "Download the last");
    DownloadHeaderCount_ = Number(newGroup, "DownloadHeaderCount", 1, 99999999);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(DownloadCountHeaders_);
    countRow->addWidget(DownloadHeaderCount_);
    countRow->addWidget(Named<QLabel>(newGroup, "HeadersWord", "headers"));
    countRow->addStretch();
    auto* newGroupLayout = new QVBoxLayout(newGroup);
    newGroupLayout->addWidget(DownloadAllHeaders_);
    newGroupLayout->addLayout(countRow);
    l->addWidget(newGroup);
    DownloadOnStartup_ =
        Named<QCheckBox>(page, "DownloadOnStartup", "Automatically download new headers when Tarnel starts.");
    DoubleClickHeaders_ =
        Named<QCheckBox>(page, "DoubleClickHeaders", "Double clicking a newsgroup downloads new headers.");
    l->addWidget(DownloadOnStartup_);
    l->addWidget(DoubleClickHeaders_);
    AutoHeaders_ = Named<QCheckBox>(page, "AutoHeaders", "Automatically download new headers every");
    AutoHeadersDelay_ = Number(page, "AutoHeadersDelay", 1, 99999);
    auto* autoRow = new QHBoxLayout;
    autoRow->addWidget(AutoHeaders_);
    autoRow->addWidget(AutoHeadersDelay_);
    autoRow->addWidget(Named<QLabel>(page, "MinutesWord", "minutes."));
    autoRow->addStretch();
    l->addLayout(autoRow);
    l->addStretch();

    page = AddPage("MessageBodiesHeader", "Message Bodies", node);
    l = PageLayout(page, "Downloading Message Bodies", "Control how and when message bodies are downloaded.");
    MarkDownload_ =
        Named<QRadioButton>(page, "MarkDownload", "Messages must be marked and then batch downloaded.");
    DoubleClickDownload_ = Named<QRadioButton>(page, "DoubleClickDownload",
                                               "Messages can be downloaded with a double mouse click.");
    SingleClickDownload_ = Named<QRadioButton>(page, "SingleClickDownload",
                                               "Messages are downloaded when the header is selected.");
    for (QWidget* w : {MarkDownload_, DoubleClickDownload_, SingleClickDownload_})
        l->addWidget(w);
    MaxArticleSize_ = Number(page, "MaxArticleSize", 0, 1024);
    // At the minimum of 0 the box shows "no limit" in place of the number.
    MaxArticleSize_->setSpecialValueText("no limit");
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(Named<QLabel>(page, "MaxArticleSizeLabel", "Largest article to download:"));
    sizeRow->addWidget(MaxArticleSize_);
    sizeRow->addWidget(Named<QLabel>(page, "MiBWord", "MiB"));
    sizeRow->addStretch();
    l->addSpacing(8);
    l->addLayout(sizeRow);
    l->addStretch();

    // Sending
    node = AddNode("SendingHeader", "Sending");
    page = AddPage("EMailHeader", "E-Mail", node);
    l = PageLayout(page, "Sending E-Mail", "Set-up support for sending e-mail messages.");
    auto* mail = new QFormLayout;
    SMTP_ = Named<QLineEdit>(page, "SMTP");
    mail->addRow(Named<QLabel>(page, "SMTPLabel", "Outgoing mail server:"), SMTP_);
    SMTPLogin_ = Named<QCheckBox>(page, "SMTPLogin", "My mail server requires me to login");
    mail->addRow(SMTPLogin_);
    SMTPUsername_ = Named<QLineEdit>(page, "SMTPUsername");
    SMTPPassword_ = Named<QLineEdit>(page, "SMTPPassword");
    SMTPPassword_->setEchoMode(QLineEdit::Password);
    mail->addRow(Named<QLabel>(page, "SMTPUsernameLabel", "Server Username:"), SMTPUsername_);
    mail->addRow(Named<QLabel>(page, "SMTPPasswordLabel", "Server Password:"), SMTPPassword_);
    l->addLayout(mail);
    l->addStretch();
    connect(SMTPLogin_, &QCheckBox::toggled, this, [this] { UpdateDependents(); });

    // Attachments
    node = AddNode("AttachmentsHeader", "Attachments");
    page = AddPage("SendingHeader2", "Sending", node);
    l = PageLayout(page, "Sending Attachments", "Select the encoding format to send file attachments in.");
    UseUUE_ = Named<QRadioButton>(page, "UseUUE", "Send using UUE encoding.");
    UseMIME_ = Named<QRadioButton>(page, "UseMIME", "Send using Base64 MIME encoding.");
    UseYENC_ = Named<QRadioButton>(page, "UseYENC", "Send using YEnc encoding.");
    for (QWidget* w : {UseUUE_, UseMIME_, UseYENC_})
        l->addWidget(w);
    SplitAttachments_ = Named<QCheckBox>(page, "SplitAttachments", "Split large attachments.");
    SplitSize_ = Number(page, "SplitSize", 1, 99999);
    SplitLabel_ = Named<QLabel>(page, "SplitLabel", "lines per file section");
    auto* splitRow = new QHBoxLayout;
    splitRow->addWidget(SplitAttachments_);
    splitRow->addWidget(SplitSize_);
    splitRow->addWidget(SplitLabel_);
    splitRow->addStretch();
    l->addSpacing(8);
    l->addLayout(splitRow);
    ZeroPartAttachment_ = Named<QCheckBox>(page, "ZeroPartAttachment", "Add a 0 part message.");
    // The box is hidden, but Load still fills it and Save still stores it, so its stored value is
    // kept.
    ZeroPartAttachment_->hide();
    l->addStretch();
    for (QRadioButton* b : {UseUUE_, UseMIME_, UseYENC_})
        connect(b, &QRadioButton::toggled, this, [this] { UpdateDependents(); });
    connect(SplitAttachments_, &QCheckBox::toggled, this, [this] { UpdateDependents(); });

    page = AddPage("ReceivingHeader", "Receiving", node);
    l = PageLayout(page, "Receiving Attachments", "Configure how Tarnel handles received attachments.");
    SelectAttachmentDirectory_ = Named<QRadioButton>(page, "SelectAttachmentDirectory",
                                                     "Select directory to save attachments to each time");
    SingleAttachmentDirectory_ =
        Named<QRadioButton>(page, "SingleAttachmentDirectory", "Use a single directory for attachments");
    l->addWidget(SelectAttachmentDirectory_);
    l->addWidget(SingleAttachmentDirectory_);
    AttachmentDirectory_ = Named<QLineEdit>(page, "AttachmentDirectory");
    AttachmentDirectory_->setReadOnly(true);
    AttachmentButton_ = DialogButton(page, "AttachmentButton", "...");
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(Named<QLabel>(page, "AttachmentDirectoryLabel", "Attachment directory:"));
    folderRow->addWidget(AttachmentDirectory_, 1);
    folderRow->addWidget(AttachmentButton_);
    l->addLayout(folderRow);
    l->addStretch();
    connect(SingleAttachmentDirectory_, &QRadioButton::toggled, this, [this] { UpdateDependents(); });
    connect(AttachmentButton_, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, Lang("AttachmentMessage", "Select attachment directory"), AttachmentDirectory_->text());
        if (folder.isEmpty()) return;
        // A trailing slash is always added. For example, "/home/u/att" is stored as
        // "/home/u/att/". A cancelled dialog returns empty text and changes nothing.
        AttachmentDirectory_->setText(folder.endsWith('/') ? folder : folder + '/');
    });

    // Keyboard
    node = AddNode("KeyboardHeader", "Keyboard");
    page = AddPage("ShortcutsHeader", "Shortcuts", node);
    l = PageLayout(page, "Keyboard Shortcuts", "Configure keyboard shortcuts.");
    Shortcuts_ = new TShortcutTree(&Main_, page);
    // Shortcut edits are not watched controls, so the tree reports them here to enable Apply.
    connect(Shortcuts_, &TShortcutTree::Changed, this, [this] { Changed(); });
    l->addWidget(Shortcuts_, 1);
    l->addWidget(Named<QLabel>(page, "ShortcutsNote", "(Double-click a shortcut to modify)"));

    // The check lists keep one check: the one clicked.
    for (QListWidget* list : {Encodings_, DisplayEncodings_})
        connect(list, &QListWidget::itemChanged, this, [this, list](QListWidgetItem* item) {
            // The check changes that CheckOnly makes fire itemChanged again. Blocking the list's
            // signals stops that recursion, and the blocked check skips any signal that still
            // arrives. For example, unchecking the checked item re-checks it, so one row always
            // stays checked.
            if (Filling_ || list->signalsBlocked()) return;
            const QSignalBlocker block(list);
            CheckOnly(list, list->row(item));
            list->setCurrentItem(item);
            Changed();
        });
}

// ---- Loading and saving

void TOptions::Load() {
    // While Filling_ is set, the signals fired by the setters below do not enable Apply.
    Filling_ = true;
    TSettings& s = Settings();
    ConfirmExit_->setChecked(s.ConfirmExit());
    ConfirmTrash_->setChecked(s.ConfirmTrash());
    CheckDefault_->setChecked(s.CheckDefault());
    (s.PurgeHeaders() ? RemoveHeaders_ : KeepHeaders_)->setChecked(true);
    ShowTrayIcon_->setChecked(s.ShowTrayIcon());
    MinimizeToTray_->setChecked(s.MinimizeToTray());
    ShowPopup_->setChecked(s.ShowPopup());
    PopupWhenMinimized_->setChecked(s.PopupWhenMinimized());
    SuppressErrorLog_->setChecked(s.SuppressErrorLog());
    EnableQuickReply_->setChecked(s.EnableQuickReply());
    const int theme = s.Theme();
    // A stored theme outside 0..kThemeCount-1 shows the first theme.
    Theme_->setCurrentIndex(theme >= 0 && theme < kThemeCount ? theme : 0);

    LiveSpell_->setChecked(s.LiveSpell());
    const QString language = Q(StoredSpellLanguage());
    if (!language.isEmpty() && Dictionary_->findText(language) >= 0) {
        Dictionary_->setCurrentText(language);
    } else if (Dictionary_->count() > 0) {
        // The one the editor would take: $LANG's, else en_US, else the first.
        try {
            // If the spell checker throws, the combo keeps its first entry.
            Dictionary_->setCurrentText(Q(TSpellChecker().Language()));
        } catch (const std::exception&) {
        }
    }
    // The +1 maps a stored -1 (automatic) to row 0. A value outside the list leaves every row
    // unchecked.
    CheckOnly(Encodings_, s.DefaultEncoding() + 1);
    HeaderList_->clear();
    // The custom headers are reloaded from storage, so the list reflects what is stored now rather
    // than earlier unsaved edits.
    s.CustomHeaders().Load();
    for (const std::string& h : s.CustomHeaders().Items())
        HeaderList_->addItem(Q(h));
    RemoveHeader_->setEnabled(false);
    (s.TopPost() ? TopPost_ : BottomPost_)->setChecked(true);
    CheckQuoting_->setChecked(s.CheckQuoting());

    MTWatched_->setChecked(s.MTWatched());
    (s.MTAutoSync() ? MTAutoSyncTrue_ : MTAutoSyncFalse_)->setChecked(true);

    HighlightThread_->setChecked(s.HighlightThread());
    HighlightSubThread_->setChecked(s.HighlightSubThread());
    for (size_t i = 0; i < PaneFonts_.size(); ++i)
        PaneFonts_[i] = StoredFont(kPanePrefixes[i]);
    Background_ = StoredColour(s.BackgroundColour());
    WebSearchAddress_->setText(Q(s.WebSearchAddress()));
    for (size_t i = 0; i < ListFonts_.size(); ++i)
        ListFonts_[i] = StoredFont(kListPrefixes[i]);
    ShowSamples();
    ViewHTML_->setChecked(s.ViewHTML());
    CheckOnly(DisplayEncodings_, s.DisplayEncoding() + 1);

    MarkReadOnDownload_->setChecked(s.MarkReadOnDownload());
    const int count = s.DownloadHeaderCount();
    (count == -1 ? DownloadAllHeaders_ : DownloadCountHeaders_)->setChecked(true);
    // -1 means all headers. The count box still gets 500, so it has a value if the user switches
    // to "the last".
    DownloadHeaderCount_->setValue(count == -1 ? 500 : count);
    DownloadOnStartup_->setChecked(s.DownloadOnStartup());
    DoubleClickHeaders_->setChecked(s.DoubleClickHeaders());
    AutoHeaders_->setChecked(s.AutoHeaders());
    AutoHeadersDelay_->setValue(s.AutoHeadersDelay());
    const int body = s.BodyDownload();
    (body == 1 ? DoubleClickDownload_ : body == 2 ? SingleClickDownload_ : MarkDownload_)->setChecked(true);
    // Clamped to the box's range 0..1024. Without the clamp, setValue would clamp anyway but keep
    // no record of the out-of-range value.
    MaxArticleSize_->setValue(std::clamp(s.MaxArticleSize(), 0, MaxArticleSize_->maximum()));

    SMTP_->setText(Q(s.SMTP()));
    SMTPLogin_->setChecked(s.SMTPLogin());
    // The username and password are shown only when login is stored as on. Otherwise the fields
    // start empty.
    SMTPUsername_->setText(s.SMTPLogin() ? Q(s.SMTPUsername()) : QString());
    SMTPPassword_->setText(s.SMTPLogin() ? Q(s.SMTPPassword()) : QString());

    const int type = s.AttachmentType();
    (type == 2 ? UseMIME_ : type == 3 ? UseYENC_ : UseUUE_)->setChecked(true);
    SplitAttachments_->setChecked(s.SplitAttachments());
    SplitSize_->setValue(std::clamp(s.SplitSize(), 1, 99999));
    ZeroPartAttachment_->setChecked(s.ZeroPartAttachment());
    (s.SingleAttachmentDirectory() ? SingleAttachmentDirectory_ : SelectAttachmentDirectory_)
        ->setChecked(true);
    AttachmentDirectory_->setText(Q(s.AttachmentDirectory()));
    // Run once more after every button is set, so the enabled states and the split label match the
    // loaded values.
    UpdateDependents();
    Filling_ = false;
    // This leaves the dialog in the state of no unsaved changes.
    ApplyButton()->setEnabled(false);
}

bool TOptions::Validate() {
    // Every check happens as the user enters data, for example in AddHeader, so a save is never
    // refused here.
    return true;
}

void TOptions::Save() {
    // With nothing changed, nothing is written and ApplyOptions is not run, so OK just closes.
    if (!HasChanges()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on every exit, including an exception from a setter,
    // which Apply catches.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    TSettings& s = Settings();
    s.SetConfirmExit(ConfirmExit_->isChecked());
    s.SetConfirmTrash(ConfirmTrash_->isChecked());
    s.SetCheckDefault(CheckDefault_->isChecked());
    s.SetPurgeHeaders(RemoveHeaders_->isChecked());
    s.SetShowTrayIcon(ShowTrayIcon_->isChecked());
    s.SetMinimizeToTray(MinimizeToTray_->isChecked());
    s.SetShowPopup(ShowPopup_->isChecked());
    s.SetPopupWhenMinimized(PopupWhenMinimized_->isChecked());
    s.SetSuppressErrorLog(SuppressErrorLog_->isChecked());
    s.SetEnableQuickReply(EnableQuickReply_->isChecked());
    s.SetTheme(Theme_->currentData().toInt());

    s.SetLiveSpell(LiveSpell_->isChecked());
    if (Dictionary_->count() > 0) StoreSpellLanguage(Dictionary_->currentText().toStdString());
    // With no row checked the stored encoding stays as it was. Otherwise the row is stored minus
    // one, so row 0 becomes -1.
    if (const int row = CheckedRow(Encodings_); row >= 0) s.SetDefaultEncoding(row - 1);
    // The whole list is replaced in the store: it is cleared, refilled in list order and saved.
    s.CustomHeaders().Clear();
    for (int i = 0; i < HeaderList_->count(); ++i)
        s.CustomHeaders().Add(HeaderList_->item(i)->text().toStdString());
    s.CustomHeaders().Save();
    s.SetTopPost(TopPost_->isChecked());
    s.SetCheckQuoting(CheckQuoting_->isChecked());

    s.SetMTWatched(MTWatched_->isChecked());
    s.SetMTAutoSync(MTAutoSyncTrue_->isChecked());

    s.SetHighlightThread(HighlightThread_->isChecked());
    s.SetHighlightSubThread(HighlightSubThread_->isChecked());
    for (size_t i = 0; i < PaneFonts_.size(); ++i)
        StoreFont(kPanePrefixes[i], PaneFonts_[i]);
    s.SetBackgroundColour(ColourValue(Background_));
    s.SetWebSearchAddress(WebSearchAddress_->text().trimmed().toStdString());
    for (size_t i = 0; i < ListFonts_.size(); ++i)
        StoreFont(kListPrefixes[i], ListFonts_[i]);
    s.SetViewHTML(ViewHTML_->isChecked());
    if (const int row = CheckedRow(DisplayEncodings_); row >= 0) s.SetDisplayEncoding(row - 1);

    s.SetMarkReadOnDownload(MarkReadOnDownload_->isChecked());
    // -1 stands for all headers, matching how Load reads it.
    s.SetDownloadHeaderCount(DownloadAllHeaders_->isChecked() ? -1 : DownloadHeaderCount_->value());
    s.SetDownloadOnStartup(DownloadOnStartup_->isChecked());
    s.SetDoubleClickHeaders(DoubleClickHeaders_->isChecked());
    s.SetAutoHeaders(AutoHeaders_->isChecked());
    s.SetAutoHeadersDelay(AutoHeadersDelay_->value());
    s.SetBodyDownload(DoubleClickDownload_->isChecked() ? 1 : SingleClickDownload_->isChecked() ? 2 : 0);
    s.SetMaxArticleSize(MaxArticleSize_->value());

    s.SetSMTP(SMTP_->text().trimmed().toStdString());
    s.SetSMTPLogin(SMTPLogin_->isChecked());
    // The fields are stored as they stand, even when login is off. Load blanks them in that case,
    // so they usually hold empty text.
    s.SetSMTPUsername(SMTPUsername_->text().toStdString());
    s.SetSMTPPassword(SMTPPassword_->text().toStdString());

    s.SetAttachmentType(UseMIME_->isChecked() ? 2 : UseYENC_->isChecked() ? 3 : 1);
    s.SetSplitAttachments(SplitAttachments_->isChecked());
    s.SetSplitSize(SplitSize_->value());
    s.SetZeroPartAttachment(ZeroPartAttachment_->isChecked());
    s.SetSingleAttachmentDirectory(SingleAttachmentDirectory_->isChecked());
    s.SetAttachmentDirectory(AttachmentDirectory_->text().toStdString());

    // Shortcuts are saved before ApplyOptions, which then has the main window and the editors take
    // them up.
    Shortcuts_->Save();
    // Apply shows what it saved at once, as OK does.
    ApplyOptions(Main_);
}

// ---- What the controls do

void TOptions::UpdateDependents() {
    SMTPUsername_->setEnabled(SMTPLogin_->isChecked());
    SMTPPassword_->setEnabled(SMTPLogin_->isChecked());
    SplitSize_->setEnabled(SplitAttachments_->isChecked());
    // Only the label changes with yEnc. The number in SplitSize_ is kept as it is.
    SplitLabel_->setText(UseYENC_->isChecked() ? Lang("KiloByteMessage", "kilobytes per file section")
                                               : Lang("LinesMessage", "lines per file section"));
    AttachmentDirectory_->setEnabled(SingleAttachmentDirectory_->isChecked());
    AttachmentButton_->setEnabled(SingleAttachmentDirectory_->isChecked());
}

void TOptions::AddHeader() {
    QString text;
    // A cancelled input returns false and leaves the list unchanged.
    if (!InputText(Lang("CustomHeaderMessage1", "Custom Header"),
                   Lang("CustomHeaderMessage2", "Enter the new header"), text, this))
        return;
    text = text.trimmed();
    if (text.isEmpty()) return;
    // A line an article cannot carry would spoil every message sent.
    if (!HeaderLineValid(text)) {
        Refuse(QString("\"%1\" is not a header line: it takes the form Name: value, the name without blanks.")
                   .arg(text));
        return;
    }
    // No check is made for duplicates, so the same line can be added twice.
    HeaderList_->addItem(text);
    Changed();
}

void TOptions::ShowSamples() {
    QPalette ground = BackgroundShape_->palette();
    // The colour goes in the Window role, which the frame paints because autoFillBackground is on.
    ground.setColor(QPalette::Window, Background_);
    BackgroundShape_->setPalette(ground);
    for (size_t i = 0; i < Samples_.size(); ++i) {
        Samples_[i]->setFont(PaneFonts_[i].Font);
        QPalette p = Samples_[i]->palette();
        p.setColor(QPalette::WindowText, PaneFonts_[i].Colour);
        Samples_[i]->setPalette(p);
    }
    for (int i = 0; i < HighlightTree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = HighlightTree_->topLevelItem(i);
        // ListFonts_ is indexed with []. The tree holds one row per kListRows entry, so each row i
        // has a matching entry.
        item->setFont(0, ListFonts_[static_cast<size_t>(i)].Font);
        item->setForeground(0, ListFonts_[static_cast<size_t>(i)].Colour);
    }
}

void TOptions::ChoosePaneFont(int index) {
    // at() throws on an index outside PaneFonts_. eventFilter passes only the sample indices.
    TFontChoice& f = PaneFonts_.at(static_cast<size_t>(index));
    // If the user cancels the font choice, the samples and Apply stay as they were.
    if (!ChooseFontAndColour(f, this)) return;
    ShowSamples();
    Changed();
}

void TOptions::ChooseBackground() {
    QColorDialog dialog(Background_, this);
    dialog.setObjectName("BackgroundColourDialog");
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return;
    Background_ = dialog.selectedColor();
    ShowSamples();
    Changed();
}

void TOptions::ChooseListFont() {
    QTreeWidgetItem* item = HighlightTree_->currentItem();
    if (!item) return;
    // Every row is top-level, so its top-level index is its position in ListFonts_.
    TFontChoice& f = ListFonts_.at(static_cast<size_t>(HighlightTree_->indexOfTopLevelItem(item)));
    if (!ChooseFontAndColour(f, this)) return;
    ShowSamples();
    Changed();
}

bool TOptions::eventFilter(QObject* watched, QEvent* event) {
    const bool twice = event->type() == QEvent::MouseButtonDblClick;
    const bool once = event->type() == QEvent::MouseButtonRelease;
    // Only left-button double clicks and releases are handled. For example, a double click on the
    // body (i = 1) gives true != false, so it opens the chooser, while a single release on the
    // body gives false != false, so the event passes on. The signature (i = 3) works the other way
    // round.
    if ((twice || once) && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (size_t i = 0; i < Samples_.size(); ++i)
            if (watched == Samples_[i]) {
                // The signature sample answers a single click, the others a double click.
                if (twice != (i == 3)) {
                    ChoosePaneFont(static_cast<int>(i));
                    return true;
                }
                return false;
            }
        // A double click on a sample never gets here, because the loop above has already returned.
        if (watched == BackgroundShape_ && twice) {
            ChooseBackground();
            return true;
        }
    }
    // Every other event goes to the base class filter unchanged.
    return TOptionPages::eventFilter(watched, event);
}

// ---- Opening and taking up the options

void OpenOptions(TMain& main) {
    // The dialog is modal and lives on the stack, so it is destroyed as soon as exec returns.
    TOptions dialog(main);
    dialog.exec();
}

// Reads only the stored settings, never the dialog's controls, so it works both after a save and
// after SelectTheme.
void ApplyOptions(TMain& main) {
    TSettings& s = Settings();
    const int theme = s.Theme();
    ApplyTheme(theme);
    // The theme action with that number is checked if it exists.
    if (QAction* a = main.Action(ThemeActionName(theme))) a->setChecked(true);
    main.LoadMessageFonts();
    // The list's viewport is repainted, so the reloaded message fonts show at once.
    main.List().Tree()->viewport()->update();
    main.FolderPanel().RefreshFolderCounts();
    main.ApplyShortcuts();
    // The tray icon stays while the window is hidden in it.
    if (s.ShowTrayIcon())
        main.Online().TrayIcon()->show();
    else if (!main.isHidden())
        main.Online().TrayIcon()->hide();
    // The reading pane takes the new colours. If it shows a message, that message is shown again
    // so the new fonts and display settings take effect.
    ApplyPaneColours(main.Reading().Pane());
    if (main.Reading().State() == TPaneState::Message && main.Reading().Shown()) {
        const TNewsMessage shown = main.Reading().Shown();
        main.Reading().ShowMessage(shown);
    }
    if (QAction* quick = main.Action("ShowQuickReply")) quick->setChecked(s.EnableQuickReply());
    main.Writing().UpdateQuickReply();
    const bool live = s.LiveSpell();
    const std::string language = StoredSpellLanguage();
    if (TSpellEdit* box = main.Writing().QuickReplyBox()) {
        box->SetLive(live);
        // The language is applied only to a quick reply box marked as having tried a dictionary,
        // and only when a language is stored.
        if (box->property("dictionaryTried").toBool() && !language.empty()) box->SetLanguage(language);
    }
    // Every open editor gets the shortcuts and the live spelling state. Its LiveSpell action is
    // checked to match.
    for (TEditMessage* editor : main.Writing().Editors()) {
        ui::ApplyShortcuts(editor, 3);
        editor->MessageText()->SetLive(live);
        if (QAction* a = editor->Action("LiveSpell")) a->setChecked(live);
    }
    // Each top-level message viewer window also takes the new shortcuts and pane colours.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* viewer = qobject_cast<TViewMessage*>(window)) {
            viewer->ApplyShortcuts();
            ApplyPaneColours(viewer->View());
        }
}

void SelectTheme(TMain& main, int theme) {
    // The theme is stored first, because ApplyOptions reads it back from the settings.
    Settings().SetTheme(theme);
    ApplyOptions(main);
}

} // namespace tarnel::ui
