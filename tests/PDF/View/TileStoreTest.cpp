// The tile and preview stores of the tiled view: edge tiles in full-size arrays, refusal of
// tiles larger than the array, array reuse on removal and on a same-size reset, and the spare
// array of the preview store.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "PDF/View/PagePreviewCache.h"
#include "PDF/View/TileCache.h"

namespace mvn::test {
namespace {

using PDF::PagePreviewCache;
using PDF::TileCache;

std::vector<std::uint8_t> Pattern(std::size_t bytes, int seed)
{
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return v;
}

TEST(TileCacheTest, EdgeTileRowsLandAtTheTilePitch)
{
    TileCache cache;
    cache.SetTileSize(256);
    const std::vector<std::uint8_t> rows = Pattern(100 * 60 * 4, 3);
    ASSERT_TRUE(cache.PutTile(2, 9, rows.data(), 100, 60, true));
    const TileCache::Entry* tile = cache.FindTile(2, 9);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->complete);
    // 60 rows of 400 bytes, each at a pitch of 1024 bytes.
    for (int y = 0; y < 60; ++y)
        ASSERT_EQ(0, std::memcmp(tile->pixels.get() + y * 1024, rows.data() + y * 400, 400)) << y;

    const std::vector<std::uint8_t> full = Pattern(256 * 256 * 4, 5);
    ASSERT_TRUE(cache.PutTile(2, 10, full.data(), 256, 256, false));
    EXPECT_EQ(0, std::memcmp(cache.FindTile(2, 10)->pixels.get(), full.data(), full.size()));
    EXPECT_FALSE(cache.FindTile(2, 10)->complete);
}

TEST(TileCacheTest, TilesLargerThanTheArrayAreRefused)
{
    TileCache cache;
    cache.SetTileSize(16);
    const std::vector<std::uint8_t> big = Pattern(17 * 17 * 4, 1);
    struct Case {
        int width, rows;
    };
    for (const Case c : {Case{17, 1}, Case{1, 17}, Case{17, 17}, Case{-1, 4}}) {
        EXPECT_FALSE(cache.PutTile(0, 1, big.data(), c.width, c.rows, true))
            << c.width << "x" << c.rows;
        EXPECT_EQ(cache.FindTile(0, 1), nullptr);
    }
    EXPECT_TRUE(cache.PutTile(0, 1, big.data(), 16, 16, true));
}

TEST(TileCacheTest, ArraysAreRecycledUntilTheSizeChanges)
{
    TileCache cache;
    cache.SetTileSize(8);
    const std::vector<std::uint8_t> px = Pattern(8 * 8 * 4, 0);
    for (int i = 0; i < 4; ++i) cache.PutTile(1, i, px.data(), 8, 8, true);
    cache.PutTile(2, 0, px.data(), 8, 8, true);
    const std::uint8_t* removed = cache.FindTile(1, 3)->pixels.get();
    cache.RemoveTile(1, 3);
    EXPECT_EQ(cache.GetFreeCount(), 1u);
    // A new tile takes the array removed last.
    EXPECT_EQ(cache.GetTile(5, 5, true).first->pixels.get(), removed);
    EXPECT_EQ(cache.GetTile(5, 5, true).second, true);
    EXPECT_EQ(cache.GetTile(6, 6, false).first, nullptr);

    cache.RemovePageTiles(1);  // three tiles
    EXPECT_EQ(cache.GetTileCount(), 2u);
    EXPECT_EQ(cache.GetFreeCount(), 3u);

    cache.SetTileSize(8);  // the same size: every array is kept
    EXPECT_EQ(cache.GetTileCount(), 0u);
    EXPECT_EQ(cache.GetFreeCount(), 5u);
    cache.SetTileSize(9);  // another size: all are freed
    EXPECT_EQ(cache.GetFreeCount(), 0u);
    EXPECT_EQ(cache.GetTileBytes(), 9 * 9 * 4);
}

TEST(PagePreviewCacheTest, ReplacedAndRemovedPreviewsKeepOneSpare)
{
    PagePreviewCache cache;
    const std::vector<std::uint8_t> a = Pattern(10 * 20 * 4, 1);
    const std::vector<std::uint8_t> b = Pattern(12 * 20 * 4, 2);
    cache.Put(3, a.data(), 10, 20);
    const std::uint8_t* first = cache.Get(3).pixels;
    // A new size for the same page: the old array becomes the spare.
    cache.Put(3, b.data(), 12, 20);
    EXPECT_EQ(cache.GetSpare().pixels.get(), first);
    EXPECT_EQ(cache.Get(3).width, 12);
    EXPECT_EQ(0, std::memcmp(cache.Get(3).pixels, b.data(), b.size()));
    // A preview of the spare's size for another page reuses it.
    cache.Put(4, a.data(), 10, 20);
    EXPECT_EQ(cache.Get(4).pixels, first);
    EXPECT_EQ(cache.GetSpare().page, 0);

    const std::uint8_t* removed = cache.Get(3).pixels;
    cache.Remove(3);
    EXPECT_FALSE(cache.Has(3));
    EXPECT_FALSE(cache.Get(3).found);
    cache.Put(9, b.data(), 12, 20);
    EXPECT_EQ(cache.Get(9).pixels, removed);
    // Same size again: the array stays.
    cache.Put(9, b.data(), 12, 20);
    EXPECT_EQ(cache.Get(9).pixels, removed);

    cache.Clear();
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(cache.GetSpare().pixels, nullptr);
}

}  // namespace
}  // namespace mvn::test
