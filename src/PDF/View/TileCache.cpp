/*
 * Stores tiles in a map ordered by page key, then tile index, and recycles their pixel arrays
 * through a free list. PutTile gets its entry from GetTile, which takes a free array before
 * allocating one. Free arrays carry no size of their own, so all of them must belong to the
 * current tile size; SetTileSize keeps that true by clearing the store on each call.
 */
#include "PDF/View/TileCache.h"

#include <cstring>

namespace mvn {
namespace PDF {

void TileCache::SetTileSize(std::int32_t size)
{
    const bool unchanged = size == m_tile_size;
    m_tile_size = size;
    // Four bytes per pixel: T = 256 gives 262144 bytes for each array.
    m_tile_bytes = size > 0 ? size * size * 4 : 0;
    Clear(unchanged);
}

void TileCache::Recycle(Entry& entry)
{
    // The entry is left without pixels, so callers erase it right after.
    if (entry.pixels) m_free_buffers.push_back(std::move(entry.pixels));
}

void TileCache::Clear(bool recycle)
{
    if (recycle) {
        for (auto& [key, entry] : m_tiles) Recycle(entry);
    } else {
        m_free_buffers.clear();
        m_free_buffers.shrink_to_fit();
    }
    m_tiles.clear();
}

std::pair<TileCache::Entry*, bool> TileCache::GetTile(std::int32_t key, std::int32_t index,
                                                      bool create)
{
    const auto it = m_tiles.find({key, index});
    if (it != m_tiles.end()) return {&it->second, true};
    if (!create) return {nullptr, false};
    Entry entry;
    if (!m_free_buffers.empty()) {
        entry.pixels = std::move(m_free_buffers.back());
        m_free_buffers.pop_back();
    } else {
        entry.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(m_tile_bytes);
    }
    // Map nodes do not move, so the returned pointer stays good until this tile is removed or the
    // store cleared.
    Entry& made = m_tiles.emplace(Key{key, index}, std::move(entry)).first->second;
    return {&made, false};
}

const TileCache::Entry* TileCache::FindTile(std::int32_t key, std::int32_t index) const
{
    const auto it = m_tiles.find({key, index});
    return it != m_tiles.end() ? &it->second : nullptr;
}

bool TileCache::PutTile(std::int32_t key, std::int32_t index, const std::uint8_t* pixels,
                        std::int32_t width, std::int32_t rows, bool complete)
{
    const std::int32_t t = m_tile_size;
    // Refusing before GetTile means a rejected tile neither creates an entry nor changes an
    // existing one.
    if (t < 1 || width < 0 || rows < 0 || width > t || rows > t || (!pixels && width && rows))
        return false;
    Entry& entry = *GetTile(key, index, true).first;
    if (width == t && rows == t) {
        std::memcpy(entry.pixels.get(), pixels, static_cast<std::size_t>(m_tile_bytes));
    } else {
        // The source is packed while the array keeps the full pitch: with T = 256, a tile 100 wide
        // copies 400 bytes per row and advances 1024. Bytes outside the copied part keep whatever
        // the array held before.
        const std::size_t pitch = static_cast<std::size_t>(t) * 4;
        const std::size_t bytes = static_cast<std::size_t>(width) * 4;
        std::uint8_t* d = entry.pixels.get();
        for (std::int32_t y = 0; y < rows; ++y, d += pitch, pixels += bytes)
            std::memcpy(d, pixels, bytes);
    }
    entry.complete = complete;
    return true;
}

void TileCache::RemoveTile(std::int32_t key, std::int32_t index)
{
    const auto it = m_tiles.find({key, index});
    if (it == m_tiles.end()) return;
    Recycle(it->second);
    m_tiles.erase(it);
}

void TileCache::RemovePageTiles(std::int32_t key)
{
    // Keys sort by page first, so the page's tiles from index 0 on are adjacent and the walk ends
    // at the next page.
    auto it = m_tiles.lower_bound({key, 0});
    while (it != m_tiles.end() && it->first.first == key) {
        Recycle(it->second);
        it = m_tiles.erase(it);
    }
}

}  // namespace PDF
}  // namespace mvn
