/*
 * Shows the followed threads, one row per top-level message, in a dialog with its own thread
 * store, separate from any other copy. Rebuild fills the rows from that store and looks each row's
 * group name up in the servers. Synchronise and StopFollowing each change the store, then call
 * Clear and Rebuild so the rows show the new state. Each row keeps its root message ID, which is
 * how StopFollowing finds the messages for the selected rows.
 */
#include "ui/MyThreadsForm.h"

#include "app/Exceptions.h"
#include "app/TextUtils.h"
#include "model/Groups.h"
#include "model/Servers.h"
#include "organise/MyThreads.h"
#include "ui/BusyCursorAndHeading.h"
#include "ui/TranslateForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

// The last step, Rebuild, fills the list. It runs after TranslateForm, so the rows are added to a
// form whose captions are already translated.
TMyThreadsForm::TMyThreadsForm(TServers& servers, QWidget* parent)
    : QDialog(parent), Servers_(servers), Threads_(std::make_unique<TMyThreads>()) {
    setObjectName("MyThreads");
    setProperty("helpPage", "mythreads.htm");
    setWindowTitle("My Threads");
    List_ = new QTreeWidget(this);
    List_->setObjectName("ThreadList");
    List_->setRootIsDecorated(false);
    List_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List_->setHeaderLabels({"Subject", "Newsgroup", "Messages"});
    List_->header()->setStretchLastSection(false);
    List_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    List_->header()->resizeSection(1, 200);
    List_->header()->resizeSection(2, 80);
    Status_ = new QLabel(this);
    Status_->setObjectName("StatusLabel");
    // Each button's object name is set here, before TranslateForm runs.
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    QPushButton* sync = button("SyncMyThreads", "&Synchronise threads");
    Stop_ = button("StopFollowing", "Stop &following");
    QPushButton* close = button("CloseButton", "&Close");
    connect(sync, &QPushButton::clicked, this, &TMyThreadsForm::Synchronise);
    connect(Stop_, &QPushButton::clicked, this, &TMyThreadsForm::StopFollowing);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Stop following is enabled only while at least one row is selected.
    connect(List_, &QTreeWidget::itemSelectionChanged, this,
            [this] { Stop_->setEnabled(!List_->selectedItems().isEmpty()); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sync);
    buttons->addWidget(Stop_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(List_, 1);
    layout->addWidget(Status_);
    layout->addLayout(buttons);
    resize(640, 360);
    TranslateForm(this);
    Rebuild();
}

TMyThreadsForm::~TMyThreadsForm() = default;

// Loads the store and replaces every row. A row's group stays blank when its server or group ID is
// no longer found. The message column counts the messages in the root's thread.
void TMyThreadsForm::Rebuild() {
    Threads_->Load();
    List_->clear();
    for (int i = 0; i < Threads_->RootCount(); ++i) {
        const TNewsMessage root = Threads_->Root(i);
        QString group;
        if (TServer* s = Servers_.FindByID(Threads_->ServerOf(root.ID())))
            if (TNewsgroup* g = s->Newsgroups().FindByID(Threads_->GroupOf(root.ID())))
                group = QString::fromStdString(g->DisplayName());
        auto* item =
            new QTreeWidgetItem(List_, {QString::fromStdString(EscapeControls(root.GetInlineSubject())),
                                        group, QString::number(root.GetThreadMessages().size())});
        // StopFollowing reads this ID back to find the row's root message.
        item->setData(0, Qt::UserRole, root.ID());
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Clearing the list removes any selection, so no signal is relied on to disable the button.
    Stop_->setEnabled(false);
}

// The inner block ends the busy cursor before the list is rebuilt. With added 1 the status reads
// "1 new message followed"; with 3 it reads "3 new messages followed". A failure shows its user
// reason, and the list is rebuilt either way.
void TMyThreadsForm::Synchronise() {
    {
        TBusyCursor busy;
        try {
            const int added = Threads_->SyncAccountThreads(Servers_);
            Status_->setText(QString("%1 new message%2 followed").arg(added).arg(added == 1 ? "" : "s"));
        } catch (const std::exception& e) {
            Status_->setText(QString::fromStdString(UserReason(e)));
        }
    }
    Threads_->Clear();
    Rebuild();
}

// Rows whose ID the store no longer finds are skipped. With no selection, an empty vector is
// passed to UnfollowThreads.
void TMyThreadsForm::StopFollowing() {
    std::vector<TNewsMessage> roots;
    for (QTreeWidgetItem* item : List_->selectedItems())
        if (TNewsMessage m = Threads_->FindByID(item->data(0, Qt::UserRole).toInt())) roots.push_back(m);
    Threads_->UnfollowThreads(roots);
    Threads_->Clear();
    Rebuild();
}

} // namespace tarnel::ui
