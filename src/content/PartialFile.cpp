#include "content/PartialFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

// The longest file name the file systems take.
constexpr size_t kMaxName = 255;
constexpr std::string_view kPartialMark = ".partial-";
constexpr int kRandomChars = 6;
// Numbered names tried before finishing gives up (a folder holding name1 ... name99999).
constexpr unsigned long kMaxNumber = 100000;

std::string RandomChars() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char raw[kRandomChars];
    if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        // No random bytes to be had: the time and a counter still differ from try to try.
        static unsigned counter = 0;
        unsigned long v = static_cast<unsigned long>(::time(nullptr)) * 2654435761u + ++counter + ::getpid();
        for (unsigned char& c : raw) {
            c = static_cast<unsigned char>(v);
            v = v * 6364136223846793005ul + 1442695040888963407ul;
        }
    }
    std::string s;
    for (unsigned char c : raw)
        s.push_back(kChars[c % (sizeof kChars - 1)]);
    return s;
}

// NAME with the number n before its extension (none for 0) and suffix after it, shortened at the
// end of its stem when it would be longer than a file name may be.
std::string NumberedName(const std::string& name, unsigned long n, std::string_view suffix) {
    const size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string number = n ? std::to_string(n) : std::string();
    const size_t length = stem.size() + number.size() + ext.size() + suffix.size();
    if (length > kMaxName) {
        size_t over = length - kMaxName;
        size_t cut = std::min(over, stem.size());
        stem.resize(stem.size() - cut);
        ext.resize(ext.size() - std::min(over - cut, ext.size()));
    }
    return stem + number + ext + std::string(suffix);
}

// Gives from the name to, unless something is there already: false when it is.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) return false;
    // A file system without RENAME_NOREPLACE: a hard link claims the name only when it is free.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // Nor hard links: the name is claimed by creating it, then the file takes the place of that
    // empty file of our own.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
}

} // namespace

TPartialFile::TPartialFile(const std::string& folder, const std::string& name)
    : Folder_(folder.empty() || folder.back() == '/' ? folder : folder + "/"), Name_(name) {
    const size_t room = kMaxName - 1 - kPartialMark.size() - kRandomChars;
    const std::string hidden = Folder_ + "." + name.substr(0, room) + std::string(kPartialMark);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = hidden + RandomChars();
        Fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (Fd_ >= 0) {
            Path_ = std::move(path);
            return;
        }
        if (errno != EEXIST) break;
    }
    Fail("Could not create output file", errno);
}

TPartialFile::~TPartialFile() {
    if (Fd_ >= 0) ::close(Fd_);
    if (!Finished_ && !Path_.empty()) ::unlink(Path_.c_str());
}

void TPartialFile::Fail(const char* what, int error) const {
    throw EInOutError(std::string(what) + ": " + Folder_ + Name_ + ": " + std::strerror(error));
}

int TPartialFile::Fd() {
    if (Fd_ < 0) {
        if (Path_.empty()) Fail("Could not write output file", ENOENT);
        Fd_ = ::open(Path_.c_str(), O_RDWR | O_CLOEXEC);
        if (Fd_ < 0) Fail("Could not write output file", errno);
    }
    return Fd_;
}

void TPartialFile::WriteAt(const void* data, size_t length, int64_t offset) {
    const int fd = Fd();
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t w = ::pwrite(fd, p, length, offset);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) Fail("Could not write output file", errno);
        if (w == 0) Fail("Could not write output file", ENOSPC);
        p += w;
        length -= static_cast<size_t>(w);
        offset += w;
    }
    End_ = std::max(End_, offset);
}

void TPartialFile::Write(const void* data, size_t length) {
    WriteAt(data, length, End_);
}

int64_t TPartialFile::Size() {
    struct stat st {};
    if (::fstat(Fd(), &st) != 0) Fail("Could not write output file", errno);
    return static_cast<int64_t>(st.st_size);
}

void TPartialFile::Resize(int64_t size) {
    if (::ftruncate(Fd(), size) != 0) Fail("Could not write output file", errno);
    End_ = std::min(End_, size);
}

void TPartialFile::MakeReadOnly() {
    struct stat st {};
    if (::fstat(Fd(), &st) == 0)
        ::fchmod(Fd_, st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
}

void TPartialFile::Suspend() {
    if (Fd_ < 0) return;
    const int fd = Fd_;
    Fd_ = -1;
    if (::close(fd) != 0) Fail("Could not write output file", errno);
}

std::string TPartialFile::Finish(std::string_view suffix) {
    Suspend();
    if (Finished_) return Path_;
    for (unsigned long n = 0; n < kMaxNumber; ++n) {
        std::string target = Folder_ + NumberedName(Name_, n, suffix);
        if (RenameNoReplace(Path_, target)) {
            Path_ = std::move(target);
            Finished_ = true;
            return Path_;
        }
        if (errno != EEXIST) Fail("Could not name output file", errno);
    }
    Fail("Could not name output file", EEXIST);
}

void TPartialFile::Replace(const std::string& path) {
    Suspend();
    if (::rename(Path_.c_str(), path.c_str()) != 0) Fail("Could not name output file", errno);
    Path_ = path;
    Finished_ = true;
}

void TPartialFile::Discard() {
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = -1;
    if (!Path_.empty()) ::unlink(Path_.c_str());
    Path_.clear();
    Finished_ = false;
}

} // namespace tarnel
