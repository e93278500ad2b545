/*
 * Encodes a file into yEnc text, either in one pass into output files (TyEncoder) or part by part
 * into a caller's callback (TyPartEncoder). Both build the same header and trailer lines through
 * BeginLines, EndLine and KeywordName. Both feed the input to yEncodeBlock in bounded pieces and
 * keep CRC-32 values for each part and for the whole file with Crc32Update. TyEncoder::Run reads
 * the input in order, closes one part file and opens the next at each PartSize boundary, and
 * reports progress through callbacks that may abort. TyPartEncoder reads with pread at any offset,
 * so parts can be asked for in any order, and it keeps a running file CRC only while parts arrive
 * in order.
 */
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

// Input bytes per read() call in Run; the read buffer is never larger than the file.
constexpr int64_t kBlockSize = 2097152;
// Input bytes per yEncodeBlock call and the spacing between progress reports. The output buffer is
// sized for this many input bytes only, so no encode call may take more.
constexpr int64_t kProgressStep = 150000;

// Owns the output descriptor. The destructor closes it, so an exception thrown in the middle of a
// part leaves no descriptor open.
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
        // O_TRUNC overwrites an existing file of the same name from the start.
        Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (Fd < 0) throw EyEncoder("Could not create output file: " + path);
    }
    void Write(const void* data, size_t n) {
        const char* p = static_cast<const char*>(data);
        // write may store fewer bytes than asked, so the loop writes the rest. EINTR is retried,
        // and any other error or a zero result throws.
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

// The attribute lets the compiler check each format string against its arguments. vsnprintf stores
// at most 255 characters plus the terminator.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Returns everything after the last '/', or the whole path when it has none: "a/b.bin" gives
// "b.bin".
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The "=ybegin" line, and in multi-part mode the "=ypart" line, of a part.
std::string BeginLines(bool multiPart, int part, int64_t totalParts, int lineLength, int64_t fileSize,
                       int64_t partSize, const std::string& name) {
    std::string head = "=ybegin";
    if (multiPart) head += Format(" part=%d total=%lld", part, static_cast<long long>(totalParts));
    head += Format(" line=%d size=%lld name=", lineLength, static_cast<long long>(fileSize)) + name + " \r\n";
    if (multiPart) {
        // begin and end are 1-based and inclusive. With partSize 1000 and fileSize 2500, part 3
        // gives begin 2001 and end 2500.
        int64_t begin = partSize * (part - 1) + 1;
        int64_t end = std::min(partSize * part, fileSize);
        head += Format("=ypart begin=%lld end=%lld\r\n", static_cast<long long>(begin),
                       static_cast<long long>(end));
    }
    return head;
}

// The CR LF that ends the last data line, when one is open (column above 0: data that ended
// exactly at a line break leaves no empty line), and the "=yend" line.
std::string EndLine(int column, bool multiPart, bool last, int64_t size, int part, uint32_t partCrc,
                    uint32_t fileCrc) {
    const char* lineEnd = column > 0 ? "\r\n" : "";
    if (!multiPart)
        return Format("%s=yend size=%lld crc32=%08X\r\n", lineEnd, static_cast<long long>(size), fileCrc);
    // Parts before the last give only their own pcrc32. The last part also gives the whole file's
    // crc32.
    if (!last)
        return Format("%s=yend size=%lld part=%d pcrc32=%08X\r\n", lineEnd, static_cast<long long>(size),
                      part, partCrc);
    return Format("%s=yend size=%lld part=%d pcrc32=%08X crc32=%08X\r\n", lineEnd,
                  static_cast<long long>(size), part, partCrc, fileCrc);
}

// The name in the keyword line: the bare name, kept to one line.
std::string KeywordName(const std::string& name) {
    // Drops bytes below 32, so a CR, LF or other control byte in a file name cannot split the
    // keyword line. Bytes 128 and above are kept.
    std::string out;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
    return out;
}

} // namespace

// Copies the pattern, turns "%%" into "%" and puts the part number in place of the one integer
// conversion: "name-%.3d" with part 7 gives "name-007".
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
        // The conversion must end in d, i or u, and its width and precision together may hold at
        // most 4 digits.
        if (j >= pattern.size() || std::string_view("diu").find(pattern[j]) == std::string_view::npos ||
            digits > 4)
            throw EyEncoder("Invalid output file name pattern: " + pattern);
        // The conversion letter is always rewritten as "d", so snprintf gets an int conversion for
        // partNo with the flags kept.
        std::string conversion = pattern.substr(i, j - i) + "d";
        char buf[64];
        std::snprintf(buf, sizeof buf, conversion.c_str(), partNo);
        out += buf;
        ++conversions;
        i = j;
    }
    // A pattern with no conversion, or with more than one, is rejected.
    if (conversions != 1) throw EyEncoder("Output file name pattern needs one part number: " + pattern);
    return out;
}

