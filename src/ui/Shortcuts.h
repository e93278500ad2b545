#pragma once

#include <QKeySequence>

#include <cstdint>

class QWidget;

namespace tarnel::ui {

// A stored key binding (organise/Shortcuts.h: a virtual-key code in the low byte and the modifier
// bits kShortcutShift, kShortcutCtrl, kShortcutAlt) as a key sequence; an empty sequence for a code
// that names no key or holds other bits.
QKeySequence KeyFromBinding(int32_t binding);

// Gives every action of the window (each carries its number in the property "Tag") the first
// binding stored for the window's form number (TShortcutForm) and that number, or no shortcut when
// none is stored. A store that cannot be read is logged and leaves every action without one.
void ApplyShortcuts(QWidget* window, int formID);

} // namespace tarnel::ui
