/*
 * Finds the folder for the single-instance lock file and takes an exclusive, non-blocking flock on
 * it, returning the descriptor as the lock's holder.
 */
#include "app/InstanceLock.h"

#include "app/Folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

std::string InstanceFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        // A runtime folder that is set but missing falls back to the home folder, which
        // CreateHomeDir makes when needed.
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return WithTrailingSlash(runtime);
    }
    return CreateHomeDir();
}

int TryInstanceLock() {
    int fd = ::open((InstanceFolder() + "TARNEL2_MUTEX").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -2;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace tarnel
