#include "ui/QtDispatcher.h"

#include "app/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarnel::ui {

void InstallQtMainThread() {
    MainThread::SetPoster([](MainThread::Task task) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [t = std::move(task)] { t(); }, Qt::QueuedConnection);
    });
}

} // namespace tarnel::ui
