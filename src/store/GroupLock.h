#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

// Marks a group's header download as running, for every program on one home folder: an open file
// description lock on the group's byte of "headers.lock" in the home folder. Two locks on one group
// conflict whether they are taken in one process or in two; the lock goes with the object, or with
// the process when it is killed.
class TGroupLock {
  public:
    // Tries to take the lock. Never raises: Held() tells whether it was taken, Error() why not when
    // the lock file could not be used at all (a busy group is not an error).
    TGroupLock(const std::string& homeDir, int32_t groupID);
    ~TGroupLock();
    TGroupLock(const TGroupLock&) = delete;
    TGroupLock& operator=(const TGroupLock&) = delete;

    bool Held() const { return Held_; }
    const std::string& Error() const { return Error_; }

  private:
    int Fd_ = -1;
    bool Held_ = false;
    std::string Error_;
};

} // namespace tarnel
