#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel {

// Outcome of decoding one stretch of yEnc data.
struct TyDecodeResult {
    size_t Consumed = 0;  // input bytes used; at a keyword line, the index of its "y"
    size_t Written = 0;   // decoded bytes stored
    bool Keyword = false; // stopped at "=y": a keyword line starts at src[Consumed]
};

// Decodes src[0, length) into dst, which must have room for length + 64 bytes. CR and LF are
// skipped; "=" marks the next byte as escaped (the mark survives line breaks and further "=");
// an escaped "y" is the start of a keyword line and stops the decoding, clearing the mark. The
// mark in escape carries from one call to the next.
using TyDecodeFunc = TyDecodeResult (*)(const uint8_t* src, size_t length, uint8_t* dst, bool& escape);

// Encodes src[0, length) into dst: every byte plus 42, the critical results 0, TAB, LF, CR, "."
// and "=" written as "=" and the value plus 64; CR LF once column reaches lineLength, never
// inside an escape pair. column carries from one call to the next. Returns the bytes written;
// dst must have room for yEncodeBound(length, lineLength) bytes.
using TyEncodeFunc = size_t (*)(const uint8_t* src, size_t length, uint8_t* dst, int lineLength, int& column);

size_t yEncodeBound(size_t length, int lineLength);

struct TyDecodeKernel {
    const char* Name;
    TyDecodeFunc Decode;
};
struct TyEncodeKernel {
    const char* Name;
    TyEncodeFunc Encode;
};

// Kernels usable on this CPU, the plain reference first and the one in use last.
const std::vector<TyDecodeKernel>& yDecodeKernels();
const std::vector<TyEncodeKernel>& yEncodeKernels();

TyDecodeResult yDecodeBlock(const uint8_t* src, size_t length, uint8_t* dst, bool& escape);
size_t yEncodeBlock(const uint8_t* src, size_t length, uint8_t* dst, int lineLength, int& column);

// The critical values of the encoder (after adding 42).
constexpr bool yIsCritical(uint8_t v) {
    return v == 0 || v == 9 || v == 10 || v == 13 || v == 46 || v == 61;
}

} // namespace tarnel
