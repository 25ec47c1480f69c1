#pragma once
// The image-cache entries one image draw holds: every key added while the list is bound to a
// cache is released in that cache (first to last) when the list goes, also when the draw ends
// by an exception. An unbound list (no cache) keeps nothing.
//
// Cache is the image cache type; it needs Release(key). Releasing must not throw.

#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

template <class Cache>
class CacheLockList {
public:
    explicit CacheLockList(Cache* cache) : mp_cache(cache) { m_keys.reserve(4); }
    CacheLockList(const CacheLockList&) = delete;
    CacheLockList& operator=(const CacheLockList&) = delete;
    ~CacheLockList()
    {
        if (!mp_cache) return;
        for (const std::uint32_t key : m_keys) mp_cache->Release(key);
    }

    void Add(std::uint32_t key)
    {
        if (mp_cache) m_keys.push_back(key);
    }

    const std::vector<std::uint32_t>& GetKeys() const { return m_keys; }
    Cache* GetCache() const { return mp_cache; }

private:
    std::vector<std::uint32_t> m_keys;
    Cache* mp_cache;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
