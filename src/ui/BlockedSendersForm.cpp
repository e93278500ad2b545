/*
 * Shows the blocked senders in a single-column list and unblocks the selected one through
 * TBlockedSenders. The constructor builds the controls and fills the list. Each row shows the
 * sender with control characters escaped and keeps the raw text in its item data, which Remove
 * passes back to the store. The Remove button is enabled only while a row is selected.
 */
#include "ui/BlockedSendersForm.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "organise/BlockedSenders.h"
#include "ui/DialogButton.h"
#include "ui/HelpViewer.h"
#include "ui/TranslateForm.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

TBlockedSender::TBlockedSender(TBlockedSenders& senders, QWidget* parent)
    : QDialog(parent), Senders_(senders) {
    setObjectName("BlockedSender");
    setProperty("helpPage", "blockedsenders.htm");
    setWindowTitle("Blocked Senders");
    List_ = new QTreeWidget(this);
    List_->setObjectName("SenderList");
    List_->setRootIsDecorated(false);
    List_->setHeaderLabels({"Blocked Senders"});
    List_->setSelectionMode(QAbstractItemView::SingleSelection);
    Remove_ = DialogButton(this, "Remove", "&Remove");
    Close_ = DialogButton(this, "Close", "Close");
    Help_ = DialogButton(this, "Help", "Help");
    ConnectHelp(Help_);
    connect(Remove_, &QPushButton::clicked, this, [this] { Remove(); });
    connect(Close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(List_, &QTreeWidget::itemSelectionChanged, this,
            [this] { Remove_->setEnabled(!List_->selectedItems().isEmpty()); });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Remove_);
    buttons->addStretch();
    buttons->addWidget(Close_);
    buttons->addWidget(Help_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(List_, 1);
    layout->addLayout(buttons);
    TranslateForm(this);
    // Fill runs after the buttons exist, because it disables Remove.
    Fill();
    resize(480, 320);
}

void TBlockedSender::Fill() {
    List_->clear();
    try {
        for (const std::string& s : Senders_.List()) {
            auto* item = new QTreeWidgetItem(List_, {QString::fromStdString(EscapeControls(s))});
            // The unescaped text is kept for Remove, since the shown text can differ from what the
            // store holds.
            item->setData(0, Qt::UserRole, QString::fromStdString(s));
        }
    } catch (const std::exception& e) {
        // A failure to read the list is only logged; the dialog opens with whatever rows were
        // added.
        WriteLog(DescribeException(e));
    }
    Remove_->setEnabled(false);
}

void TBlockedSender::Remove() {
    QTreeWidgetItem* item = List_->currentItem();
    // Being current is not enough: an item can stay current after it has been deselected.
    if (!item || !item->isSelected()) return;
    try {
        Senders_.Remove(item->data(0, Qt::UserRole).toString().toStdString());
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(UserReason(e)));
        return;
    }
    // The row is deleted only after the store has removed the sender; on failure the row stays and
    // the user is warned.
    delete item;
    Remove_->setEnabled(!List_->selectedItems().isEmpty());
}

} // namespace tarnel::ui
