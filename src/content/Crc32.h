#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// Standard CRC-32 (reflected polynomial EDB88320). The running value is complemented before and
// after each update, so starting from 0 and updating with all bytes in any number of steps gives
// the CRC-32 of the whole data. Uses the fastest kernel this CPU supports.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
inline uint32_t Crc32(const void* data, size_t length) {
    return Crc32Update(0, data, length);
}

// One implementation of the update function; every entry gives the same results.
struct TCrc32Kernel {
    const char* Name;
    uint32_t (*Update)(uint32_t crc, const void* data, size_t length);
};

// Kernels usable on this CPU, slowest first; the last one is what Crc32Update uses.
const std::vector<TCrc32Kernel>& Crc32Kernels();

// The plain byte-at-a-time table loop (the reference the kernels are checked against).
uint32_t Crc32UpdateBytewise(uint32_t crc, const void* data, size_t length);

} // namespace tarnel
