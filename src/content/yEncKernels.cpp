#include "content/yEncKernels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <immintrin.h>

// GCC's own AVX-512 headers trip this warning on their "undefined" operands.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tarnel {

namespace {

#define TARNEL_SSE2 __attribute__((target("sse2")))
#define TARNEL_SSSE3 __attribute__((target("ssse3,popcnt")))
#define TARNEL_AVX2 __attribute__((target("avx2,popcnt")))
#define TARNEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt")))

// ---------------------------------------------------------------- plain reference

// Decodes src[i, end); true when it stops at a keyword ("y" after "="), i then indexing the "y".
inline bool DecodeRange(const uint8_t* src, size_t& i, size_t end, uint8_t* dst, size_t& o, bool& esc) {
    for (; i < end; ++i) {
        uint8_t c = src[i];
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            esc = true;
            continue;
        }
        if (esc) {
            if (c == 'y') {
                esc = false;
                return true;
            }
            dst[o++] = static_cast<uint8_t>(c - 106);
            esc = false;
        } else {
            dst[o++] = static_cast<uint8_t>(c - 42);
        }
    }
    return false;
}

TyDecodeResult DecodeScalar(const uint8_t* src, size_t length, uint8_t* dst, bool& escape) {
    size_t i = 0, o = 0;
    bool kw = DecodeRange(src, i, length, dst, o, escape);
    return {i, o, kw};
}

constexpr std::array<bool, 256> MakeCritical() {
    std::array<bool, 256> t{};
    for (int v = 0; v < 256; ++v)
        t[v] = yIsCritical(static_cast<uint8_t>(v));
    return t;
}
constexpr auto kCritical = MakeCritical();

inline void EncodeRange(const uint8_t* src, size_t n, uint8_t* dst, size_t& o, int lineLength, int& col) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t v = static_cast<uint8_t>(src[i] + 42);
        if (kCritical[v]) {
            dst[o++] = '=';
            dst[o++] = static_cast<uint8_t>(v + 64);
            col += 2;
        } else {
            dst[o++] = v;
            ++col;
        }
        if (col >= lineLength) {
            dst[o++] = '\r';
            dst[o++] = '\n';
            col = 0;
        }
    }
}

size_t EncodeScalar(const uint8_t* src, size_t length, uint8_t* dst, int lineLength, int& column) {
    size_t o = 0;
    EncodeRange(src, length, dst, o, lineLength, column);
    return o;
}

// For each 8-bit mask of bytes to keep, the shuffle that packs them to the front.
constexpr std::array<std::array<uint8_t, 8>, 256> MakeCompactTable() {
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int b = 0; b < 8; ++b)
            if (m & (1 << b)) t[m][k++] = static_cast<uint8_t>(b);
        while (k < 8)
            t[m][k++] = 0x80;
    }
    return t;
}
alignas(64) constexpr auto kCompact = MakeCompactTable();

// ---------------------------------------------------------------- SSE2

TARNEL_SSE2 TyDecodeResult DecodeSse2(const uint8_t* src, size_t length, uint8_t* dst, bool& escape) {
    size_t i = 0, o = 0;
    bool esc = escape;
    const __m128i cEq = _mm_set1_epi8('='), cCr = _mm_set1_epi8('\r'), cLf = _mm_set1_epi8('\n'),
                  c42 = _mm_set1_epi8(42);
    while (i + 16 <= length) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i sp = _mm_or_si128(_mm_cmpeq_epi8(v, cEq),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, cCr), _mm_cmpeq_epi8(v, cLf)));
        if (!esc && _mm_movemask_epi8(sp) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), _mm_sub_epi8(v, c42));
            o += 16;
            i += 16;
            continue;
        }
        if (DecodeRange(src, i, i + 16, dst, o, esc)) {
            escape = false;
            return {i, o, true};
        }
    }
    bool kw = DecodeRange(src, i, length, dst, o, esc);
    escape = esc;
    return {i, o, kw};
}

