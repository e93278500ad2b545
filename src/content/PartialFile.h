#pragma once

#include "app/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

// A decoded file while it is written. It lives in its folder under a hidden name that shows it is
// partial (".NAME.partial-XXXXXX", created with O_EXCL, mode 0644 less the umask) and gets a name
// of its own only when it is finished, so that a decode cut short, even by SIGKILL, never leaves
// half a file under the name of a whole one. Finishing never replaces a file: the file takes the
// first free of NAME, NAME1.EXT, NAME2.EXT, ... (the number before the extension, the text from
// the last dot), claimed with renameat2(RENAME_NOREPLACE), or link() and unlink() where the file
// system lacks that, so a file that appears under the name meanwhile is not overwritten either.
// A file never finished is removed when the object goes. Failures raise EInOutError naming the
// file (by the name it is meant to get) and the system's reason.
class TPartialFile {
  public:
    // Creates the hidden file in folder ("" for the current folder); name is a bare file name.
    TPartialFile(const std::string& folder, const std::string& name);
    ~TPartialFile();
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    // The hidden file while it is written, the named one after Finish, empty after Discard.
    const std::string& Path() const { return Path_; }
    bool Finished() const { return Finished_; }

    // Writes at the end of what was written so far / at a byte offset. A finished file is opened
    // again by its name: it is one this run wrote.
    void Write(const void* data, size_t length);
    void WriteAt(const void* data, size_t length, int64_t offset);
    // The file's size now, and making it longer (a zero-filled gap, no disk used) or shorter.
    int64_t Size();
    void Resize(int64_t size);
    // Takes the write permissions off the file (a uuencoded file of mode 444).
    void MakeReadOnly();
    // Closes the file for now, for a decoder that keeps many files between their parts; the next
    // write opens it again.
    void Suspend();

    // Closes the file and gives it its name: NAME, or the first free numbered name, with suffix
    // added after it (".incomplete" for a file that did not arrive whole). Returns the path.
    std::string Finish(std::string_view suffix = {});
    // Closes the file and puts it in the place of path, a file written earlier in the same run
    // (a later intact copy of a file replaces the earlier one).
    void Replace(const std::string& path);
    // Closes and removes the file.
    void Discard();

  private:
    int Fd();
    [[noreturn]] void Fail(const char* what, int error) const;

    std::string Folder_, Name_, Path_;
    int Fd_ = -1;
    int64_t End_ = 0; // where Write appends
    bool Finished_ = false;
};

} // namespace tarnel
