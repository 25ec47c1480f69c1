#include "Common/LargeAllocator.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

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

// A block given back is handed out again for a request it can hold, cut to size and cleared;
// one too small is not: every block reads as zeros.
TEST(LargeAllocator, BlocksGivenBackAreReusedCleared)
{
    using mvn::Common::MapLargeBlock;
    using mvn::Common::UnmapLargeBlock;
    auto zeros = [](const void* block, std::size_t bytes) {
        const auto* p = static_cast<const std::uint8_t*>(block);
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
        return nonzero == 0;
    };
    const std::size_t large = 3 * kLargeBlockBytes;
    void* first = MapLargeBlock(large);
    std::memset(first, 0xC3, large);
    UnmapLargeBlock(first, large);
    const std::size_t smaller = 2 * kLargeBlockBytes + 8192;
    void* second = MapLargeBlock(smaller);
    EXPECT_EQ(second, first);  // the same memory, without new faults
    EXPECT_TRUE(zeros(second, smaller));
    std::memset(second, 0x3C, smaller);
    UnmapLargeBlock(second, smaller);
    void* third = MapLargeBlock(large);  // more than the kept block holds
    EXPECT_TRUE(zeros(third, large));
    std::memset(third, 0x77, large);
    UnmapLargeBlock(third, large);
    // Two blocks given back: the larger is kept.
    void* a = MapLargeBlock(kLargeBlockBytes);
    void* b = MapLargeBlock(large);
    std::memset(a, 1, kLargeBlockBytes);
    std::memset(b, 2, large);
    UnmapLargeBlock(b, large);
    UnmapLargeBlock(a, kLargeBlockBytes);
    void* c = MapLargeBlock(large);
    EXPECT_EQ(c, b);
    EXPECT_TRUE(zeros(c, large));
    std::memset(c, 3, large);
    UnmapLargeBlock(c, large);
    // Asked for without clearing, the kept block is handed out as it is.
    void* d = MapLargeBlock(smaller, false);
    EXPECT_EQ(d, c);
    EXPECT_EQ(static_cast<const std::uint8_t*>(d)[smaller - 1], 3);
    UnmapLargeBlock(d, smaller);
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

// An unfilled buffer keeps what was written across growth into a mapped block and back, and
// fills with a value when one is given.
TEST(LargeAllocator, UnfilledPageBytesKeepTheirContent)
{
    mvn::Common::UnfilledPageBytes buffer(1000, 7);
    EXPECT_EQ(buffer[999], 7);
    buffer.resize(2 * kLargeBlockBytes);
    std::memset(buffer.data() + 1000, 3, buffer.size() - 1000);
    buffer.resize(5 * kLargeBlockBytes + 123, 9);
    EXPECT_EQ(buffer[999], 7);
    EXPECT_EQ(buffer[1000], 3);
    EXPECT_EQ(buffer[2 * kLargeBlockBytes - 1], 3);
    EXPECT_EQ(buffer[2 * kLargeBlockBytes], 9);
    EXPECT_EQ(buffer.back(), 9);
    buffer.resize(10);
    buffer.shrink_to_fit();
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_EQ(buffer[9], 7);
}

// Discarding the tail of a page buffer keeps the bytes before it and gives back the memory of
// the whole small pages behind it (they read as zero), for a keep inside a small page, on a page
// boundary, at the end and at zero; a heap buffer (small, or any under AddressSanitizer) keeps
// its bytes.
TEST(LargeAllocator, DiscardedTailsGoBackToTheSystem)
{
    using Allocator = mvn::Common::UnfilledLargeAllocator<std::uint8_t>;
    const std::size_t size = 3 * kLargeBlockBytes + 1000;
    for (std::size_t keep :
         {std::size_t(0), std::size_t(4096), kLargeBlockBytes + 10, 2 * kLargeBlockBytes, size}) {
        mvn::Common::UnfilledPageBytes buffer(size);
        std::memset(buffer.data(), 0x6B, size);
        Allocator::DiscardTail(buffer.data(), buffer.capacity(), keep);
        const std::size_t first = std::min((keep + 4095) / 4096 * 4096, size);  // first given back
#if !defined(__SANITIZE_ADDRESS__)
        // No page of the tail is in memory before it is read.
        if (first < size) {
            const std::size_t bytes = size - first;
            std::vector<unsigned char> pages((bytes + 4095) / 4096);
            ASSERT_EQ(mincore(buffer.data() + first, bytes, pages.data()), 0);
            std::size_t in_memory = 0;
            for (unsigned char page : pages) in_memory += page & 1;
            EXPECT_EQ(in_memory, 0u) << keep;
        }
#endif
        std::size_t kept = 0, cleared = 0;
        for (std::size_t i = 0; i < size; ++i) {
            kept += i < first && buffer[i] == 0x6B;
            cleared += i >= first && buffer[i] == 0;
        }
        EXPECT_EQ(kept, first) << keep;
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(cleared, 0u) << keep;
#else
        EXPECT_EQ(cleared, size - first) << keep;
#endif
    }
    // Small buffers come from the heap and keep their bytes.
    mvn::Common::UnfilledPageBytes small(10000, 0x11);
    Allocator::DiscardTail(small.data(), small.capacity(), 100);
    EXPECT_EQ(small[9999], 0x11);
}

// Zeroed blocks read as zeros at every size, again after their bytes were written and a new
// block was asked for, and follow a swap or a move.
TEST(LargeAllocator, ZeroedPageBytesAreZeroEveryTime)
{
    for (std::size_t bytes :
         {std::size_t(1), std::size_t(4097), kLargeBlockBytes, 2 * kLargeBlockBytes + 3}) {
        mvn::Common::ZeroedPageBytes block;
        for (int round = 0; round < 2; ++round) {
            block.assign(bytes);
            ASSERT_EQ(block.size(), bytes);
            std::size_t nonzero = 0;
            for (std::size_t i = 0; i < bytes; ++i) nonzero += block.data()[i] != 0;
            EXPECT_EQ(nonzero, 0u) << bytes << " round " << round;
            std::memset(block.data(), 0x5A, bytes);
        }
        mvn::Common::ZeroedPageBytes other(std::move(block));
        EXPECT_TRUE(block.empty());
        EXPECT_EQ(other.size(), bytes);
        EXPECT_EQ(other.data()[bytes - 1], 0x5A);
        mvn::Common::ZeroedPageBytes().swap(other);
        EXPECT_TRUE(other.empty());
        EXPECT_EQ(other.data(), nullptr);
    }
}

// Kept blocks go to the smallest request they hold and are at most four times as large; a full
// keeper makes room for a larger block by freeing its smallest and frees a smaller one given.
TEST(LargeAllocator, KeptHeapBlocksHandOutTheSmallestLargeEnough)
{
    mvn::Common::KeptHeapBlocks kept(3);
    const std::size_t sizes[] = {100000, 200000, 400000};
    std::vector<void*> blocks;
    for (std::size_t bytes : sizes) {
        blocks.push_back(std::malloc(bytes));
        kept.Give(blocks.back(), bytes);
    }
    struct Case {
        std::size_t bytes;
        void* expected;
        std::size_t capacity;
    };
    // Each taken block leaves the keeper.
    const Case cases[] = {{150000, blocks[1], 200000},
                          {500000, nullptr, 0},
                          {90000, blocks[0], 100000},
                          {90000, nullptr, 0},
                          {99999, nullptr, 0},
                          {100000, blocks[2], 400000},
                          {1, nullptr, 0}};
    for (const Case& c : cases) {
        std::size_t capacity = 0;
        void* block = kept.Take(c.bytes, &capacity);
        EXPECT_EQ(block, c.expected) << c.bytes;
        if (block == nullptr) continue;
        EXPECT_EQ(capacity, c.capacity) << c.bytes;
        std::memset(block, 0x11, c.bytes);  // usable as asked for
    }
    for (std::size_t i = 0; i < 3; ++i) kept.Give(blocks[i], sizes[i]);
    kept.Give(std::malloc(50000), 50000);  // smaller than all: freed at once
    std::size_t capacity = 0;
    EXPECT_EQ(kept.Take(50000, &capacity), blocks[0]);
    kept.Give(blocks[0], sizes[0]);
    void* larger = std::malloc(300000);
    kept.Give(larger, 300000);  // takes the place of the 100,000 bytes, which are freed
    EXPECT_EQ(kept.Take(90000, &capacity), blocks[1]);
    kept.Give(blocks[1], sizes[1]);
    EXPECT_EQ(kept.Take(290000, &capacity), larger);
    kept.Give(larger, 300000);
    // The keeper frees what it holds when it goes.
}

// Page buffers of 64 KB to 2 MB given back are handed out again, cleared; across threads too.
TEST(LargeAllocator, SmallZeroedBlocksAreKeptForTheNextAndCleared)
{
    auto nonzero = [](const mvn::Common::ZeroedPageBytes& block) {
        return std::size_t(
            std::count_if(block.begin(), block.end(), [](std::uint8_t b) { return b != 0; }));
    };
    mvn::Common::ZeroedPageBytes block;
    block.assign(777777);
    std::memset(block.data(), 0x5A, block.size());
    const std::uint8_t* const first = block.data();
    block.clear();
    block.assign(700001);  // smaller: the same block, cleared
    EXPECT_EQ(block.data(), first);
    EXPECT_EQ(nonzero(block), 0u);
#if defined(__SANITIZE_ADDRESS__)
    // Past its size it reads as past the end of a block of that size: the sanitizer reports it.
    EXPECT_TRUE(__asan_address_is_poisoned(block.data() + block.size()));
    EXPECT_FALSE(__asan_address_is_poisoned(block.data() + block.size() - 1));
#endif
    std::memset(block.data(), 0xA5, block.size());
    block.assign(777777);  // the whole block again, its tail cleared as well
    EXPECT_EQ(block.data(), first);
    EXPECT_EQ(nonzero(block), 0u);

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures, &nonzero] {
            mvn::Common::ZeroedPageBytes mine;
            for (int i = 0; i < 50; ++i) {
                mine.assign(std::size_t(65536) + std::size_t(t * 50 + i) * 4099);
                if (nonzero(mine) != 0) ++failures;
                std::memset(mine.data(), 0xFF, mine.size());
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
