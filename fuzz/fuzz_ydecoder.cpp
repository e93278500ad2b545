// yEnc decoder over a whole input file with small blocks (so keyword lines and escapes meet block
// edges), plus every SIMD kernel checked against the plain one on the same bytes.
#include "app/FileUtils.h"
#include "content/yDecoder.h"
#include "content/yEncKernels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Every decode kernel must match the first in bytes consumed, bytes written, keyword, the escape
// flag it leaves and the output, once with the flag starting false and once true. Every encode
// kernel must match the first in length, column and bytes, and any difference aborts.
void CompareKernels(const uint8_t* data, size_t size) {
    const auto& kernels = tarnel::yDecodeKernels();
    std::vector<uint8_t> ref(size + 64), out(size + 64);
    for (bool escIn : {false, true}) {
        bool escRef = escIn;
        auto r = kernels.front().Decode(data, size, ref.data(), escRef);
        for (const auto& k : kernels) {
            bool esc = escIn;
            auto o = k.Decode(data, size, out.data(), esc);
            if (o.Consumed != r.Consumed || o.Written != r.Written || o.Keyword != r.Keyword ||
                esc != escRef || std::memcmp(out.data(), ref.data(), r.Written) != 0)
                std::abort();
        }
    }
    const auto& enc = tarnel::yEncodeKernels();
    // Line length 1..256 from the first byte: empty input gives 1, and a first byte of 75 gives
    // 76.
    int line = 1 + (size ? data[0] : 0);
    std::vector<uint8_t> e0(tarnel::yEncodeBound(size, line)), e1(e0.size());
    int c0 = 0;
    size_t n0 = enc.front().Encode(data, size, e0.data(), line, c0);
    for (const auto& k : enc) {
        int c1 = 0;
        size_t n1 = k.Encode(data, size, e1.data(), line, c1);
        if (n1 != n0 || c1 != c0 || std::memcmp(e0.data(), e1.data(), n0) != 0) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so one temporary folder serves every run of the process.
    static tarnel::TTempDir temp;
    CompareKernels(data, size);
    const std::string input = temp.Path() + "input.ntx", out = temp.Path() + "out/";
    std::filesystem::create_directories(out);
    if (FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    tarnel::TyDecoder d;
    d.InputFileList = {input};
    d.OutputPath = out;
    // Block size 64..319 from the last byte; empty input gives 64.
    d.BlockSize = 64 + (size ? data[size - 1] : 0);
    try {
        d.SetActive(true);
    } catch (const tarnel::Exception&) {
    }
    // Nothing may be written outside the output folder.
    for (const std::string& w : d.WrittenFiles())
        if (w.compare(0, out.size(), out) != 0 || w.find('/', out.size()) != std::string::npos) std::abort();
    // Emptied after each input; create_directories makes the folder again for the next one.
    std::filesystem::remove_all(out);
    return 0;
}
