#include "CodecTestUtil.h"
#include "content/Crc32.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32(fox.data(), fox.size()), 0x414FA339u);
    // Updating in steps gives the CRC of the whole.
    uint32_t c = Crc32Update(0, fox.data(), 10);
    c = Crc32Update(c, fox.data() + 10, 0);
    c = Crc32Update(c, fox.data() + 10, fox.size() - 10);
    EXPECT_EQ(c, 0x414FA339u);
}

TEST(Crc32, EveryKernelMatchesTheBytewiseLoop) {
    auto data = test::RandomBytes(70000, 7);
    ASSERT_GE(Crc32Kernels().size(), 2u);
    for (const TCrc32Kernel& k : Crc32Kernels()) {
        SCOPED_TRACE(k.Name);
        // Every length up to a few folding blocks, at several alignments and start values.
        for (size_t len = 0; len <= 1100; ++len)
            for (size_t off : {0u, 1u, 13u})
                ASSERT_EQ(k.Update(0x5A5A1234u, data.data() + off, len),
                          Crc32UpdateBytewise(0x5A5A1234u, data.data() + off, len))
                    << "len " << len << " offset " << off;
        EXPECT_EQ(k.Update(0, data.data(), data.size()), Crc32UpdateBytewise(0, data.data(), data.size()));
        // Uneven pieces chained through the running value.
        uint32_t c = 0;
        for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 997 + 1)
            c = k.Update(c, data.data() + at, std::min(step, data.size() - at));
        EXPECT_EQ(c, Crc32UpdateBytewise(0, data.data(), data.size()));
    }
}