// Only a change from false to true runs the encoding. Setting false, or setting true while Run is
// already going (for example from a callback), does nothing. Active_ is reset whether Run returns
// or throws.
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
    // An empty name gives -1 and the same "not found" error as a missing file or a directory.
    int inFd = InputFilename.empty() ? -1 : ::open(InputFilename.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (inFd < 0 || ::fstat(inFd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (inFd >= 0) ::close(inFd);
        throw EyEncoder("Input file not found: " + InputFilename);
    }
    // Closes the input on every exit from Run, including throws.
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } inCloser{inFd};
    InputFileSize = st.st_size;
    FileCRC32 = 0;
    // Keeps only the output's base name and places it beside the input: input "/d/a.bin" with
    // output "x/a.yenc" gives "/d/a.yenc".
    if (EncodeToInputFolder) {
        size_t slash = InputFilename.rfind('/');
        std::string dir = slash == std::string::npos ? std::string() : InputFilename.substr(0, slash + 1);
        OutputFilename = dir + BaseName(OutputFilename);
    }
    // An empty input returns here with no output file and no callbacks, leaving InputFileSize and
    // FileCRC32 at 0.
    if (InputFileSize == 0) return;
    if (LineLength < 1) throw EyEncoder("Line length must be at least 1");
    if (MultiPart && PartSize < 1) throw EyEncoder("Part size must be at least 1");

    std::vector<uint8_t> in, out;
    // chunk caps each yEncodeBlock call, so out needs only yEncodeBound(chunk) bytes.
    const int64_t chunk = std::min(InputFileSize, kProgressStep);
    try {
        in.resize(static_cast<size_t>(std::min(InputFileSize, kBlockSize)));
        out.resize(yEncodeBound(static_cast<size_t>(chunk), LineLength));
    } catch (const std::bad_alloc&) {
        throw EyEncoder("Insufficient memory to allocate buffers");
    }
    bool abort = false;
    // The caller can cancel before any output file is created.
    if (OnProgress) OnProgress(0, abort);
    if (abort) return;

    const std::string name = KeywordName(BaseName(InputFilename));
    // Rounds up: 2500 bytes in parts of 1000 give 3 parts.
    const int64_t totalParts = MultiPart ? (InputFileSize + PartSize - 1) / PartSize : 1;
    int part = 1;
    TOut file;
    // Opens the output for the current part and fires the start callbacks; the file-start callback
    // fires only for part 1. It then writes the header lines.
    auto startPart = [&] {
        file.Open(MultiPart ? PartFileName(OutputFilename, part) : OutputFilename);
        if (part == 1 && OnStartFileEncode) OnStartFileEncode(InputFilename);
        if (MultiPart && OnStartPartEncode) OnStartPartEncode(file.Path, part);
        file.Write(BeginLines(MultiPart, part, totalParts, LineLength, InputFileSize, PartSize, name));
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
            // In multi-part mode a piece never crosses a part boundary, so each part's CRC and
            // size cover exactly its own bytes.
            if (MultiPart) piece = std::min(piece, PartSize - partBytes);
            const uint8_t* src = in.data() + at;
            size_t n = yEncodeBlock(src, static_cast<size_t>(piece), out.data(), LineLength, column);
            file.Write(out.data(), n);
            FileCRC32 = Crc32Update(FileCRC32, src, static_cast<size_t>(piece));
            partCrc = Crc32Update(partCrc, src, static_cast<size_t>(piece));
            at += static_cast<size_t>(piece);
            partBytes += piece;
            done += piece;
            // A full part is closed here only while input remains; the final part is closed after
            // the loop so its trailer can carry the file CRC. column restarts at 0 because each
            // part begins its own data lines.
            if (MultiPart && partBytes == PartSize && done < InputFileSize) {
                file.Write(EndLine(column, true, false, partBytes, part, partCrc, 0));
                file.Close();
                if (OnDonePartEncode) OnDonePartEncode(file.Path, part);
                ++part;
                partCrc = 0;
                partBytes = 0;
                column = 0;
                startPart();
            }
            // Reports at most once per kProgressStep bytes. The percent is a whole number: 300000
            // of 1000000 bytes gives 30.
            if (done >= nextProgress) {
                nextProgress = done + kProgressStep;
                if (OnProgress) {
                    OnProgress(static_cast<unsigned>(done * 100 / InputFileSize), abort);
                    // Aborting returns without writing a "=yend" line; TOut's destructor closes
                    // the current output.
                    if (abort) return;
                }
            }
        }
    }
    if (OnProgress) {
        bool ignored = false;
        // The final 100% report ignores abort, because all input has been encoded by then.
        OnProgress(100, ignored);
    }
    // A single-part trailer gives the whole file's size; a multi-part trailer gives this part's
    // size.
    file.Write(
        EndLine(column, MultiPart, true, MultiPart ? partBytes : InputFileSize, part, partCrc, FileCRC32));
    file.Close();
    if (MultiPart && OnDonePartEncode) OnDonePartEncode(file.Path, part);
    if (OnDoneFileEncode) OnDoneFileEncode(InputFilename);
}

} // namespace tarnel