TARNEL_SSE2 size_t EncodeSse2(const uint8_t* src, size_t length, uint8_t* dst, int lineLength, int& column) {
    size_t i = 0, o = 0;
    int col = column;
    const __m128i c42 = _mm_set1_epi8(42);
    const __m128i k0 = _mm_setzero_si128(), k9 = _mm_set1_epi8(9), k10 = _mm_set1_epi8(10),
                  k13 = _mm_set1_epi8(13), k46 = _mm_set1_epi8(46), k61 = _mm_set1_epi8(61);
    while (i + 16 <= length) {
        __m128i v = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), c42);
        __m128i crit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, k0), _mm_cmpeq_epi8(v, k9)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, k10), _mm_cmpeq_epi8(v, k13)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, k46), _mm_cmpeq_epi8(v, k61))));
        if (_mm_movemask_epi8(crit) == 0 && col + 16 < lineLength) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), v);
            o += 16;
            col += 16;
        } else {
            EncodeRange(src + i, 16, dst, o, lineLength, col);
        }
        i += 16;
    }
    EncodeRange(src + i, length - i, dst, o, lineLength, col);
    column = col;
    return o;
}

// ---------------------------------------------------------------- SSSE3

TARNEL_SSSE3 inline void Compact16(__m128i d, unsigned keep, uint8_t* dst, size_t& o) {
    unsigned lo = keep & 0xFF, hi = keep >> 8;
    __m128i idxLo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact[lo].data()));
    __m128i idxHi = _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact[hi].data())),
                                 _mm_set1_epi8(8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + o), _mm_shuffle_epi8(d, idxLo));
    o += static_cast<size_t>(__builtin_popcount(lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + o), _mm_shuffle_epi8(d, idxHi));
    o += static_cast<size_t>(__builtin_popcount(hi));
}

TARNEL_SSSE3 TyDecodeResult DecodeSsse3(const uint8_t* src, size_t length, uint8_t* dst, bool& escape) {
    size_t i = 0, o = 0;
    bool esc = escape;
    const __m128i cEq = _mm_set1_epi8('='), cCr = _mm_set1_epi8('\r'), cLf = _mm_set1_epi8('\n'),
                  cY = _mm_set1_epi8('y'), c42 = _mm_set1_epi8(42), c64 = _mm_set1_epi8(64);
    while (i + 16 <= length) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        unsigned eq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cEq)));
        unsigned crlf = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cCr), _mm_cmpeq_epi8(v, cLf))));
        unsigned special = eq | crlf;
        __m128i d = _mm_sub_epi8(v, c42);
        if (!esc && special == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), d);
            o += 16;
            i += 16;
            continue;
        }
        unsigned escm = ((eq << 1) | (esc ? 1u : 0u)) & 0xFFFF;
        unsigned ym = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cY)));
        if ((escm & special) || (escm & ym)) {
            if (DecodeRange(src, i, i + 16, dst, o, esc)) {
                escape = false;
                return {i, o, true};
            }
            continue;
        }
        // Expand the escape bits to a byte mask and subtract 64 more where set.
        const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
        __m128i em = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(escm)),
                                      _mm_set_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
        em = _mm_cmpeq_epi8(_mm_and_si128(em, bits), bits);
        d = _mm_sub_epi8(d, _mm_and_si128(em, c64));
        Compact16(d, ~special & 0xFFFF, dst, o);
        esc = (eq >> 15) & 1;
        i += 16;
    }
    bool kw = DecodeRange(src, i, length, dst, o, esc);
    escape = esc;
    return {i, o, kw};
}

// ---------------------------------------------------------------- AVX2

// Critical values 0, 9, 10, 13 and 46 by low nibble (61 shares 13's nibble and is tested apart);
// other entries hold a value whose low nibble differs from their index, so they never match.
TARNEL_AVX2 inline __m256i CriticalLut() {
    return _mm256_setr_epi8(0, 0, 3, 2, 5, 4, 7, 6, 9, 9, 10, 10, 13, 13, 46, 14, 0, 0, 3, 2, 5, 4, 7, 6, 9,
                            9, 10, 10, 13, 13, 46, 14);
}

// The bytes of v one place on, the last byte of prev entering first.
TARNEL_AVX2 inline __m256i ShiftedOn(__m256i v, __m256i prev) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 15);
}

