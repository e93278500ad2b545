/*
 * Edits one subscribed group's display name and purge rule on two pages of a property-page frame.
 * Load copies the group's values into the widgets while Loading_ stops SetModified from reacting.
 * After that, any edit sets Modified_ and enables the frame's Apply button. Apply, called from the
 * frame's Apply button or from accept, checks the name and then writes all three values. On
 * success it clears the modified state.
 */
#include "ui/NewsgroupOptionsForm.h"

#include "app/Exceptions.h"
#include "app/LangFile.h"
#include "model/Groups.h"
#include "model/PurgeRule.h"
#include "ui/TranslateForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

// The change handlers are connected only after Load, so filling the widgets never counts as an
// edit.
TNewsgroupOptions::TNewsgroupOptions(TNewsgroup& group, QWidget* parent)
    : QDialog(parent), Group_(group), Frame_(this, "NewsgroupOptions") {
    setObjectName("NewsgroupOptions");
    setProperty("helpPage", "newsgroupoptions.htm");
    setWindowTitle("Newsgroup Options");

    QWidget* general = Frame_.AddPage("GeneralHeader", "General");
    Name_ = new QLineEdit(general);
    Name_->setObjectName("NewsgroupName");
    auto* form = new QFormLayout(general);
    form->setContentsMargins(0, 8, 0, 0);
    auto* nameLabel = new QLabel("Newsgroup Name:", general);
    nameLabel->setObjectName("NewsgroupNameLabel");
    nameLabel->setBuddy(Name_);
    form->addRow(nameLabel, Name_);

    QWidget* purging = Frame_.AddPage("PurgingHeader", "Purging");
    NoPurge_ = new QRadioButton("Do not purge messages.", purging);
    NoPurge_->setObjectName("NoPurge");
    PurgeServer_ =
        new QRadioButton("Purge messages when they are no longer available on the server.", purging);
    PurgeServer_->setObjectName("PurgeServer");
    PurgeDays_ = new QRadioButton("Purge messages older than", purging);
    PurgeDays_->setObjectName("PurgeDays");
    DaysOld_ = new QSpinBox(purging);
    DaysOld_->setObjectName("DaysOld");
    // The spin box accepts only 1 to kMaxPurgeDays, so Apply never sees a count of zero or below.
    DaysOld_->setRange(1, kMaxPurgeDays);
    auto* days = new QLabel("days.", purging);
    days->setObjectName("DaysLabel");
    auto* byAge = new QHBoxLayout;
    byAge->addWidget(PurgeDays_);
    byAge->addWidget(DaysOld_);
    byAge->addWidget(days);
    byAge->addStretch();
    auto* choices = new QVBoxLayout(purging);
    choices->setContentsMargins(0, 8, 0, 0);
    choices->addWidget(NoPurge_);
    choices->addWidget(PurgeServer_);
    choices->addLayout(byAge);

    // The frame calls Apply when its Apply button is pressed.
    Frame_.Finish([this] { Apply(); });

    TranslateForm(this);
    Load();
    auto changed = [this] { SetModified(true); };
    connect(Name_, &QLineEdit::textChanged, this, changed);
    for (QRadioButton* b : {NoPurge_, PurgeServer_, PurgeDays_})
        connect(b, &QRadioButton::toggled, this, changed);
    connect(DaysOld_, &QSpinBox::valueChanged, this, changed);
    // The number of days counts only for purging by age.
    connect(PurgeDays_, &QRadioButton::toggled, DaysOld_, &QSpinBox::setEnabled);
    // The dialog is made at least 560 by 260, and larger if its contents need it.
    resize(sizeHint().expandedTo(QSize(560, 260)));
}

void TNewsgroupOptions::ShowPage(int page) {
    Frame_.ShowPage(page);
}

// Any purge mode other than pmGone or pmByAge checks "Do not purge". The final SetModified(false)
// runs after Loading_ is cleared, so it takes effect and disables the Apply button.
void TNewsgroupOptions::Load() {
    Loading_ = true;
    Name_->setText(QString::fromStdString(Group_.DisplayName()));
    NoPurge_->setChecked(Group_.DoPurge() != pmGone && Group_.DoPurge() != pmByAge);
    PurgeServer_->setChecked(Group_.DoPurge() == pmGone);
    PurgeDays_->setChecked(Group_.DoPurge() == pmByAge);
    DaysOld_->setValue(Group_.PurgeDays());
    DaysOld_->setEnabled(PurgeDays_->isChecked());
    Loading_ = false;
    SetModified(false);
}

// While Loading_ is true the call does nothing, leaving Modified_ and the Apply button as they
// were.
void TNewsgroupOptions::SetModified(bool modified) {
    if (Loading_) return;
    Modified_ = modified;
    Frame_.ApplyButton()->setEnabled(modified);
}

// With nothing changed this returns true at once and writes nothing. A refused name shows a
// warning, brings General to the front, focuses the name and returns false. Modified_ stays true
// after any failure, so the next Apply tries again.
bool TNewsgroupOptions::Apply() {
    if (!Modified_) return true;
    const std::string name = Name_->text().toStdString();
    if (!IsValidGroupDisplayName(name)) {
        QMessageBox::warning(this, windowTitle(),
                             "Enter the name the newsgroup is shown by: not only blanks, without control "
                             "characters, at most 255 bytes");
        ShowPage(0);
        Name_->setFocus();
        return false;
    }
    // The age option wins, then the server option, and otherwise the mode is pmNever. For example,
    // PurgeServer checked gives pmGone.
    const int32_t mode = PurgeDays_->isChecked() ? pmByAge : PurgeServer_->isChecked() ? pmGone : pmNever;
    try {
        Group_.SetDisplayName(name);
        Group_.SetDoPurge(mode);
        // The day count is written whatever mode is chosen. The setters run in order, so if one of
        // them throws, the ones before it have already been called.
        Group_.SetPurgeDays(DaysOld_->value());
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(UserReason(e)));
        return false;
    }
    SetModified(false);
    return true;
}

// If Apply fails, the dialog stays open with the edits kept.
void TNewsgroupOptions::accept() {
    if (!Apply()) return;
    QDialog::accept();
}

} // namespace tarnel::ui
