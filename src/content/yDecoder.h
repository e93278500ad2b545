#pragma once

#include "app/Exceptions.h"

#include <cstdint>
#include <functional>
#include <map>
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

// What the decoder reported for one finished (or, at the end of a run, unfinished) file.
struct TyDecodedFile {
    std::string Name; // name from the keyword lines
    std::string Path; // the file written
    int64_t FileSize = -1;
    bool Corrupt = false;
    bool Complete = false;
    std::string CorruptReason;
};

// Decodes the yEnc data found in InputFileList into files in OutputPath. Parts of a multi-part
// file are written at their "begin" offsets into the same file, in any order; an existing file
// of that name is updated in place.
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

    // Setting Active true runs the whole decode and returns when it is done.
    void SetActive(bool active);
    bool Active() const { return Active_; }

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
    const std::vector<TyDecodedFile>& DecodedFiles() const { return DecodedFiles_; }

    ~TyDecoder();

  private:
    struct TFileStats {
        std::set<int64_t> Parts;
        int64_t Highest = -1;
        int CorruptParts = 0;
        bool LastSeen = false;
        bool Reported = false;
        std::string Reason;
    };

    void Run();
    bool DecodeInput(const std::string& path); // false: aborted
    void Reset();
    void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool HandleKeyword(const TKeyword& kw); // true: data follows
    void CheckKeywords();
    void ReportEnd();
    void OpenOutput(const TKeyword& kw);
    void CloseOutput();
    void Flush();
    void Report(const std::string& name, bool corrupt, bool complete, const std::string& reason);
    TFileStats& Stats(const std::string& name);

    bool Active_ = false;
    std::vector<uint8_t> In_, Out_;
    size_t OutFill_ = 0;
    int OutFd_ = -1;
    int64_t OutPos_ = 0;
    std::string OpenName_;
    TKeyword Slots_[4];
    bool HasSlot_[4] = {};
    bool Attached_ = false;   // decoded bytes go to the open file
    bool PartSeen_ = false;   // an "=ypart" line was met since the last "=ybegin"
    int64_t PartDecoded_ = 0; // bytes decoded since the last "=ybegin" or "=ypart"
    int64_t PartEnd_ = -1;
    std::vector<std::pair<std::string, TFileStats>> Stats_;
    std::map<std::string, std::string> PathOf_;
    std::vector<std::string> WrittenFiles_;
    std::vector<TyDecodedFile> DecodedFiles_;
};

} // namespace tarnel
