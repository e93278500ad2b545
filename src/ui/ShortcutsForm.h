#pragma once

#include <QDialog>
#include <QKeySequence>

#include <cstdint>

class QKeySequenceEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarnel::ui {

// A key combination as a stored binding (virtual-key code in the low byte, 0x2000 Shift, 0x4000
// Ctrl, 0x8000 Alt); 0 for a combination no binding can hold.
int32_t BindingFromKey(const QKeySequence& key);

// The Select Shortcut dialog: the keys pressed become the combination. A plain key or Shift with
// a key takes Alt as well; Clear leaves no combination ("Not defined").
class TSelectShortcut : public QDialog {
    Q_OBJECT
  public:
    TSelectShortcut(const QKeySequence& current, QWidget* parent = nullptr);
    QKeySequence Key() const;
    QKeySequenceEdit* Edit() const { return Edit_; }

  private:
    QKeySequenceEdit* Edit_;
};

// The key bindings of the three windows as a tree: each action with a number under its window,
// with its combination or "Not defined". Double-clicking an action (or Change) asks for the keys,
// Clear removes its combination; Save stores every binding.
class TShortcutTree : public QWidget {
    Q_OBJECT
  public:
    // The main window's actions are read from the window itself.
    TShortcutTree(QWidget* mainWindow, QWidget* parent);
    QTreeWidget* Tree() const { return Tree_; }
    // The action's node (form 1 main window, 2 message viewer, 3 message editor), or null.
    QTreeWidgetItem* Node(int formID, int actionID) const;
    // Gives the node a binding (0: none).
    void SetBinding(QTreeWidgetItem* node, int32_t binding);
    // The shortcuts table becomes the bindings shown (raises when the store refuses).
    void Save();

  signals:
    // The user gave an action other keys or cleared them.
    void Changed();

  private:
    void Change(QTreeWidgetItem* node);

    QTreeWidget* Tree_;
    QPushButton *Change_, *Clear_;
};

// The shortcut tree as a dialog of its own; OK stores every binding.
class TShortcutsForm : public QDialog {
    Q_OBJECT
  public:
    explicit TShortcutsForm(QWidget* mainWindow);
    QTreeWidget* Tree() const { return Shortcuts_->Tree(); }
    QTreeWidgetItem* Node(int formID, int actionID) const { return Shortcuts_->Node(formID, actionID); }
    void SetBinding(QTreeWidgetItem* node, int32_t binding) { Shortcuts_->SetBinding(node, binding); }
    void accept() override;

  private:
    TShortcutTree* Shortcuts_;
    QPushButton *OK_, *Cancel_;
};

} // namespace tarnel::ui
