/*
 * Keeps blocks of image bytes by key within a byte budget, dropping those untouched longest first.
 * Store copies bytes in and Adopt takes over a caller's buffer; both go through MakeRoom before
 * Insert records the entry. A map holds the entries, a list their keys from oldest to newest use,
 * and a second map leads from ids to keys. Each pointer handed out marks its entry in use, which
 * shields it from eviction until Release is called with its id.
 */
#include "PDF/Render/PDFAGG/ImageCache.h"

#include <cstring>
#include <new>

namespace mvn {
namespace PDF {

ImageCache::ImageCache()
{
    m_entries.max_load_factor(4.0f);
    m_entries.rehash(8);
}

const std::uint8_t* ImageCache::Lookup(const Key& key, std::size_t& size, std::uint32_t& id)
{
    size = 0;
    id = 0;
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return nullptr;
    size = it->second.size;
    return Touch(it->second, id);
}

std::uint8_t* ImageCache::Touch(Entry& e, std::uint32_t& id)
{
    e.in_use = true;
    m_recency.splice(m_recency.end(), m_recency, e.position);
    id = e.id;
    return DataOf(e);
}

// The key must not be held yet, as both callers check: emplace would keep the old entry while the
// list and byte count had already grown.
std::uint8_t* ImageCache::Insert(const Key& key, Entry&& e, std::uint32_t& id)
{
    m_bytes += e.charged;
    e.in_use = true;
    e.id = m_next_id++;
    // Id 0 tells callers that they got no entry, so the counter skips it on wrapping.
    if (m_next_id == 0) m_next_id = 1;
    e.position = m_recency.insert(m_recency.end(), key);
    id = e.id;
    m_ids[e.id] = key;
    return DataOf(m_entries.emplace(key, std::move(e)).first->second);
}

std::uint8_t* ImageCache::Store(const Key& key, const std::uint8_t* source, std::size_t size,
                                std::uint32_t& id)
{
    id = 0;
    if (size > m_budget) return nullptr;
    const auto found = m_entries.find(key);
    if (found != m_entries.end()) return Touch(found->second, id);
    std::unique_ptr<std::uint8_t[]> block = Allocate(size);
    if (!block) return nullptr;
    // With a null source the new block is left uninitialised, for the caller to fill through the
    // returned pointer.
    if (source && size > 0) std::memcpy(block.get(), source, size);
    Entry e;
    e.data = std::move(block);
    e.size = size;
    e.charged = size;
    return Insert(key, std::move(e), id);
}

const std::uint8_t* ImageCache::Adopt(const Key& key, Common::PageBytes& samples, std::size_t size,
                                      std::uint32_t& id)
{
    id = 0;
    const auto found = m_entries.find(key);
    if (found != m_entries.end()) return Touch(found->second, id);
    // The charge is the buffer's capacity, which may exceed `size`, since all of it stays
    // allocated.
    const std::size_t charged = samples.capacity();
    if (size > samples.size() || !MakeRoom(charged)) return nullptr;
    Entry e;
    e.adopted = std::move(samples);
    samples = Common::PageBytes();
    e.size = size;
    e.charged = charged;
    return Insert(key, std::move(e), id);
}

bool ImageCache::MakeRoom(std::size_t size)
{
    if (size > m_budget) return false;
    const std::size_t free = FreeBytes();
    if (free < size) {
        // Frees a quarter more than is lacking: with 100 bytes free and 300 wanted, it aims for
        // 250, not 200.
        const std::size_t need = (size - free) + (size - free) / 4;
        std::size_t freed = 0;
        for (auto node = m_recency.begin(); node != m_recency.end() && freed < need;) {
            const auto it = m_entries.find(*node);
            if (it == m_entries.end()) break;
            // Steps on first, because Erase removes this list node.
            ++node;
            if (it->second.in_use) continue;
            freed += it->second.charged;
            Erase(it);
        }
    }
    return FreeBytes() >= size;
}

std::unique_ptr<std::uint8_t[]> ImageCache::Allocate(std::size_t size)
{
    if (!MakeRoom(size)) return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size ? size : 1]);
}

void ImageCache::Erase(std::unordered_map<Key, Entry, KeyHash>::iterator it)
{
    m_bytes -= it->second.charged;
    m_recency.erase(it->second.position);
    m_ids.erase(it->second.id);
    m_entries.erase(it);
}

void ImageCache::Remove(const Key& key)
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) Erase(it);
}

// The mark is a flag, not a count: one call ends the hold of every earlier lookup. Unknown ids are
// ignored.
void ImageCache::Release(std::uint32_t id)
{
    const auto k = m_ids.find(id);
    if (k == m_ids.end()) return;
    const auto it = m_entries.find(k->second);
    if (it != m_entries.end()) it->second.in_use = false;
}

void ImageCache::Clear()
{
    m_entries.clear();
    m_entries.rehash(8);
    m_ids.clear();
    m_recency.clear();
    m_bytes = 0;
}

}  // namespace PDF
}  // namespace mvn
