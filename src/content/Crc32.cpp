/*
 * Computes CRC-32 with interchangeable kernels: a byte table loop, slice-by-8, and
 * carry-less-multiply folding in 128-bit and 512-bit registers. Each kernel works on the
 * uncomplemented state, and the Update wrappers complement it on the way in and out. The folding
 * kernels hand short input to the next slower kernel and finish through the table loops. CPU
 * feature tests pick the kernels once, and Crc32Update uses the last usable one.
 */
#include "content/Crc32.h"

#include <array>
#include <cstring>
#include <immintrin.h>

// GCC's own AVX-512 headers trip this warning on their "undefined" operands.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tarnel {

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

// Table 0 is the plain byte table. Table s gives the effect of a byte followed by s zero bytes,
// each built from the one before by pushing one more zero byte through table 0.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    for (int s = 1; s < 8; ++s)
        for (uint32_t i = 0; i < 256; ++i)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr auto kTables = MakeTables();

// Update of the uncomplemented state, one byte at a time.
inline uint32_t RawBytes(uint32_t s, const uint8_t* p, size_t n) {
    while (n--)
        s = kTables[0][(s ^ *p++) & 0xFF] ^ (s >> 8);
    return s;
}

// Update of the uncomplemented state, eight bytes at a time.
uint32_t RawSlice8(uint32_t s, const uint8_t* p, size_t n) {
    while (n >= 8) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + 4, 4);
        a ^= s;
        // The first byte read is furthest from the end of the 8-byte step, so it takes table 7 and
        // the last byte takes table 0; the state mixes only into the first four bytes. For 13
        // bytes this loop runs once and RawBytes takes the last 5.
        s = kTables[7][a & 0xFF] ^ kTables[6][(a >> 8) & 0xFF] ^ kTables[5][(a >> 16) & 0xFF] ^
            kTables[4][a >> 24] ^ kTables[3][b & 0xFF] ^ kTables[2][(b >> 8) & 0xFF] ^
            kTables[1][(b >> 16) & 0xFF] ^ kTables[0][b >> 24];
        p += 8;
        n -= 8;
    }
    return RawBytes(s, p, n);
}

// Multiplier that moves a 64-bit half of a block forward by x^e in the bit-reflected domain
// used by carry-less multiplication: reflect32(x^e mod P) << 1.
constexpr uint64_t FoldConstant(unsigned e) {
    // r starts as x^0 and is multiplied by x e times. Whenever bit 32 appears, it is reduced by
    // the same polynomial in unreflected form, with its x^32 term.
    uint64_t r = 1;
    for (unsigned i = 0; i < e; ++i) {
        r <<= 1;
        if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
    }
    uint64_t v = 0;
    for (int i = 0; i < 32; ++i)
        if (r & (1ull << i)) v |= 1ull << (31 - i);
    return v << 1;
}

// Folding a 128-bit block over D bits: the low (earlier) half takes x^(D+32), the high x^(D-32).
constexpr uint64_t kFold128Lo = FoldConstant(128 + 32), kFold128Hi = FoldConstant(128 - 32);
constexpr uint64_t kFold256Lo = FoldConstant(256 + 32), kFold256Hi = FoldConstant(256 - 32);
constexpr uint64_t kFold384Lo = FoldConstant(384 + 32), kFold384Hi = FoldConstant(384 - 32);
constexpr uint64_t kFold512Lo = FoldConstant(512 + 32), kFold512Hi = FoldConstant(512 - 32);
constexpr uint64_t kFold2048Lo = FoldConstant(2048 + 32), kFold2048Hi = FoldConstant(2048 - 32);

#define TARNEL_CLMUL __attribute__((target("pclmul,sse4.1")))
#define TARNEL_VCLMUL __attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.1")))

TARNEL_CLMUL inline __m128i Load128(const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}
TARNEL_CLMUL inline __m128i Pair(uint64_t hi, uint64_t lo) {
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}
TARNEL_VCLMUL inline __m512i Load512(const uint8_t* q) {
    return _mm512_loadu_si512(q);
}
TARNEL_VCLMUL inline __m512i Pair512(uint64_t hi, uint64_t lo) {
    return _mm512_broadcast_i32x4(Pair(hi, lo));
}

