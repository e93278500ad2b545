/*
 * A yEnc decoder run over a list of input files. Run calls BeginRun to allocate the output buffer,
 * then DecodeInput for each path, which pushes the article's pieces into Feed, and finally EndRun
 * for files never reported. Feed is a state machine over the Search, Keyword, SkipLine and Data
 * modes, and its state survives the boundaries between pieces. Keyword lines go through
 * ReadKeyword to HandleKeyword, which opens files and parts; at "=yend", CheckKeywords compares
 * the announced values with what was decoded, and ReportEnd records the outcome. Multi-part state
 * lives in Stats_ by file name, and such a file is finished once its last part was seen and no
 * part up to the highest is missing.
 */
#include "content/yDecoder.h"

#include "app/FileUtils.h"
#include "app/TextUtils.h"
#include "content/ArticleReader.h"
#include "content/yEncKernels.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

namespace tarnel {

namespace {

// Progress is given at most once per this many bytes of reader position.
constexpr size_t kProgressStep = 150000;
// A file named by a begin line that carries no usable name.
constexpr const char* kFallbackName = "unknown.yenc";

} // namespace

// Formatting is skipped without a handler; vsnprintf truncates messages longer than the buffer.
void TyDecoder::Trace(const char* fmt, ...) {
    if (!OnDebugMessage) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    OnDebugMessage(buf);
}

// Only a switch to true starts a run, and a call while a run is going on does nothing. On any
// exception, partial files and the buffer are dropped and the flag is cleared before the exception
// goes on to the caller.
void TyDecoder::SetActive(bool active) {
    if (!active || Active_) return;
    Active_ = true;
    try {
        Run();
    } catch (...) {
        DropFiles();
        Out_.reset();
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
    // -1 marks a value no keyword line has given.
    TotalParts = PartNo = PartCRC32 = PartSize = FileCRC32 = FileSize = -1;
    CalcPartCRC32 = CalcFileCRC32 = 0;
    for (bool& h : HasSlot_)
        h = false;
    Stats_.clear();
    PathOf_.clear();
    Singles_.clear();
    RefusedNames_.clear();
    WrittenFiles_.clear();
    DecodedFiles_.clear();
    InputsWithoutData_.clear();
    DropFiles();
    OutFill_ = 0;
    Attached_ = Open_ = PartSeen_ = DropPart_ = false;
    PartRefused_.clear();
    Mode_ = TMode::Search;
    Escape_ = PendingEq_ = FoundBegin_ = false;
    Kw_.clear();
    KeywordLines_ = DecodedBytes_ = 0;
}

void TyDecoder::BeginRun() {
    Trace("activated");
    Reset();
    // With the minimum of 64, OutSize_ is 192: Data mode flushes when fewer than 96 bytes are free
    // and decodes into at most 128 bytes at once.
    BlockSize = std::max<size_t>(BlockSize, 64);
    try {
        OutSize_ = BlockSize + 128;
        // The memory is not zeroed; only the filled part, up to OutFill_, is ever used.
        Out_ = std::make_unique_for_overwrite<uint8_t[]>(OutSize_);
    } catch (const std::bad_alloc&) {
        throw EyDecoder("Insufficient memory to allocate buffers");
    }
    Trace("ibs=(%zu) obs=(%zu)", BlockSize, BlockSize);
}

void TyDecoder::EndRun() {
    Trace("close output file");
    Target_ = nullptr;
    Single_.reset();
    // Multi-part files already reported in ReportEnd are skipped; the rest are finished here with
    // what arrived.
    for (auto& entry : Stats_) {
        const std::string& name = entry.first;
        const TFileStats& st = entry.second;
        if (st.Reported) continue;
        TDecodedFile f;
        f.DeclaredSize = st.Declared;
        int64_t present = 0, firstMissing = -1;
        // Counts the parts from 1 to Highest that ended and were not refused, and notes the first
        // gap: with Highest 3 and only parts 1 and 3 ended, present is 2 and firstMissing is 2.
        for (int64_t p = 1; p <= st.Highest; ++p) {
            auto it = st.Parts.find(p);
            if (it != st.Parts.end() && it->second.Ended && !it->second.Refused)
                ++present;
            else if (firstMissing < 0)
                firstMissing = p;
        }
        // The size adds the bytes of every entry, including parts cut off without "=yend".
        for (const auto& [p, part] : st.Parts) {
            f.Size += part.Bytes;
            if (part.Ended && part.Corrupt) f.Corrupt = true;
        }
        f.Complete = st.LastSeen && present == st.Highest;
        f.CorruptReason = f.Corrupt ? st.Reason : std::string();
        if (!f.Complete) {
            // With no gap (the last part never seen), or a gap never seen at all, the reason is
            // "Parts missing". A refused part is "not decoded", and a part that started but never
            // ended has no "=yend".
            auto cut = firstMissing < 0 ? st.Parts.end() : st.Parts.find(firstMissing);
            if (cut == st.Parts.end())
                f.IncompleteReason = "Parts missing";
            else if (cut->second.Refused)
                f.IncompleteReason = "Part " + std::to_string(firstMissing) + " not decoded";
            else
                f.IncompleteReason = "No =yend line in part " + std::to_string(firstMissing);
        }
        PathOf_[name] = FinishMultiPart(name, f);
        Report(name, f);
    }
    Stats_.clear();
    DropFiles();
    Out_.reset();
    Trace("done");
}

void TyDecoder::Run() {
    BeginRun();
    for (const std::string& path : InputFileList)
        if (!DecodeInput(path)) {
            // Aborted: nothing more is reported, and files not yet named are removed.
            DropFiles();
            Stats_.clear();
            Out_.reset();
            Trace("done");
            return;
        }
    EndRun();
}

TyDecoder::TFileStats& TyDecoder::Stats(const std::string& name) {
    // A linear search over name and stats pairs, so files keep the order in which they were first
    // named, and EndRun reports them in that order.
    for (auto& [n, st] : Stats_)
        if (n == name) return st;
    Stats_.emplace_back(name, TFileStats{});
    return Stats_.back().second;
}

bool TyDecoder::DecodeInput(const std::string& path) {
    Trace("DecodeFile() init");
    InputFileName = path;
    std::unique_ptr<TFileArticle> source;
    try {
        source = std::make_unique<TFileArticle>(path);
    } catch (const EInOutError&) {
        // A failure to open becomes the decoder's own error, naming the path.
        throw EyDecoder("Input file not found: " + path);
    }
    if (DecodeToInputFolder) {
        size_t slash = path.rfind('/');
        // A path without a slash makes "./" the folder.
        OutputPath = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    }
    const int64_t size = source->Size();
    Trace("if=(%s)", path.c_str());
    Trace("ifs=(%lld)", static_cast<long long>(size));
    bool abort = false;
    // A first report at 0 lets the caller abort before anything is read.
    if (OnProgress) OnProgress(0, abort);
    if (abort) {
        Trace("user abort");
        return false;
    }
    TArticleReader reader(*source, BlockSize);
    if (reader.Kind() != TArticleReader::TKind::Stored) Trace("saved NNTP response: dot-unstuffed");
    int64_t nextProgress = static_cast<int64_t>(kProgressStep);
    for (;;) {
        std::string_view piece = reader.Next();
        // An empty piece is the end of the input.
        if (piece.empty()) break;
        Feed(piece.data(), piece.size());
        if (OnProgress && reader.Position() >= nextProgress) {
            nextProgress = reader.Position() + static_cast<int64_t>(kProgressStep);
            const int64_t done = std::min(reader.Position(), size);
            // Rounded to the nearest percent and capped at the size: position 101 of 200 gives
            // (10100 + 100) / 200 = 51.
            unsigned percent = size > 0 ? static_cast<unsigned>((done * 100 + size / 2) / size) : 100;
            OnProgress(percent, abort);
            if (abort) {
                Trace("user abort");
                // Buffered output and keyword slots are thrown away, so nothing of the aborted
                // input is written.
                for (bool& h : HasSlot_)
                    h = false;
                OutFill_ = 0;
                DropFiles();
                return false;
            }
        }
    }
    Trace("eof detected, bailing");
    EndInput(path);
    return true;
}

// The mode, PendingEq_, Kw_ and Escape_ carry across calls, so a keyword line or escape may be
// split between pieces.
void TyDecoder::Feed(const void* data, size_t length) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    size_t i = 0;
    while (i < length) {
        switch (Mode_) {
        case TMode::Search: {
            // An "=" that ended the previous piece: if this piece starts with "y", a keyword
            // begins here with i unmoved, so Kw_ starts with the "y" just as in the normal case.
            if (PendingEq_) {
                PendingEq_ = false;
                if (b[i] == 'y') {
                    Mode_ = TMode::Keyword;
                    Kw_.clear();
                    break;
                }
            }
            // Search mode looks only for "=" followed by "y"; every other byte is passed over.
            const void* eq = std::memchr(b + i, '=', length - i);
            if (!eq) {
                i = length;
                break;
            }
            const size_t e = static_cast<size_t>(static_cast<const uint8_t*>(eq) - b);
            if (e + 1 == length) {
                // An "=" as the last byte may begin a keyword line in the next piece.
                PendingEq_ = true;
                i = length;
                break;
            }
            // After an "=" not followed by "y", the search goes on from the byte after it.
            i = e + 1;
            if (b[i] == 'y') {
                Trace("FindNextKeyword ret 1");
                Mode_ = TMode::Keyword;
                Kw_.clear();
            }
            break;
        }
        case TMode::Keyword: {
            // From the "y" to the line break; a line longer than a block is cut there.
            size_t e = i;
            // A keyword line ends at either CR or LF.
            while (e < length && b[e] != '\n' && b[e] != '\r')
                ++e;
            const char* text = reinterpret_cast<const char*>(b + i);
            // The line goes on into the next piece. It is gathered in Kw_ up to BlockSize
            // characters; at that length it is parsed as cut, and the rest of the line is skipped.
            if (e == length) {
                size_t room = BlockSize > Kw_.size() ? BlockSize - Kw_.size() : 0;
                Kw_.append(text, std::min(room, e - i));
                i = length;
                if (Kw_.size() >= BlockSize) {
                    Trace("keyword line longer than a block: cut");
                    ReadKeyword(Kw_);
                    // Records the mode ReadKeyword just chose, so SkipLine resumes in it once the
                    // line break comes.
                    AfterSkip_ = Mode_;
                    Mode_ = TMode::SkipLine;
                }
                break;
            }
            if (Kw_.empty()) {
                // A line wholly inside the piece is parsed in place, without copying, and is cut
                // at BlockSize.
                ReadKeyword(std::string_view(text, std::min(e - i, BlockSize)));
            } else {
                size_t room = BlockSize > Kw_.size() ? BlockSize - Kw_.size() : 0;
                Kw_.append(text, std::min(room, e - i));
                ReadKeyword(Kw_);
            }
            i = e; // the line break is skipped by the next mode
            break;
        }
        case TMode::SkipLine: {
            size_t e = i;
            while (e < length && b[e] != '\n' && b[e] != '\r')
                ++e;
            i = e;
            // SkipLine stays on until a line break turns up, even over several pieces.
            if (e < length) Mode_ = AfterSkip_;
            break;
        }
        case TMode::Data: {
            // Buffered output is written out first when the free room falls below 64 bytes plus
            // half a block, at most 4096.
            if (OutSize_ - OutFill_ < 64 + std::min<size_t>(4096, BlockSize / 2)) Flush();
            // Each segment is limited to the free room less 64 bytes.
            const size_t seg = std::min(length - i, OutSize_ - OutFill_ - 64);
            TyDecodeResult r = yDecodeBlock(b + i, seg, Out_.get() + OutFill_, Escape_);
            OutFill_ += r.Written;
            PartDecoded_ += static_cast<int64_t>(r.Written);
            DecodedBytes_ += r.Written;
            i += r.Consumed;
            if (r.Keyword) {
                // Output so far goes to the current target before the keyword line can move the
                // target or end the part.
                Flush();
                Mode_ = TMode::Keyword;
                Kw_.clear();
            }
            break;
        }
        }
    }
}

void TyDecoder::ReadKeyword(std::string_view line) {
    ++KeywordLines_;
    // The line may be a view of Kw_, so it is parsed before Kw_ is cleared.
    TKeyword kw = ParseKeywordLine(line, [this](const std::string& t) { Trace("%s", t.c_str()); });
    Kw_.clear();
    // Each stretch of data after a keyword line starts outside an escape.
    Escape_ = false;
    Mode_ = HandleKeyword(kw) ? TMode::Data : TMode::Search;
}

void TyDecoder::EndInput(const std::string& inputName) {
    // A keyword line with no line break before the end of the input is parsed now.
    if (Mode_ == TMode::Keyword) ReadKeyword(Kw_); // the line runs to the end of the input
    Flush();
    // A stretch still open when an input ends is cut off, so a file never runs on into the next
    // input.
    if (Open_) CutOff();
    Mode_ = TMode::Search;
    Escape_ = PendingEq_ = false;
    Kw_.clear();
    Trace("close input file");
    // An input with no "=ybegin" is recorded and announced through OnNotice.
    if (!FoundBegin_) {
        InputsWithoutData_.push_back(inputName);
        if (OnNotice) OnNotice("No yEncoded data found in input file: " + inputName);
    }
    FoundBegin_ = false;
    Trace("end decode");
}

bool TyDecoder::HandleKeyword(const TKeyword& parsed) {
    // A copy, so that an empty name can be replaced by the fallback.
    TKeyword kw = parsed;
    const int slot = static_cast<int>(kw.kind);
    switch (kw.kind) {
    case TKeywordKind::Begin:
        // A new "=ybegin" while a stretch is open cuts the open one off.
        if (Open_) CutOff();
        // Keywords of the previous file must not take part in this file's CheckKeywords.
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
        FileCrcIsPartCrc_ = true;
        PartSeen_ = DropPart_ = false;
        PartDecoded_ = 0;
        PartRefused_.clear();
        FoundBegin_ = true;
        // With the file refused, Open_ stays false, so its "=ypart" and "=yend" lines are passed
        // over.
        if (kw.size > kMaxyEncFileSize) {
            RefuseFile(kw);
            return false;
        }
        Open_ = true;
        Slots_[slot] = kw;
        HasSlot_[slot] = true;
        if (!OutputPath.empty() && OutputPath.back() != '/') OutputPath += '/';
        OutputFileName = OutputPath + kw.name;
        Trace("OpenOutputFile(%s)", kw.name.c_str());
        Target_ = nullptr;
        OutPos_ = 0;
        Attached_ = true;
        // A part of a multi-part file goes where its "=ypart" line says.
        LazySingle_ = kw.part >= 0;
        if (!LazySingle_) OpenSingle();
        // A begin offset on the "=ybegin" line itself is sought to, with no end given (-1).
        if (kw.begin >= 0) SeekTo(kw.begin, -1);
        return true;
    case TKeywordKind::Part: {
        if (!Open_) {
            Trace("=ypart line outside a =ybegin ... =yend stretch: passed over");
            return false;
        }
        Trace("ypart - Begin: %lld / End: %lld", static_cast<long long>(kw.begin),
              static_cast<long long>(kw.end));
        PartSeen_ = true;
        TFileStats& st = Stats(Filename);
        // Highest is the largest part number met for the file, and Declared is the size of its
        // latest "=ybegin".
        st.Highest = std::max(st.Highest, PartNo);
        st.Declared = FileSize;
        auto known = st.Parts.find(PartNo);
        // A part that already ended intact is not written again; a copy of a part that ended
        // corrupt is written over it.
        DropPart_ = known != st.Parts.end() && known->second.Ended && !known->second.Corrupt;
        if (DropPart_)
            Trace("part %lld was decoded intact before: not written again", static_cast<long long>(PartNo));
        // True only when no data came between "=ybegin" and this "=ypart".
        FileCrcIsPartCrc_ = PartDecoded_ == 0;
        CalcPartCRC32 = 0;
        PartDecoded_ = 0;
        PartRefused_.clear();
        if (PartNo >= 0 && OnStartPart) OnStartPart(Filename, PartNo);
        Slots_[slot] = kw;
        HasSlot_[slot] = true;
        OpenMultiPart();
        // Dropped duplicates stay unattached, so their data goes nowhere.
        Attached_ = !DropPart_;
        if (kw.begin >= 0 || kw.end >= 0) SeekTo(kw.begin, kw.end);
        return true;
    }
    case TKeywordKind::End:
        Trace("yend - Size: %lld / Part: %lld / PCRC: %.8llx / CRC: %.8llx", static_cast<long long>(kw.size),
              static_cast<long long>(kw.part), static_cast<long long>(kw.pcrc32),
              static_cast<long long>(kw.crc32));
        if (!Open_) {
            // Nothing was decoded for it: it must not pass for a part or a file.
            Trace("=yend line outside a =ybegin ... =yend stretch: passed over");
            return false;
        }
        // All decoded bytes go to the target before the checks and the report.
        Flush();
        Slots_[slot] = kw;
        HasSlot_[slot] = true;
        CheckKeywords();
        ReportEnd();
        // Nothing more is written until a keyword line says where.
        Attached_ = false;
        Open_ = false;
        // False puts Feed back into Search mode until the next "=ybegin".
        return false;
    case TKeywordKind::Unknown:
        break;
    }
    // An unknown keyword line changes no file: the data after it goes where it went.
    Slots_[slot] = kw;
    HasSlot_[slot] = true;
    return true;
}

// A file announcing more than a decoded file may hold: nothing of it is written, and its parts
// and "=yend" lines are passed over (no "=ybegin" is open for them).
void TyDecoder::RefuseFile(const TKeyword& kw) {
    Trace("ybegin - size %lld refused", static_cast<long long>(kw.size));
    Target_ = nullptr;
    LazySingle_ = false;
    Attached_ = false;
    // A file refused again under the same name is reported only once.
    if (!RefusedNames_.insert(kw.name).second) return;
    TDecodedFile f;
    f.DeclaredSize = kw.size;
    f.Corrupt = true;
    f.CorruptReason = "Size " + std::to_string(kw.size) + " announced, more than the " +
                      std::to_string(kMaxyEncFileSize) + " bytes a decoded file may have";
    f.IncompleteReason = "Not decoded";
    Report(kw.name, f, false);
}

void TyDecoder::CheckKeywords() {
    CorruptReason.clear();
    FileCorrupt = false;
    PartEnd_ = -1;
    // Slots are merged in this fixed order, so a later slot overrides an earlier one: a part
    // number on "=ypart" wins over one on "=ybegin" or "=yend".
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
        // Offsets are inclusive: begin 1 and end 100 give 100 bytes.
        if (k.begin >= 0 && k.end >= 0) PartSize = k.end - k.begin + 1;
        // Only "=ybegin" sets the file size, so a size on "=yend" is compared with it, not merged
        // into it.
        if (k.kind == TKeywordKind::Begin && k.size >= 0) FileSize = k.size;
        if (k.end >= 0) PartEnd_ = k.end;
    }
    auto fail = [this](std::string reason) {
        FileCorrupt = true;
        // Each failure replaces the reason, so the last one found is the one kept.
        CorruptReason = std::move(reason);
    };
    for (int s : order) {
        if (!HasSlot_[s]) continue;
        const TKeyword& k = Slots_[s];
        // Each slot's value is compared with the merged one, so two lines announcing different
        // CRCs or offsets fail even when one of them is right.
        if (k.pcrc32 >= 0 && static_cast<uint32_t>(k.pcrc32) != CalcPartCRC32)
            fail("Inconsistent CRC in part " + std::to_string(PartNo));
        if (!MultiPart && k.crc32 >= 0 && k.crc32 != FileCRC32) fail("Inconsistent file CRC");
        if (k.begin >= 0 && k.end >= 0 && k.end - k.begin + 1 != PartSize) fail("Invalid part length");
        // Only for a file without a part number: "=ybegin size=100" with "=yend size=99" fails.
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
    // A refused part gives its own text as the reason.
    if (!PartRefused_.empty()) fail(PartRefused_);
    Trace("CheckKeywords(): FCalcPartCRC32=(%.8x)", CalcPartCRC32);
    // The whole-file CRC is checked only for a single-part file.
    if (!MultiPart && FileCRC32 >= 0 && static_cast<uint32_t>(FileCRC32) != CalcFileCRC32) fail("Bad CRC");
    if (PartNo >= 0 && PartCRC32 >= 0 && static_cast<uint32_t>(PartCRC32) != CalcPartCRC32)
        fail("Bad CRC in part " + std::to_string(PartNo));
    if (FileCorrupt) Trace("CheckKeywords(): setting corrupt (%s)", CorruptReason.c_str());
}

void TyDecoder::ReportEnd() {
    // A file without "=ypart" is finished at once; it counts as complete unless part of it was
    // refused.
    if (!PartSeen_) {
        TDecodedFile f;
        f.Size = PartDecoded_;
        f.DeclaredSize = FileSize;
        f.Complete = PartRefused_.empty();
        if (!f.Complete) f.IncompleteReason = "Not decoded";
        f.Corrupt = FileCorrupt;
        f.CorruptReason = CorruptReason;
        FinishSingle(f);
        return;
    }
    TFileStats& st = Stats(Filename);
    // A dropped duplicate leaves the stored result of the earlier intact copy alone.
    if (!DropPart_) {
        TPart& part = st.Parts[PartNo];
        part.Refused = !PartRefused_.empty();
        // A refused part adds no bytes to the file's size.
        part.Bytes = part.Refused ? 0 : PartDecoded_;
        part.Ended = true;
        part.Corrupt = FileCorrupt;
        if (FileCorrupt) st.Reason = CorruptReason;
    }
    // The last part is recognized by its end offset equalling the file size, e.g. "=ypart end=500"
    // in a file of size 500.
    if (PartEnd_ >= 0 && PartEnd_ == FileSize) {
        Trace("this part end (%lld) = total file size (%lld)", static_cast<long long>(PartEnd_),
              static_cast<long long>(FileSize));
        st.LastSeen = true;
    }
    if (OnDonePart) OnDonePart(Filename, PartNo, FileCorrupt);
    int64_t present = 0, corruptParts = 0, bytes = 0;
    for (const auto& [p, part] : st.Parts) {
        bytes += part.Bytes;
        if (!part.Ended) continue;
        // Only ended, unrefused parts from 1 to Highest count as present, matching the count in
        // EndRun.
        if (p >= 1 && p <= st.Highest && !part.Refused) ++present;
        if (part.Corrupt) ++corruptParts;
    }
    Trace("FILE: %s Part#%lld Total: %lld Processed: %lld Corrupt: %lld LastProcessed: %s  PartEnd: %lld "
          "FileSize: %lld",
          Filename.c_str(), static_cast<long long>(PartNo), static_cast<long long>(TotalParts),
          static_cast<long long>(present), static_cast<long long>(corruptParts), st.LastSeen ? "Yes" : "No",
          static_cast<long long>(PartEnd_), static_cast<long long>(FileSize));
    // Reported once, when the last part was seen and no part up to the highest is missing;
    // Reported keeps EndRun from reporting it again.
    if (st.LastSeen && present == st.Highest && !st.Reported) {
        Trace("processed %lld parts, assuming done", static_cast<long long>(present));
        TDecodedFile f;
        f.Size = bytes;
        f.DeclaredSize = st.Declared;
        f.Complete = true;
        f.Corrupt = corruptParts > 0;
        f.CorruptReason = f.Corrupt ? st.Reason : std::string();
        PathOf_[Filename] = FinishMultiPart(Filename, f);
        Report(Filename, f);
        st.Reported = true;
    }
}

// The data of the open file or part stops without its "=yend" line.
void TyDecoder::CutOff() {
    Flush();
    Open_ = false;
    Attached_ = false;
    Trace("no =yend line for %s", Filename.c_str());
    // A single file is finished at once with what was decoded, as incomplete.
    if (!PartSeen_) {
        TDecodedFile f;
        f.Size = PartDecoded_;
        f.DeclaredSize = FileSize;
        f.IncompleteReason = "No =yend line";
        FinishSingle(f);
        return;
    }
    if (DropPart_) return;
    TPart& part = Stats(Filename).Parts[PartNo];
    // An entry that ended earlier keeps its bytes. Otherwise the partial count is stored (0 when
    // refused) and the entry stays unended, so EndRun reports a missing "=yend" for it.
    if (!part.Ended) part.Bytes = PartRefused_.empty() ? PartDecoded_ : 0;
}

} // namespace tarnel
