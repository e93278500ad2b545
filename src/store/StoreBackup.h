#pragma once

#include "app/Exceptions.h"
#include "app/ZipArchive.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarnel {

// A backup could not be made or put back; the message is the reason as a person reads it.
TARNEL_EXCEPTION(EBackupError, Exception)

// The names a backup archive holds, in the order they are written.
extern const char* const kBackupMarker; // "backup.ini"
const std::vector<std::string>& BackupEntryNames();

// Writes the store of homeDir into a ZIP archive: a consistent snapshot of each database (taken
// with SQLite's online backup from one read transaction, so writers may go on meanwhile), the
// marker backup.ini ("Tarnel Backup", Version=1) and, when asked, settings.ini. The snapshots are
// made in a private folder inside homeDir and removed afterwards; the archive appears only when
// complete. Progress 0..100; a false answer stops it. EBackupError on failure.
void BackupStore(const std::string& homeDir, const std::filesystem::path& archive, bool includeSettings,
                 const TZipProgress& progress = {});

// What a restore put back.
struct TRestoreResult {
    std::vector<std::string> Files; // the files of the home folder replaced
    bool Settings = false;          // settings.ini was among them
};

// Puts a backup back into homeDir, whose store must not be open anywhere. The archive is unpacked
// into a private staging folder inside homeDir under strict rules (names a backup holds, a bound
// on the unpacked size from the free disk space), its marker read, every database checked
// (integrity, and a schema this program reads or upgrades), and only then the current files are
// moved aside and the new ones moved in, each step noted in a journal so that a process killed in
// the middle leaves the old or the new store at the next open (RecoverRestore). The old files are
// removed only once the new ones are in place; a failure puts them back. EBackupError on failure,
// the home folder then as it was.
TRestoreResult RestoreStore(const std::string& homeDir, const std::filesystem::path& archive,
                            const TZipProgress& progress = {});

// Finishes or undoes a restore that was cut off; nothing when none was under way. Run before the
// store is opened (the data module does).
void RecoverRestore(const std::string& homeDir);

// For tests: called at every step of the swap with the step's name; a test ends the process there.
using TRestoreStepHook = std::function<void(const std::string& step)>;
void SetRestoreStepHook(TRestoreStepHook hook);

} // namespace tarnel
