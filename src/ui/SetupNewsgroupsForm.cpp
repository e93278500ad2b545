/*
 * Runs the newsgroup subscription dialog for one account at a time. The left view lists the
 * account's stored server groups that are not yet subscribed, through TGroupListModel and filtered
 * by the text box. The right list holds the subscribed groups, and the arrow buttons move names
 * between the two by subscribing or unsubscribing in the account's TNewsgroups. Fetching the group
 * list goes through RetrieveGroups, with callbacks set on the TServer. While a fetch runs,
 * Retrieving_ points at that account and blocks other fetches and any subscription change;
 * Retrieved or a cancel in done clears it. The window's position and size are saved in the
 * settings when it closes.
 */
#include "ui/SetupNewsgroupsForm.h"

#include "app/LangFile.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "app/WildcardMask.h"
#include "content/ListText.h"
#include "model/Groups.h"
#include "model/Servers.h"
#include "nntp/GetGroups.h"
#include "organise/Views.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/DialogButton.h"
#include "ui/GroupListModel.h"
#include "ui/TranslateForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tarnel::ui {

namespace {

constexpr int kMinWidth = 557;
constexpr int kMinHeight = 346;

// Formats milliseconds as hh:mm:ss; for example 3725000 ms is 3725 s, which gives "01:02:05".
// Hours are padded to at least two digits, not capped.
QString Duration(qint64 ms) {
    const qint64 s = ms / 1000;
    return QString("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TSetupNewsgroups::TSetupNewsgroups(TServers& servers, TServer* account, QWidget* parent)
    : QDialog(parent), Servers_(servers) {
    setObjectName("SetupNewsgroups");
    setProperty("helpPage", "newsgroups.htm");
    setWindowTitle("Newsgroups");
    setSizeGripEnabled(false);

    Accounts_ = new QComboBox(this);
    Accounts_->setObjectName("Accounts");
    Accounts_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Accounts_->setMinimumContentsLength(20);
    auto* accountLabel = new QLabel("&Account:", this);
    accountLabel->setObjectName("AccountLabel");
    accountLabel->setBuddy(Accounts_);
    FilterEdit_ = new QLineEdit(this);
    FilterEdit_->setObjectName("FilterEdit");
    FilterEdit_->setClearButtonEnabled(true);
    auto* filterLabel = new QLabel("Show groups &containing:", this);
    filterLabel->setObjectName("FilterLabel");
    filterLabel->setBuddy(FilterEdit_);
    auto* filter = DialogButton(this, "Filter", "&Filter");

    UnsubscribedModel_ = new TGroupListModel(this);
    Unsubscribed_ = new QTreeView(this);
    Unsubscribed_->setObjectName("UnsubscribedList");
    Unsubscribed_->setModel(UnsubscribedModel_);
    Unsubscribed_->setRootIsDecorated(false);
    Unsubscribed_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Unsubscribed_->setSelectionBehavior(QAbstractItemView::SelectRows);
    Unsubscribed_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Unsubscribed_->setUniformRowHeights(true);
    Unsubscribed_->setAllColumnsShowFocus(true);
    Unsubscribed_->header()->setStretchLastSection(true);
    Unsubscribed_->header()->resizeSection(TGroupListModel::ColName, 230);
    Subscribed_ = new QListWidget(this);
    Subscribed_->setObjectName("SubscribedList");
    Subscribed_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* unsubscribedLabel = new QLabel("Newsgroups on the server:", this);
    unsubscribedLabel->setObjectName("UnsubscribedLabel");
    auto* subscribedLabel = new QLabel("Subscribed newsgroups:", this);
    subscribedLabel->setObjectName("SubscribedLabel");

    auto* subscribe = DialogButton(this, "Subscribe", ">");
    auto* subscribeAll = DialogButton(this, "SubscribeAll", ">>");
    auto* unsubscribe = DialogButton(this, "Unsubscribe", "<");
    auto* unsubscribeAll = DialogButton(this, "UnsubscribeAll", "<<");
    subscribe->setToolTip("Subscribe to the selected newsgroups");
    subscribeAll->setToolTip("Subscribe to all newsgroups shown");
    unsubscribe->setToolTip("Unsubscribe from the selected newsgroups");
    unsubscribeAll->setToolTip("Unsubscribe from all newsgroups");
    auto* getNew = DialogButton(this, "GetNew", "Get &New");
    getNew->setToolTip("Get the newsgroups created since the list was last fetched");
    auto* reset = DialogButton(this, "Reset", "&Reset");
    reset->setToolTip("Fetch the whole list of newsgroups again");
    auto* close = DialogButton(this, "Close", "Close");

    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar");
    status->setSizeGripEnabled(true);
    // The panels show, in order, the current activity, the group count, and the group being
    // fetched or the time taken. Only the last one stretches.
    for (int i = 0; i < 3; ++i) {
        Panels_[i] = new QLabel(this);
        Panels_[i]->setObjectName(QString("Panel%1").arg(i));
        status->addWidget(Panels_[i], i == 2 ? 1 : 0);
    }
    Panels_[0]->setMinimumWidth(170);
    Panels_[1]->setMinimumWidth(110);

    auto* top = new QHBoxLayout;
    top->addWidget(accountLabel);
    top->addWidget(Accounts_, 1);
    top->addSpacing(12);
    top->addWidget(filterLabel);
    top->addWidget(FilterEdit_, 1);
    top->addWidget(filter);

    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton* b : {subscribe, subscribeAll, unsubscribe, unsubscribeAll}) {
        b->setFixedWidth(48);
        middle->addWidget(b);
    }
    middle->addStretch(1);

    auto* lists = new QGridLayout;
    lists->addWidget(unsubscribedLabel, 0, 0);
    lists->addWidget(subscribedLabel, 0, 2);
    lists->addWidget(Unsubscribed_, 1, 0);
    lists->addLayout(middle, 1, 1);
    lists->addWidget(Subscribed_, 1, 2);
    lists->setColumnStretch(0, 3);
    lists->setColumnStretch(2, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(getNew);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 0);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);
    layout->addWidget(status);

    // activated fires only on a user choice, so the setCurrentIndex in the loop below loads
    // nothing by itself.
    connect(Accounts_, &QComboBox::activated, this, [this] { ChooseAccount(); });
    connect(filter, &QPushButton::clicked, this, &TSetupNewsgroups::Filter);
    connect(FilterEdit_, &QLineEdit::returnPressed, this, &TSetupNewsgroups::Filter);
    // Typing only refilters the model, while Filter and Enter rebuild the list from the store.
    connect(FilterEdit_, &QLineEdit::textChanged, this, &TSetupNewsgroups::FilterTyped);
    connect(subscribe, &QPushButton::clicked, this, [this] { Subscribe(false); });
    connect(subscribeAll, &QPushButton::clicked, this, [this] { Subscribe(true); });
    connect(unsubscribe, &QPushButton::clicked, this, [this] { Unsubscribe(false); });
    connect(unsubscribeAll, &QPushButton::clicked, this, [this] { Unsubscribe(true); });
    connect(Unsubscribed_, &QTreeView::doubleClicked, this, [this] { Subscribe(false); });
    connect(Subscribed_, &QListWidget::itemDoubleClicked, this, [this] { Unsubscribe(false); });
    connect(getNew, &QPushButton::clicked, this, &TSetupNewsgroups::GetNew);
    connect(reset, &QPushButton::clicked, this, &TSetupNewsgroups::Reset);
    connect(close, &QPushButton::clicked, this, &TSetupNewsgroups::accept);

    TranslateForm(this);
    setMinimumSize(kMinWidth, kMinHeight);

    for (int i = 0; i < Servers_.Count(); ++i) {
        TServer& s = Servers_.Item(i);
        Accounts_->addItem(QString::fromStdString(s.DisplayName()), s.ID());
        // The account is matched by address. If none matches, the combo box keeps the first
        // account it selected when its first item was added.
        if (&s == account) Accounts_->setCurrentIndex(i);
    }

    TSettings& settings = Settings();
    // A saved size is raised to at least 757×446. A width of -1, meaning nothing was saved, gives
    // 760×520.
    QSize size(std::max(settings.SubscribeFormWidth(), kMinWidth + 200),
               std::max(settings.SubscribeFormHeight(), kMinHeight + 100));
    if (settings.SubscribeFormWidth() == -1) size = QSize(760, 520);
    resize(size);
    // The saved position is used only when both coordinates were saved.
    if (settings.SubscribeFormLeft() != -1 && settings.SubscribeFormTop() != -1)
        move(settings.SubscribeFormLeft(), settings.SubscribeFormTop());
    // The account loads after a delay, so the dialog shows before any loading or question.
    QTimer::singleShot(500, this, [this] { ChooseAccount(); });
}

TSetupNewsgroups::~TSetupNewsgroups() {
    Detach();
}

QString TSetupNewsgroups::Lang(const char* key, const char* defaultText) const {
    return QString::fromStdString(LangString("SetupNewsgroups", key, defaultText));
}

TServer* TSetupNewsgroups::Account() const {
    if (Accounts_->currentIndex() < 0) return nullptr;
    return Servers_.FindByID(Accounts_->currentData().toInt());
}

QString TSetupNewsgroups::Panel(int index) const {
    return Panels_[index]->text();
}

// The server's callbacks are cleared so a fetch that ends later no longer calls into this dialog.
// Retrieving_ is left for the caller to clear.
void TSetupNewsgroups::Detach() {
    if (!Retrieving_) return;
    Retrieving_->OnGroupsProgress = nullptr;
    Retrieving_->OnGroupsRetrieved = nullptr;
}

void TSetupNewsgroups::SetControlsEnabled(bool enabled) {
    // Only direct children are disabled, and Close is spared, so the dialog can still be closed to
    // cancel a fetch.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->objectName() != "Close" && !qobject_cast<QLabel*>(w) && !qobject_cast<QStatusBar*>(w) &&
            w->parentWidget() == this)
            w->setEnabled(enabled);
}

