#pragma once

#include "app/Exceptions.h"
#include "content/DecodedFile.h"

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

// Decodes the yEnc data found in InputFileList into files in OutputPath. Parts of a multi-part
// file are written at their "begin" offsets into the same file, in any order; an existing file
// of that name is updated in place. An input that is a saved NNTP response ("220" or "222"
// status line) is dot-unstuffed first; a stored article is decoded as it stands. A file or part
// without its "=yend" line is reported incomplete. Within one run, a copy of a file or part that
// was already decoded intact never overwrites it: a later corrupt copy is reported and dropped.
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

    // Every output file opened by the last run (full paths, in the order first opened).
    const std::vector<std::string>& WrittenFiles() const { return WrittenFiles_; }
    // Every file reported through OnDoneDecode by the last run, in order.
    const std::vector<TDecodedFile>& DecodedFiles() const { return DecodedFiles_; }
    // The inputs of the last run in which no "=ybegin" line was found.
    const std::vector<std::string>& InputsWithoutData() const { return InputsWithoutData_; }
    // Keyword lines read and bytes decoded so far in this run (to tell which input held data).
    uint64_t KeywordLines() const { return KeywordLines_; }
    uint64_t DecodedBytes() const { return DecodedBytes_; }

    ~TyDecoder();

  private:
    struct TPart {
        int64_t Bytes = 0;
        bool Ended = false; // its "=yend" line was read
        bool Corrupt = false;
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
    void OpenOutput(const TKeyword& kw);
    void OpenCopy(const std::string& name);
    void FinishCopy(bool keep);
    void CloseOutput();
    void Flush();
    void Report(const std::string& name, const TDecodedFile& outcome);
    TFileStats& Stats(const std::string& name);

    bool Active_ = false;
    std::unique_ptr<uint8_t[]> Out_;
    size_t OutSize_ = 0;
    size_t OutFill_ = 0;
    int OutFd_ = -1;
    int64_t OutPos_ = 0;
    std::string OpenName_;
    std::string CopyPath_; // a copy of an intact file, decoded beside it until its CRC is known
    TKeyword Slots_[4];
    bool HasSlot_[4] = {};
    bool Attached_ = false; // decoded bytes go to the open file
    bool PartSeen_ = false; // an "=ypart" line was met since the last "=ybegin"
    bool Open_ = false;     // an "=ybegin" line was met and its "=yend" not yet
    bool DropPart_ = false; // this part was decoded intact before: check it, do not write it
    bool FileCrcIsPartCrc_ = true;
    int64_t PartDecoded_ = 0; // bytes decoded since the last "=ybegin" or "=ypart"
    int64_t PartEnd_ = -1;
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
    std::set<std::string> IntactSingles_;
    std::vector<std::string> WrittenFiles_;
    std::vector<TDecodedFile> DecodedFiles_;
    std::vector<std::string> InputsWithoutData_;
};

} // namespace tarnel
