#pragma once

namespace tarnel::ui {

// Makes the Qt event loop of the application's thread run the closures MainThread::Post queues,
// soon after each post.
void InstallQtMainThread();

} // namespace tarnel::ui
