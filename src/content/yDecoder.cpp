#include "content/yDecoder.h"

#include "app/FileUtils.h"
#include "app/TextUtils.h"
#include "content/Crc32.h"
#include "content/yEncKernels.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr size_t kProgressStep = 150000;
// A file named by a begin line that carries no usable name.
constexpr const char* kFallbackName = "unknown.yenc";

int64_t ParseDecimal(std::string_view v) {
    if (v.empty() || v.size() > 18) return -1;
    int64_t r = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        r = r * 10 + (c - '0');
    }
    return r;
}

int64_t ParseHex(std::string_view v) {
    if (v.empty() || v.size() > 8) return -1;
    int64_t r = 0;
    for (char c : v) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        r = r * 16 + d;
    }
    return r;
}

std::string CleanName(std::string_view raw) {
    std::string r;
    for (unsigned char c : raw) {
        if (c < 32 || c == 255) continue;
        if (std::strchr("\"*/:<>?\\|", c) && c != 0) continue;
        r.push_back(static_cast<char>(c));
    }
    // Whatever is left must still be a bare name: no "." or "..", nothing that is only dots.
    return BareFileName(Trim(r), "");
}

struct TFd {
    int Fd = -1;
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
};

} // namespace

TKeyword ParseKeywordLine(std::string_view line, const std::function<void(const std::string&)>& trace) {
    TKeyword kw;
    std::string_view rest = line;
    if (size_t n = line.find("name="); n != std::string_view::npos) {
        kw.name = CleanName(line.substr(n + 5));
        rest = line.substr(0, n);
    }
    std::string text = Trim(rest);
    if (text.rfind("ybegin ", 0) == 0)
        kw.kind = TKeywordKind::Begin;
    else if (text.rfind("yend ", 0) == 0)
        kw.kind = TKeywordKind::End;
    else if (text.rfind("ypart ", 0) == 0)
        kw.kind = TKeywordKind::Part;
    else {
        if (trace) trace("Unknown keyword line: " + std::string(line));
        kw.kind = TKeywordKind::Unknown;
    }
    size_t p = text.find(' ');
    std::string_view params =
        p == std::string::npos ? std::string_view() : std::string_view(text).substr(p + 1);
    while (!params.empty()) {
        size_t sp = params.find(' ');
        std::string_view token = params.substr(0, sp);
        params = sp == std::string_view::npos ? std::string_view() : params.substr(sp + 1);
        if (token.empty()) continue;
        size_t eq = token.find('=');
        std::string_view key = eq == std::string_view::npos ? token : token.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : token.substr(eq + 1);
        if (key == "begin")
            kw.begin = ParseDecimal(value);
        else if (key == "end")
            kw.end = ParseDecimal(value);
        else if (key == "line")
            kw.line = ParseDecimal(value);
        else if (key == "size")
            kw.size = ParseDecimal(value);
        else if (key == "part")
            kw.part = ParseDecimal(value);
        else if (key == "total")
            kw.total = ParseDecimal(value);
        else if (key == "crc32")
            kw.crc32 = ParseHex(value);
        else if (key == "pcrc32")
            kw.pcrc32 = ParseHex(value);
        else if (trace)
            trace("Unknown keyword: " + std::string(key) + "=" + std::string(value));
    }
    if (kw.kind == TKeywordKind::Begin && kw.line < 0 && kw.size < 0 && kw.name.empty()) {
        if (trace) trace("Invalid ybegin line: " + std::string(line));
        kw.kind = TKeywordKind::Unknown;
    }
    return kw;
}

TyDecoder::~TyDecoder() {
    CloseOutput();
}

void TyDecoder::Trace(const char* fmt, ...) {
    if (!OnDebugMessage) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    OnDebugMessage(buf);
}

void TyDecoder::SetActive(bool active) {
    if (!active || Active_) return;
    Active_ = true;
    try {
        Run();
    } catch (...) {
        CloseOutput();
        In_ = {};
        Out_ = {};
        Active_ = false;
        throw;
    }
    Active_ = false;
}

void TyDecoder::Reset() {
    MultiPart = false;
    FileCorrupt = false;
    CorruptReason.clear();
    Filename.clear();
    TotalParts = PartNo = PartCRC32 = PartSize = FileCRC32 = FileSize = -1;
    CalcPartCRC32 = CalcFileCRC32 = 0;
    for (bool& h : HasSlot_)
        h = false;
    Stats_.clear();
    PathOf_.clear();
    WrittenFiles_.clear();
    DecodedFiles_.clear();
    OpenName_.clear();
    OutFill_ = 0;
    Attached_ = false;
}

