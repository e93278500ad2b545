#include "content/yEncoder.h"

#include "content/Crc32.h"
#include "content/yEncKernels.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnel {

namespace {

constexpr int64_t kBlockSize = 2097152;
constexpr int64_t kProgressStep = 150000;

struct TOut {
    int Fd = -1;
    std::string Path;
    ~TOut() { Close(); }
    void Close() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }
    void Open(const std::string& path) {
        Close();
        if (path.empty()) throw EyEncoder("Must specify output filename");
        Path = path;
        Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (Fd < 0) throw EyEncoder("Could not create output file: " + path);
    }
    void Write(const void* data, size_t n) {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            ssize_t w = ::write(Fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw EyEncoder("Could not write output file: " + Path);
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    void Write(const std::string& s) { Write(s.data(), s.size()); }
};

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string TyEncoder::PartFileName(const std::string& pattern, int partNo) {
    std::string out;
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // One integer conversion: flags, width, precision, then d, i or u.
        size_t j = i + 1;
        while (j < pattern.size() && std::string_view("-+ #0").find(pattern[j]) != std::string_view::npos)
            ++j;
        size_t digits = 0;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
            ++j, ++digits;
        if (j < pattern.size() && pattern[j] == '.') {
            ++j;
            while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
                ++j, ++digits;
        }
        if (j >= pattern.size() || std::string_view("diu").find(pattern[j]) == std::string_view::npos ||
            digits > 4)
            throw EyEncoder("Invalid output file name pattern: " + pattern);
        std::string conversion = pattern.substr(i, j - i) + "d";
        char buf[64];
        std::snprintf(buf, sizeof buf, conversion.c_str(), partNo);
        out += buf;
        ++conversions;
        i = j;
    }
    if (conversions != 1) throw EyEncoder("Output file name pattern needs one part number: " + pattern);
    return out;
}

void TyEncoder::SetActive(bool active) {
    if (!active || Active_) return;
    Active_ = true;
    try {
        Run();
    } catch (...) {
        Active_ = false;
        throw;
    }
    Active_ = false;
}

void TyEncoder::Run() {
    int inFd = InputFilename.empty() ? -1 : ::open(InputFilename.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (inFd < 0 || ::fstat(inFd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (inFd >= 0) ::close(inFd);
        throw EyEncoder("Input file not found: " + InputFilename);
    }
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } inCloser{inFd};
    InputFileSize = st.st_size;
    FileCRC32 = 0;
    if (EncodeToInputFolder) {
        size_t slash = InputFilename.rfind('/');
        std::string dir = slash == std::string::npos ? std::string() : InputFilename.substr(0, slash + 1);
        OutputFilename = dir + BaseName(OutputFilename);
    }
    if (InputFileSize == 0) return;
    if (LineLength < 1) throw EyEncoder("Line length must be at least 1");
    if (MultiPart && PartSize < 1) throw EyEncoder("Part size must be at least 1");

    std::vector<uint8_t> in, out;
    const int64_t chunk = std::min(InputFileSize, kProgressStep);
    try {
        in.resize(static_cast<size_t>(std::min(InputFileSize, kBlockSize)));
        out.resize(yEncodeBound(static_cast<size_t>(chunk), LineLength));
    } catch (const std::bad_alloc&) {
        throw EyEncoder("Insufficient memory to allocate buffers");
    }
    bool abort = false;
    if (OnProgress) OnProgress(0, abort);
    if (abort) return;

    // The name in the keyword line: the input's bare name, kept to one line.
    std::string name;
    for (char c : BaseName(InputFilename))
        if (static_cast<unsigned char>(c) >= 32) name.push_back(c);
    const int64_t totalParts = MultiPart ? (InputFileSize + PartSize - 1) / PartSize : 1;
    int part = 1;
    TOut file;
    auto startPart = [&] {
        file.Open(MultiPart ? PartFileName(OutputFilename, part) : OutputFilename);
        if (part == 1 && OnStartFileEncode) OnStartFileEncode(InputFilename);
        if (MultiPart && OnStartPartEncode) OnStartPartEncode(file.Path, part);
        std::string head = "=ybegin";
        if (MultiPart) head += Format(" part=%d total=%lld", part, static_cast<long long>(totalParts));
        head += Format(" line=%d size=%lld name=", LineLength, static_cast<long long>(InputFileSize)) + name +
                " \r\n";
        if (MultiPart) {
            int64_t begin = PartSize * (part - 1) + 1;
            int64_t end = std::min(PartSize * part, InputFileSize);
            head += Format("=ypart begin=%lld end=%lld\r\n", static_cast<long long>(begin),
                           static_cast<long long>(end));
        }
        file.Write(head);
    };
    startPart();

    uint32_t partCrc = 0;
    int64_t partBytes = 0, done = 0, nextProgress = kProgressStep;
    int column = 0;
    while (done < InputFileSize) {
        ssize_t got =
            ::read(inFd, in.data(), static_cast<size_t>(std::min<int64_t>(in.size(), InputFileSize - done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EyEncoder("Could not read input file: " + InputFilename);
        if (got == 0) break; // the file shrank while being read
        size_t at = 0;
        while (at < static_cast<size_t>(got)) {
            int64_t piece = std::min<int64_t>(static_cast<int64_t>(got - at), chunk);
            if (MultiPart) piece = std::min(piece, PartSize - partBytes);
            const uint8_t* src = in.data() + at;
            size_t n = yEncodeBlock(src, static_cast<size_t>(piece), out.data(), LineLength, column);
            file.Write(out.data(), n);
            FileCRC32 = Crc32Update(FileCRC32, src, static_cast<size_t>(piece));
            partCrc = Crc32Update(partCrc, src, static_cast<size_t>(piece));
            at += static_cast<size_t>(piece);
            partBytes += piece;
            done += piece;
            if (MultiPart && partBytes == PartSize && done < InputFileSize) {
                file.Write(Format("\r\n=yend size=%lld part=%d pcrc32=%08X\r\n",
                                  static_cast<long long>(partBytes), part, partCrc));
                file.Close();
                if (OnDonePartEncode) OnDonePartEncode(file.Path, part);
                ++part;
                partCrc = 0;
                partBytes = 0;
                column = 0;
                startPart();
            }
            if (done >= nextProgress) {
                nextProgress = done + kProgressStep;
                if (OnProgress) {
                    OnProgress(static_cast<unsigned>(done * 100 / InputFileSize), abort);
                    if (abort) return;
                }
            }
        }
    }
    if (OnProgress) {
        bool ignored = false;
        OnProgress(100, ignored);
    }
    if (!MultiPart)
        file.Write(
            Format("\r\n=yend size=%lld crc32=%08X\r\n", static_cast<long long>(InputFileSize), FileCRC32));
    else
        file.Write(Format("\r\n=yend size=%lld part=%d pcrc32=%08X crc32=%08X\r\n",
                          static_cast<long long>(partBytes), part, partCrc, FileCRC32));
    file.Close();
    if (MultiPart && OnDonePartEncode) OnDonePartEncode(file.Path, part);
    if (OnDoneFileEncode) OnDoneFileEncode(InputFilename);
}

} // namespace tarnel
