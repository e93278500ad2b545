/*
 * Edits the keyboard shortcuts of three screens and stores them. TShortcutTree lists the main
 * window's tagged actions, the viewer's actions and a fixed table of editor actions under three
 * roots. Each leaf holds its form number, action number and binding in item data roles. Change
 * asks TSelectShortcut for a key, and BindingFromKey turns that key back into a stored binding.
 * TShortcutsForm::accept calls Save, which rewrites the whole store from the leaves; if that
 * fails, the dialog stays open.
 */
#include "ui/ShortcutsForm.h"

#include "ui/ViewMessageForm.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "organise/Shortcuts.h"
#include "ui/DialogButton.h"
#include "ui/Shortcuts.h"
#include "ui/TranslateForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tarnel::ui {

namespace {

// Leaf item data roles in column 0: the form number, the action number, and the binding as stored
// (0 means none).
constexpr int kFormRole = Qt::UserRole + 1;
constexpr int kActionRole = Qt::UserRole + 2;
constexpr int kBindingRole = Qt::UserRole + 3;

struct TActionName {
    int Tag;
    const char* Hint;
};

// The actions of the message viewer and of the message editor that take bindings.
const std::vector<TActionName> kEditorActions = {
    {1, "Send now"},      {2, "Send later"},    {3, "Check spelling"}, {4, "Close"},
    {5, "Save as draft"}, {6, "Cut"},           {7, "Copy"},           {8, "Paste"},
    {9, "Select all"},    {10, "Attach files"}, {11, "Change font"}};

// Both 0 and a binding that KeyFromBinding cannot map are shown as "Not defined".
QString BindingText(int32_t binding) {
    const QKeySequence key = KeyFromBinding(binding);
    return binding == 0 || key.isEmpty() ? QString("Not defined") : key.toString(QKeySequence::NativeText);
}

} // namespace

// This is the reverse of KeyFromBinding, found by trying every code from 1 to 255 and keeping the
// first whose key and keypad flag match. Plain minus skips 0x6D, which carries KeypadModifier, and
// matches 0xBD. Only the first key of the sequence is used, and modifiers other than Shift, Ctrl
// and Alt are dropped. A key with no code returns 0.
int32_t BindingFromKey(const QKeySequence& key) {
    if (key.isEmpty()) return 0;
    const QKeyCombination c = key[0];
    const Qt::KeyboardModifiers mods = c.keyboardModifiers();
    int32_t code = 0;
    for (int32_t vk = 1; vk < 256 && !code; ++vk) {
        const QKeySequence plain = KeyFromBinding(vk);
        if (plain.isEmpty()) continue;
        const QKeyCombination p = plain[0];
        if (p.key() == c.key() && (p.keyboardModifiers() & Qt::KeypadModifier) == (mods & Qt::KeypadModifier))
            code = vk;
    }
    if (!code) return 0;
    if (mods & Qt::ShiftModifier) code |= kShortcutShift;
    if (mods & Qt::ControlModifier) code |= kShortcutCtrl;
    if (mods & Qt::AltModifier) code |= kShortcutAlt;
    return code;
}

// ---- TSelectShortcut

TSelectShortcut::TSelectShortcut(const QKeySequence& current, QWidget* parent) : QDialog(parent) {
    setObjectName("SelectShortcut");
    setProperty("helpPage", "shortcuts.htm");
    setWindowTitle("Select Shortcut");
    auto* label = new QLabel("Press the keys to assign to the shortcut...", this);
    label->setObjectName("PromptLabel");
    // With no current binding, the editor starts on Alt+A.
    Edit_ = new QKeySequenceEdit(current.isEmpty() ? QKeySequence(Qt::ALT | Qt::Key_A) : current, this);
    Edit_->setObjectName("HotKey");
    auto* clear = new QPushButton("C&lear", this);
    clear->setObjectName("Clear");
    // Clear and Cancel are kept from becoming the button that Enter presses.
    clear->setAutoDefault(false);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OK");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Cancel");
    cancel->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, Edit_, &QKeySequenceEdit::clear);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(Edit_, 1);
    row->addWidget(clear);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(row);
    layout->addLayout(buttons);
    TranslateForm(this);
}

