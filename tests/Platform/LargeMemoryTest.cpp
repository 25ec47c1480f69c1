// Blocks of mapped memory for large working arrays: whole granules, aligned on them, zero when
// first read, writable throughout, given back on release and when moved over.
#include "Platform/LargeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

using mvn::Platform::LargeMemory;

TEST(LargeMemory, BlocksAreWholeAlignedGranulesOfZeroes)
{
    const std::size_t granule = LargeMemory::Granule();
    ASSERT_GE(granule, std::size_t{4096});
    EXPECT_EQ(granule & (granule - 1), 0u) << "a power of two";
    struct Case {
        std::size_t bytes;
        std::size_t size;
    };
    const Case cases[] = {
        {0, granule},
        {1, granule},
        {granule - 1, granule},
        {granule, granule},
        {granule + 1, 2 * granule},
        {5 * granule + granule / 2, 6 * granule},
    };
    for (const Case& c : cases) {
        LargeMemory block;
        block.Allocate(c.bytes);
        ASSERT_NE(block.Get(), nullptr) << c.bytes;
        EXPECT_EQ(block.GetSize(), c.size) << c.bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Get()) % granule, 0u) << c.bytes;
        auto* const bytes = static_cast<unsigned char*>(block.Get());
        // Zero at both ends and in the middle of every granule, and writable there.
        for (std::size_t at = 0; at < block.GetSize(); at += granule / 2) {
            EXPECT_EQ(bytes[at], 0) << c.bytes << " at " << at;
            bytes[at] = 0xA5;
        }
        EXPECT_EQ(bytes[block.GetSize() - 1], 0) << c.bytes;
        std::memset(bytes, 0x5A, block.GetSize());
        EXPECT_EQ(bytes[block.GetSize() - 1], 0x5A);
    }
}

TEST(LargeMemory, ReleasedAllocatedAgainAndMoved)
{
    LargeMemory a;
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(a.GetSize(), 0u);
    a.Allocate(3 * LargeMemory::Granule());
    static_cast<unsigned char*>(a.Get())[0] = 7;
    // Allocating again replaces the block with a fresh one.
    a.Allocate(LargeMemory::Granule());
    EXPECT_EQ(a.GetSize(), LargeMemory::Granule());
    EXPECT_EQ(static_cast<unsigned char*>(a.Get())[0], 0);
    static_cast<unsigned char*>(a.Get())[0] = 9;

    void* const held = a.Get();
    LargeMemory b(std::move(a));
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(b.Get(), held);
    EXPECT_EQ(static_cast<unsigned char*>(b.Get())[0], 9);

    LargeMemory c;
    c.Allocate(1);
    c = std::move(b);  // c's own block is given back
    EXPECT_EQ(c.Get(), held);
    EXPECT_EQ(b.Get(), nullptr);

    c.Release();
    EXPECT_EQ(c.Get(), nullptr);
    EXPECT_EQ(c.GetSize(), 0u);
    c.Release();  // twice: nothing
}

TEST(LargeMemory, AskingForMoreThanTheSystemGivesThrows)
{
    LargeMemory block;
    block.Allocate(1);
    EXPECT_THROW(block.Allocate(SIZE_MAX / 2), std::bad_alloc);
    EXPECT_EQ(block.Get(), nullptr);
    EXPECT_THROW(block.Allocate(SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(block.GetSize(), 0u);
}
