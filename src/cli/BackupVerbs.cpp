// "backup FILE [--settings]" and "restore FILE".

#include "app/Folders.h"
#include "app/TextUtils.h"
#include "cli/Verbs.h"
#include "store/StoreBackup.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel::cli {

namespace {

std::string Joined(const std::vector<std::string>& names) {
    std::string r;
    for (const std::string& n : names)
        r += (r.empty() ? "" : ", ") + n;
    return r;
}

// The running window holds the single-instance lock (TARNEL2_MUTEX in $XDG_RUNTIME_DIR, else the
// home folder) as long as it runs. A restore takes the same lock, so no window starts over a store
// half put back. -1 when the lock is held by another process.
int TakeWindowLock(const std::string& homeDir) {
    std::string folder = homeDir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) folder = WithTrailingSlash(runtime);
    }
    int fd = ::open((folder + "TARNEL2_MUTEX").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -2; // no lock here: nothing can hold it either
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int RunBackup(const TArgs& a) {
    a.ExpectPositional(1, 1);
    const std::string archive = a.Positional()[0];
    const bool settings = a.Flag("--settings");
    BackupStore(CreateHomeDir(), archive, settings);
    std::cout << "Backup written to " << EscapeControls(archive)
              << (settings ? " (the store and the settings)" : " (the store)") << "\n";
    return 0;
}

int RunRestore(const TArgs& a) {
    a.ExpectPositional(1, 1);
    const std::string archive = a.Positional()[0];
    const std::string home = CreateHomeDir();
    const int lock = TakeWindowLock(home);
    if (lock == -1) {
        std::cerr << "tarnel-cli restore: Tarnel is running; close its window before restoring\n";
        return 1;
    }
    TRestoreResult result;
    try {
        result = RestoreStore(home, archive);
    } catch (...) {
        if (lock >= 0) ::close(lock);
        throw;
    }
    if (lock >= 0) ::close(lock);
    std::cout << "Restored " << Joined(result.Files) << " from " << EscapeControls(archive) << "\n";
    return 0;
}

} // namespace

TARNEL_CLI_VERB("backup",
                "backup FILE [--settings]                  writes the store (and with --settings the\n"
                "                                            settings file) into the ZIP archive FILE",
                "--settings", RunBackup)
TARNEL_CLI_VERB("restore",
                "restore FILE                              puts the backup FILE back in place of the\n"
                "                                            store (and the settings when it holds them)",
                "", RunRestore)

} // namespace tarnel::cli
