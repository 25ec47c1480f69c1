#include "Common/LargeAllocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace mvn {
namespace Common {

void* MapLargeBlock(std::size_t bytes)
{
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

void UnmapLargeBlock(void* block, std::size_t bytes) { munmap(block, bytes); }

namespace {

std::size_t WholeSmallPages(std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; }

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
    if (mapped) {
        mp_data = static_cast<std::uint8_t*>(MapLargeBlock(WholeSmallPages(bytes)));
    } else {
        mp_data = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
        if (mp_data == nullptr) throw std::bad_alloc();
    }
    m_size = bytes;
    m_mapped = mapped;
}

void ZeroedPageBytes::clear() noexcept
{
    if (mp_data == nullptr) return;
    if (m_mapped)
        UnmapLargeBlock(mp_data, WholeSmallPages(m_size));
    else
        std::free(mp_data);
    mp_data = nullptr;
    m_size = 0;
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
    std::swap(m_mapped, other.m_mapped);
}

}  // namespace Common
}  // namespace mvn
