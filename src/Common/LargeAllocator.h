// An allocator for page-sized buffers (rendered pages, their rows in other formats): blocks of
// 2 MB and more are mapped on their own and marked for transparent huge pages, so that the first
// write into a page buffer takes a few faults instead of one per 4 KB (a fault costs tens of
// microseconds on virtual machines: 2,000 of them for one A4 page at 150 dpi cost more than
// drawing a simple page). Smaller blocks, and every block under AddressSanitizer (whose checks
// cover heap blocks only), come from the ordinary heap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace mvn {
namespace Common {

// The size from which blocks are mapped: one huge page.
constexpr std::size_t kLargeBlockBytes = std::size_t(2) << 20;

// Maps `bytes` (a multiple of 4 KB) of zeros starting on a multiple of kLargeBlockBytes; throws
// std::bad_alloc when the system has no room. The block given back last is kept and handed out
// again, cut to size, when it is large enough: cleared, or as it is when `zeroed` is false (for
// a buffer every byte of which is written before it is read).
void* MapLargeBlock(std::size_t bytes, bool zeroed = true);
void UnmapLargeBlock(void* block, std::size_t bytes);
// The whole small pages of a block of `bytes` from MapLargeBlock that lie behind its first
// `keep` bytes go back to the system; they read as zero afterwards.
void DiscardLargeBlockTail(void* block, std::size_t bytes, std::size_t keep) noexcept;

template <typename T>
class LargeAllocator {
public:
    using value_type = T;

    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (!IsLarge(bytes)) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(MapLargeBlock(RoundUp(bytes)));
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (!IsLarge(bytes))
            ::operator delete(p);
        else
            UnmapLargeBlock(p, RoundUp(bytes));
    }

    // The caller reads no element of p[keep, n) again, `p` and `n` as allocated (a vector's
    // data and capacity): behind `keep`, a mapped block's memory goes back to the system and its
    // bytes read as zero; a heap block keeps its memory and bytes. For a buffer whose content
    // shrank in place (a page converted to fewer bytes per pixel), so that what it no longer
    // uses does not add to the memory of what comes next.
    static void DiscardTail(T* p, std::size_t n, std::size_t keep) noexcept
    {
        if (p != nullptr && keep < n && IsLarge(n * sizeof(T)))
            DiscardLargeBlockTail(p, RoundUp(n * sizeof(T)), keep * sizeof(T));
    }

    // Elements a vector adds without a value (resize) are left as the memory has them, not
    // zeroed: a page buffer is written whole before it is read, and zeroing it first cost a
    // write pass over the page (a block mapped afresh is zero anyway).
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }

protected:
    static bool IsLarge(std::size_t bytes)
    {
#if defined(__SANITIZE_ADDRESS__)
        (void)bytes;
        return false;
#else
        return bytes >= kLargeBlockBytes;
#endif
    }
    // Whole small pages: the block's last, partial huge page is mapped with small pages, so
    // no more memory is taken than the buffer needs.
    static std::size_t RoundUp(std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; }
};

// A byte buffer that may hold a whole page; bytes added by resize are not zeroed.
using PageBytes = std::vector<std::uint8_t, LargeAllocator<std::uint8_t>>;

// A LargeAllocator whose construction without a value leaves the element unwritten, so that a
// vector's resize only takes memory: for buffers every byte of which is written before it is
// read (decoded image samples), where filling them first costs a pass over the whole buffer.
template <typename T>
class UnfilledLargeAllocator : public LargeAllocator<T> {
public:
    UnfilledLargeAllocator() = default;
    template <typename U>
    UnfilledLargeAllocator(const UnfilledLargeAllocator<U>&) noexcept
    {
    }

    // A block taken over from the one given back last is not cleared first: every byte is
    // written before it is read.
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (!LargeAllocator<T>::IsLarge(bytes)) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(MapLargeBlock(LargeAllocator<T>::RoundUp(bytes), false));
    }

    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A byte buffer that may hold a whole page and whose growth writes nothing.
