#include "app/FileUtils.h"

#include "app/Exceptions.h"
#include "app/TextUtils.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnel {

namespace {
std::atomic<TFlushCall> g_flush{::fsync};
} // namespace

bool IsImageFile(std::string_view fileName) {
    size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext = LowerCase(fileName.substr(dot));
    return ext == ".jpg" || ext == ".gif" || ext == ".bmp" || ext == ".png";
}

std::string UniqueFileName(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return path;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    std::string stem = path, ext;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path.substr(0, dot);
        ext = path.substr(dot);
    }
    for (unsigned long n = 1;; ++n) {
        std::string candidate = stem + std::to_string(n) + ext;
        if (!fs::exists(candidate, ec)) return candidate;
    }
}

int64_t FileSizeOf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EInOutError("Unable to open " + path + ": " + std::strerror(errno));
    struct stat st {};
    int rc = ::fstat(fd, &st);
    ::close(fd);
    if (rc != 0) throw EInOutError("Unable to read " + path);
    return static_cast<int64_t>(st.st_size);
}

std::string BareFileName(std::string_view name, std::string_view fallback) {
    // Drop any directory part, whichever separator the poster's system used.
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    std::string r;
    r.reserve(name.size());
    for (unsigned char c : name)
        if (c >= 32 && c != 127) r.push_back(static_cast<char>(c));
    r = Trim(r);
    if (r.find_first_not_of('.') == std::string::npos) return std::string(fallback);
    // Longer names than the file system takes are cut, keeping a short extension.
    constexpr size_t kMaxName = 255;
    if (r.size() > kMaxName) {
        size_t dot = r.rfind('.');
        std::string ext = dot != std::string::npos && r.size() - dot <= 32 ? r.substr(dot) : std::string();
        r = r.substr(0, kMaxName - ext.size()) + ext;
    }
    return r;
}

std::string ReadFileText(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw EInOutError("Unable to open " + path + ": " + std::strerror(errno));
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) throw EInOutError("Unable to read " + path);
    return data;
}

void WriteFileAtomic(const std::string& path, std::string_view data) {
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw EInOutError("Unable to write to " + path);
    // The user's own permissions of the file being replaced; nothing for anyone else.
    struct stat st {};
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0700) : 0600);
    const char* p = data.data();
    size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (ok && g_flush.load()(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw EInOutError("Unable to write to " + path);
    }
}

TFlushCall ReplaceFlushCall(TFlushCall call) {
    return g_flush.exchange(call ? call : ::fsync);
}

void KeepFilePrivate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
}

void IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

TTempDir::TTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnel-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw EInOutError("Unable to create a temporary folder");
    Path_ = pattern + "/";
}

TTempDir::~TTempDir() {
    std::error_code ec;
    fs::remove_all(Path_, ec);
}

} // namespace tarnel
