/*
 * An account's subscribed groups and a comma-separated string of chosen names fill two list
 * widgets. The chosen names go to the right list in their given order, and every other group goes
 * to the left. Add and Remove move items' text between the lists, and each move recounts the left
 * list into the status label. Result joins the right list back with commas.
 */
#include "ui/GroupPickerForm.h"

#include "app/LangFile.h"
#include "app/TextUtils.h"
#include "model/Groups.h"
#include "model/Servers.h"
#include "ui/TranslateForm.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {

QString Lang(const char* key, const char* fallback) {
    // Every text is looked up under the dialog's own section name, with the given English text
    // passed as the fallback argument.
    return QString::fromStdString(LangString("AltSetupNewsgroups", key, fallback));
}

} // namespace

TAltSetupNewsgroups::TAltSetupNewsgroups(TServer& server, const QString& chosen, QWidget* parent)
    : QDialog(parent) {
    setObjectName("AltSetupNewsgroups");
    setProperty("helpPage", "editor.htm");
    setWindowTitle("Select Newsgroups");
    Status_ = new QLabel(Lang("LoadingMessage", "Loading groups..."), this);
    Status_->setObjectName("StatusLabel");
    Available_ = new QListWidget(this);
    Available_->setObjectName("AvailableGroups");
    Available_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Chosen_ = new QListWidget(this);
    Chosen_->setObjectName("ChosenGroups");
    Chosen_->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    QPushButton* add = button("AddButton", "Add >");
    QPushButton* remove = button("RemoveButton", "< Remove");
    QPushButton* addAll = button("AddAllButton", "Add all >>");
    QPushButton* removeAll = button("RemoveAllButton", "<< Remove all");
    connect(add, &QPushButton::clicked, this, [this] { Add(false); });
    connect(addAll, &QPushButton::clicked, this, [this] { Add(true); });
    connect(remove, &QPushButton::clicked, this, [this] { Remove(false); });
    connect(removeAll, &QPushButton::clicked, this, [this] { Remove(true); });
    connect(Available_, &QListWidget::itemDoubleClicked, this, [this] { Add(false); });
    connect(Chosen_, &QListWidget::itemDoubleClicked, this, [this] { Remove(false); });

    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {add, remove, addAll, removeAll})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName("OK");
    box->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(Lang("SubscribedLabel", "Subscribed newsgroups:"), this), 0, 0);
    grid->addWidget(new QLabel(Lang("ChosenLabel", "Send to:"), this), 0, 2);
    grid->addWidget(Available_, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(Chosen_, 1, 2);
    grid->addWidget(Status_, 2, 0, 1, 3);
    grid->addWidget(box, 3, 0, 1, 3);
    resize(620, 400);

    QStringList already;
    // The string is split on commas, empty parts are dropped and each name is trimmed: "a, b,,c "
    // gives a, b and c, and a part of blanks only is skipped.
    for (const QString& g : chosen.split(',', Qt::SkipEmptyParts))
        if (!g.trimmed().isEmpty()) already << g.trimmed();
    TNewsgroups& groups = server.Newsgroups();
    for (int i = 0; i < groups.Count(); ++i) {
        const QString name = QString::fromStdString(groups.Item(i).GroupName());
        // Names already chosen stay out of the left list, so no group is in both; a chosen name
        // that is not subscribed still goes on the right.
        if (!already.contains(name)) Available_->addItem(name);
    }
    Chosen_->addItems(already);
    TranslateForm(this);
    UpdateStatus();
}

void TAltSetupNewsgroups::Add(bool all) {
    // The index advances only when an item stays, because taking one shifts the later items up:
    // with A, B and C where A and B are selected, A is taken at 0 and then B is at 0 too.
    for (int i = 0; i < Available_->count();) {
        QListWidgetItem* item = Available_->item(i);
        if (all || item->isSelected()) {
            // takeItem removes the item and returns it without deleting it, so its text goes into
            // a new item and the old one is deleted here.
            Chosen_->addItem(Available_->takeItem(i)->text());
            delete item;
        } else {
            ++i;
        }
    }
    UpdateStatus();
}

void TAltSetupNewsgroups::Remove(bool all) {
    for (int i = 0; i < Chosen_->count();) {
        QListWidgetItem* item = Chosen_->item(i);
        if (all || item->isSelected()) {
            Available_->addItem(Chosen_->takeItem(i)->text());
            delete item;
        } else {
            ++i;
        }
    }
    // The left list is sorted again so returned names fall back into order; Add never sorts the
    // right list, which keeps the order of choosing.
    Available_->sortItems();
    UpdateStatus();
}

void TAltSetupNewsgroups::UpdateStatus() {
    // The count is of the left list only, the groups still available.
    Status_->setText(Lang("GroupsMessage", "%%GROUPCOUNT%% groups")
                         .replace("%%GROUPCOUNT%%", QString::number(Available_->count())));
}

QString TAltSetupNewsgroups::Result() const {
    QStringList out;
    for (int i = 0; i < Chosen_->count(); ++i)
        out << Chosen_->item(i)->text();
    // Names are joined with bare commas, with no blanks between them.
    return out.join(',');
}

} // namespace tarnel::ui
