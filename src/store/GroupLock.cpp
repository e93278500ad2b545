/*
 * Takes a non-blocking exclusive open file description lock on one byte of headers.lock, at the
 * offset of the group ID, holding it for the object's lifetime.
 */
#include "store/GroupLock.h"

#include "app/Folders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarnel {

TGroupLock::TGroupLock(const std::string& homeDir, int32_t groupID) {
    std::string path = WithTrailingSlash(homeDir) + "headers.lock";
    Fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (Fd_ < 0) {
        Error_ = "Unable to open " + path + ": " + std::strerror(errno);
        return;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Group IDs of 0 or below all share byte 0.
    lock.l_start = groupID > 0 ? groupID : 0;
    lock.l_len = 1;
    if (::fcntl(Fd_, F_OFD_SETLK, &lock) == 0) {
        Held_ = true;
    } else if (errno != EAGAIN && errno != EACCES) {
        Error_ = "Unable to lock " + path + ": " + std::strerror(errno);
    }
}

TGroupLock::~TGroupLock() {
    // Closing the only descriptor of this open file description releases its lock.
    if (Fd_ >= 0) ::close(Fd_);
}

} // namespace tarnel
