#pragma once

class QWidget;

namespace tarnel::ui {

// The five values of the option Theme and the look each gives the whole program:
// 0 and 3 the desktop's own style and colours (3, the default, follows the desktop), 1 and 2
// Fusion with its light palette, 4 Fusion with a dark palette. Any other value: the desktop's.
constexpr int kThemeCount = 5;
// The caption of a theme in the menu and the options dialog, and its action's name in the main
// window's File > Themes menu.
const char* ThemeCaption(int theme);
const char* ThemeActionName(int theme);

// Gives the application the style and palette of the theme. The desktop's style and palette are
// those the application had before its first call.
void ApplyTheme(int theme);
// The palette in use is a dark one (light text on dark ground).
bool DarkPalette();

// The reading pane keeps the ground and text colours of the options (BackgroundColour and the
// body font's colour) whatever the theme, so that the colours of a message stay readable on it.
void ApplyPaneColours(QWidget* pane);

} // namespace tarnel::ui
