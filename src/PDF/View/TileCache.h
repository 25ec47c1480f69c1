#pragma once
// mvn::PDF::TileCache: the rendered tiles of a tiled view. Every tile is an array of exactly
// T x T pixels (B, G, R, A, rows top first, pitch T x 4); a tile at the right or bottom edge of
// a page keeps its pixels in the top-left corner. Arrays of removed tiles are kept for reuse
// and freed only when the tile size changes or the store is cleared without recycling.
//
// Not thread-safe: the tiled view guards it with its store mutex.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace mvn {
namespace PDF {

class TileCache {
public:
    struct Entry {
        std::unique_ptr<std::uint8_t[]> pixels;
        bool complete = false;
    };
    using Key = std::pair<std::int32_t, std::int32_t>;  // page key, tile index

    // Sets T: the same size recycles every tile's array, another one frees them.
    void SetTileSize(std::int32_t size);
    std::int32_t GetTileSize() const { return m_tile_size; }
    std::int32_t GetTileBytes() const { return m_tile_bytes; }

    // Drops every tile; with recycle their arrays are kept for reuse, else all arrays go.
    void Clear(bool recycle);

    // The entry of (key, index): found = true for an existing one. With create a missing entry
    // is made (complete = 0, array reused when one is free) and returned with found = false.
    std::pair<Entry*, bool> GetTile(std::int32_t key, std::int32_t index, bool create);
    const Entry* FindTile(std::int32_t key, std::int32_t index) const;

    // Stores `rows` rows of `width` pixels (packed, width x 4 bytes per row). A tile larger
    // than T is refused (false): the array holds T x T pixels only.
    bool PutTile(std::int32_t key, std::int32_t index, const std::uint8_t* pixels,
                 std::int32_t width, std::int32_t rows, bool complete);

    void RemoveTile(std::int32_t key, std::int32_t index);
    void RemovePageTiles(std::int32_t key);

    std::size_t GetTileCount() const { return m_tiles.size(); }
    std::size_t GetFreeCount() const { return m_free_buffers.size(); }
    const std::map<Key, Entry>& GetTiles() const { return m_tiles; }

private:
    void Recycle(Entry& entry);

    std::int32_t m_tile_size = 0;
    std::map<Key, Entry> m_tiles;
    std::deque<std::unique_ptr<std::uint8_t[]>> m_free_buffers;
    std::int32_t m_tile_bytes = 0;
};

}  // namespace PDF
}  // namespace mvn
