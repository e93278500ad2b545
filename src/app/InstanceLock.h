#pragma once

#include <string>

namespace tarnel {

// The lock the running window holds as long as it runs: the file TARNEL2_MUTEX (flock) in
// $XDG_RUNTIME_DIR when that folder exists, else in the home folder. Whatever must not run beside
// the window (a second window, a restore of the store) takes the same lock.
std::string InstanceFolder();

// Takes the lock without waiting: the descriptor that holds it (close it to let go), -1 when
// another process holds it, -2 when no lock can be had here (then nothing can hold it either).
int TryInstanceLock();

} // namespace tarnel
