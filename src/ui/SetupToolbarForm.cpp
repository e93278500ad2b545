/*
 * Lets the user pick which actions a window's toolbar shows and in what order, then stores that
 * choice in settings and rebuilds the toolbar. TSetupToolbar fills two lists from the window's
 * actions and the stored entries. Each list item carries its action number under kTagRole, with -1
 * meaning a separator. The move, remove and reorder handlers only shift items between and within
 * the lists, and Entries reads the number column back. SetupToolbar loads the named settings list,
 * runs the dialog, writes the result (or the built-in defaults), saves it, and then refills the
 * toolbar.
 */
#include "ui/SetupToolbarForm.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "ui/DialogButton.h"
#include "ui/ToolbarList.h"
#include "ui/TranslateForm.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <optional>

namespace tarnel::ui {

namespace {

// Item data role holding an item's action number, or -1 for a separator; Entries writes exactly
// these numbers back.
constexpr int kTagRole = Qt::UserRole + 1;

// The list caption is the tooltip when there is one, else the text. When the text is used and the
// icon text differs, both are shown: text "Reply" with icon text "Re" gives "Reply (Re)". Mnemonic
// ampersands are removed last.
QString ActionCaption(const QAction* action) {
    QString caption = action->toolTip().isEmpty() ? action->text() : action->toolTip();
    if (caption == action->text() && action->iconText() != action->text() && !action->iconText().isEmpty())
        caption = action->text() + " (" + action->iconText() + ")";
    return caption.remove('&');
}

} // namespace

TSetupToolbar::TSetupToolbar(const QList<QAction*>& actions, const QStringList& entries, QWidget* parent)
    : QDialog(parent), Actions_(actions) {
    setObjectName("SetupToolbar");
    setWindowTitle("Setup Toolbar");
    setProperty("helpPage", "toolbar.htm");
    Source_ = new QListWidget(this);
    Source_->setObjectName("SourceList");
    Target_ = new QListWidget(this);
    Target_->setObjectName("TargetList");
    for (QListWidget* list : {Source_, Target_}) {
        list->setIconSize(QSize(22, 22));
        list->setMinimumWidth(230);
    }
    Add_ = DialogButton(this, "AddButton", ">");
    Remove_ = DialogButton(this, "RemoveButton", "<");
    Up_ = DialogButton(this, "UpButton", "Up");
    Down_ = DialogButton(this, "DownButton", "Down");
    Default_ = DialogButton(this, "Default", "Default");
    OK_ = DialogButton(this, "Button1", "OK");
    OK_->setDefault(true);
    Cancel_ = DialogButton(this, "Cancel", "Cancel");

    // The toolbar's entries in order; then every other action with a number and an icon.
    QList<int> shown;
    // Entries that do not parse as numbers are skipped. A number that matches no action's Tag adds
    // nothing and is not recorded in shown.
    for (const QString& entry : entries) {
        const std::optional<int32_t> tag = ParseInt(entry.trimmed().toStdString());
        if (!tag) continue;
        if (*tag == -1) {
            Target_->addItem(MakeItem(nullptr));
            continue;
        }
        // Only the first action carrying the tag is placed on the toolbar list.
        for (QAction* a : Actions_)
            if (a->property("Tag").toInt() == *tag) {
                Target_->addItem(MakeItem(a));
                shown << *tag;
                break;
            }
    }
    for (QAction* a : Actions_) {
        const int tag = a->property("Tag").toInt();
        // Icons come from the desktop's theme, which may lack some: an action without one is
        // still offered, the toolbar shows its text.
        if (tag > 0 && !shown.contains(tag)) {
            // Two actions sharing a tag are offered once: the first one found in Source_ keeps the
            // place.
            bool listed = false;
            for (int i = 0; i < Source_->count() && !listed; ++i)
                listed = Source_->item(i)->data(kTagRole).toInt() == tag;
            if (!listed) Source_->addItem(MakeItem(a));
        }
    }
    // One separator always sits last among the available items. AddSelected copies it rather than
    // moving it, so it can be added any number of times.
    Source_->addItem(MakeItem(nullptr));

    connect(Add_, &QPushButton::clicked, this, &TSetupToolbar::AddSelected);
    connect(Remove_, &QPushButton::clicked, this, &TSetupToolbar::RemoveSelected);
    connect(Up_, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(Down_, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(Source_, &QListWidget::itemDoubleClicked, this, &TSetupToolbar::AddSelected);
    connect(Target_, &QListWidget::itemDoubleClicked, this, &TSetupToolbar::RemoveSelected);
    connect(Source_, &QListWidget::itemSelectionChanged, this, &TSetupToolbar::UpdateButtons);
    connect(Target_, &QListWidget::itemSelectionChanged, this, &TSetupToolbar::UpdateButtons);
    connect(Default_, &QPushButton::clicked, this, [this] {
        Defaults_ = true;
        accept();
    });
    connect(OK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel_, &QPushButton::clicked, this, &QDialog::reject);
    UpdateButtons();

    auto* sourceLabel = new QLabel("Available Buttons", this);
    sourceLabel->setObjectName("SourceLabel");
    auto* targetLabel = new QLabel("Selected Buttons", this);
    targetLabel->setObjectName("TargetLabel");
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(Add_);
    middle->addWidget(Remove_);
    middle->addSpacing(16);
    middle->addWidget(Up_);
    middle->addWidget(Down_);
    middle->addStretch();
    auto* grid = new QGridLayout;
    grid->addWidget(sourceLabel, 0, 0);
    grid->addWidget(targetLabel, 0, 2);
    grid->addWidget(Source_, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(Target_, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Default_);
    buttons->addStretch();
    buttons->addWidget(OK_);
    buttons->addWidget(Cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
    TranslateForm(this);
    resize(600, 420);
}

QListWidgetItem* TSetupToolbar::MakeItem(QAction* action) const {
    auto* item = new QListWidgetItem;
    if (action) {
        item->setIcon(action->icon());
        item->setText(ActionCaption(action));
        item->setData(kTagRole, action->property("Tag").toInt());
    } else {
        item->setText("Separator");
        item->setData(kTagRole, -1);
    }
    return item;
}

void TSetupToolbar::AddSelected() {
    QListWidgetItem* item = Source_->currentItem();
    if (!item || !item->isSelected()) return;
    const bool separator = item->data(kTagRole).toInt() == -1;
    // A separator is cloned, so the available one stays put. Any other item is taken out of
    // Source_, so an action can sit on the toolbar at most once.
    Target_->addItem(separator ? item->clone() : Source_->takeItem(Source_->row(item)));
    // Selecting the newly added last row lets Up and Down act on it at once.
    Target_->setCurrentRow(Target_->count() - 1);
    UpdateButtons();
}

void TSetupToolbar::RemoveSelected() {
    QListWidgetItem* item = Target_->currentItem();
    if (!item || !item->isSelected()) return;
    QListWidgetItem* taken = Target_->takeItem(Target_->row(item));
    // Separators are not returned to the available list, because that list already keeps one
    // permanently.
    if (taken->data(kTagRole).toInt() == -1) {
        delete taken;
    } else {
        // Back among the available ones, before the separator that stays last.
        Source_->insertItem(std::max(0, Source_->count() - 1), taken);
    }
    UpdateButtons();
}

// step is -1 for Up and 1 for Down. The bounds check turns a move past either end into a no-op.
void TSetupToolbar::MoveSelected(int step) {
    QListWidgetItem* item = Target_->currentItem();
    if (!item || !item->isSelected()) return;
    const int row = Target_->row(item);
    const int to = row + step;
    if (to < 0 || to >= Target_->count()) return;
    // Taking the item out first and reinserting it at the target row works in both directions. For
    // example, row 2 with step -1 is taken out and inserted back at row 1.
    Target_->insertItem(to, Target_->takeItem(row));
    Target_->setCurrentRow(to);
    UpdateButtons();
}

void TSetupToolbar::UpdateButtons() {
    Add_->setEnabled(!Source_->selectedItems().isEmpty());
    const bool selected = !Target_->selectedItems().isEmpty();
    Remove_->setEnabled(selected);
    // The row of the first selected item decides whether Up (not first) and Down (not last) are
    // enabled.
    const int row = selected ? Target_->row(Target_->selectedItems().first()) : -1;
    Up_->setEnabled(selected && row > 0);
    Down_->setEnabled(selected && row < Target_->count() - 1);
}

// Returns the numbers in the toolbar list's order, with -1 for each separator, e.g. "5", "-1",
// "7".
QStringList TSetupToolbar::Entries() const {
    QStringList entries;
    for (int i = 0; i < Target_->count(); ++i)
        entries << QString::number(Target_->item(i)->data(kTagRole).toInt());
    return entries;
}

bool SetupToolbar(QWidget* parent, const QString& listName, const QList<QAction*>& actions, QToolBar* bar) {
    TSettings& s = Settings();
    // Only these three list names are accepted. Any other name returns false before the dialog is
    // shown.
    TSettingsList* list = listName == "MainToolbar"   ? &s.MainToolbar()
                          : listName == "EditToolbar" ? &s.EditToolbar()
                          : listName == "ViewToolbar" ? &s.ViewToolbar()
                                                      : nullptr;
    if (!list) return false;
    list->Load();
    // A list with nothing stored is first filled with the built-in entries, so the dialog opens on
    // what the toolbar actually shows.
    if (list->Count() == 0) list->Reset();
    QStringList entries;
    for (const std::string& item : list->Items())
        entries << QString::fromStdString(item);
    TSetupToolbar dialog(actions, entries, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The list is emptied before it is refilled, so the saved list holds only the dialog's result.
    list->Clear();
    if (dialog.DefaultsRequested()) {
        list->Reset();
    } else {
        for (const QString& entry : dialog.Entries())
            list->Add(entry.toStdString());
        // A toolbar without buttons is kept as the one entry 0, which names no action: an empty
        // list is the one never saved, which the toolbar fills with its built-in buttons.
        if (list->Count() == 0) list->Add("0");
    }
    try {
        list->Save();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        QMessageBox::warning(parent, dialog.windowTitle(), QString::fromStdString(UserReason(e)));
        // Reloading discards the unsaved in-memory changes, so the list again matches what is
        // stored.
        list->Load();
        return false;
    }
    if (bar) {
        // The toolbar is rebuilt from actions found by object name.
        QHash<QString, QAction*> byName;
        for (QAction* a : actions)
            byName.insert(a->objectName(), a);
        FillToolbar(*bar, *list, byName);
    }
    return true;
}

} // namespace tarnel::ui
