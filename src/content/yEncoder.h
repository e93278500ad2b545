#pragma once

#include "app/Exceptions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

TARNEL_EXCEPTION(EyEncoder, Exception)

// Turns one file into yEnc text: one output file, or in multi-part mode one file per PartSize
// input bytes, each with its own "=ybegin", "=ypart" and "=yend" lines.
class TyEncoder {
  public:
    std::string InputFilename;
    // In multi-part mode a pattern holding one printf integer conversion for the part number,
    // for example "name-%.3d".
    std::string OutputFilename;
    bool EncodeToInputFolder = false;
    int LineLength = 128;
    bool MultiPart = false;
    int64_t PartSize = 0;

    // Results.
    int64_t InputFileSize = 0;
    uint32_t FileCRC32 = 0;

    std::function<void(unsigned percent, bool& abort)> OnProgress;
    std::function<void(const std::string& filename)> OnStartFileEncode;
    std::function<void(const std::string& filename)> OnDoneFileEncode;
    std::function<void(const std::string& filename, int partNo)> OnStartPartEncode;
    std::function<void(const std::string& filename, int partNo)> OnDonePartEncode;

    // Setting Active true runs the encoding and returns when it is done (or aborted).
    void SetActive(bool active);
    bool Active() const { return Active_; }

    // The output path of a part: the pattern with the part number put in.
    static std::string PartFileName(const std::string& pattern, int partNo);

  private:
    void Run();
    bool Active_ = false;
};

// Encodes one file part by part into memory, for articles that are built and sent one at a time:
// the same text TyEncoder writes into its part files, without the files. With a part size of 0
// the whole file is one single-part block. Memory stays at one block of input and its encoding.
class TyPartEncoder {
  public:
    // Opens the file (kept open until destruction); EyEncoder "Input file not found: %s" when it
    // cannot be opened. name is the file name the keyword lines give.
    TyPartEncoder(const std::string& inputFilename, std::string name, int lineLength, int64_t partSize);
    ~TyPartEncoder();
    TyPartEncoder(const TyPartEncoder&) = delete;
    TyPartEncoder& operator=(const TyPartEncoder&) = delete;

    int64_t InputFileSize() const { return Size_; }
    // At least 1 (an empty file gives one part with no data lines).
    int PartCount() const { return Parts_; }

    // Hands part partNo (from 1) to out in pieces: "=ybegin" (and "=ypart") line, data lines,
    // "=yend" line, every line ended by CR LF. Parts are cheapest in order: the file's CRC-32 for
    // the last part's "=yend" line is then gathered on the way, otherwise the file is read once
    // more for it. A file that changed size since it was opened raises EyEncoder.
    void WritePart(int partNo, const std::function<void(std::string_view)>& out);

  private:
    uint32_t FileCrc();
    void Read(int64_t offset, uint8_t* into, size_t length);

    std::string Path_, Name_;
    int Fd_ = -1;
    int LineLength_;
    int64_t PartSize_, Size_ = 0;
    int Parts_ = 1;
    // The CRC of the bytes before NextOffset_, gathered while parts are written in order.
    uint32_t RunningCrc_ = 0;
    int64_t NextOffset_ = 0;
    std::vector<uint8_t> In_, Out_;
};

} // namespace tarnel
