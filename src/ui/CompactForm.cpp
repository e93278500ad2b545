/*
 * Runs the Compact Messages dialog around a TCompactThread. StartStop starts the worker, or asks
 * it to stop when one is already running. The worker's Start and Done reports add or update the
 * row at the top of the action list and advance the bar. Finished joins the worker, checks the
 * store's tables again and sets the closing status. While the worker exists, the Close button,
 * Escape and the window's close box are all refused.
 */
#include "ui/CompactForm.h"

#include "app/Log.h"
#include "app/Outcome.h"
#include "store/CompactThread.h"
#include "store/DataModule.h"
#include "ui/ActionListPanel.h"
#include "ui/TranslateForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace tarnel::ui {

namespace {

QString Sizes(const TCompactResult& r) {
    return QString::fromStdString(HumanSize(r.Before) + " -> " + HumanSize(r.After));
}

} // namespace

TCompactMessages::TCompactMessages(const std::string& homeDir, QWidget* parent)
    : QDialog(parent), HomeDir_(homeDir) {
    setObjectName("CompactMessages");
    setWindowTitle("Compact Messages");
    setProperty("helpPage", "compaction.htm");
    TActionListPanel panel = BuildActionListPanel(this, "Press the start button to begin compacting.");
    Label_ = panel.Label;
    Progress_ = panel.Progress;
    Actions_ = panel.Actions;
    Start_ = panel.Start;
    Close_ = panel.Close;
    Label_->setAlignment(Qt::AlignCenter);
    Label_->setWordWrap(true);
    connect(Start_, &QPushButton::clicked, this, [this] { StartStop(); });
    connect(Close_, &QPushButton::clicked, this, &TCompactMessages::reject);
    TranslateForm(this);
    // One bar step per database, so the bar is full once every Done report has arrived.
    Progress_->setRange(0, static_cast<int>(TCompaction::DatabaseNames().size()));
    Progress_->setValue(0);
    resize(520, 320);
}

TCompactMessages::~TCompactMessages() = default;

void TCompactMessages::StartStop() {
    if (Thread_) {
        WriteLog("Cancelling compacting");
        Label_->setText("Cancelling - please wait, this may take a moment");
        // This is only a request: Thread_ stays set, and the dialog stays locked, until Finished
        // runs.
        Thread_->RequestStop();
        return;
    }
    WriteLog("Starting compacting");
    Label_->setText("Compacting messages - please wait...");
    Start_->setText("Stop");
    // Close is disabled for the run; reject and closeEvent also refuse while Thread_ is set.
    Close_->setEnabled(false);
    Actions_->clear();
    Progress_->setValue(0);
    TCompactThread::TReports reports;
    reports.Start = [this](const std::string& name) { Started(name); };
    reports.Done = [this](const TCompactResult& r) { Done(r); };
    Thread_ = std::make_unique<TCompactThread>(HomeDir_, std::move(reports), [this] { Finished(); });
    Thread_->SetInUseWait(InUseWait);
    Thread_->Start();
}

void TCompactMessages::Started(const std::string& name) {
    Actions_->insertTopLevelItem(
        0, new QTreeWidgetItem({"Compacting file " + QString::fromStdString(name), "Processing..."}));
}

void TCompactMessages::Done(const TCompactResult& r) {
    QTreeWidgetItem* row = Actions_->topLevelItem(0);
    const QString action = "Compacting file " + QString::fromStdString(r.Name);
    // Rows are matched by their text, so a Done without its own Start gets a fresh row instead of
    // overwriting the previous database's row.
    if (!row || row->text(0) != action) {
        // A database the run did not reach: shown all the same, with why.
        row = new QTreeWidgetItem({action, ""});
        Actions_->insertTopLevelItem(0, row);
    }
    switch (r.State) {
    case TCompactState::Compacted:
        row->setText(1, "Complete: " + Sizes(r));
        break;
    case TCompactState::Cancelled:
        row->setText(1, "Cancelled");
        break;
    default:
        row->setText(1, "Not compacted: " + QString::fromStdString(r.Reason));
        break;
    }
    // Every report, including those for databases the run did not reach, moves the bar one step.
    Progress_->setValue(Progress_->value() + 1);
}

void TCompactMessages::Finished() {
    // Thread_ is cleared first, so Running() turns false and the dialog can close again once
    // Finished returns.
    std::unique_ptr<TCompactThread> done = std::move(Thread_);
    done->Join();
    Start_->setText("&Start");
    Close_->setEnabled(true);
    Progress_->setValue(0);
    // The store is checked again as at the start.
    QString failure;
    try {
        if (HasDM()) DM().CheckTables();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(FailureOf(e, "check the tables of the store").UserText());
    }
    // The worker's own error replaces the table check's error; only when both are empty does the
    // first database that was in use or failed supply the message.
    if (!done->ErrorText().empty()) failure = QString::fromStdString(done->ErrorText());
    bool cancelled = false;
    for (const TCompactResult& r : done->Results()) {
        if (r.State == TCompactState::Cancelled) cancelled = true;
        if (failure.isEmpty() && (r.State == TCompactState::InUse || r.State == TCompactState::Failed))
            failure = QString::fromStdString(r.Name + ": " + r.Reason);
    }
    // A failure outranks a cancel: with one database cancelled and another failed, the status
    // shows the failure.
    if (!failure.isEmpty()) {
        WriteLog("Compacting failed: " + failure.toStdString());
        Label_->setText("Compacting failed - " + failure);
    } else if (cancelled) {
        WriteLog("Compacting cancelled");
        Label_->setText("Compacting cancelled");
    } else {
        WriteLog("Compacting complete");
        Label_->setText("Compacting complete");
    }
}

void TCompactMessages::reject() {
    if (!Thread_) QDialog::reject();
}

void TCompactMessages::closeEvent(QCloseEvent* event) {
    if (Thread_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace tarnel::ui
