/*
 * Builds a properties dialog's frame in two phases: the constructor makes the options tree with
 * its bold root and the page stack, each AddPage pairs a new child node of that root with a new
 * page on the stack, and Finish wires the tree to the stack, adds the buttons and lays everything
 * out. Because the nth child of the root and the nth page of the stack are always added together,
 * a node's index under the root is its page's index in the stack. Both the tree's selection
 * handler and ShowPage rely on that.
 */
#include "ui/PropertyPages.h"

#include "app/LangFile.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnel::ui {

TPropertyPages::TPropertyPages(QDialog* dialog, std::string langSection)
    : Dialog_(dialog), LangSection_(std::move(langSection)) {
    Tree_ = new QTreeWidget(dialog);
    Tree_->setObjectName("OptionsTree");
    Tree_->setHeaderHidden(true);
    Tree_->setRootIsDecorated(false);
    Tree_->setFixedWidth(140);
    Pages_ = new QStackedWidget(dialog);
    Pages_->setObjectName("Pages");
    auto* root = new QTreeWidgetItem(Tree_, QStringList(Lang("SettingsHeader", "Settings")));
    // Enabled but not selectable, so a click on the root does not change the shown page.
    root->setFlags(Qt::ItemIsEnabled);
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(0, bold);
}

QString TPropertyPages::Lang(const char* key, const char* defaultText) const {
    return QString::fromStdString(LangString(LangSection_, key, defaultText));
}

QWidget* TPropertyPages::AddPage(const char* key, const char* defaultText) {
    const QString title = Lang(key, defaultText);
    new QTreeWidgetItem(Tree_->topLevelItem(0), QStringList(title));
    auto* page = new QWidget(Pages_);
    auto* header = new QLabel(title, page);
    header->setObjectName(key);
    QFont font = header->font();
    font.setBold(true);
    // The page title is one fifth larger than the page's own font.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    header->setFont(font);
    auto* rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto* content = new QWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(header);
    layout->addWidget(rule);
    layout->addWidget(content);
    layout->addStretch(1);
    Pages_->addWidget(page);
    return content;
}

void TPropertyPages::Finish(const std::function<void()>& apply) {
    Tree_->expandAll();
    QStackedWidget* pages = Pages_;
    // The handler runs in the dialog's context, so it is dropped with the dialog; only the stack
    // is captured, not this object.
    QObject::connect(Tree_, &QTreeWidget::currentItemChanged, Dialog_, [pages](QTreeWidgetItem* item) {
        // The root has no parent and is skipped; a child's position under the root picks the stack
        // page.
        if (item && item->parent()) pages->setCurrentIndex(item->parent()->indexOfChild(item));
    });
    // Done after the connect, so the handler fires and the first page is in front when the dialog
    // opens.
    Tree_->setCurrentItem(Tree_->topLevelItem(0)->child(0));

    auto* ok = new QPushButton("OK", Dialog_);
    ok->setObjectName("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", Dialog_);
    cancel->setObjectName("Cancel");
    Apply_ = new QPushButton("Apply", Dialog_);
    Apply_->setObjectName("Apply");
    QObject::connect(ok, &QPushButton::clicked, Dialog_, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, Dialog_, &QDialog::reject);
    // Apply leaves the dialog open; only OK and Cancel close it.
    QObject::connect(Apply_, &QPushButton::clicked, Dialog_, [apply] { apply(); });

    auto* body = new QHBoxLayout;
    body->addWidget(Tree_);
    // The stack takes all the spare width; the tree keeps its fixed 140 pixels.
    body->addWidget(Pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(Apply_);
    auto* layout = new QVBoxLayout(Dialog_);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
}

void TPropertyPages::ShowPage(int page) {
    // child returns null for an index outside the added pages, so such a call changes nothing.
    if (QTreeWidgetItem* item = Tree_->topLevelItem(0)->child(page)) Tree_->setCurrentItem(item);
}

} // namespace tarnel::ui
