#pragma once

#include <QString>

#include <functional>

class QObject;

namespace tarnel::ui {

// A notice through the desktop's notification service (org.freedesktop.Notifications on the
// session bus): the summary and body, the program's icon and desktop entry. The call does not
// wait: when no service answers (no session bus, no notification daemon) fallback runs instead,
// on the main thread, while context lives. Each notice replaces the previous one of the program.
void ShowDesktopNotice(QObject* context, const QString& summary, const QString& body,
                       std::function<void()> fallback);
// The service's number for the program's last notice (0 before the first has been answered).
uint LastDesktopNoticeID();

} // namespace tarnel::ui