// 64 bytes a turn as two 32-byte halves, as the AVX-512 kernel below: no branch on the data but
// the rare one for an escaped line break, "=" or "y", and the input asked for ahead. The escape
// marks stay in vectors: the "=" compare shifted one byte on (the previous half's last byte
// entering first) says which bytes take 64 more off.
TARNEL_AVX2 TyDecodeResult DecodeAvx2(const uint8_t* src, size_t length, uint8_t* dst, bool& escape) {
    constexpr size_t kAhead = 2048;
    size_t i = 0, o = 0;
    const __m256i cEq = _mm256_set1_epi8('='), cCr = _mm256_set1_epi8('\r'), cLf = _mm256_set1_epi8('\n'),
                  cY = _mm256_set1_epi8('y'), c42 = _mm256_set1_epi8(42), c64 = _mm256_set1_epi8(64);
    const __m256i lastByte = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
    // The "=" compare of the 32 bytes before src + i: only its last byte counts.
    __m256i prevEq = escape ? lastByte : _mm256_setzero_si256();
    while (i + 64 <= length) {
        _mm_prefetch(reinterpret_cast<const char*>(src + i + kAhead), _MM_HINT_T0);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)),
                      b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        const __m256i eqA = _mm256_cmpeq_epi8(a, cEq), eqB = _mm256_cmpeq_epi8(b, cEq);
        const __m256i spA =
            _mm256_or_si256(eqA, _mm256_or_si256(_mm256_cmpeq_epi8(a, cCr), _mm256_cmpeq_epi8(a, cLf)));
        const __m256i spB =
            _mm256_or_si256(eqB, _mm256_or_si256(_mm256_cmpeq_epi8(b, cCr), _mm256_cmpeq_epi8(b, cLf)));
        const __m256i escA = ShiftedOn(eqA, prevEq), escB = ShiftedOn(eqB, eqA);
        const __m256i odd =
            _mm256_or_si256(_mm256_and_si256(escA, _mm256_or_si256(spA, _mm256_cmpeq_epi8(a, cY))),
                            _mm256_and_si256(escB, _mm256_or_si256(spB, _mm256_cmpeq_epi8(b, cY))));
        if (__builtin_expect(!_mm256_testz_si256(odd, odd), 0)) {
            bool esc = _mm256_movemask_epi8(prevEq) < 0;
            if (DecodeRange(src, i, i + 64, dst, o, esc)) {
                escape = false;
                return {i, o, true};
            }
            prevEq = esc ? lastByte : _mm256_setzero_si256();
            continue;
        }
        const __m256i da = _mm256_sub_epi8(_mm256_sub_epi8(a, c42), _mm256_and_si256(escA, c64));
        const __m256i db = _mm256_sub_epi8(_mm256_sub_epi8(b, c42), _mm256_and_si256(escB, c64));
        const uint32_t keepA = ~static_cast<uint32_t>(_mm256_movemask_epi8(spA)),
                       keepB = ~static_cast<uint32_t>(_mm256_movemask_epi8(spB));
        Compact16(_mm256_castsi256_si128(da), keepA & 0xFFFF, dst, o);
        Compact16(_mm256_extracti128_si256(da, 1), keepA >> 16, dst, o);
        Compact16(_mm256_castsi256_si128(db), keepB & 0xFFFF, dst, o);
        Compact16(_mm256_extracti128_si256(db, 1), keepB >> 16, dst, o);
        prevEq = eqB;
        i += 64;
    }
    bool esc = _mm256_movemask_epi8(prevEq) < 0;
    bool kw = DecodeRange(src, i, length, dst, o, esc);
    escape = esc;
    return {i, o, kw};
}

TARNEL_AVX2 size_t EncodeAvx2(const uint8_t* src, size_t length, uint8_t* dst, int lineLength, int& column) {
    size_t i = 0, o = 0;
    int col = column;
    const __m256i c42 = _mm256_set1_epi8(42);
    const __m256i lut = CriticalLut();
    const __m256i c61 = _mm256_set1_epi8(61);
    const __m256i nib = _mm256_set1_epi8(0x0F);
    while (i + 32 <= length) {
        __m256i v = _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), c42);
        __m256i crit =
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(lut, _mm256_and_si256(v, nib)), v),
                            _mm256_cmpeq_epi8(v, c61));
        if (_mm256_movemask_epi8(crit) == 0 && col + 32 < lineLength) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + o), v);
            o += 32;
            col += 32;
        } else {
            EncodeRange(src + i, 32, dst, o, lineLength, col);
        }
        i += 32;
    }
    EncodeRange(src + i, length - i, dst, o, lineLength, col);
    column = col;
    return o;
}