void TyDecoder::Run() {
    Trace("activated");
    Reset();
    BlockSize = std::max<size_t>(BlockSize, 64);
    try {
        In_.assign(BlockSize, 0);
        Out_.assign(BlockSize + 128, 0);
    } catch (const std::bad_alloc&) {
        throw EyDecoder("Insufficient memory to allocate buffers");
    }
    Trace("ibs=(%zu) obs=(%zu)", BlockSize, BlockSize);
    bool completed = true;
    for (const std::string& path : InputFileList)
        if (!DecodeInput(path)) {
            completed = false;
            break;
        }
    Trace("close output file");
    CloseOutput();
    if (completed) {
        for (auto& entry : Stats_) {
            const std::string& name = entry.first;
            const TFileStats& st = entry.second;
            if (st.Reported) continue;
            int64_t present = std::count_if(st.Parts.begin(), st.Parts.end(),
                                            [&](int64_t p) { return p >= 1 && p <= st.Highest; });
            Report(name, st.CorruptParts > 0, st.LastSeen && present == st.Highest, st.Reason);
        }
    }
    Stats_.clear();
    In_ = {};
    Out_ = {};
    OpenName_.clear();
    Trace("done");
}

TyDecoder::TFileStats& TyDecoder::Stats(const std::string& name) {
    for (auto& [n, st] : Stats_)
        if (n == name) return st;
    Stats_.emplace_back(name, TFileStats{});
    return Stats_.back().second;
}

bool TyDecoder::DecodeInput(const std::string& path) {
    Trace("DecodeFile() init");
    InputFileName = path;
    TFd in;
    in.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in.Fd < 0 || ::fstat(in.Fd, &st) != 0 || S_ISDIR(st.st_mode))
        throw EyDecoder("Input file not found: " + path);
    if (DecodeToInputFolder) {
        size_t slash = path.rfind('/');
        OutputPath = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    }
    const int64_t size = st.st_size;
    Trace("if=(%s)", path.c_str());
    Trace("ifs=(%lld)", static_cast<long long>(size));
    bool abort = false;
    if (OnProgress) OnProgress(0, abort);
    if (abort) {
        Trace("user abort");
        return false;
    }

    bool searching = true, esc = false, found = false, pendingKeyword = false, skipLine = false;
    int64_t pos = 0, blocks = 0;
    size_t sinceProgress = 0;
    for (;;) {
        ssize_t got = ::pread(in.Fd, In_.data(), BlockSize, pos);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            Trace("eof detected, bailing");
            break;
        }
        Trace("read %zd bytes, fp@%lld", got, static_cast<long long>(pos));
        ++blocks;
        const uint8_t* b = In_.data();
        const size_t len = static_cast<size_t>(got);
        const bool full = len == BlockSize;
        int64_t nextPos = pos + got;
        size_t i = 0;
        while (i < len) {
            const size_t before = i;
            size_t ks = SIZE_MAX; // index of the "y" of a keyword line
            if (skipLine) {
                const void* lf = std::memchr(b + i, '\n', len - i);
                i = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - b) + 1 : len;
                skipLine = !lf;
            } else if (pendingKeyword) {
                pendingKeyword = false;
                ks = i;
            } else if (searching) {
                size_t k = i;
                while (k < len) {
                    const void* eqp = std::memchr(b + k, '=', len - k);
                    if (!eqp) {
                        k = len;
                        break;
                    }
                    size_t e = static_cast<size_t>(static_cast<const uint8_t*>(eqp) - b);
                    if (e + 1 >= len) {
                        // An "=" as the block's last byte may begin a keyword: read on from it.
                        if (full && e > 0) nextPos = pos + static_cast<int64_t>(e);
                        k = len;
                        break;
                    }
                    if (b[e + 1] == 'y') {
                        ks = e + 1;
                        Trace("FindNextKeyword ret 1");
                        break;
                    }
                    k = e + 1;
                }
                if (ks == SIZE_MAX) {
                    Trace("no kwd this buf, next");
                    i = len;
                }
            } else {
                size_t seg = std::min(len - i, kProgressStep);
                if (OutFill_ + seg + 64 > Out_.size()) Flush();
                Trace("decodeBuffer(%zu,%zu)", i, seg);
                TyDecodeResult r = yDecodeBlock(b + i, seg, Out_.data() + OutFill_, esc);
                OutFill_ += r.Written;
                PartDecoded_ += static_cast<int64_t>(r.Written);
                i += r.Consumed;
                if (r.Keyword) {
                    Flush();
                    ks = i;
                }
            }
            if (ks != SIZE_MAX) {
                const void* lf = std::memchr(b + ks, '\n', len - ks);
                size_t lineEnd, next;
                if (lf) {
                    lineEnd = static_cast<size_t>(static_cast<const uint8_t*>(lf) - b);
                    next = lineEnd + 1;
                } else if (full && ks > 0) {
                    Trace("buf ends mid-keyword");
                    nextPos = pos + static_cast<int64_t>(ks);
                    Trace("reposition to fp@%lld", static_cast<long long>(nextPos));
                    pendingKeyword = true;
                    break;
                } else {
                    // The line runs to the end of the input, or is longer than a whole block.
                    lineEnd = next = len;
                    skipLine = full;
                }
                size_t e = lineEnd;
                if (e > ks && b[e - 1] == '\r') --e;
                TKeyword kw =
                    ParseKeywordLine(std::string_view(reinterpret_cast<const char*>(b + ks), e - ks),
                                     [this](const std::string& t) { Trace("%s", t.c_str()); });
                i = next;
                if (kw.kind == TKeywordKind::Begin) found = true;
                searching = !HandleKeyword(kw);
                esc = false;
            }
            sinceProgress += i - before;
            if (sinceProgress >= kProgressStep) {
                sinceProgress = 0;
                if (OnProgress) {
                    int64_t done = std::min<int64_t>(blocks * static_cast<int64_t>(BlockSize), size);
                    unsigned percent = size > 0 ? static_cast<unsigned>((done * 100 + size / 2) / size) : 100;
                    OnProgress(percent, abort);
                    if (abort) {
                        Trace("user abort");
                        for (bool& h : HasSlot_)
                            h = false;
                        OutFill_ = 0;
                        CloseOutput();
                        return false;
                    }
                }
            }
        }
        pos = nextPos;
    }
    Flush();
    Trace("close input file");
    if (!found && OnNotice) OnNotice("No yEncoded data found in input file: " + path);
    Trace("end decode");
    return true;
}

