#include "Common/LargeAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using mvn::Common::kLargeBlockBytes;

// Mapped blocks start on a huge-page boundary and every byte of them can be written, for sizes
// below, at and above one huge page and with a partial last small page.
TEST(LargeAllocator, MappedBlocksAreAlignedAndWholly)
{
    for (std::size_t bytes : {std::size_t(4096), kLargeBlockBytes, kLargeBlockBytes + 4096,
                              3 * kLargeBlockBytes + 8192}) {
        void* block = mvn::Common::MapLargeBlock(bytes);
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockBytes, 0u) << bytes;
        auto* p = static_cast<std::uint8_t*>(block);
        EXPECT_EQ(p[0], 0) << bytes;  // fresh memory reads as zeros
        EXPECT_EQ(p[bytes - 1], 0) << bytes;
        std::memset(p, 0xA5, bytes);
        EXPECT_EQ(p[bytes - 1], 0xA5) << bytes;
        mvn::Common::UnmapLargeBlock(block, bytes);
    }
}

// A page buffer grows from the heap into a mapped block and back, keeping its bytes.
TEST(LargeAllocator, PageBytesKeepTheirContentAcrossSizes)
{
    mvn::Common::PageBytes buffer(1000, 7);
    buffer.resize(5 * kLargeBlockBytes + 123, 9);
    EXPECT_EQ(buffer[999], 7);
    EXPECT_EQ(buffer[1000], 9);
    EXPECT_EQ(buffer.back(), 9);
    buffer.assign(3 * kLargeBlockBytes, 0);
    EXPECT_EQ(buffer[2 * kLargeBlockBytes], 0);
    buffer.resize(10);
    buffer.shrink_to_fit();
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_EQ(buffer[9], 0);
}

}  // namespace
