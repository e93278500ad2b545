#pragma once

#include "app/Exceptions.h"
#include "content/DecodedFile.h"
#include "content/PartialFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

TARNEL_EXCEPTION(EyDecoder, Exception)

enum class TKeywordKind { Unknown, Begin, End, Part };

// One parsed yEnc keyword line. Every number is -1 when the line does not carry it.
struct TKeyword {
    int64_t line = -1;
    int64_t size = -1;
    std::string name; // a bare file name, or empty
    int64_t crc32 = -1;
    int64_t total = -1;
    int64_t part = -1;
    int64_t pcrc32 = -1;
    int64_t begin = -1;
    int64_t end = -1;
    TKeywordKind kind = TKeywordKind::Unknown;
};

// Parses a keyword line given from the character after its "=" ("ybegin ...") up to, not
// including, its line break. trace receives the texts about unknown keywords and bad lines.
TKeyword ParseKeywordLine(std::string_view line, const std::function<void(const std::string&)>& trace = {});

// The largest size a yEnc file may announce to be decoded: 128 GiB. The largest single files
// posted are disc images (a triple-layer Blu-ray holds 100 GB, 93 GiB); a larger size is taken
// for a hostile one, whose far "=ypart" offsets would make a sparse file of that size.
inline constexpr int64_t kMaxyEncFileSize = int64_t{128} << 30;

// Decodes the yEnc data found in InputFileList into files in OutputPath. Parts of a multi-part
// file are written at their "begin" offsets into the same file, in any order. Each file is
// written under a hidden partial name (see TPartialFile) and named when it is done: under its own
// name or, when that is taken, the first free numbered one (an existing file is never replaced),
// with ".incomplete" or ".corrupt" added when it is not whole and intact; a multi-part file is
// done when its last part arrived, or at the end of the run. An input that is a saved NNTP
// response ("220" or "222" status line) is dot-unstuffed first; a stored article is decoded as
// it stands. A file or part without its "=yend" line is reported incomplete; "=ypart" and
// "=yend" lines outside a "=ybegin" ... "=yend" stretch are passed over. A file announcing more
// than kMaxyEncFileSize bytes is not decoded, nor a part whose offsets lie beyond the announced
// size (the file is then incomplete); both are reported with the reason. Within one run, a copy
// of a file or part that was already decoded intact never overwrites it: a later corrupt copy is
// reported and dropped, while a later intact copy of a single-part file takes its place.
class TyDecoder {
  public:
    // Settings.
    std::vector<std::string> InputFileList;
    std::string OutputPath;
    bool DecodeToInputFolder = false;
    // Read block and output buffer size (2 MiB); tests make it small to reach block edges.
    size_t BlockSize = 2097152;

    // Events.
    std::function<void(unsigned percent, bool& abort)> OnProgress;
    std::function<void(const std::string& msg)> OnNotice;
    std::function<void(const std::string& msg)> OnDebugMessage;
    std::function<void(const std::string& filename, int64_t filesize, bool corrupt, bool complete)>
        OnDoneDecode;
    std::function<void(const std::string& filename, int64_t partNo)> OnStartPart;
    std::function<void(const std::string& filename, int64_t partNo, bool corrupt)> OnDonePart;

    // Setting Active true runs the whole decode over InputFileList and returns when it is done.
    void SetActive(bool active);
    bool Active() const { return Active_; }

    // Decoding text the caller reads itself (OutputPath and the events apply; InputFileList is
    // not used): BeginRun, then for each input its bytes in any pieces through Feed and
    // EndInput, then EndRun. EyDecoder on failure.
    void BeginRun();
    void Feed(const void* data, size_t length);
    void EndInput(const std::string& inputName);
    void EndRun();

    // Results.
    std::string InputFileName;
    std::string OutputFileName;
    bool FileCorrupt = false;
    std::string CorruptReason;
    std::string Filename;
    int64_t TotalParts = -1;
    int64_t PartNo = -1;
    int64_t PartCRC32 = -1;
    uint32_t CalcPartCRC32 = 0;
    int64_t PartSize = -1;
    int64_t FileCRC32 = -1;
    uint32_t CalcFileCRC32 = 0;
    int64_t FileSize = -1;
    bool MultiPart = false;