using UnfilledPageBytes = std::vector<std::uint8_t, UnfilledLargeAllocator<std::uint8_t>>;

// Heap blocks (from std::malloc) given back and kept for the next request of about their size.
// A renderer asks again and again for blocks of the same few sizes (a transparency group's
// buffers per object drawn, a shape's blocks of cells per path), and the heap serves blocks
// past its mapping threshold from fresh mappings and gives what is freed at its top back to the
// system: each block then costs a fault for every 4 KB written, tens of microseconds on virtual
// machines, where a kept block costs nothing more than its clearing. At most `most` blocks are
// kept; when full, the smallest goes to make room for a larger one.
class KeptHeapBlocks {
public:
    static constexpr std::size_t kMost = 16;

    explicit KeptHeapBlocks(std::size_t most) noexcept : m_most(most < kMost ? most : kMost) {}
    ~KeptHeapBlocks();
    KeptHeapBlocks(const KeptHeapBlocks&) = delete;
    KeptHeapBlocks& operator=(const KeptHeapBlocks&) = delete;

    // The smallest kept block of at least `bytes` and at most four times that, its size in
    // `*capacity` (to give it back with); null when there is none. Its first `bytes` are as
    // they were given back; under AddressSanitizer the rest stays unreadable, as past the end
    // of a block of `bytes`.
    void* Take(std::size_t bytes, std::size_t* capacity) noexcept;
    // Keeps `block` (of `capacity` bytes, from std::malloc or Take) or frees it.
    void Give(void* block, std::size_t capacity) noexcept;

private:
    struct Kept {
        void* block = nullptr;
        std::size_t bytes = 0;
    };
    std::mutex m_mutex;
    std::array<Kept, kMost> m_kept;
    std::size_t m_count = 0;
    std::size_t m_most;
};

// A block of zero bytes that may hold a whole page, for buffers drawn into from blank or
// written whole. A block of kLargeBlockBytes or more is mapped afresh, and so is zero without
// being written: only the pages written take memory and a fault each, and pages that are only
// read share the system's zero page (a page buffer filled with zeros first costs a write pass
// and a cleared page for every part of it). Smaller blocks, and all under AddressSanitizer,
// come from the heap, a few given back kept for the next (KeptHeapBlocks) and cleared when
// handed out again.
class ZeroedPageBytes {
public:
    ZeroedPageBytes() = default;
    ~ZeroedPageBytes() { clear(); }
    ZeroedPageBytes(const ZeroedPageBytes&) = delete;
    ZeroedPageBytes& operator=(const ZeroedPageBytes&) = delete;
    ZeroedPageBytes(ZeroedPageBytes&& other) noexcept { swap(other); }
    ZeroedPageBytes& operator=(ZeroedPageBytes&& other) noexcept
    {
        ZeroedPageBytes(std::move(other)).swap(*this);
        return *this;
    }

    // Replaces the block by a new one of `bytes` zero bytes; throws std::bad_alloc when the
    // system has no room (the block is then empty).
    void assign(std::size_t bytes);
    // Gives the block back.
    void clear() noexcept;
    void swap(ZeroedPageBytes& other) noexcept;
    // The caller reads no byte in [begin, end) again: the whole huge pages of a mapped block
    // inside it go back to the system (they read as zero afterwards). A heap block keeps its
    // memory and bytes.
    void Discard(std::size_t begin, std::size_t end) noexcept;

    std::uint8_t* data() noexcept { return mp_data; }
    const std::uint8_t* data() const noexcept { return mp_data; }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    std::uint8_t* begin() noexcept { return mp_data; }
    std::uint8_t* end() noexcept { return mp_data + m_size; }
    const std::uint8_t* begin() const noexcept { return mp_data; }
    const std::uint8_t* end() const noexcept { return mp_data + m_size; }

private:
    std::uint8_t* mp_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;  // of a heap block
    bool m_mapped = false;
};

}  // namespace Common
}  // namespace mvn
