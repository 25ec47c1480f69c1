#include "Common/LargeAllocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace mvn {
namespace Common {

namespace {

// The last block given back, kept mapped for the next request. A conversion gives back one page
// buffer (the renderer's) just before it asks for another of about the size (the PNG writer's
// filtered rows), and pages follow pages: a fresh block costs a fault and a cleared page for
// every part of it, tens of milliseconds for a page at 150 dpi on a virtual machine, where
// clearing the kept block again costs one pass. Never more than one block is kept, and a kept
// block too small for a request is given back before the new one is mapped, so that page
// buffers never take more memory at a time than without it.
struct SpareBlock {
    std::mutex mutex;
    void* block = nullptr;
    std::size_t bytes = 0;
};

SpareBlock& Spare()
{
    static SpareBlock* spare = new SpareBlock;  // never destroyed: blocks are given back at exit
    return *spare;
}

// The spare block cut to `bytes` (and cleared when `zeroed`), or null when there is none that
// large (a smaller one is unmapped).
void* TakeSpare(std::size_t bytes, bool zeroed)
{
    SpareBlock& spare = Spare();
    void* block = nullptr;
    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(spare.mutex);
        std::swap(block, spare.block);
        std::swap(size, spare.bytes);
    }
    if (block == nullptr) return nullptr;
    if (size < bytes) {
        munmap(block, size);
        return nullptr;
    }
    if (size > bytes) munmap(static_cast<std::uint8_t*>(block) + bytes, size - bytes);
    if (zeroed) std::memset(block, 0, bytes);
    return block;
}

}  // namespace

void* MapLargeBlock(std::size_t bytes, bool zeroed)
{
    if (void* block = TakeSpare(bytes, zeroed)) return block;
    // One huge page more than asked for, so that an aligned run of `bytes` lies inside; the
    // ends around it are given back at once.
    const std::size_t mapped = bytes + kLargeBlockBytes;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned =
        (start + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    void* block = reinterpret_cast<void*>(aligned);
    // Advice only: where huge pages are off, the block is an ordinary mapping.
    madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void UnmapLargeBlock(void* block, std::size_t bytes)
{
    if (block == nullptr) return;
    SpareBlock& spare = Spare();
    {
        // The larger of the two is kept.
        std::lock_guard<std::mutex> lock(spare.mutex);
        if (bytes > spare.bytes) {
            std::swap(block, spare.block);
            std::swap(bytes, spare.bytes);
        }
    }
    if (block != nullptr) munmap(block, bytes);
}

void DiscardLargeBlockTail(void* block, std::size_t bytes, std::size_t keep) noexcept
{
    // The block starts on a page boundary (MapLargeBlock).
    const std::size_t first = (keep + 4095) / 4096 * 4096;
    if (block == nullptr || first >= bytes) return;
    madvise(static_cast<std::uint8_t*>(block) + first, bytes - first, MADV_DONTNEED);
}

namespace {

// Marks a kept block unreadable under AddressSanitizer, so that a use after it was given back
// is caught as it would be after a free.
void Poison(void* block, std::size_t bytes) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

void Unpoison(void* block, std::size_t bytes) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace

KeptHeapBlocks::~KeptHeapBlocks()
{
    for (std::size_t i = 0; i < m_count; ++i) {
        Unpoison(m_kept[i].block, m_kept[i].bytes);
        std::free(m_kept[i].block);
    }
}

void* KeptHeapBlocks::Take(std::size_t bytes, std::size_t* capacity) noexcept
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t best = m_count;
    for (std::size_t i = 0; i < m_count; ++i) {
        const std::size_t size = m_kept[i].bytes;
        if (size >= bytes && size / 4 <= bytes && (best == m_count || size < m_kept[best].bytes))
            best = i;
    }
    if (best == m_count) return nullptr;
    const Kept kept = m_kept[best];
    m_kept[best] = m_kept[--m_count];
    m_kept[m_count] = Kept();
    // Past `bytes` it stays unreadable, as past the end of a block of that size.
    Unpoison(kept.block, bytes);
    *capacity = kept.bytes;
    return kept.block;
}

void KeptHeapBlocks::Give(void* block, std::size_t capacity) noexcept
{
    if (block == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count < m_most) {
            Poison(block, capacity);
            m_kept[m_count++] = Kept{block, capacity};
            return;
        }
        if (m_count > 0) {
            std::size_t smallest = 0;
            for (std::size_t i = 1; i < m_count; ++i)
                if (m_kept[i].bytes < m_kept[smallest].bytes) smallest = i;
            if (m_kept[smallest].bytes < capacity) {
                Poison(block, capacity);
                std::swap(block, m_kept[smallest].block);
                std::swap(capacity, m_kept[smallest].bytes);
                Unpoison(block, capacity);
            }
        }
    }
    std::free(block);
}

namespace {

std::size_t WholeSmallPages(std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; }

// Heap blocks of page buffers given back are kept from 64 KB (smaller ones come cheaply from the
// heap's own free lists) up to the size from which blocks are mapped (also under
// AddressSanitizer, where all come from the heap), at most eight: 16 MB.
bool IsKept(std::size_t bytes)
{
    return bytes >= (std::size_t(64) << 10) && bytes < kLargeBlockBytes;
}

KeptHeapBlocks& ZeroedSpares()
{
    static KeptHeapBlocks* spares = new KeptHeapBlocks(8);  // never destroyed: see Spare()
    return *spares;
}

}  // namespace

void ZeroedPageBytes::assign(std::size_t bytes)
{
    clear();
    if (bytes == 0) return;
#if defined(__SANITIZE_ADDRESS__)
    const bool mapped = false;
#else
    const bool mapped = bytes >= kLargeBlockBytes;
#endif
    std::size_t capacity = bytes;
    if (mapped) {
        mp_data = static_cast<std::uint8_t*>(MapLargeBlock(WholeSmallPages(bytes)));
    } else if (void* kept = IsKept(bytes) ? ZeroedSpares().Take(bytes, &capacity) : nullptr) {
        mp_data = static_cast<std::uint8_t*>(kept);
        std::memset(mp_data, 0, bytes);
    } else {
        mp_data = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
        if (mp_data == nullptr) throw std::bad_alloc();
    }
    m_size = bytes;
    m_capacity = capacity;
    m_mapped = mapped;
}

void ZeroedPageBytes::clear() noexcept
{
    if (mp_data == nullptr) return;
    if (m_mapped)
        UnmapLargeBlock(mp_data, WholeSmallPages(m_size));
    else if (IsKept(m_capacity))
        ZeroedSpares().Give(mp_data, m_capacity);
    else
        std::free(mp_data);
    mp_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_mapped = false;
}

void ZeroedPageBytes::Discard(std::size_t begin, std::size_t end) noexcept
{
    if (!m_mapped) return;
    // The block starts on a huge page (MapLargeBlock).
    const std::size_t first = (begin + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
    const std::size_t last = std::min(end, m_size) / kLargeBlockBytes * kLargeBlockBytes;
    if (last > first) madvise(mp_data + first, last - first, MADV_DONTNEED);
}

void ZeroedPageBytes::swap(ZeroedPageBytes& other) noexcept
{
    std::swap(mp_data, other.mp_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_mapped, other.m_mapped);
}

}  // namespace Common
}  // namespace mvn
