/*
 * Turns stored key bindings into Qt key sequences and assigns them to a window's actions. KeyOf
 * maps a single key code to a Qt key, KeyFromBinding adds the modifier bits, and ApplyShortcuts
 * looks up each tagged action's binding for the form and sets or clears its shortcut.
 */
#include "ui/Shortcuts.h"

#include "app/Exceptions.h"
#include "app/Log.h"
#include "organise/Shortcuts.h"

#include <QAction>
#include <QWidget>

namespace tarnel::ui {

namespace {

// Maps codes by range and then by table, returning 0 for any code it does not list. For example,
// 0x43 falls in the letter range and becomes Key_A + 2, which is Key_C. Keypad digits and
// operators carry KeypadModifier so they stay distinct from the main keyboard keys.
int KeyOf(int vk) {
    if (vk >= 0x30 && vk <= 0x39) return Qt::Key_0 + (vk - 0x30);
    if (vk >= 0x41 && vk <= 0x5A) return Qt::Key_A + (vk - 0x41);
    if (vk >= 0x60 && vk <= 0x69) return (Qt::Key_0 + (vk - 0x60)) | int(Qt::KeypadModifier);
    // This range spans 24 codes, giving F1 through F24.
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    switch (vk) {
    case 0x08:
        return Qt::Key_Backspace;
    case 0x09:
        return Qt::Key_Tab;
    case 0x0D:
        return Qt::Key_Return;
    case 0x1B:
        return Qt::Key_Escape;
    case 0x20:
        return Qt::Key_Space;
    case 0x21:
        return Qt::Key_PageUp;
    case 0x22:
        return Qt::Key_PageDown;
    case 0x23:
        return Qt::Key_End;
    case 0x24:
        return Qt::Key_Home;
    case 0x25:
        return Qt::Key_Left;
    case 0x26:
        return Qt::Key_Up;
    case 0x27:
        return Qt::Key_Right;
    case 0x28:
        return Qt::Key_Down;
    case 0x2D:
        return Qt::Key_Insert;
    case 0x2E:
        return Qt::Key_Delete;
    case 0x6A:
        return Qt::Key_Asterisk | int(Qt::KeypadModifier);
    case 0x6B:
        return Qt::Key_Plus | int(Qt::KeypadModifier);
    case 0x6D:
        return Qt::Key_Minus | int(Qt::KeypadModifier);
    case 0x6E:
        return Qt::Key_Period | int(Qt::KeypadModifier);
    case 0x6F:
        return Qt::Key_Slash | int(Qt::KeypadModifier);
    case 0xBA:
        return Qt::Key_Semicolon;
    case 0xBB:
        return Qt::Key_Equal;
    case 0xBC:
        return Qt::Key_Comma;
    case 0xBD:
        return Qt::Key_Minus;
    case 0xBE:
        return Qt::Key_Period;
    case 0xBF:
        return Qt::Key_Slash;
    case 0xC0:
        return Qt::Key_QuoteLeft;
    case 0xDB:
        return Qt::Key_BracketLeft;
    case 0xDC:
        return Qt::Key_Backslash;
    case 0xDD:
        return Qt::Key_BracketRight;
    case 0xDE:
        return Qt::Key_Apostrophe;
    default:
        return 0;
    }
}

} // namespace

QKeySequence KeyFromBinding(int32_t binding) {
    int key = KeyOf(binding & kShortcutKey);
    // A binding is rejected when its key part maps to nothing, or when any bit lies outside the
    // key and modifier masks.
    if (!key || (binding & ~kShortcutBits)) return {};
    if (binding & kShortcutShift) key |= int(Qt::ShiftModifier);
    if (binding & kShortcutCtrl) key |= int(Qt::ControlModifier);
    if (binding & kShortcutAlt) key |= int(Qt::AltModifier);
    return QKeySequence(key);
}

void ApplyShortcuts(QWidget* window, int formID) {
    std::unordered_map<int32_t, int32_t> bindings;
    try {
        // When the store cannot be read, the map stays empty, so the loop below clears the
        // shortcut of every tagged action.
        bindings = TShortcuts().FormBindings(formID);
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
    for (QAction* action : window->findChildren<QAction*>()) {
        const QVariant tag = action->property("Tag");
        // Actions without a Tag property are left exactly as they are.
        if (!tag.isValid()) continue;
        auto it = bindings.find(tag.toInt());
        // A tagged action with no stored binding loses any shortcut it had before.
        action->setShortcut(it == bindings.end() ? QKeySequence() : KeyFromBinding(it->second));
    }
}

} // namespace tarnel::ui