void TSetupNewsgroups::ChooseAccount() {
    TServer* server = Account();
    // The lists are emptied first, so with no account, or with a fetch running, they stay empty.
    UnsubscribedModel_->SetGroups({}, {});
    Subscribed_->clear();
    if (!server || Retrieving_) return;
    Started_.start();
    // Groups already stored are loaded from the store without any connection; only an empty store
    // leads to the question below.
    if (server->StoredGroupCount() > 0) {
        Panels_[0]->setText(Lang("LoadingGroupsMessage", "Loading groups..."));
        // The repaint makes the text show before the synchronous rebuild, which blocks the event
        // loop.
        Panels_[0]->repaint();
        RebuildLists();
        Panels_[0]->setText(Lang("FinishedLoadingMessage", "Finished loading"));
        Panels_[2]->clear();
        return;
    }
    const QString question =
        Lang("ConnectMessage1", "This server currently has no newsgroups - shall I get them now ?") + "\n\n" +
        Lang("ConnectMessage2", "Please ensure you have an active Internet connection before clicking Yes");
    if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    StartRetrieval(false, Lang("GettingGroupsMessage", "Getting groups..."));
}

void TSetupNewsgroups::StartRetrieval(bool afresh, const QString& panelText) {
    TServer* server = Account();
    if (!server || Retrieving_) return;
    Started_.start();
    SetControlsEnabled(false);
    Panels_[0]->setText(panelText);
    Retrieving_ = server;
    // Each report gives the running count and the name of the latest group.
    server->OnGroupsProgress = [this](TServer&, size_t count, const std::string& name) {
        Panels_[2]->setText(QString::fromStdString(EscapeControls(name)));
        Panels_[1]->setText(
            Lang("GroupsMessage", "%%GROUPCOUNT%% groups").replace("%%GROUPCOUNT%%", QString::number(count)));
    };
    server->OnGroupsRetrieved = [this](TServer& s, const TGroupsResult& result) { Retrieved(s, result); };
    // afresh is true only from Reset, which fetches the whole list; false fetches as for a first
    // or "new groups" request.
    RetrieveGroups(*server, afresh);
}