namespace tarnel {

namespace {
// Input bytes encoded at a time: the buffers a part encoder holds.
constexpr size_t kPartBlock = 1 << 20;
} // namespace

// The settings are checked before the file is opened, and the input must be a regular file. Parts_
// stays 1 when the part size is 0 or the file is empty.
TyPartEncoder::TyPartEncoder(const std::string& inputFilename, std::string name, int lineLength,
                             int64_t partSize)
    : Path_(inputFilename), Name_(KeywordName(name)), LineLength_(lineLength), PartSize_(partSize) {
    if (LineLength_ < 1) throw EyEncoder("Line length must be at least 1");
    if (PartSize_ < 0) throw EyEncoder("Part size must be at least 1");
    Fd_ = Path_.empty() ? -1 : ::open(Path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (Fd_ < 0 || ::fstat(Fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (Fd_ >= 0) ::close(Fd_);
        Fd_ = -1;
        throw EyEncoder("Input file not found: " + Path_);
    }
    Size_ = st.st_size;
    // Rounds up: a 2500-byte file in parts of 1000 gives 3 parts.
    if (PartSize_ > 0 && Size_ > 0) Parts_ = static_cast<int>((Size_ + PartSize_ - 1) / PartSize_);
}

TyPartEncoder::~TyPartEncoder() {
    if (Fd_ >= 0) ::close(Fd_);
}

// pread keeps no file position, so parts can be read in any order. A short read loops for the
// rest, and reaching end of file before length bytes means the file shrank.
void TyPartEncoder::Read(int64_t offset, uint8_t* into, size_t length) {
    while (length > 0) {
        ssize_t got = ::pread(Fd_, into, length, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EyEncoder("Could not read input file: " + Path_);
        if (got == 0) throw EyEncoder("The file changed while it was being encoded: " + Path_);
        into += got;
        offset += got;
        length -= static_cast<size_t>(got);
    }
}

uint32_t TyPartEncoder::FileCrc() {
    // When every part was written in order, RunningCrc_ already covers the whole file.
    if (NextOffset_ == Size_) return RunningCrc_;
    // Parts were skipped: the whole file is read for its CRC.
    In_.resize(kPartBlock);
    uint32_t crc = 0;
    for (int64_t at = 0; at < Size_;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kPartBlock), Size_ - at));
        Read(at, In_.data(), n);
        crc = Crc32Update(crc, In_.data(), n);
        at += static_cast<int64_t>(n);
    }
    return crc;
}

void TyPartEncoder::WritePart(int partNo, const std::function<void(std::string_view)>& out) {
    if (partNo < 1 || partNo > Parts_) throw EyEncoder("No part " + std::to_string(partNo) + " of " + Path_);
    struct stat st {};
    // Compares against the size taken at construction, so a resized file raises an error instead
    // of yielding wrong offsets.
    if (::fstat(Fd_, &st) != 0 || st.st_size != Size_)
        throw EyEncoder("The file changed while it was being encoded: " + Path_);
    const bool multi = PartSize_ > 0;
    // begin and end are 0-based and half-open: part 3 of a 2500-byte file in parts of 1000 covers
    // [2000, 2500).
    const int64_t begin = multi ? PartSize_ * (partNo - 1) : 0;
    const int64_t end = multi ? std::min(PartSize_ * partNo, Size_) : Size_;
    const std::string head = BeginLines(multi, partNo, Parts_, LineLength_, Size_, PartSize_, Name_);
    out(head);
    // Buffers are sized to the part, at most kPartBlock and at least 1 byte, so an empty file
    // still gets usable buffers.
    In_.resize(static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(kPartBlock), std::max<int64_t>(end - begin, 1))));
    Out_.resize(yEncodeBound(In_.size(), LineLength_));
    // The running CRC grows only when this part starts exactly where the last in-order part ended.
    // Writing part 1 twice leaves NextOffset_ at 1000 against begin 0, so the repeat does not
    // count twice.
    const bool inOrder = NextOffset_ == begin;
    uint32_t partCrc = 0, running = RunningCrc_;
    int column = 0;
    for (int64_t at = begin; at < end;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(In_.size()), end - at));
        Read(at, In_.data(), n);
        size_t written = yEncodeBlock(In_.data(), n, Out_.data(), LineLength_, column);
        partCrc = Crc32Update(partCrc, In_.data(), n);
        if (inOrder) running = Crc32Update(running, In_.data(), n);
        out(std::string_view(reinterpret_cast<const char*>(Out_.data()), written));
        at += static_cast<int64_t>(n);
    }
    if (inOrder) {
        RunningCrc_ = running;
        NextOffset_ = end;
    }
    const bool last = partNo == Parts_;
    // In single-part output the part is the whole file, so its CRC is the file CRC.
    uint32_t fileCrc = last ? (multi ? FileCrc() : partCrc) : 0;
    out(EndLine(column, multi, last, end - begin, partNo, partCrc, fileCrc));
}

} // namespace tarnel
