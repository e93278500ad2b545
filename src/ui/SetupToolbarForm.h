#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QAction;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolBar;

namespace tarnel::ui {

// The toolbar customising dialog: the buttons a window offers ("Available Buttons", each action
// with a number, and a separator that never runs out) and those its toolbar shows
// ("Selected Buttons", in order). ">" and "<" (or a double click) move a button across, "Up" and
// "Down" move a selected button within the toolbar; "OK" keeps the list, "Default" asks for the
// built-in one.
class TSetupToolbar : public QDialog {
    Q_OBJECT
  public:
    // The window's actions, in its order; the entries of its toolbar list (action numbers, -1 a
    // separator). An entry naming no action is dropped.
    TSetupToolbar(const QList<QAction*>& actions, const QStringList& entries, QWidget* parent);

    // The entries chosen (after OK).
    QStringList Entries() const;
    bool DefaultsRequested() const { return Defaults_; }
    QListWidget* Available() const { return Source_; }
    QListWidget* Selected() const { return Target_; }

  private:
    QListWidgetItem* MakeItem(QAction* action) const;
    void AddSelected();
    void RemoveSelected();
    void MoveSelected(int step);
    void UpdateButtons();

    QList<QAction*> Actions_;
    QListWidget *Source_, *Target_;
    QPushButton *Add_, *Remove_, *Up_, *Down_, *Default_, *OK_, *Cancel_;
    bool Defaults_ = false;
};

// Runs the dialog for a toolbar list of settings.ini ("MainToolbar", "EditToolbar",
// "ViewToolbar") over the window's actions, then stores the list (the built-in one when
// "Default" was pressed) and fills the toolbar from it again. False when the dialog was closed
// without a choice (nothing changed), or the list could not be stored (the reason was shown).
bool SetupToolbar(QWidget* parent, const QString& listName, const QList<QAction*>& actions, QToolBar* bar);

} // namespace tarnel::ui
