#pragma once
// mvn::PDF::ImageCache: the decoded samples of the images a render context draws (stencil bits,
// sample layouts of sampled images, samples of SMask and Mask images), kept for the next draw
// of the same image object, and the block totals of large images read reduced. The cache has a
// byte budget and evicts the least recently used entries that the image being drawn does not
// hold.
//
// A key is the image object together with the form of its samples (layout, target channels,
// spot planes, or the kind of mask, and a reduction): the same object drawn into targets of
// another channel count, or read once as a soft mask and once as an inverted mask, gets its own
// entry instead of samples of another form. Objects are compared by identity, so a context that
// moves to another document clears the cache first.
//
// Entries are held (in use) from the Lookup or Store that returned them until Release; the
// ids given out go into the image draw's lock list, which releases them when the draw ends.
// One render thread uses the cache; nothing is locked.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "Common/LargeAllocator.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class ImageCache {
public:
    // The budget at construction and whenever caching is switched on (50 MiB).
    static constexpr std::size_t kDefaultBudget = 52428800;

    struct Key {
        const SDF::Obj* obj = nullptr;
        std::uint64_t form = 0;  // the form of the samples (see above)
        bool operator==(const Key& o) const { return obj == o.obj && form == o.form; }
    };

    ImageCache();
    ~ImageCache() = default;
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The entry's data and size, marked in use and made the most recent, with its id for
    // Release; null (size 0) on a miss.
    const std::uint8_t* Lookup(const Key& key, std::size_t& size, std::uint32_t& id);
    // A new entry of `size` bytes, copied from `source` when given (else left unwritten, for
    // the caller to decode into), marked in use: its data block, or null when it cannot be made
    // (above the budget, no room after eviction, no memory). An entry the key already has is
    // returned instead (marked in use, made the most recent, its bytes unchanged).
    std::uint8_t* Store(const Key& key, const std::uint8_t* source, std::size_t size,
                        std::uint32_t& id);
    // Frees the key's entry; nothing when absent.
    void Remove(const Key& key);
    // The entry is no longer in use; nothing when absent.
    void Release(std::uint32_t id);
    // Frees every entry, in use or not.
    void Clear();

    void SetBudget(std::size_t budget) { m_budget = budget; }
    std::size_t GetBudget() const { return m_budget; }
    std::size_t GetBytesInUse() const { return m_bytes; }
    std::size_t GetEntryCount() const { return m_entries.size(); }
    bool Contains(const Key& key) const { return m_entries.count(key) != 0; }
    // Calls visit(form, data, size) for each entry of `obj` (neither marked in use nor made
    // the most recent).
    template <class Visit>
    void VisitForms(const SDF::Obj* obj, Visit&& visit) const
    {
        for (const auto& [k, e] : m_entries)
            if (k.obj == obj) visit(k.form, static_cast<const std::uint8_t*>(e.data.get()), e.size);
    }

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            return std::hash<const void*>()(k.obj) ^
                   static_cast<std::size_t>(k.form * 0x9E3779B97F4A7C15u);
        }
    };
    // Blocks of a page's size and more are mapped on their own (see Common::LargeAllocator):
    // a decoded scan takes a few faults instead of thousands.
    struct BlockDeleter {
        std::size_t size;  // no initializer: default-constructible inside the unfinished class
        void operator()(std::uint8_t* p) const
        {
            Common::LargeAllocator<std::uint8_t>().deallocate(p, size);
        }
    };
    using Block = std::unique_ptr<std::uint8_t[], BlockDeleter>;
    struct Entry {
        Block data;
        std::size_t size = 0;
        std::list<Key>::iterator position;
        std::uint32_t id = 0;
        bool in_use = false;
    };

    // A new block of `size` bytes counted in the bytes in use, after evicting entries not in
    // use (least recent first) until a quarter more than the shortfall is freed; null when
    // the budget still has no room or memory is refused.
    Block Allocate(std::size_t size);
    std::size_t FreeBytes() const { return m_bytes < m_budget ? m_budget - m_bytes : 0; }
    void Erase(std::unordered_map<Key, Entry, KeyHash>::iterator it);

    std::unordered_map<Key, Entry, KeyHash> m_entries;
    std::unordered_map<std::uint32_t, Key> m_ids;
    std::list<Key> m_recency;  // least recently used first
    std::size_t m_bytes = 0;
    std::size_t m_budget = kDefaultBudget;
    std::uint32_t m_next_id = 1;
};

}  // namespace PDF
}  // namespace mvn
