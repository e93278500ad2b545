/*
 * Each wake queues a call to MainThread::Pump on the application object through the Qt event loop.
 */
#include "ui/QtDispatcher.h"

#include "app/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarnel::ui {

void InstallQtMainThread() {
    MainThread::SetWaker([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { MainThread::Pump(); }, Qt::QueuedConnection);
    });
}

} // namespace tarnel::ui
