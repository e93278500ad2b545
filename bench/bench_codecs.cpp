// Throughput of the yEnc decoder and encoder kernels and of CRC-32, against textbook
// byte-at-a-time versions on the same data: streaming over 100 MiB, cache-hot over one
// 768 000-byte article processed again and again, and 100 MiB in which half the bytes need
// escaping. Repeating one article also trains the branch predictor on its data, so a kernel
// that branches on the data looks faster cache-hot than it is: the streaming figure is the one
// to trust, and the encoder's streaming / cache-hot ratio is printed.

#include "content/Crc32.h"
#include "content/yEncKernels.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace tarnel;

namespace {

// Line length used by every encoder call here, in output columns before a CRLF is inserted.
constexpr int kLine = 128;

// Decodes one byte at a time. CR and LF are dropped, and '=' marks the next byte as escaped, which
// loses 64 on top of the usual 42. Example: input byte 214 is encoded as "=@"; '@' is 64, minus 64
// is 0, and minus 42 wraps to 214. Returns the number of bytes written to out.
__attribute__((noinline)) size_t TextbookDecode(const uint8_t* in, size_t n, uint8_t* out) {
    size_t o = 0;
    bool esc = false;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = in[i];
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            esc = true;
            continue;
        }
        if (esc) {
            c = static_cast<uint8_t>(c - 64);
            esc = false;
        }
        out[o++] = static_cast<uint8_t>(c - 42);
    }
    return o;
}

__attribute__((noinline)) size_t TextbookEncode(const uint8_t* in, size_t n, uint8_t* out) {
    size_t o = 0;
    int col = 0;
    for (size_t i = 0; i < n; ++i) {
        // Adding 42 wraps modulo 256, so 214 becomes 0 and then takes the escape below.
        uint8_t c = static_cast<uint8_t>(in[i] + 42);
        // The six critical values get a '=' marker and have 64 added. The marker counts toward the
        // column, so an escaped byte takes two columns.
        switch (c) {
        case 0:
        case 9:
        case 10:
        case 13:
        case '.':
        case '=':
            out[o++] = '=';
            c = static_cast<uint8_t>(c + 64);
            ++col;
            break;
        default:
            break;
        }
        out[o++] = c;
        // A CRLF follows once the column reaches 128. An escape adds two columns, so col can go
        // from 127 to 129 before this check; either way it is reset to 0.
        if (++col >= kLine) {
            out[o++] = '\r';
            out[o++] = '\n';
            col = 0;
        }
    }
    return o;
}

// Table-driven reflected CRC-32, one byte per step, with the usual all-ones start and final
// inversion.
__attribute__((noinline)) uint32_t TextbookCrc(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    // The static table is all zeros until built, and after building entry 1 is non-zero, so later
    // calls skip the build.
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            table[i] = c;
        }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

// Best time of a few runs, in seconds.
double Time(const std::function<void()>& f, int runs) {
    // Starts far above any real time, so the first run always replaces it.
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

// Every timed result is stored here. Because the variable is volatile, the compiler must keep the
// calls that produce the results.
volatile size_t gSink;

// MB/s is bytes / seconds / 10^6. The ratio is textbook time over ours, so 3.0 means ours ran
// three times faster. goal is only printed.
void Report(const char* what, size_t bytes, double ours, double textbook, double goal) {
    double mbOurs = static_cast<double>(bytes) / ours / 1e6,
           mbText = static_cast<double>(bytes) / textbook / 1e6;
    std::printf("%-28s ours %9.0f MB/s   textbook %7.0f MB/s   ratio %5.1fx   (goal %.1fx)\n", what, mbOurs,
                mbText, textbook / ours, goal);
}

} // namespace