    // Every file the last run wrote and kept (full paths of the named files, in the order they
    // were named).
    const std::vector<std::string>& WrittenFiles() const { return WrittenFiles_; }
    // Every file reported through OnDoneDecode by the last run, in order.
    const std::vector<TDecodedFile>& DecodedFiles() const { return DecodedFiles_; }
    // The inputs of the last run in which no "=ybegin" line was found.
    const std::vector<std::string>& InputsWithoutData() const { return InputsWithoutData_; }
    // Keyword lines read and bytes decoded so far in this run (to tell which input held data).
    uint64_t KeywordLines() const { return KeywordLines_; }
    uint64_t DecodedBytes() const { return DecodedBytes_; }

  private:
    struct TPart {
        int64_t Bytes = 0;
        bool Ended = false; // its "=yend" line was read
        bool Corrupt = false;
        bool Refused = false; // its offsets lie beyond the file: not written
    };
    struct TFileStats {
        std::map<int64_t, TPart> Parts;
        int64_t Highest = -1;
        int64_t Declared = -1;
        bool LastSeen = false;
        bool Reported = false;
        std::string Reason;
    };
    enum class TMode { Search, Data, Keyword, SkipLine };

    void Run();
    bool DecodeInput(const std::string& path); // false: aborted
    void Reset();
    void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void ReadKeyword(std::string_view line);
    bool HandleKeyword(const TKeyword& kw); // true: data follows
    void CheckKeywords();
    void ReportEnd();
    void CutOff();
    void RefuseFile(const TKeyword& kw);
    void OpenSingle();
    void OpenMultiPart();
    void SeekTo(int64_t begin, int64_t end);
    void FinishSingle(TDecodedFile f);
    std::string FinishMultiPart(const std::string& name, const TDecodedFile& f);
    void Named(const std::string& path);
    void DropFiles();
    void Flush();
    // written: a file of the name was written for this outcome (its path is reported).
    void Report(const std::string& name, const TDecodedFile& outcome, bool written = true);
    TFileStats& Stats(const std::string& name);
    // Runs a file operation, raising its failure as EyDecoder.
    template <class F> void FileOp(F&& op);

    bool Active_ = false;
    std::unique_ptr<uint8_t[]> Out_;
    size_t OutSize_ = 0;
    size_t OutFill_ = 0;
    int64_t OutPos_ = 0;
    // The files being written: the single-part file of the open "=ybegin" line, and the
    // multi-part files of this run by name. Target_ is where decoded bytes go.
    std::unique_ptr<TPartialFile> Single_;
    std::map<std::string, std::unique_ptr<TPartialFile>> Multi_;
    TPartialFile* Target_ = nullptr;
    TPartialFile* LastMulti_ = nullptr; // the multi-part file the last part went into
    // A "=ybegin" line with a part number whose "=ypart" line has not come: data before it goes
    // to a single-part file, made when the first byte arrives.
    bool LazySingle_ = false;
    TKeyword Slots_[4];
    bool HasSlot_[4] = {};
    bool Attached_ = false; // decoded bytes go to the open file
    bool PartSeen_ = false; // an "=ypart" line was met since the last "=ybegin"
    bool Open_ = false;     // an "=ybegin" line was met and its "=yend" not yet
    bool DropPart_ = false; // this part was decoded intact before: check it, do not write it
    bool FileCrcIsPartCrc_ = true;
    int64_t PartDecoded_ = 0; // bytes decoded since the last "=ybegin" or "=ypart"
    int64_t PartEnd_ = -1;
    std::string PartRefused_; // why the data of this part is not written
    // Scanning state of the current input.
    TMode Mode_ = TMode::Search;
    TMode AfterSkip_ = TMode::Search;
    bool Escape_ = false;
    bool PendingEq_ = false;
    bool FoundBegin_ = false;
    std::string Kw_;
    uint64_t KeywordLines_ = 0, DecodedBytes_ = 0;
    std::vector<std::pair<std::string, TFileStats>> Stats_;
    std::map<std::string, std::string> PathOf_;
    // Single-part files named in this run: their paths, and whether they were intact.
    std::map<std::string, std::pair<std::string, bool>> Singles_;
    std::set<std::string> RefusedNames_; // refused for their announced size, reported once
    std::vector<std::string> WrittenFiles_;
    std::vector<TDecodedFile> DecodedFiles_;
    std::vector<std::string> InputsWithoutData_;
};

} // namespace tarnel