void TSetupNewsgroups::Retrieved(TServer& server, const TGroupsResult& result) {
    // The callbacks are cleared before Retrieving_, so no later report reaches the dialog once the
    // fetch is marked done.
    Detach();
    Retrieving_ = nullptr;
    SetControlsEnabled(true);
    // The lists are rebuilt only if the combo box still shows the account that was fetched.
    if (Account() == &server) RebuildLists();
    Panels_[0]->setText(Lang("FinishedMessage", "Finished getting groups"));
    Panels_[2]->setText(Lang("TimeTakenMessage", "Time taken %%TIMETAKEN%%")
                            .replace("%%TIMETAKEN%%", Duration(Started_.elapsed())));
    // An error is shown after the lists are refreshed, with its control characters escaped.
    if (!result.ErrorText.empty())
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(EscapeControls(result.ErrorText)));
}

void TSetupNewsgroups::RebuildLists() {
    TServer* server = Account();
    Subscribed_->clear();
    if (!server) return;
    TNewsgroups& groups = server->Newsgroups();
    for (int i = 0; i < groups.Count(); ++i)
        Subscribed_->addItem(QString::fromStdString(groups.Item(i).GroupName()));
    FillUnsubscribed(FilterEdit_->text());
}

void TSetupNewsgroups::FillUnsubscribed(const QString& filterText) {
    TServer* server = Account();
    if (!server) {
        UnsubscribedModel_->SetGroups({}, {});
        ShowGroupCount();
        return;
    }
    TNewsgroups& groups = server->Newsgroups();
    std::unordered_set<std::string> subscribed;
    // The stored groups minus the subscribed names make up the left list. For example, stored a,
    // b, c with b subscribed gives a and c.
    for (int i = 0; i < groups.Count(); ++i)
        subscribed.insert(groups.Item(i).GroupName());
    std::vector<std::string> names;
    server->ForEachStoredGroup([&](std::string_view name) {
        if (!subscribed.count(std::string(name))) names.emplace_back(name);
    });
    std::unordered_map<std::string, std::string> descriptions;
    try {
        descriptions = server->StoredDescriptions();
    } catch (const std::exception&) {
        // The names are listed without their descriptions.
    }
    UnsubscribedModel_->SetGroups(std::move(names), descriptions);
    // The current filter text is applied again to the new group set.
    UnsubscribedModel_->SetFilter(filterText);
    ShowGroupCount();
}