int main() {
    // Prints the Name of the last entry in each kernel list.
    std::printf("kernels: decode %s, encode %s, crc %s\n", yDecodeKernels().back().Name,
                yEncodeKernels().back().Name, Crc32Kernels().back().Name);
    // 100 MiB is a multiple of 8, so the loop fills it with whole 64-bit random words. The fixed
    // seed gives the same data on every run.
    const size_t n = 100u << 20;
    std::vector<uint8_t> data(n);
    std::mt19937_64 rng(1);
    for (size_t i = 0; i < n; i += 8) {
        uint64_t v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    // Sized by yEncodeBound for n bytes at this line length; encLen is what the encoder actually
    // wrote.
    std::vector<uint8_t> enc(yEncodeBound(n, kLine));
    int col = 0;
    size_t encLen = yEncodeBlock(data.data(), n, enc.data(), kLine, col);
    std::vector<uint8_t> out(n + 4096);
    std::vector<uint8_t> encOut(enc.size());

    // Check both decoders give the data back before timing them.
    bool esc = false;
    // Both decoders write into the same buffer, so each result is compared with the data right
    // after that decoder runs.
    if (yDecodeBlock(enc.data(), encLen, out.data(), esc).Written != n ||
        std::memcmp(out.data(), data.data(), n) || TextbookDecode(enc.data(), encLen, out.data()) != n ||
        std::memcmp(out.data(), data.data(), n)) {
        std::printf("decoders disagree\n");
        return 1;
    }

    std::printf("streaming: %zu MiB of random data, %zu bytes encoded at line length %d\n", n >> 20, encLen,
                kLine);
    // A fresh escape flag for each run, so no state from one run carries into the next.
    double d1 = Time(
        [&] {
            bool e = false;
            gSink = yDecodeBlock(enc.data(), encLen, out.data(), e).Written;
        },
        3);
    // The textbook versions run twice and ours three times; only the best time of each counts.
    double d0 = Time([&] { gSink = TextbookDecode(enc.data(), encLen, out.data()); }, 2);
    Report("decode (encoded bytes)", encLen, d1, d0, 3.3);
    double e1 = Time(
        [&] {
            int c = 0;
            gSink = yEncodeBlock(data.data(), n, encOut.data(), kLine, c);
        },
        3);
    double e0 = Time([&] { gSink = TextbookEncode(data.data(), n, encOut.data()); }, 2);
    Report("encode (input bytes)", n, e1, e0, 8);
    // e1 is reused for the cache-hot encode below, so the streaming time is kept here for the
    // ratio printed at the end.
    const double streamEncode = e1;
    double c1 = Time([&] { gSink = Crc32(data.data(), n); }, 3);
    double c0 = Time([&] { gSink = TextbookCrc(data.data(), n); }, 2);
    Report("crc32", n, c1, c0, 15);

    // Cache-hot: one article of 768 000 bytes, encoded, processed many times.
    const size_t art = 768000, reps = 300;
    // The article is the first 768 000 bytes of the random data. 300 repetitions make 230.4 MB per
    // timed run.
    std::vector<uint8_t> artEnc(yEncodeBound(art, kLine));
    col = 0;
    size_t artLen = yEncodeBlock(data.data(), art, artEnc.data(), kLine, col);
    std::printf("cache-hot: one %zu-byte article (%zu encoded) x %zu\n", art, artLen, reps);
    d1 = Time(
        [&] {
            for (size_t r = 0; r < reps; ++r) {
                bool e = false;
                gSink = yDecodeBlock(artEnc.data(), artLen, out.data(), e).Written;
            }
        },
        3);
    d0 = Time(
        [&] {
            for (size_t r = 0; r < reps; ++r)
                gSink = TextbookDecode(artEnc.data(), artLen, out.data());
        },
        3);
    Report("decode (encoded bytes)", artLen * reps, d1, d0, 8);
    e1 = Time(
        [&] {
            for (size_t r = 0; r < reps; ++r) {
                int c = 0;
                gSink = yEncodeBlock(data.data(), art, encOut.data(), kLine, c);
            }
        },
        3);
    e0 = Time(
        [&] {
            for (size_t r = 0; r < reps; ++r)
                gSink = TextbookEncode(data.data(), art, encOut.data());
        },
        3);
    Report("encode (input bytes)", art * reps, e1, e0, 8);
    c1 = Time(
        [&] {
            for (size_t r = 0; r < reps; ++r)
                gSink = Crc32(data.data(), art);
        },
        3);
    c0 = Time(
        [&] {
            for (size_t r = 0; r < reps; ++r)
                gSink = TextbookCrc(data.data(), art);
        },
        3);
    Report("crc32", art * reps, c1, c0, 15);
    // Streaming throughput over cache-hot throughput. Example: 2 GB/s streaming against 2.5 GB/s
    // cache-hot gives 0.8.
    std::printf("encode streaming / cache-hot: %.2f (goal at least 0.6)\n",
                (static_cast<double>(n) / streamEncode) / (static_cast<double>(art * reps) / e1));

    // Many escapes: half the bytes are ones that encode to a critical character.
    const uint8_t critical[] = {214, 223, 224, 227, 4, 19};
    // Each byte is, with even chance, either one of six values that land on a critical character
    // after adding 42, or a random byte. For instance, 214 + 42 wraps to 0 and 227 + 42 wraps to
    // 13. The generator continues from where the first fill left off.
    for (size_t i = 0; i < n; ++i) {
        uint64_t r = rng();
        data[i] = r & 1 ? critical[(r >> 8) % 6] : static_cast<uint8_t>(r >> 16);
    }
    // The column restarts at 0, so the new encoding begins on a fresh line.
    col = 0;
    encLen = yEncodeBlock(data.data(), n, enc.data(), kLine, col);
    bool escBack = false;
    // Only our decoder is checked here; the textbook one is timed on the same text below.
    if (yDecodeBlock(enc.data(), encLen, out.data(), escBack).Written != n ||
        std::memcmp(out.data(), data.data(), n)) {
        std::printf("escaped data does not come back\n");
        return 1;
    }
    std::printf("many escapes: %zu MiB, half the bytes escaped, %zu bytes encoded\n", n >> 20, encLen);
    d1 = Time(
        [&] {
            bool e = false;
            gSink = yDecodeBlock(enc.data(), encLen, out.data(), e).Written;
        },
        3);
    d0 = Time([&] { gSink = TextbookDecode(enc.data(), encLen, out.data()); }, 2);
    Report("decode (encoded bytes)", encLen, d1, d0, 3.3);
    e1 = Time(
        [&] {
            int c = 0;
            gSink = yEncodeBlock(data.data(), n, encOut.data(), kLine, c);
        },
        3);
    e0 = Time([&] { gSink = TextbookEncode(data.data(), n, encOut.data()); }, 2);
    Report("encode (input bytes)", n, e1, e0, 8);
    return 0;
}
