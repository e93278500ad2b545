#include "ui/QtDispatcher.h"

#include "app/MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

namespace tarnel::ui {

void InstallQtMainThread() {
    MainThread::SetPoster([](MainThread::Task task) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [t = std::move(task)] { t(); }, Qt::QueuedConnection);
    });
    MainThread::SetEventProcessor([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

} // namespace tarnel::ui
