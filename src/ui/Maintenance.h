#pragma once

#include <QObject>

class QMenu;

namespace tarnel::ui {

class TMain;

// The main window's upkeep of the store and the program: "Compact..." (the Compact Messages
// dialog, with the incremental indexer stopped and the online queue held while it is open) and
// "Check for updates" (the Update dialog; the program ends when an update was handed to the
// installer).
class TMaintenance : public QObject {
    Q_OBJECT
  public:
    explicit TMaintenance(TMain& window);

    // Makes its actions in the window's list (before the menus are built).
    void CreateActions();

  public slots:
    void CompactData();
    void OnlineUpdate();

  private:
    TMain& W_;
};

// Puts "Check for updates" into a menu (the Help menu), after a separator.
void AddUpdateAction(TMain& window, QMenu* menu);

} // namespace tarnel::ui