bool TyDecoder::HandleKeyword(const TKeyword& parsed) {
    TKeyword kw = parsed;
    const int slot = static_cast<int>(kw.kind);
    switch (kw.kind) {
    case TKeywordKind::Begin:
        for (bool& h : HasSlot_)
            h = false;
        if (kw.name.empty()) kw.name = kFallbackName;
        Trace("ybegin - Size: %lld / Part: %lld / Total: %lld / Line: %lld / File: %s",
              static_cast<long long>(kw.size), static_cast<long long>(kw.part),
              static_cast<long long>(kw.total), static_cast<long long>(kw.line), kw.name.c_str());
        // Everything known about the previous file is forgotten, so that its CRCs and sizes
        // cannot be held against this one.
        Filename = kw.name;
        PartNo = kw.part;
        TotalParts = kw.total;
        FileSize = kw.size;
        MultiPart = false;
        PartCRC32 = FileCRC32 = PartSize = -1;
        CalcFileCRC32 = CalcPartCRC32 = 0;
        PartSeen_ = false;
        PartDecoded_ = 0;
        break;
    case TKeywordKind::Part: {
        Trace("ypart - Begin: %lld / End: %lld", static_cast<long long>(kw.begin),
              static_cast<long long>(kw.end));
        PartSeen_ = true;
        TFileStats& st = Stats(Filename);
        st.Parts.insert(PartNo);
        st.Highest = std::max(st.Highest, PartNo);
        CalcPartCRC32 = 0;
        PartDecoded_ = 0;
        if (PartNo >= 0 && OnStartPart) OnStartPart(Filename, PartNo);
        break;
    }
    case TKeywordKind::End:
        Trace("yend - Size: %lld / Part: %lld / PCRC: %.8llx / CRC: %.8llx", static_cast<long long>(kw.size),
              static_cast<long long>(kw.part), static_cast<long long>(kw.pcrc32),
              static_cast<long long>(kw.crc32));
        Slots_[slot] = kw;
        HasSlot_[slot] = true;
        CheckKeywords();
        ReportEnd();
        // The file stays open for further parts, but nothing is written to it until a keyword
        // line says where.
        Attached_ = false;
        return false;
    case TKeywordKind::Unknown:
        break;
    }
    Slots_[slot] = kw;
    HasSlot_[slot] = true;
    OpenOutput(kw);
    return true;
}

