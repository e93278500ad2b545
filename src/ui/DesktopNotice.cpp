/*
 * Sends desktop notifications over the session D-Bus by calling Notify without waiting. It stores
 * the number the service returns, so the next notice replaces the last one. The caller's fallback
 * runs when there is no session bus or the reply is an error, a three-second timeout included. The
 * reply handler is tied to context, so it is dropped when context is destroyed.
 */
#include "ui/DesktopNotice.h"

#include "app/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace tarnel::ui {

namespace {
// The service's number for the program's last notice, which the next one replaces.
uint g_lastNotice = 0;
} // namespace

uint LastDesktopNoticeID() {
    return g_lastNotice;
}

void ShowDesktopNotice(QObject* context, const QString& summary, const QString& body,
                       std::function<void()> fallback) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback) fallback();
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints.insert("desktop-entry", QString("tarnel"));
    hints.insert("urgency", QVariant::fromValue(uchar(1)));
    // The arguments follow the Notify signature: application name, number of the notice to replace
    // (0 for a new one), icon, summary, body, no actions, hints, and -1 for the server's default
    // expiry.
    call << QString("Tarnel 2") << g_lastNotice << QString("tarnel") << summary << body << QStringList()
         << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
                         QDBusPendingReply<uint> reply = *w;
                         w->deleteLater();
                         if (reply.isError()) {
                             WriteLog("No desktop notification: " + reply.error().message().toStdString());
                             if (fallback) fallback();
                             return;
                         }
                         g_lastNotice = reply.value();
                     });
}

} // namespace tarnel::ui