void TSetupNewsgroups::ShowGroupCount() {
    Panels_[1]->setText(Lang("GroupsMessage", "%%GROUPCOUNT%% groups")
                            .replace("%%GROUPCOUNT%%", QString::number(UnsubscribedModel_->rowCount())));
}

void TSetupNewsgroups::FilterTyped() {
    // Skips the refilter when the model already has this text, for example after Filter has just
    // applied it.
    if (UnsubscribedModel_->Filter() == FilterEdit_->text()) return;
    UnsubscribedModel_->SetFilter(FilterEdit_->text());
    ShowGroupCount();
}

void TSetupNewsgroups::Subscribe(bool all) {
    TServer* server = Account();
    if (!server || Retrieving_) return;
    // "All" selects every row the view shows, so with a filter set, only the matching groups are
    // subscribed.
    if (all) Unsubscribed_->selectAll();
    std::vector<int> rows;
    for (const QModelIndex& row : Unsubscribed_->selectionModel()->selectedRows())
        rows.push_back(row.row());
    // The rows are removed in one call after the loop, so the row numbers stay valid while the
    // names are read.
    std::sort(rows.begin(), rows.end());
    {
        TBusyCursor busy;
        std::vector<int> done;
        for (int row : rows) {
            // Rows past the end of the model are skipped.
            if (row >= UnsubscribedModel_->rowCount()) continue;
            const std::string name = UnsubscribedModel_->GroupName(row);
            // Subscribes to the group and creates its two views under the translated names.
            SubscribeWithViews(server->Newsgroups(), name,
                               Lang("UnreadViewMessage", "Unread Messages").toStdString(),
                               Lang("WatchedViewMessage", "Watched Messages").toStdString());
            Subscribed_->addItem(QString::fromStdString(name));
            done.push_back(row);
        }
        UnsubscribedModel_->RemoveRows(done);
    }
    ShowGroupCount();
}

void TSetupNewsgroups::Unsubscribe(bool all) {
    TServer* server = Account();
    if (!server || Retrieving_) return;
    if (all) Subscribed_->selectAll();
    // The selection is copied first, because deleting an item inside the loop changes the list.
    const QList<QListWidgetItem*> items = Subscribed_->selectedItems();
    {
        TBusyCursor busy;
        for (QListWidgetItem* item : items) {
            const std::string name = item->text().toStdString();
            if (TNewsgroup* g = server->Newsgroups().Find(name)) {
                // The hook runs while the group still exists, before Unsubscribe removes it.
                if (OnUnsubscribing) OnUnsubscribing(*g);
                server->Newsgroups().Unsubscribe(name);
            }
            // The item is deleted even when no group of that name exists, so a name without a
            // group leaves the list too.
            delete item;
        }
    }
    // The left list is rebuilt so the unsubscribed names show there again.
    FillUnsubscribed(FilterEdit_->text());
}

void TSetupNewsgroups::Filter() {
    Panels_[0]->setText(Lang("FilteringMessage", "Filtering groups..."));
    Panels_[0]->repaint();
    FillUnsubscribed(FilterEdit_->text());
    Panels_[0]->setText(Lang("FinishedFilteringMessage", "Finished filtering groups"));
}

void TSetupNewsgroups::GetNew() {
    StartRetrieval(false, Lang("GettingNewMessage", "Getting new groups..."));
}

void TSetupNewsgroups::Reset() {
    if (QMessageBox::question(this, windowTitle(),
                              Lang("ResetListMessage", "Reset your newsgroup list - are you sure ?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    StartRetrieval(true, Lang("GettingGroupsMessage", "Getting groups..."));
}

void TSetupNewsgroups::done(int result) {
    // Answering No leaves the fetch running, but the Detach below cuts it off, so the dialog
    // closes and the fetch goes on without it.
    if (Retrieving_) {
        if (QMessageBox::question(this, windowTitle(),
                                  Lang("CancelMessage", "Cancel current online operation ?"),
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            TServer* server = Retrieving_;
            Detach();
            Retrieving_ = nullptr;
            // StopWorkers is called after the callbacks are detached, so the stopped fetch does
            // not report back into the dialog.
            server->StopWorkers();
        }
    }
    Detach();
    TSettings& s = Settings();
    // Accept and reject both pass through done, so every way of closing saves the geometry.
    s.SetSubscribeFormLeft(x());
    s.SetSubscribeFormTop(y());
    s.SetSubscribeFormWidth(width());
    s.SetSubscribeFormHeight(height());
    QDialog::done(result);
}

} // namespace tarnel::ui
