// Keyword line parser: any line parses without fault, and a name it gives is a bare file name.
#include "content/yDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    size_t traces = 0;
    tarnel::TKeyword k = tarnel::ParseKeywordLine(line, [&](const std::string&) { ++traces; });
    if (k.name.find('/') != std::string::npos || k.name == "." || k.name == "..") std::abort();
    for (unsigned char c : k.name)
        if (c < 32) std::abort();
    return 0;
}
