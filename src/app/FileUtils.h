#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

// True for the extensions .jpg, .gif, .bmp and .png in any letter case (.jpeg is not an image).
bool IsImageFile(std::string_view fileName);

// When the path exists, the first free of name1.ext, name2.ext, ... (the extension being the text
// from the last dot of the file name); otherwise the path itself.
std::string UniqueFileName(const std::string& path);

// Size in bytes; EInOutError when the file cannot be opened.
int64_t FileSizeOf(const std::string& path);

// Turns a file name taken from an article or archive into a bare name that is safe to join with a
// folder and to show: the name is made UTF-8 (bytes that are not valid UTF-8 are read as
// windows-1252), any directory part is dropped, control characters (C0, DEL, C1) and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) removed,
// names made only of dots (".", "..") and empty results give the fallback; names longer than 255
// bytes are shortened, keeping their extension, never inside a character.
std::string BareFileName(std::string_view name, std::string_view fallback);

// Reads a whole file; EInOutError on failure.
std::string ReadFileText(const std::string& path);
// Writes a whole file through a temporary file renamed into place; EInOutError on failure. The
// file is the user's alone: a new one gets mode 0600, a replaced one keeps the user's own
// permissions and loses any for group and others.
void WriteFileAtomic(const std::string& path, std::string_view data);
// The flush WriteFileAtomic makes before the rename: fsync, unless a test put a failing call in
// its place to see a flush fail (nullptr gives fsync back). Returns the call it replaces.
using TFlushCall = int (*)(int fd);
TFlushCall ReplaceFlushCall(TFlushCall call);

// For the files of the home folder, whatever the umask and the folder's mode: takes any
// permission for group and others off the file when it exists; nothing happens when it is
// missing. It works on the path and never opens the file (closing a descriptor would drop the
// POSIX locks the process holds on it, a database's included). Failures are left to whoever opens
// the file next.
void KeepFilePrivate(const std::string& path);

// For main(): a write past the file size limit (ulimit -f) then fails with EFBIG and is reported
// like one to a full disk, where SIGXFSZ would end the process without a word.
void IgnoreFileSizeSignal();

// A private temporary folder (mkdtemp, mode 0700) removed with everything in it on destruction.
class TTempDir {
  public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    // The folder, ending in "/".
    const std::string& Path() const { return Path_; }

  private:
    std::string Path_;
};

} // namespace tarnel
