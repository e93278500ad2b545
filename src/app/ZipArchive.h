#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnel {

// ZIP archives of bare file names (backups, component updates), over libzip.

struct TZipEntry {
    std::string Name;             // bare entry name, no folders
    std::filesystem::path Source; // the file to store
};

class EZipError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Progress: percent 0..100; returning false stops the work (then EZipError "stopped").
using TZipProgress = std::function<bool(int percent)>;

// Writes a new archive (deflate, level 6) holding the entries in order. The archive is written
// to a temporary file beside `archive` and renamed over it only when complete and flushed; on any
// failure nothing is left behind and EZipError says why.
void WriteZip(const std::filesystem::path& archive, const std::vector<TZipEntry>& entries,
              const TZipProgress& progress = {});

struct TUnzipRules {
    std::vector<std::string> AllowedNames; // exact bare names the caller owns; empty: any bare name
    uint64_t MaxTotalBytes = 0;            // bound on the sum of unpacked sizes; 0: no bound
    uint64_t MaxRatio = 0;                 // bound on unpacked/compressed per entry; 0: no bound
};

// Extracts every entry into `folder` (which must exist), refusing with EZipError and a clear reason
// (naming the entry) before writing anything outside `folder`: names with "..", a slash or
// backslash, absolute names, empty names, links or other non-regular entries, names not allowed,
// duplicate names, sizes above the bounds (checked against the headers first and again while
// inflating, since headers can lie), a CRC mismatch, a truncated or corrupt archive. Files are
// created new (O_EXCL, O_NOFOLLOW, mode 0600). On failure the files it made are removed.
void ExtractZip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                const TUnzipRules& rules, const TZipProgress& progress = {});

// The bare names of the entries (for a quick check of what an archive holds).
std::vector<std::string> ZipEntryNames(const std::filesystem::path& archive);

} // namespace tarnel
