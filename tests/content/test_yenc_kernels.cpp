#include "CodecTestUtil.h"
#include "content/yEncKernels.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tarnel;

namespace {

struct TDecoded {
    TyDecodeResult R;
    bool Escape;
    std::vector<uint8_t> Out;
};

TDecoded DecodeWith(const TyDecodeKernel& k, const std::vector<uint8_t>& in, bool escape) {
    TDecoded d;
    d.Out.assign(in.size() + 64, 0xEE);
    d.Escape = escape;
    d.R = k.Decode(in.data(), in.size(), d.Out.data(), d.Escape);
    d.Out.resize(d.R.Written);
    return d;
}

void ExpectSame(const TDecoded& a, const TDecoded& b) {
    EXPECT_EQ(a.R.Consumed, b.R.Consumed);
    EXPECT_EQ(a.R.Written, b.R.Written);
    EXPECT_EQ(a.R.Keyword, b.R.Keyword);
    EXPECT_EQ(a.Escape, b.Escape);
    EXPECT_EQ(a.Out, b.Out);
}

const TyDecodeKernel& Reference() {
    return yDecodeKernels().front();
}

// Bytes drawn mostly from the characters that steer the decoder.
std::vector<uint8_t> Adversarial(size_t n, uint32_t seed, const char* alphabet) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    size_t m = std::strlen(alphabet);
    for (auto& b : v)
        b = rng() % 4 ? static_cast<uint8_t>(alphabet[rng() % m]) : static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint8_t> EncodeWith(const TyEncodeKernel& k, const std::vector<uint8_t>& in, int lineLength,
                                size_t piece, int startColumn = 0) {
    std::vector<uint8_t> out;
    int column = startColumn;
    for (size_t at = 0; at < in.size() || (at == 0 && in.empty()); at += piece) {
        size_t n = std::min(piece, in.size() - at);
        std::vector<uint8_t> buf(yEncodeBound(n, lineLength));
        size_t w = k.Encode(in.data() + at, n, buf.data(), lineLength, column);
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(w));
        if (in.empty()) break;
    }
    return out;
}

} // namespace

TEST(yDecodeKernels, ReferenceRules) {
    struct Case {
        std::string in;
        bool escapeIn;
        std::string out;
        bool keyword;
        size_t consumed;
        bool escapeOut;
    } cases[] = {
        {"=J*", false, std::string("\xE0\x00", 2), false, 3, false}, // "=J" is E0, "*" is 0
        {"k\r\nl", false, "AB", false, 4, false},                    // CR and LF are skipped
        {"=\r\n}", false, "\x13", false, 4, false},                  // an escape survives a line break
        {"==}", false, "\x13", false, 3, false},                     // a second "=" keeps the escape
        {"a=", false, "7", false, 2, true},                          // the escape carries to the next call
        {"}", true, "\x13", false, 1, false},
        {"ab=ybegin", false, "78", true, 3, false}, // stops at the "y" of "=y"
        {"y", true, "", true, 0, false},
        {"=\r\ny", false, "", true, 3, false},
        {"yy", false, "OO", false, 2, false}, // a plain y is data
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<uint8_t> in(c.in.begin(), c.in.end());
        auto d = DecodeWith(Reference(), in, c.escapeIn);
        EXPECT_EQ(test::AsString(d.Out), c.out);
        EXPECT_EQ(d.R.Keyword, c.keyword);
        EXPECT_EQ(d.R.Consumed, c.consumed);
        EXPECT_EQ(d.Escape, c.escapeOut);
    }
}