void TyDecoder::CheckKeywords() {
    CorruptReason.clear();
    FileCorrupt = false;
    PartEnd_ = -1;
    static const int order[] = {0, 1, 2, 3}; // Unknown, Begin, End, Part
    for (int s : order) {
        if (!HasSlot_[s]) continue;
        const TKeyword& k = Slots_[s];
        if (!k.name.empty()) Filename = k.name;
        if (k.part >= 0) {
            MultiPart = true;
            PartNo = k.part;
        }
        if (k.total >= 0) {
            MultiPart = true;
            TotalParts = k.total;
        }
        if (k.pcrc32 >= 0) PartCRC32 = k.pcrc32;
        if (k.crc32 >= 0) FileCRC32 = k.crc32;
        if (k.begin >= 0 && k.end >= 0) PartSize = k.end - k.begin + 1;
        if (k.kind == TKeywordKind::Begin && k.size >= 0) FileSize = k.size;
        if (k.end >= 0) PartEnd_ = k.end;
    }
    auto fail = [this](std::string reason) {
        FileCorrupt = true;
        CorruptReason = std::move(reason);
    };
    for (int s : order) {
        if (!HasSlot_[s]) continue;
        const TKeyword& k = Slots_[s];
        if (k.pcrc32 >= 0 && static_cast<uint32_t>(k.pcrc32) != CalcPartCRC32)
            fail("Inconsistent CRC in part " + std::to_string(PartNo));
        if (!MultiPart && k.crc32 >= 0 && k.crc32 != FileCRC32) fail("Inconsistent file CRC");
        if (k.begin >= 0 && k.end >= 0 && k.end - k.begin + 1 != PartSize) fail("Invalid part length");
        if (PartNo < 0 && k.size >= 0 && k.size != FileSize) fail("Invalid file size");
    }
    // The sizes announced must match what was decoded, so that a cut-off part without a CRC is
    // not taken for a good one.
    const TKeyword& end = Slots_[static_cast<int>(TKeywordKind::End)];
    if (MultiPart || PartSeen_) {
        if ((PartSize >= 0 && PartDecoded_ != PartSize) || (end.size >= 0 && PartDecoded_ != end.size))
            fail("Invalid part length");
    } else if (end.size >= 0 && PartDecoded_ != end.size) {
        fail("Invalid file size");
    }
    Trace("CheckKeywords(): FCalcPartCRC32=(%.8x)", CalcPartCRC32);
    if (!MultiPart && FileCRC32 >= 0 && static_cast<uint32_t>(FileCRC32) != CalcFileCRC32) fail("Bad CRC");
    if (PartNo >= 0 && PartCRC32 >= 0 && static_cast<uint32_t>(PartCRC32) != CalcPartCRC32)
        fail("Bad CRC in part " + std::to_string(PartNo));
    if (FileCorrupt) Trace("CheckKeywords(): setting corrupt (%s)", CorruptReason.c_str());
}

void TyDecoder::ReportEnd() {
    if (!PartSeen_) {
        Report(Filename, FileCorrupt, true, CorruptReason);
        return;
    }
    TFileStats& st = Stats(Filename);
    if (FileCorrupt) {
        ++st.CorruptParts;
        st.Reason = CorruptReason;
    }
    if (PartEnd_ >= 0 && PartEnd_ == FileSize) {
        Trace("this part end (%lld) = total file size (%lld)", static_cast<long long>(PartEnd_),
              static_cast<long long>(FileSize));
        st.LastSeen = true;
    }
    if (OnDonePart) OnDonePart(Filename, PartNo, FileCorrupt);
    int64_t present =
        std::count_if(st.Parts.begin(), st.Parts.end(), [&](int64_t p) { return p >= 1 && p <= st.Highest; });
    Trace("FILE: %s Part#%lld Total: %lld Processed: %lld Corrupt: %d LastProcessed: %s  PartEnd: %lld "
          "FileSize: %lld",
          Filename.c_str(), static_cast<long long>(PartNo), static_cast<long long>(TotalParts),
          static_cast<long long>(present), st.CorruptParts, st.LastSeen ? "Yes" : "No",
          static_cast<long long>(PartEnd_), static_cast<long long>(FileSize));
    if (st.LastSeen && present == st.Highest && !st.Reported) {
        Trace("processed %lld parts, assuming done", static_cast<long long>(present));
        Report(Filename, FileCorrupt || st.CorruptParts > 0, true, FileCorrupt ? CorruptReason : st.Reason);
        st.Reported = true;
    }
}

