#pragma once

class QWidget;

namespace tarnel::ui {

// At start-up (when the option CheckDefault is set): asks the desktop which program opens news:
// links and, when it is not this one, offers to make it so for news: and nntp: links. A desktop
// without xdg-mime is not asked. "IgnoreDefaultCheck" set in the registry skips one check.
void CheckDefaultNewsreader(QWidget* parent);

// The desktop entry the desktop knows the program by.
constexpr const char* kDesktopEntry = "tarnel.desktop";

} // namespace tarnel::ui