TARNEL_CLMUL inline __m128i Fold(__m128i x, __m128i k) {
    // Multiplies the low halves of x and k and the high halves, then adds the products, which
    // moves both halves of x forward by the distance k encodes.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Finishes a folded 128-bit remainder plus a tail of fewer than 16 bytes.
TARNEL_CLMUL uint32_t FinishFolded(__m128i x, const uint8_t* p, size_t n) {
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    // The state is already folded into x, so the remainder's 16 bytes start from a zero state.
    return RawBytes(RawSlice8(0, rest, 16), p, n);
}

// Folds 16-byte blocks into x until fewer than 16 bytes remain; returns the final state.
TARNEL_CLMUL uint32_t Fold128Tail(__m128i x, const uint8_t* p, size_t n) {
    const __m128i k = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    while (n >= 16) {
        x = _mm_xor_si128(Fold(x, k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    return FinishFolded(x, p, n);
}

TARNEL_CLMUL uint32_t RawClmul(uint32_t s, const uint8_t* p, size_t n) {
    if (n < 64) return RawSlice8(s, p, n);
    // Adding the state into the first four bytes is the same step as a ^= s in RawSlice8.
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(s)));
    __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
    p += 64;
    n -= 64;
    // Four independent accumulators, each folded forward over the 64-byte stride so that their
    // multiplies can overlap.
    const __m128i k4 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
    while (n >= 64) {
        x0 = _mm_xor_si128(Fold(x0, k4), Load128(p));
        x1 = _mm_xor_si128(Fold(x1, k4), Load128(p + 16));
        x2 = _mm_xor_si128(Fold(x2, k4), Load128(p + 32));
        x3 = _mm_xor_si128(Fold(x3, k4), Load128(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    // Merges the accumulators, each folded 128 bits onto the next in input order. For 100 bytes:
    // 64 are loaded, the loop is skipped, then Fold128Tail folds two 16-byte blocks and leaves 4
    // bytes to RawBytes.
    __m128i x = _mm_xor_si128(Fold(x0, k1), x1);
    x = _mm_xor_si128(Fold(x, k1), x2);
    x = _mm_xor_si128(Fold(x, k1), x3);
    return Fold128Tail(x, p, n);
}

TARNEL_VCLMUL inline __m512i Fold512(__m512i z, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(z, k, 0x00), _mm512_clmulepi64_epi128(z, k, 0x11));
}

TARNEL_VCLMUL uint32_t RawVclmul(uint32_t s, const uint8_t* p, size_t n) {
    if (n < 256) return RawClmul(s, p, n);
    __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(s))));
    __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
    p += 256;
    n -= 256;
    // The four 512-bit accumulators move over a stride of 256 bytes, that is 2048 bits.
    const __m512i k4 = Pair512(kFold2048Hi, kFold2048Lo);
    while (n >= 256) {
        z0 = _mm512_xor_si512(Fold512(z0, k4), Load512(p));
        z1 = _mm512_xor_si512(Fold512(z1, k4), Load512(p + 64));
        z2 = _mm512_xor_si512(Fold512(z2, k4), Load512(p + 128));
        z3 = _mm512_xor_si512(Fold512(z3, k4), Load512(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i k1 = Pair512(kFold512Hi, kFold512Lo);
    __m512i z = _mm512_xor_si512(Fold512(z0, k1), z1);
    z = _mm512_xor_si512(Fold512(z, k1), z2);
    z = _mm512_xor_si512(Fold512(z, k1), z3);
    while (n >= 64) {
        z = _mm512_xor_si512(Fold512(z, k1), Load512(p));
        p += 64;
        n -= 64;
    }
    // Four 128-bit lanes, earliest first: move each forward onto the last one.
    __m128i l0 = _mm512_castsi512_si128(z);
    __m128i l1 = _mm512_extracti32x4_epi32(z, 1);
    __m128i l2 = _mm512_extracti32x4_epi32(z, 2);
    __m128i l3 = _mm512_extracti32x4_epi32(z, 3);
    // Lane 0 lies 48 bytes before lane 3, lane 1 lies 32 and lane 2 lies 16, hence the 384, 256
    // and 128-bit constants. For 300 bytes: 256 are loaded, 44 remain, two 16-byte folds follow,
    // then 12 bytes go bytewise.
    __m128i x = _mm_xor_si128(Fold(l0, Pair(kFold384Hi, kFold384Lo)), Fold(l1, Pair(kFold256Hi, kFold256Lo)));
    x = _mm_xor_si128(x, Fold(l2, Pair(kFold128Hi, kFold128Lo)));
    x = _mm_xor_si128(x, l3);
    return Fold128Tail(x, p, n);
}

uint32_t UpdateBytewise(uint32_t crc, const void* data, size_t n) {
    // Complementing before and after makes the value chainable: passing one call's result to the
    // next gives the CRC of the joined data.
    return ~RawBytes(~crc, static_cast<const uint8_t*>(data), n);
}
uint32_t UpdateSlice8(uint32_t crc, const void* data, size_t n) {
    return ~RawSlice8(~crc, static_cast<const uint8_t*>(data), n);
}
uint32_t UpdateClmul(uint32_t crc, const void* data, size_t n) {
    return ~RawClmul(~crc, static_cast<const uint8_t*>(data), n);
}
uint32_t UpdateVclmul(uint32_t crc, const void* data, size_t n) {
    return ~RawVclmul(~crc, static_cast<const uint8_t*>(data), n);
}

std::vector<TCrc32Kernel> DetectKernels() {
    // Slowest first; the two table kernels need no CPU support and are always listed.
    std::vector<TCrc32Kernel> k{{"bytewise", UpdateBytewise}, {"slice8", UpdateSlice8}};
    __builtin_cpu_init();
    bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (clmul) k.push_back({"pclmul", UpdateClmul});
    // The wide kernel also needs the 128-bit instructions, which it uses for short input and for
    // its tail.
    if (clmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq"))
        k.push_back({"vpclmul-avx512", UpdateVclmul});
    return k;
}

} // namespace

const std::vector<TCrc32Kernel>& Crc32Kernels() {
    // Detection runs once, on first use.
    static const std::vector<TCrc32Kernel> kernels = DetectKernels();
    return kernels;
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
    // The chosen function pointer is fetched once and reused by every later call.
    static const auto best = Crc32Kernels().back().Update;
    return best(crc, data, length);
}

uint32_t Crc32UpdateBytewise(uint32_t crc, const void* data, size_t length) {
    return UpdateBytewise(crc, data, length);
}

} // namespace tarnel