QKeySequence TSelectShortcut::Key() const {
    const QKeySequence key = Edit_->keySequence();
    if (key.isEmpty()) return {};
    // Only the first key combination of what was typed is kept.
    QKeyCombination c = key[0];
    // A key on its own, or with Shift only, would steal typing: it takes Alt.
    if (!(c.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        !(c.key() >= Qt::Key_F1 && c.key() <= Qt::Key_F24))
        c = QKeyCombination(c.keyboardModifiers() | Qt::AltModifier, c.key());
    return QKeySequence(c);
}

// ---- TShortcutTree

TShortcutTree::TShortcutTree(QWidget* mainWindow, QWidget* parent) : QWidget(parent) {
    Tree_ = new QTreeWidget(this);
    Tree_->setObjectName("ShortcutTree");
    Tree_->setHeaderLabels({"Action", "Shortcut"});
    Tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    Tree_->header()->setStretchLastSection(false);

    // Stored bindings are read once here. Every leaf starts from the stored binding for its form
    // and action, or 0 when none is stored.
    TShortcuts stored;
    auto add = [&](QTreeWidgetItem* root, int form, int tag, const QString& hint) {
        auto* item = new QTreeWidgetItem(root, {hint});
        item->setData(0, kFormRole, form);
        item->setData(0, kActionRole, tag);
        const std::optional<TShortcut> b = stored.Find(form, tag);
        SetBinding(item, b ? b->Shortcut : 0);
    };
    auto* main = new QTreeWidgetItem(Tree_, {"Main Screen"});
    std::vector<QAction*> actions;
    for (QAction* a : mainWindow->findChildren<QAction*>())
        if (a->property("Tag").toInt() > 0) actions.push_back(a);
    // Main window actions are listed by ascending tag, and only tags above 0 are included.
    std::sort(actions.begin(), actions.end(),
              [](QAction* a, QAction* b) { return a->property("Tag").toInt() < b->property("Tag").toInt(); });
    for (QAction* a : actions) {
        QString hint = a->toolTip();
        // The tooltip is used as the label unless it is empty or just repeats the text.
        if (hint.isEmpty() || hint == a->text()) hint = a->text();
        hint.remove('&');
        add(main, sfMainWindow, a->property("Tag").toInt(), hint);
    }
    auto* viewer = new QTreeWidgetItem(Tree_, {"View Message Screen"});
    for (const TViewerAction& a : ViewerActions())
        if (a.Tag != 0) add(viewer, sfMessageViewer, a.Tag, a.BindingText);
    auto* editor = new QTreeWidgetItem(Tree_, {"Edit Message Screen"});
    for (const TActionName& a : kEditorActions)
        add(editor, sfMessageEditor, a.Tag, a.Hint);
    for (QTreeWidgetItem* root : {main, viewer, editor}) {
        QFont bold = root->font(0);
        bold.setBold(true);
        root->setFont(0, bold);
    }
    main->setExpanded(true);

    Change_ = DialogButton(this, "Change", "C&hange...");
    Clear_ = DialogButton(this, "Clear", "C&lear");
    // Returns the current item only when it is a leaf. Roots have no parent and hold no binding.
    auto current = [this] {
        QTreeWidgetItem* item = Tree_->currentItem();
        return item && item->parent() ? item : nullptr;
    };
    connect(Tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item->parent()) Change(item);
    });
    connect(Change_, &QPushButton::clicked, this, [this, current] {
        if (QTreeWidgetItem* item = current()) Change(item);
    });
    connect(Clear_, &QPushButton::clicked, this, [this, current] {
        QTreeWidgetItem* item = current();
        // Clearing a leaf that is already unbound does nothing and emits no Changed.
        if (!item || item->data(0, kBindingRole).toInt() == 0) return;
        SetBinding(item, 0);
        emit Changed();
    });
    connect(Tree_, &QTreeWidget::currentItemChanged, this, [this, current] {
        Change_->setEnabled(current() != nullptr);
        Clear_->setEnabled(current() != nullptr);
    });
    Change_->setEnabled(false);
    Clear_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Change_);
    buttons->addWidget(Clear_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Tree_, 1);
    layout->addLayout(buttons);
}

// Linear search over every leaf; returns null when no leaf has that form and action.
QTreeWidgetItem* TShortcutTree::Node(int formID, int actionID) const {
    for (QTreeWidgetItemIterator it(Tree_); *it; ++it)
        if ((*it)->parent() && (*it)->data(0, kFormRole).toInt() == formID &&
            (*it)->data(0, kActionRole).toInt() == actionID)
            return *it;
    return nullptr;
}

void TShortcutTree::SetBinding(QTreeWidgetItem* node, int32_t binding) {
    node->setData(0, kBindingRole, binding);
    node->setText(1, BindingText(binding));
}

// The dialog opens on the leaf's current key. Its result goes through BindingFromKey, so a key
// with no code stores 0.
void TShortcutTree::Change(QTreeWidgetItem* node) {
    TSelectShortcut dialog(KeyFromBinding(node->data(0, kBindingRole).toInt()), this);
    if (dialog.exec() != QDialog::Accepted) return;
    SetBinding(node, BindingFromKey(dialog.Key()));
    emit Changed();
}

// The store is emptied and refilled from every bound leaf. A binding cleared in the tree is
// therefore removed from the store.
void TShortcutTree::Save() {
    TShortcuts bindings;
    bindings.Clear();
    for (QTreeWidgetItemIterator it(Tree_); *it; ++it) {
        const int32_t binding = (*it)->data(0, kBindingRole).toInt();
        if ((*it)->parent() && binding != 0)
            bindings.Add((*it)->data(0, kFormRole).toInt(), (*it)->data(0, kActionRole).toInt(), binding);
    }
    bindings.Save();
}

// ---- TShortcutsForm

TShortcutsForm::TShortcutsForm(QWidget* mainWindow) : QDialog(mainWindow) {
    setObjectName("ShortcutsForm");
    setProperty("helpPage", "shortcuts.htm");
    setWindowTitle("Keyboard Shortcuts");
    Shortcuts_ = new TShortcutTree(mainWindow, this);
    OK_ = DialogButton(this, "OK", "OK");
    OK_->setDefault(true);
    Cancel_ = DialogButton(this, "Cancel", "Cancel");
    connect(OK_, &QPushButton::clicked, this, &TShortcutsForm::accept);
    connect(Cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OK_);
    buttons->addWidget(Cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Shortcuts_, 1);
    layout->addLayout(buttons);
    TranslateForm(this);
    resize(520, 480);
}

// If saving throws, the reason is logged and shown, and the dialog stays open with the user's
// choices intact.
void TShortcutsForm::accept() {
    try {
        Shortcuts_->Save();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(UserReason(e)));
        return;
    }
    QDialog::accept();
}

} // namespace tarnel::ui