void TyDecoder::Report(const std::string& name, bool corrupt, bool complete, const std::string& reason) {
    auto p = PathOf_.find(name);
    DecodedFiles_.push_back({name, p == PathOf_.end() ? std::string() : p->second, FileSize, corrupt,
                             complete, corrupt ? reason : std::string()});
    if (OnDoneDecode) OnDoneDecode(name, FileSize, corrupt, complete);
}

void TyDecoder::OpenOutput(const TKeyword& kw) {
    Trace("OpenOutputFile(%s)", kw.name.c_str());
    if (!kw.name.empty() && kw.name != OpenName_) {
        if (OutFd_ >= 0) {
            Trace("OpenOutputFile: preclosing %s", OutputFileName.c_str());
            CloseOutput();
        }
        if (!OutputPath.empty() && OutputPath.back() != '/') OutputPath += '/';
        OutputFileName = OutputPath + kw.name;
        OutFd_ = ::open(OutputFileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (OutFd_ < 0) throw EyDecoder("Could not create output file: " + OutputFileName);
        OpenName_ = kw.name;
        OutPos_ = 0;
        PathOf_[kw.name] = OutputFileName;
        if (std::find(WrittenFiles_.begin(), WrittenFiles_.end(), OutputFileName) == WrittenFiles_.end())
            WrittenFiles_.push_back(OutputFileName);
    } else {
        Trace("OpenOutputFile(): no action");
    }
    if (OutFd_ < 0) return;
    if (!kw.name.empty() || kw.kind != TKeywordKind::Unknown) Attached_ = true;
    struct stat st {};
    if (::fstat(OutFd_, &st) != 0) throw EyDecoder("Could not create output file: " + OutputFileName);
    // A single-part file replaces whatever an older file of that name held beyond its size.
    if (kw.kind == TKeywordKind::Begin && kw.part < 0 && kw.size >= 0 && st.st_size > kw.size) {
        if (::ftruncate(OutFd_, kw.size) != 0)
            throw EyDecoder("Could not write output file: " + OutputFileName);
    }
    // A single-part file always starts at the beginning of its file.
    if (kw.kind == TKeywordKind::Begin && kw.part < 0 && kw.begin < 0) OutPos_ = 0;
    if (kw.begin >= 0) {
        int64_t target = std::max<int64_t>(kw.begin - 1, 0);
        Trace("SeekOutput(%lld)", static_cast<long long>(target));
        if (st.st_size < target) {
            // Missing earlier parts leave a zero-filled gap.
            Trace("pad %lld : %lld (%lld bytes)", static_cast<long long>(st.st_size),
                  static_cast<long long>(target), static_cast<long long>(target - st.st_size));
            if (::ftruncate(OutFd_, target) != 0)
                throw EyDecoder("Could not write output file: " + OutputFileName);
        }
        OutPos_ = target;
        Trace("seek: %lld", static_cast<long long>(OutPos_));
    }
}

void TyDecoder::Flush() {
    if (OutFill_ == 0) return;
    CalcPartCRC32 = Crc32Update(CalcPartCRC32, Out_.data(), OutFill_);
    CalcFileCRC32 = Crc32Update(CalcFileCRC32, Out_.data(), OutFill_);
    if (OutFd_ >= 0 && Attached_) {
        Trace("FlushOutputBuffer() before write: fp@%lld", static_cast<long long>(OutPos_));
        const uint8_t* p = Out_.data();
        size_t left = OutFill_;
        while (left > 0) {
            ssize_t w = ::pwrite(OutFd_, p, left, OutPos_);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw EyDecoder("Could not write output file: " + OutputFileName);
            p += w;
            left -= static_cast<size_t>(w);
            OutPos_ += w;
        }
        Trace("FlushOutputBuffer() wrote %zu bytes: fp@%lld", OutFill_, static_cast<long long>(OutPos_));
    }
    OutFill_ = 0;
}

void TyDecoder::CloseOutput() {
    if (OutFd_ >= 0) ::close(OutFd_);
    OutFd_ = -1;
    OpenName_.clear();
    Attached_ = false;
}

} // namespace tarnel
