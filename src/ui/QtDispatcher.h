#pragma once

namespace tarnel::ui {

// Makes MainThread::Post queue its closures on the Qt event loop of the application's thread.
void InstallQtMainThread();

} // namespace tarnel::ui
