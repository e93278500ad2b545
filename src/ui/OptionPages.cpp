/*
 * Builds a settings dialog out of a tree on the left and a stack of pages on the right. AddPage
 * creates each page, adds it to the stack and records its stack index on a tree item, and
 * selecting that item shows the page. Finish lays out the tree, the pages and the buttons and
 * hooks the editing controls, so it must run after every page exists. The Apply button's enabled
 * state is the only record of unsaved changes. Apply, which OK also runs, calls the subclass's
 * Validate and then Save, and clears that state only when both succeed.
 */
#include "ui/OptionPages.h"

#include "app/Exceptions.h"
#include "app/LangFile.h"
#include "app/Log.h"
#include "ui/HelpViewer.h"
#include "ui/TranslateForm.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

namespace {
// This role holds the page's stack index. Qt::UserRole is kept for the untranslated caption. Nodes
// made by AddNode have no value in this role, and the tree's handler and ShowPage both rely on
// that absence.
constexpr int kPageRole = Qt::UserRole + 1;
} // namespace

TOptionPages::TOptionPages(const char* name, const QString& caption, QWidget* parent) : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(caption);
    Tree_ = new QTreeWidget(this);
    Tree_->setObjectName("OptionsTree");
    Tree_->setHeaderHidden(true);
    Tree_->setRootIsDecorated(false);
    Tree_->setFixedWidth(130);
    Pages_ = new QStackedWidget(this);
    Pages_->setObjectName("Pages");
    connect(Tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A node without a page of its own shows its first child's.
        if (item && !item->data(0, kPageRole).isValid() && item->childCount() > 0) item = item->child(0);
        if (item && item->data(0, kPageRole).isValid())
            Pages_->setCurrentIndex(item->data(0, kPageRole).toInt());
    });

    auto button = [this](const char* objectName, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(objectName);
        return b;
    };
    OK_ = button("OK", "OK");
    OK_->setDefault(true);
    Cancel_ = button("Cancel", "Cancel");
    Apply_ = button("Apply", "&Apply");
    // Apply starts disabled. HasChanges reads this enabled state, so it must stay false until a
    // watched control or Changed() reports an edit.
    Apply_->setEnabled(false);
    Help_ = button("Help", "Help");
    ConnectHelp(Help_);
    connect(OK_, &QPushButton::clicked, this, &TOptionPages::accept);
    connect(Cancel_, &QPushButton::clicked, this, &TOptionPages::reject);
    // The result is dropped because a refusal has already been shown to the user by the time Apply
    // returns.
    connect(Apply_, &QPushButton::clicked, this, [this] { Apply(); });
}

QString TOptionPages::Lang(const char* key, const char* fallback) const {
    // The dialog's object name is the language section, so the same key can have a different text
    // in each dialog.
    return QString::fromStdString(LangString(objectName().toStdString(), key, fallback));
}

QTreeWidgetItem* TOptionPages::Root() {
    // The root is made lazily, on the first AddPage call without a node. A dialog that gives every
    // page a node never gets a "Settings" item.
    if (!Root_) {
        Root_ = new QTreeWidgetItem(Tree_, QStringList(Lang("SettingsHeader", "Settings")));
        Root_->setFlags(Qt::ItemIsEnabled);
        QFont bold = Root_->font(0);
        bold.setBold(true);
        Root_->setFont(0, bold);
    }
    return Root_;
}

QTreeWidgetItem* TOptionPages::AddNode(const char* key, const char* text) {
    Tree_->setRootIsDecorated(true);
    auto* item = new QTreeWidgetItem(Tree_, QStringList(Lang(key, text)));
    // The untranslated text is stored here so that CurrentPage returns the same value whatever
    // language the tree shows.
    item->setData(0, Qt::UserRole, QString(text));
    QFont bold = item->font(0);
    bold.setBold(true);
    item->setFont(0, bold);
    return item;
}

QWidget* TOptionPages::AddPage(const char* key, const char* text, QTreeWidgetItem* node) {
    auto* item = new QTreeWidgetItem(node ? node : Root(), QStringList(Lang(key, text)));
    item->setData(0, Qt::UserRole, QString(text));
    auto* page = new QWidget(Pages_);
    // For example, "ConfirmationHeader" becomes "ConfirmationPage" and "SendingHeader2" becomes
    // "SendingPage2". PageLayout builds its band names from this name.
    page->setObjectName(QString(key).replace("Header", "Page"));
    // addWidget returns indices in the order pages are added, so ShowPage(0) means the first page
    // added.
    item->setData(0, kPageRole, Pages_->addWidget(page));
    return page;
}

void TOptionPages::SetTreeWidth(int width) {
    Tree_->setFixedWidth(width);
}

void TOptionPages::Finish() {
    Tree_->expandAll();
    ShowPage(0);
    auto* body = new QHBoxLayout;
    body->addWidget(Tree_);
    body->addWidget(Pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {OK_, Cancel_, Apply_, Help_})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    TranslateForm(this);
    // Only controls that already exist under the pages get connected, which is why Finish must
    // follow the building of the pages. Controls added later report their edits through Changed().
    WatchChanges(Pages_);
}

void TOptionPages::ShowPage(int index) {
    // The walk stops at the first item that carries the index. An index no item carries leaves the
    // current selection alone.
    for (QTreeWidgetItemIterator it(Tree_); *it; ++it)
        if ((*it)->data(0, kPageRole).isValid() && (*it)->data(0, kPageRole).toInt() == index) {
            Tree_->setCurrentItem(*it);
            return;
        }
}

QString TOptionPages::CurrentPage() const {
    QTreeWidgetItem* item = Tree_->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

void TOptionPages::WatchChanges(QWidget* widget) {
    auto changed = [this] { Changed(); };
    for (auto* e : widget->findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(e->parent())) connect(e, &QLineEdit::textChanged, this, changed);
    for (auto* b : widget->findChildren<QAbstractButton*>())
        if (b->isCheckable()) connect(b, &QAbstractButton::toggled, this, changed);
    for (auto* d : widget->findChildren<QDateTimeEdit*>())
        connect(d, &QDateTimeEdit::dateTimeChanged, this, changed);
    for (auto* s : widget->findChildren<QSpinBox*>())
        connect(s, &QSpinBox::valueChanged, this, changed);
    for (auto* c : widget->findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, changed);
}

void TOptionPages::Changed() {
    if (!Filling_) Apply_->setEnabled(true);
}

bool TOptionPages::HasChanges() const {
    return Apply_->isEnabled();
}

void TOptionPages::Refuse(const QString& text) {
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

bool TOptionPages::Apply() {
    if (!Validate()) return false;
    try {
        // If Save throws, the full description goes to the log and the short reason goes to the
        // user. Apply stays enabled, so the edits still count as unsaved.
        Save();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        Refuse(QString::fromStdString(UserReason(e)));
        return false;
    }
    Apply_->setEnabled(false);
    return true;
}

void TOptionPages::accept() {
    // OK closes the dialog only when the save succeeds. It runs Apply even when nothing changed,
    // so Save must cope with having no changes.
    if (Apply()) QDialog::accept();
}

} // namespace tarnel::ui
