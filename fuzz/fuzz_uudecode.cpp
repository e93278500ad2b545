// Uudecoder over any text.
#include "content/UUCode.h"

#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    try {
        // Only tarnel::EUUError is caught, so any other exception escapes and the fuzzer reports
        // it.
        tarnel::TUUCode().Decode(in, out);
    } catch (const tarnel::EUUError&) {
    }
    return 0;
}
