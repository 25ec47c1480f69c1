/*
 * Keeps one owned copy of pixels per page in a map, plus a single spare array that saves an
 * allocation. Put takes its array through TakeArray, which empties a spare of matching size or
 * allocates; Remove and a change of size in Put fill the spare. Get lends a pointer into the
 * stored array, so callers must not keep it past the next Put, Remove or Clear.
 */
#include "PDF/View/PagePreviewCache.h"

#include <cstring>

namespace mvn {
namespace PDF {

namespace {

std::size_t BytesOf(std::int32_t width, std::int32_t height)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

}  // namespace

std::unique_ptr<std::uint8_t[]> PagePreviewCache::TakeArray(std::int32_t width, std::int32_t height)
{
    // Both dimensions must match, not just the byte count: a 100 x 50 spare is not used for 50 x
    // 100. The array comes back with stale or uninitialised bytes, which Put overwrites in full.
    if (m_spare.page >= 1 && m_spare.width == width && m_spare.height == height) {
        m_spare.page = 0;
        m_spare.width = m_spare.height = 0;
        return std::move(m_spare.pixels);
    }
    return std::make_unique_for_overwrite<std::uint8_t[]>(BytesOf(width, height));
}

void PagePreviewCache::Put(std::int32_t page, const std::uint8_t* pixels, std::int32_t width,
                           std::int32_t height)
{
    if (width < 1 || height < 1 || !pixels) return;
    auto it = m_previews.find(page);
    if (it == m_previews.end()) {
        it = m_previews.emplace(page, Entry{}).first;
        it->second.pixels = TakeArray(width, height);
    } else if (it->second.width != width || it->second.height != height) {
        Entry& old = it->second;
        // An occupied spare stays, and the replaced array is then freed by the assignment below.
        if (m_spare.page < 1) {
            m_spare.pixels = std::move(old.pixels);
            m_spare.width = old.width;
            m_spare.height = old.height;
            m_spare.page = old.page;
        }
        old.pixels = TakeArray(width, height);
    }
    Entry& entry = it->second;
    entry.page = page;
    entry.width = width;
    entry.height = height;
    std::memcpy(entry.pixels.get(), pixels, BytesOf(width, height));
}

void PagePreviewCache::Remove(std::int32_t page)
{
    const auto it = m_previews.find(page);
    if (it == m_previews.end()) return;
    m_spare = std::move(it->second);
    m_previews.erase(it);
}

PagePreviewCache::View PagePreviewCache::Get(std::int32_t page) const
{
    const auto it = m_previews.find(page);
    if (it == m_previews.end()) return {};
    return {it->second.pixels.get(), it->second.width, it->second.height, true};
}

void PagePreviewCache::Clear()
{
    m_previews.clear();
    m_spare = Entry{};
}

}  // namespace PDF
}  // namespace mvn
