/*
 * Shared helpers for codec tests: ReadAll wraps ReadFileText, and RandomBytes gives the same bytes
 * for the same seed from mt19937, which AsString turns into a std::string.
 */
#pragma once

#include "app/FileUtils.h"
#include "support/TestHome.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarnel::test {

inline std::string ReadAll(const std::string& path) {
    return ReadFileText(path);
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

inline std::string AsString(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

} // namespace tarnel::test
