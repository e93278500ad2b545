#include "app/FileUtils.h"

#include "app/Charset.h"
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

namespace {

// Characters that have no place in a file name: C0 and C1 controls, DEL, and the controls that
// reorder text on screen (a name "photo\u202Egpj.exe" shows as "photoexe.jpg").
bool IsNameControl(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The length of the UTF-8 sequence starting at s[i] and its code point; s is valid UTF-8.
size_t NextCodePoint(std::string_view s, size_t i, uint32_t& cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > s.size()) n = s.size() - i;
    cp = n == 1 ? c : c & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return n;
}

} // namespace

std::string BareFileName(std::string_view name, std::string_view fallback) {
    // Names are UTF-8 from here on; bytes that are not are read as windows-1252, the commonest
    // charset of 8-bit names in articles.
    const std::string utf8 =
        IsValidUtf8(name) ? std::string(name) : ConvertCharset(name, "windows-1252", TCharset::Utf8);
    std::string_view n = utf8;
    // Drop any directory part, whichever separator the poster's system used.
    size_t cut = n.find_last_of("/\\");
    if (cut != std::string_view::npos) n = n.substr(cut + 1);
    std::string r;
    r.reserve(n.size());
    for (size_t i = 0; i < n.size();) {
        uint32_t cp = 0;
        const size_t len = NextCodePoint(n, i, cp);
        if (!IsNameControl(cp)) r.append(n.substr(i, len));
        i += len;
    }
    r = Trim(r);
    if (r.find_first_not_of('.') == std::string::npos) return std::string(fallback);
    // Longer names than the file system takes are cut, keeping a short extension and whole
    // characters.
    constexpr size_t kMaxName = 255;
    if (r.size() > kMaxName) {
        size_t dot = r.rfind('.');
        std::string ext = dot != std::string::npos && r.size() - dot <= 32 ? r.substr(dot) : std::string();
        size_t keep = kMaxName - ext.size();
        while (keep > 0 && (static_cast<unsigned char>(r[keep]) & 0xC0) == 0x80)
            --keep;
        r = r.substr(0, keep) + ext;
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
