#pragma once

#include "app/Exceptions.h"

#include <cstdint>
#include <functional>
#include <string>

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

} // namespace tarnel