// ---------------------------------------------------------------- AVX-512 (BW, VBMI2)

// 128 bytes a turn as two 64-byte halves, with no branch on the data but one that is taken only
// where an escaped byte is a line break, "=" or "y" (the plain decoder takes those 128 bytes): a
// branch on "nothing to take out here" is taken at random on real data, and its misprediction
// costs more than the compaction it saves. The input is asked for 2 KiB ahead of the loads: text
// that comes from memory rather than the caches then arrives in time (the processor's own
// prefetching alone leaves the loop waiting on it), and text already in the caches loses nothing.
TARNEL_AVX512 TyDecodeResult DecodeAvx512(const uint8_t* src, size_t length, uint8_t* dst, bool& escape) {
    constexpr size_t kAhead = 2048;
    size_t i = 0, o = 0;
    uint64_t carry = escape ? 1 : 0; // the last byte before src + i was an unused "="
    const __m512i cEq = _mm512_set1_epi8('='), cCr = _mm512_set1_epi8('\r'), cLf = _mm512_set1_epi8('\n'),
                  cY = _mm512_set1_epi8('y'), c42 = _mm512_set1_epi8(42), c64 = _mm512_set1_epi8(64);
    while (i + 128 <= length) {
        // A prefetch never faults, past the end of the text either.
        _mm_prefetch(reinterpret_cast<const char*>(src + i + kAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(src + i + kAhead + 64), _MM_HINT_T0);
        const __m512i a = _mm512_loadu_si512(src + i), b = _mm512_loadu_si512(src + i + 64);
        const uint64_t eqA = _mm512_cmpeq_epi8_mask(a, cEq), eqB = _mm512_cmpeq_epi8_mask(b, cEq);
        const uint64_t spA = eqA | _mm512_cmpeq_epi8_mask(a, cCr) | _mm512_cmpeq_epi8_mask(a, cLf);
        const uint64_t spB = eqB | _mm512_cmpeq_epi8_mask(b, cCr) | _mm512_cmpeq_epi8_mask(b, cLf);
        const uint64_t escA = (eqA << 1) | carry, escB = (eqB << 1) | (eqA >> 63);
        const uint64_t odd =
            (escA & (spA | _mm512_cmpeq_epi8_mask(a, cY))) | (escB & (spB | _mm512_cmpeq_epi8_mask(b, cY)));
        if (__builtin_expect(odd != 0, 0)) {
            bool esc = carry != 0;
            if (DecodeRange(src, i, i + 128, dst, o, esc)) {
                escape = false;
                return {i, o, true};
            }
            carry = esc ? 1 : 0;
            continue;
        }
        __m512i da = _mm512_sub_epi8(a, c42), db = _mm512_sub_epi8(b, c42);
        da = _mm512_mask_sub_epi8(da, escA, da, c64);
        db = _mm512_mask_sub_epi8(db, escB, db, c64);
        _mm512_storeu_si512(dst + o, _mm512_maskz_compress_epi8(~spA, da));
        o += static_cast<size_t>(__builtin_popcountll(~spA));
        _mm512_storeu_si512(dst + o, _mm512_maskz_compress_epi8(~spB, db));
        o += static_cast<size_t>(__builtin_popcountll(~spB));
        carry = eqB >> 63;
        i += 128;
    }
    bool esc = carry != 0;
    bool kw = DecodeRange(src, i, length, dst, o, esc);
    escape = esc;
    return {i, o, kw};
}

// Two passes over chunks of 4096 input bytes, neither with a branch on the data: the first escapes
// 32 bytes at a time into a scratch buffer without line breaks (each byte widened to a 16-bit
// word that holds "=" and the escaped value, or the value alone, then the wanted bytes packed);
// the second copies out whole lines. A branch per 32 bytes on "any critical byte" or "line full"
// is taken at random on real data and costs a misprediction every few blocks.
TARNEL_AVX512 size_t EncodeAvx512(const uint8_t* src, size_t length, uint8_t* dst, int lineLength,
                                  int& column) {
    constexpr size_t kChunk = 4096;
    alignas(64) uint8_t scratch[2 * kChunk + 128];
    const __m256i c42 = _mm256_set1_epi8(42), c64 = _mm256_set1_epi8(64), c61 = _mm256_set1_epi8(61),
                  nib = _mm256_set1_epi8(0x0F), lut = CriticalLut();
    const __m512i eqWord = _mm512_set1_epi16('=');
    size_t i = 0, o = 0;
    int col = column;
    // Characters still to write before the line is full (a column already at the limit takes one).
    int64_t need = std::max<int64_t>(lineLength - column, 1);
    while (i + 32 <= length) {
        const size_t end = i + std::min(kChunk, (length - i) & ~size_t{31});
        size_t t = 0;
        for (; i < end; i += 32) {
            __m256i v = _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), c42);
            uint32_t m = _mm256_cmpeq_epi8_mask(_mm256_shuffle_epi8(lut, _mm256_and_si256(v, nib)), v) |
                         _mm256_cmpeq_epi8_mask(v, c61);
            v = _mm256_mask_add_epi8(v, m, v, c64);
            __m512i w = _mm512_cvtepu8_epi16(v);
            w = _mm512_mask_mov_epi16(w, m, _mm512_or_si512(_mm512_slli_epi16(w, 8), eqWord));
            // Every low byte, and the high byte of each escaped word.
            uint64_t keep = 0x5555555555555555ull | _pdep_u64(m, 0xAAAAAAAAAAAAAAAAull);
            _mm512_storeu_si512(scratch + t, _mm512_maskz_compress_epi8(keep, w));
            t += 32 + static_cast<size_t>(__builtin_popcount(m));
        }
        // "=" appears in the scratch text only as an escape mark, so a line that would end between
        // the mark and its value takes the value too.
        size_t p = 0;
        while (static_cast<int64_t>(t - p) >= need) {
            size_t cut = static_cast<size_t>(need) + (scratch[p + static_cast<size_t>(need) - 1] == '=');
            for (size_t k = 0; k < cut; k += 64)
                _mm512_storeu_si512(dst + o + k, _mm512_loadu_si512(scratch + p + k));
            o += cut;
            dst[o++] = '\r';
            dst[o++] = '\n';
            p += cut;
            need = lineLength;
        }
        const size_t rest = t - p;
        for (size_t k = 0; k < rest; k += 64)
            _mm512_storeu_si512(dst + o + k, _mm512_loadu_si512(scratch + p + k));
        o += rest;
        need -= static_cast<int64_t>(rest);
        col = static_cast<int>(lineLength - need);
    }
    EncodeRange(src + i, length - i, dst, o, lineLength, col);
    column = col;
    return o;
}

