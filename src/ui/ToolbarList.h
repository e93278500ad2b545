#pragma once

#include <QHash>
#include <QString>

class QAction;
class QToolBar;

namespace tarnel {
class TSettingsList;
}

namespace tarnel::ui {

// Fills a toolbar from a stored list of action numbers (the Tag of each action; -1 a separator).
// A list never saved uses its built-in entries; a number naming no action is skipped, and a
// separator stands only between buttons.
void FillToolbar(QToolBar& toolbar, TSettingsList& list, const QHash<QString, QAction*>& actions);

} // namespace tarnel::ui