TEST(yDecodeKernels, EveryKernelMatchesTheReference) {
    ASSERT_GE(yDecodeKernels().size(), 2u);
    for (const TyDecodeKernel& k : yDecodeKernels()) {
        SCOPED_TRACE(k.Name);
        // Random and steering-heavy inputs of every length class, with and without a carried escape.
        for (uint32_t seed = 0; seed < 400; ++seed) {
            size_t n = seed % 7 == 0 ? seed * 3 : 64 + seed % 300;
            auto in = seed % 2 ? Adversarial(n, seed, "==\r\n.yx ") : test::RandomBytes(n, seed);
            for (bool esc : {false, true}) {
                SCOPED_TRACE(seed);
                ExpectSame(DecodeWith(k, in, esc), DecodeWith(Reference(), in, esc));
            }
        }
        // "=y" and a lone "=" at every offset of plain data.
        auto base = test::RandomBytes(200, 99);
        for (auto& b : base)
            if (b == '=' || b == 'y' || b == '\r' || b == '\n') b = 'a';
        for (size_t at = 0; at + 1 < base.size(); ++at) {
            SCOPED_TRACE(at);
            auto in = base;
            in[at] = '=';
            in[at + 1] = 'y';
            ExpectSame(DecodeWith(k, in, false), DecodeWith(Reference(), in, false));
            in[at + 1] = '\r';
            ExpectSame(DecodeWith(k, in, false), DecodeWith(Reference(), in, false));
            std::vector<uint8_t> head(in.begin(), in.begin() + static_cast<long>(at) + 1); // ends in "="
            ExpectSame(DecodeWith(k, head, false), DecodeWith(Reference(), head, false));
        }
        // Runs of "=", CR, LF and dots.
        for (const char* run : {"=======", "\r\n\r\n\r\n", "=\r\n=\r\n=", "....", "=.=.=."}) {
            for (size_t at = 0; at < 70; ++at) {
                auto in = base;
                for (size_t i = 0; run[i] && at + i < in.size(); ++i)
                    in[at + i] = static_cast<uint8_t>(run[i]);
                ExpectSame(DecodeWith(k, in, false), DecodeWith(Reference(), in, false));
            }
        }
    }
}

TEST(yDecodeKernels, LongTextsAndBlockEdges) {
    // Encoded text long enough to cross many of the widest kernel's blocks, plain and with half the
    // bytes escaped, at short and long lines; then the characters that steer the decoder placed on
    // either side of every block edge: "=" as a block's last byte, "==" and "=y" across an edge,
    // "=" before a line break, and a line that starts with a dot.
    const TyEncodeKernel& encoder = yEncodeKernels().front();
    const char heavy[] = {
        static_cast<char>(0xD6), static_cast<char>(0xE0), static_cast<char>(0xE3), 0x13, 'a', 0};
    std::vector<std::vector<uint8_t>> texts;
    for (uint32_t seed = 0; seed < 24; ++seed) {
        size_t n = 700 + seed * 211;
        auto data = seed % 2 ? Adversarial(n, seed, heavy) : test::RandomBytes(n, seed);
        texts.push_back(EncodeWith(encoder, data, seed % 3 == 0 ? 7 : seed % 3 == 1 ? 128 : 8192, n));
    }
    auto plain = test::RandomBytes(1100, 5);
    for (auto& b : plain)
        if (b == '=' || b == 'y' || b == '\r' || b == '\n') b = 'a';
    for (const char* mark : {"=", "==}", "=y", "=\r\n}", "\r\n.", "\r\n..", "=\r\n.", "\r\n=y"}) {
        const size_t len = std::strlen(mark);
        for (size_t edge = 16; edge <= 512; edge *= 2) {
            for (size_t back = 0; back <= len && back < edge; ++back) {
                auto in = plain;
                for (size_t k = edge - back, i = 0; i < len; ++i)
                    in[k + i] = static_cast<uint8_t>(mark[i]);
                texts.push_back(in);
                texts.emplace_back(in.begin(),
                                   in.begin() + static_cast<long>(edge)); // the block ends the text
            }
        }
    }
    for (const TyDecodeKernel& k : yDecodeKernels()) {
        SCOPED_TRACE(k.Name);
        for (size_t t = 0; t < texts.size(); ++t) {
            SCOPED_TRACE(t);
            for (bool esc : {false, true})
                ExpectSame(DecodeWith(k, texts[t], esc), DecodeWith(Reference(), texts[t], esc));
        }
    }
}

