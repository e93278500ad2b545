/*
 * Runs the Index Messages dialog. The constructor builds the shared action-list panel and sizes
 * the bar by the subscribed groups. StartStop either starts a TIndexThread with those groups and
 * callbacks that fill the action list, bar and label, or asks a running thread to stop. Finished
 * is the thread's end callback: it takes the thread back, joins it and restores the buttons. While
 * Thread_ is set, the Close button, Escape and the window's close box are all refused.
 */
#include "ui/ReindexForm.h"

#include "app/Log.h"
#include "organise/Indexer.h"
#include "ui/ActionListPanel.h"
#include "ui/TranslateForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace tarnel::ui {

TIndexMessages::TIndexMessages(TServers& servers, QWidget* parent) : QDialog(parent), Servers_(servers) {
    setObjectName("IndexMessages");
    setProperty("helpPage", "reindexmessages.htm");
    setWindowTitle("Index Messages");
    TActionListPanel panel = BuildActionListPanel(this, "Press the start button to begin indexing.");
    Label_ = panel.Label;
    Progress_ = panel.Progress;
    Actions_ = panel.Actions;
    Start_ = panel.Start;
    Close_ = panel.Close;
    connect(Start_, &QPushButton::clicked, this, [this] { StartStop(); });
    connect(Close_, &QPushButton::clicked, this, &TIndexMessages::reject);
    TranslateForm(this);
    // The range is at least 1, because a 0..0 range would make QProgressBar show a busy indicator
    // instead of an empty bar.
    Progress_->setRange(0, std::max<int>(1, static_cast<int>(SubscribedGroups(servers).size())));
    Progress_->setValue(0);
    resize(520, 360);
}

TIndexMessages::~TIndexMessages() = default;

void TIndexMessages::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shown_ makes a second showing schedule no second automatic start.
    if (Shown_) return;
    Shown_ = true;
    QTimer::singleShot(500, this, [this] {
        // The Thread_ check matters if the user pressed Start during the 500 ms wait: without it
        // this call would turn that run into a Stop.
        if (AutoStart && !Thread_) StartStop();
    });
}

void TIndexMessages::StartStop() {
    // While running, a press only requests a stop. Thread_ stays set until Finished runs, so the
    // dialog still cannot close.
    if (Thread_) {
        WriteLog("Cancelling indexing");
        Label_->setText("Cancelling - please wait, this may take a moment");
        Thread_->RequestStop();
        return;
    }
    WriteLog("Starting indexing");
    Label_->setText("Indexing messages - please wait...");
    Start_->setText("Stop");
    Close_->setEnabled(false);
    Actions_->clear();
    // The groups are read again here, so subscriptions changed since the constructor are counted
    // and the bar's range matches them.
    std::vector<TReindexGroup> groups = SubscribedGroups(Servers_);
    Progress_->setRange(0, std::max<int>(1, static_cast<int>(groups.size())));
    Progress_->setValue(0);
    TReindexProgress progress;
    progress.Action = [this](const std::string& action, const std::string& state) {
        // Each new action goes in as row 0, so ActionProgress below always updates the newest
        // action's state column.
        Actions_->insertTopLevelItem(
            0, new QTreeWidgetItem({QString::fromStdString(action), QString::fromStdString(state)}));
    };
    progress.ActionProgress = [this](const std::string& state) {
        if (QTreeWidgetItem* top = Actions_->topLevelItem(0)) top->setText(1, QString::fromStdString(state));
    };
    // The bar moves one per step; with 3 groups, three steps fill the 0..3 range.
    progress.Step = [this] { Progress_->setValue(Progress_->value() + 1); };
    progress.Status = [this](const std::string& status) { Label_->setText(QString::fromStdString(status)); };
    Thread_ = std::make_unique<TIndexThread>(std::move(groups), std::move(progress), [this] { Finished(); });
    Thread_->Start();
}

void TIndexMessages::Finished() {
    // Thread_ is moved out first, so Running() is false and closing is allowed again. The local
    // keeps the thread alive through Join and ErrorText.
    std::unique_ptr<TIndexThread> done = std::move(Thread_);
    done->Join();
    Start_->setText("&Start");
    Close_->setEnabled(true);
    Progress_->setValue(0);
    // Without an error, the label keeps the last status the thread reported.
    if (!done->ErrorText().empty()) Label_->setText(QString::fromStdString(done->ErrorText()));
}

void TIndexMessages::reject() {
    if (!Thread_) QDialog::reject();
}

void TIndexMessages::closeEvent(QCloseEvent* event) {
    if (Thread_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace tarnel::ui
