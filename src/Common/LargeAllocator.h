// An allocator for page-sized buffers (rendered pages, their rows in other formats): blocks of
// 2 MB and more are mapped on their own and marked for transparent huge pages, so that the first
// write into a page buffer takes a few faults instead of one per 4 KB (a fault costs tens of
// microseconds on virtual machines: 2,000 of them for one A4 page at 150 dpi cost more than
// drawing a simple page). Smaller blocks, and every block under AddressSanitizer (whose checks
// cover heap blocks only), come from the ordinary heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace mvn {
namespace Common {

// The size from which blocks are mapped: one huge page.
constexpr std::size_t kLargeBlockBytes = std::size_t(2) << 20;

// Maps `bytes` (a multiple of 4 KB) starting on a multiple of kLargeBlockBytes; throws
// std::bad_alloc when the system has no room.
void* MapLargeBlock(std::size_t bytes);
void UnmapLargeBlock(void* block, std::size_t bytes);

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

    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }

private:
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

// A byte buffer that may hold a whole page.
using PageBytes = std::vector<std::uint8_t, LargeAllocator<std::uint8_t>>;

}  // namespace Common
}  // namespace mvn
