#pragma once

// Running the yEnc decoder over input files for the tests: what it reported, wrote and traced.

#include "CodecTestUtil.h"
#include "content/DecodedFile.h"
#include "content/yDecoder.h"

#include <string>
#include <vector>

namespace tarnel::test {

struct TRun {
    std::vector<TDecodedFile> Files;
    std::vector<std::string> Written, Notices, Trace;
    std::vector<std::string> PartEvents;
};

inline TRun Decode(const std::vector<std::string>& inputs, const std::string& out,
                   size_t blockSize = 2097152) {
    TyDecoder d;
    d.InputFileList = inputs;
    d.OutputPath = out;
    d.BlockSize = blockSize;
    TRun r;
    d.OnNotice = [&](const std::string& m) { r.Notices.push_back(m); };
    d.OnDebugMessage = [&](const std::string& m) { r.Trace.push_back(m); };
    d.OnStartPart = [&](const std::string& f, int64_t p) {
        r.PartEvents.push_back("start " + f + " " + std::to_string(p));
    };
    d.OnDonePart = [&](const std::string& f, int64_t p, bool c) {
        r.PartEvents.push_back("done " + f + " " + std::to_string(p) + (c ? " corrupt" : ""));
    };
    d.SetActive(true);
    r.Files = d.DecodedFiles();
    r.Written = d.WrittenFiles();
    return r;
}

// A file of the yEnc corpus.
inline std::string Y(const std::string& f) {
    return DataFile("yenc/" + f);
}

} // namespace tarnel::test
