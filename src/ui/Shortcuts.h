#pragma once

#include <QKeySequence>

#include <cstdint>

class QWidget;

namespace tarnel::ui {

// A stored key binding (virtual-key code in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt)
// as a key sequence; an empty sequence for a code that names no key.
QKeySequence KeyFromBinding(int32_t binding);

// Gives every action of the window (each carries its number in the property "Tag") the binding
// stored for the window's form number and that number, or no shortcut when none is stored.
void ApplyShortcuts(QWidget* window, int formID);

} // namespace tarnel::ui
