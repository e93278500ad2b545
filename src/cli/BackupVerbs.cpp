// "backup FILE [--settings]" and "restore FILE".

#include "app/Folders.h"
#include "app/InstanceLock.h"
#include "app/TextUtils.h"
#include "cli/Verbs.h"
#include "store/StoreBackup.h"

#include <iostream>
#include <unistd.h>

namespace tarnel::cli {

namespace {

// Joins the names with ", "; for example, {"a","b"} gives "a, b", and an empty list gives empty
// text.
std::string Joined(const std::vector<std::string>& names) {
    std::string r;
    for (const std::string& n : names)
        r += (r.empty() ? "" : ", ") + n;
    return r;
}

int RunBackup(const TArgs& a) {
    a.ExpectPositional(1, 1);
    const std::string archive = a.Positional()[0];
    const bool settings = a.Flag("--settings");
    // The message below is printed only after BackupStore returns.
    BackupStore(CreateHomeDir(), archive, settings);
    std::cout << "Backup written to " << EscapeControls(archive)
              << (settings ? " (the store and the settings)" : " (the store)") << "\n";
    return 0;
}

int RunRestore(const TArgs& a) {
    a.ExpectPositional(1, 1);
    const std::string archive = a.Positional()[0];
    const std::string home = CreateHomeDir();
    // The lock of the running window: no window runs, or starts, over a store half put back.
    const int lock = TryInstanceLock();
    // Only -1 stops the restore. Any other negative value goes on without a lock, and only a
    // non-negative descriptor is closed.
    if (lock == -1) {
        std::cerr << "tarnel-cli restore: Tarnel is running; close its window before restoring\n";
        return 1;
    }
    TRestoreResult result;
    // The lock is closed on both paths, and an exception is rethrown unchanged.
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