TEST(yDecodeKernels, SplitAtEveryPointGivesTheSameBytes) {
    // Encoded data split into two calls at every position; the escape state carries between them.
    auto data = test::RandomBytes(600, 3);
    std::vector<uint8_t> enc = EncodeWith(yEncodeKernels().front(), data, 128, data.size());
    for (const TyDecodeKernel& k : yDecodeKernels()) {
        SCOPED_TRACE(k.Name);
        for (size_t cut = 0; cut <= 300; ++cut) {
            std::vector<uint8_t> out(enc.size() + 64);
            bool esc = false;
            auto r1 = k.Decode(enc.data(), cut, out.data(), esc);
            auto r2 = k.Decode(enc.data() + cut, enc.size() - cut, out.data() + r1.Written, esc);
            ASSERT_FALSE(r1.Keyword || r2.Keyword);
            out.resize(r1.Written + r2.Written);
            ASSERT_EQ(out, data) << "cut at " << cut;
        }
    }
}

TEST(yEncodeKernels, ReferenceRules) {
    const TyEncodeKernel& ref = yEncodeKernels().front();
    // The bytes that land on a critical value, and 0xF6 which lands on a blank.
    std::vector<uint8_t> in = {0xD6, 0xDF, 0xE0, 0xE3, 0x04, 0x13, 0xF6};
    EXPECT_EQ(test::AsString(EncodeWith(ref, in, 128, in.size())), "=@=I=J=M=n=} ");
    // A line of 127 plain characters and then an escape pair is 129 characters long.
    std::vector<uint8_t> line(127, 'a' - 42);
    line.push_back(0xD6);
    line.push_back('b' - 42);
    EXPECT_EQ(test::AsString(EncodeWith(ref, line, 128, line.size())), std::string(127, 'a') + "=@\r\nb");
    // A full line gets its break right after its last character.
    std::vector<uint8_t> full(4, 'a' - 42);
    EXPECT_EQ(test::AsString(EncodeWith(ref, full, 2, full.size())), "aa\r\naa\r\n");
}

TEST(yEncodeKernels, EveryKernelMatchesTheReference) {
    ASSERT_GE(yEncodeKernels().size(), 2u);
    const TyEncodeKernel& ref = yEncodeKernels().front();
    // Mostly bytes that need escaping, so that pairs fall on every line position.
    const char critical[] = {static_cast<char>(0xD6),
                             static_cast<char>(0xDF),
                             static_cast<char>(0xE0),
                             static_cast<char>(0xE3),
                             0x04,
                             0x13,
                             'a',
                             0};
    for (const TyEncodeKernel& k : yEncodeKernels()) {
        SCOPED_TRACE(k.Name);
        for (int lineLength : {1, 2, 10, 63, 64, 65, 127, 128, 129, 255, 1000}) {
            for (uint32_t seed = 0; seed < 40; ++seed) {
                // Some inputs cross the 4096-byte chunks of the fast encoders.
                size_t n = seed % 10 == 9 ? 9000 + seed : 1 + seed * 37 % 900;
                auto in = seed % 2 ? Adversarial(n, seed, critical) : test::RandomBytes(n, seed);
                int start = static_cast<int>(seed % static_cast<uint32_t>(lineLength));
                size_t piece = seed % 3 ? n : 1 + seed % 50;
                SCOPED_TRACE(testing::Message() << "line " << lineLength << " seed " << seed);
                ASSERT_EQ(EncodeWith(k, in, lineLength, piece, start),
                          EncodeWith(ref, in, lineLength, n, start));
            }
        }
    }
}

TEST(yEncodeKernels, RoundTripThroughTheDecoder) {
    auto data = test::RandomBytes(1 << 20, 11);
    std::vector<uint8_t> enc = EncodeWith(yEncodeKernels().back(), data, 128, 150000);
    std::vector<uint8_t> out(enc.size() + 64);
    bool esc = false;
    auto r = yDecodeBlock(enc.data(), enc.size(), out.data(), esc);
    EXPECT_FALSE(r.Keyword);
    out.resize(r.Written);
    EXPECT_EQ(out, data);
}
