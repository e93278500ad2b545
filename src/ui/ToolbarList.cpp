/*
 * Rebuilds the toolbar from scratch on each call: it clears it, loads the stored list and falls
 * back to the built-in list when the loaded one is empty. Each entry is then parsed as a number
 * and matched against the Tag property of the given actions.
 */
#include "ui/ToolbarList.h"

#include "app/Settings.h"
#include "app/TextUtils.h"

#include <QAction>
#include <QToolBar>

#include <optional>

namespace tarnel::ui {

void FillToolbar(QToolBar& toolbar, TSettingsList& list, const QHash<QString, QAction*>& actions) {
    toolbar.clear();
    list.Load();
    // A store that never saved the list (the first run saves it) uses the built-in one.
    if (list.Count() == 0) list.Reset();
    bool separatorDue = false;
    for (const std::string& item : list.Items()) {
        const std::optional<int32_t> number = ParseInt(item);
        // Entries that are not numbers, and 0, are skipped without cancelling a pending separator;
        // so an action whose Tag is 0 can never be placed on the toolbar.
        if (!number || *number == 0) continue;
        if (*number == -1) {
            // A separator is only marked due once a button exists, and it is only added before the
            // next button found. So a leading or trailing -1 adds nothing, and "-1, -1" between
            // two buttons gives one separator.
            separatorDue = !toolbar.actions().isEmpty();
            continue;
        }
        QAction* found = nullptr;
        // A linear scan of the hash: when several actions share a Tag, the one taken is the first
        // in the hash's own iteration order.
        for (QAction* a : actions)
            if (a->property("Tag").toInt() == *number) {
                found = a;
                break;
            }
        if (!found) continue;
        if (separatorDue) toolbar.addSeparator();
        separatorDue = false;
        toolbar.addAction(found);
    }
}

} // namespace tarnel::ui
