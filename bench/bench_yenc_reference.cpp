// Our yEnc decoder against a published one (the "yencode" package's decoder, fetched into the
// build tree by tools/fetch-yenc-reference.sh), on the same buffers: random data and data of which
// half the bytes need escaping, at line lengths 128 and 8192, each streaming (a buffer far larger
// than the caches, decoded once per run) and cache-hot (one 768 000-byte article decoded again and
// again). The data is encoded as posted articles carry it: CR LF line breaks, "=" escapes, and dots
// left as they are inside a line (our reader takes the dot-stuffing off before the decoder sees
// the text, so both decoders get the text without it). Prints each shape's figures and the ratio
// ours / theirs (goal at least 1.1 everywhere).
//
//   bench_yenc_reference [streaming MiB] [runs]      (100 10)

#include "content/yEncKernels.h"

#include "decoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace RapidYenc {
void decoder_set_avx2_funcs(); // the reference's own AVX2 decoder, chosen over its best
} // namespace RapidYenc

using namespace tarnel;

namespace {

// Encodes as posters' programs do: NUL, LF, CR and "=" always escaped, TAB, space and "." only at
// the start or end of a line, lines of lineLength characters (an escape pair may end one past it).
std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, size_t lineLength) {
    std::vector<uint8_t> out;
    out.reserve(data.size() * 2 + data.size() / lineLength * 2 + 64);
    size_t col = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(data[i] + 42);
        bool edge = col == 0 || col + 1 >= lineLength || i + 1 == data.size();
        bool escape = c == 0 || c == '\n' || c == '\r' || c == '=' || (edge && (c == '\t' || c == ' ')) ||
                      (col == 0 && c == '.');
        if (escape) {
            out.push_back('=');
            out.push_back(static_cast<uint8_t>(c + 64));
            col += 2;
        } else {
            out.push_back(c);
            ++col;
        }
        if (col >= lineLength) {
            out.push_back('\r');
            out.push_back('\n');
            col = 0;
        }
    }
    return out;
}

// Half the bytes are ones that encode to a character always escaped, the rest random.
std::vector<uint8_t> Data(size_t n, bool escapeHeavy, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> d(n);
    const uint8_t critical[] = {214, 224, 227, 19};
    for (size_t i = 0; i < n; ++i) {
        uint64_t r = rng();
        d[i] = escapeHeavy && (r & 1) ? critical[(r >> 8) % 4] : static_cast<uint8_t>(r >> 16);
    }
    return d;
}

double Best(const std::function<void()>& f, int runs) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

volatile size_t gSink;

TyDecodeFunc gOurs = nullptr;

size_t Ours(const std::vector<uint8_t>& enc, uint8_t* out) {
    bool esc = false;
    return gOurs(enc.data(), enc.size(), out, esc).Written;
}

size_t Theirs(const std::vector<uint8_t>& enc, uint8_t* out) {
    RapidYenc::YencDecoderState state = RapidYenc::YDEC_STATE_CRLF;
    return RapidYenc::decode(0, enc.data(), out, enc.size(), &state);
}

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 100;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    RapidYenc::decoder_init();
    // TARNEL_YENC_KERNELS=all measures each of our vector kernels in turn (the last is the one in
    // use), =NAME that one; TARNEL_YENC_REFERENCE=avx2 has theirs use its AVX2 decoder, as on a
    // processor without AVX-512.
    const char* which = std::getenv("TARNEL_YENC_KERNELS");
    std::vector<TyDecodeKernel> kernels = {yDecodeKernels().back()};
    if (which && std::string(which) == "all")
        kernels.assign(yDecodeKernels().begin() + 2, yDecodeKernels().end());
    else if (which)
        for (const TyDecodeKernel& k : yDecodeKernels())
            if (std::string(which) == k.Name) kernels = {k};
    const char* reference = std::getenv("TARNEL_YENC_REFERENCE");
    if (reference && std::string(reference) == "avx2") RapidYenc::decoder_set_avx2_funcs();
    const size_t streamBytes = mib << 20, art = 768000;
    for (const TyDecodeKernel& kernel : kernels) {
        gOurs = kernel.Decode;
        std::printf("ours: %s kernel; theirs: instruction-set level 0x%x\n", kernel.Name,
                    RapidYenc::decode_isa_level());
        std::printf("%-44s %10s %10s %7s\n", "shape (MB/s of encoded text)", "ours", "theirs", "ratio");
        double worst = 1e30;
        for (bool escapeHeavy : {false, true}) {
            for (size_t line : {size_t{128}, size_t{8192}}) {
                for (bool streaming : {true, false}) {
                    const size_t n = streaming ? streamBytes : art;
                    std::vector<uint8_t> data = Data(n, escapeHeavy, 7 + line);
                    std::vector<uint8_t> enc = Encode(data, line);
                    std::vector<uint8_t> a(n + 4096), b(n + 4096);
                    if (Ours(enc, a.data()) != n || Theirs(enc, b.data()) != n ||
                        std::memcmp(a.data(), data.data(), n) || std::memcmp(b.data(), data.data(), n)) {
                        std::printf("the decoders do not give the data back\n");
                        return 1;
                    }
                    // Cache-hot: enough repetitions for about 200 MB a run.
                    const size_t reps = streaming ? 1 : std::max<size_t>(1, (200u << 20) / enc.size());
                    // Taking turns run by run, so that both see the same state of a shared machine;
                    // the best of each.
                    double ours = 1e30, theirs = 1e30;
                    for (int round = 0; round < runs; ++round) {
                        ours = std::min(ours, Best(
                                                  [&] {
                                                      for (size_t r = 0; r < reps; ++r)
                                                          gSink = Ours(enc, a.data());
                                                  },
                                                  1));
                        theirs = std::min(theirs, Best(
                                                      [&] {
                                                          for (size_t r = 0; r < reps; ++r)
                                                              gSink = Theirs(enc, b.data());
                                                      },
                                                      1));
                    }
                    const double bytes = static_cast<double>(enc.size() * reps);
                    char shape[64];
                    std::snprintf(shape, sizeof shape, "%s, line %zu, %s",
                                  escapeHeavy ? "escape-heavy" : "random", line,
                                  streaming ? "streaming" : "cache-hot");
                    std::printf("%-44s %10.0f %10.0f %6.2fx\n", shape, bytes / ours / 1e6,
                                bytes / theirs / 1e6, theirs / ours);
                    worst = std::min(worst, theirs / ours);
                }
            }
        }
        std::printf("lowest ratio %.2fx (goal at least 1.1)\n", worst);
    }
    return 0;
}