std::vector<TyDecodeKernel> DetectDecoders() {
    __builtin_cpu_init();
    std::vector<TyDecodeKernel> k{{"scalar", DecodeScalar}, {"sse2", DecodeSse2}};
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"))
        k.push_back({"ssse3", DecodeSsse3});
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) k.push_back({"avx2", DecodeAvx2});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2"))
        k.push_back({"avx512-vbmi2", DecodeAvx512});
    return k;
}

std::vector<TyEncodeKernel> DetectEncoders() {
    __builtin_cpu_init();
    std::vector<TyEncodeKernel> k{{"scalar", EncodeScalar}, {"sse2", EncodeSse2}};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) k.push_back({"avx2", EncodeAvx2});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2"))
        k.push_back({"avx512-vbmi2", EncodeAvx512});
    return k;
}

} // namespace

size_t yEncodeBound(size_t length, int lineLength) {
    size_t ll = lineLength > 0 ? static_cast<size_t>(lineLength) : 1;
    return 2 * length + 2 * (2 * length / ll + 1) + 128;
}

const std::vector<TyDecodeKernel>& yDecodeKernels() {
    static const std::vector<TyDecodeKernel> k = DetectDecoders();
    return k;
}

const std::vector<TyEncodeKernel>& yEncodeKernels() {
    static const std::vector<TyEncodeKernel> k = DetectEncoders();
    return k;
}

TyDecodeResult yDecodeBlock(const uint8_t* src, size_t length, uint8_t* dst, bool& escape) {
    static const auto best = yDecodeKernels().back().Decode;
    return best(src, length, dst, escape);
}

size_t yEncodeBlock(const uint8_t* src, size_t length, uint8_t* dst, int lineLength, int& column) {
    static const auto best = yEncodeKernels().back().Encode;
    return best(src, length, dst, lineLength, column);
}

} // namespace tarnel
