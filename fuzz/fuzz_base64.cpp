// Base64 decoder over any text; encoding what it gives and decoding again must round-trip.
#include "content/UUCode.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    tarnel::Base64Decode(in, out);
    std::istringstream again(out.str());
    std::ostringstream enc, dec;
    tarnel::Base64Encode(again, enc);
    std::istringstream back(enc.str());
    tarnel::Base64Decode(back, dec);
    if (dec.str() != out.str()) std::abort();
    return 0;
}
