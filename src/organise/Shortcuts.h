#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarnel {

// The windows whose actions take key bindings.
enum TShortcutForm : int32_t { sfMainWindow = 1, sfMessageViewer = 2, sfMessageEditor = 3 };

// Modifier bits of a shortcut value; the key code (a virtual-key code) is the low byte.
constexpr int32_t kShortcutShift = 0x2000, kShortcutCtrl = 0x4000, kShortcutAlt = 0x8000;
constexpr int32_t kShortcutKey = 0x00FF;
// Every bit a shortcut value may have: the key code and the modifiers.
constexpr int32_t kShortcutBits = kShortcutKey | kShortcutShift | kShortcutCtrl | kShortcutAlt;

// One key binding: a window's action and its key combination.
struct TShortcut {
    int32_t FormID = 0;
    int32_t Shortcut = 0;
    int32_t ActionID = 0;
};

// The key bindings of the three windows, in table order (the shortcuts table; seeded from
// shortcuts.dat when it is created). Lives on the main thread.
class TShortcuts {
  public:
    TShortcuts(); // loads
    void Load();
    // The first binding of the window's action, if any.
    std::optional<TShortcut> Find(int32_t formID, int32_t actionID) const;
    // The window's bindings by action: for each action the shortcut value of its first binding.
    std::unordered_map<int32_t, int32_t> FormBindings(int32_t formID) const;
    void Add(int32_t formID, int32_t actionID, int32_t shortcut);
    void Clear();
    // The table becomes the bindings held here (one transaction).
    void Save();
    int Count() const { return static_cast<int>(Items_.size()); }
    const TShortcut& Item(int index) const { return Items_.at(static_cast<size_t>(index)); }

  private:
    std::vector<TShortcut> Items_;
};

} // namespace tarnel
