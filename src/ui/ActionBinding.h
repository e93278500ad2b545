#pragma once

#include <QAction>

namespace tarnel::ui {

// Runs a window part's slot when the action is triggered; returns the action.
template <class C> QAction* BindAction(QAction* action, C* target, void (C::*slot)()) {
    QObject::connect(action, &QAction::triggered, target, slot);
    return action;
}

} // namespace tarnel::ui
