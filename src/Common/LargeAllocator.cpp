#include "Common/LargeAllocator.h"

#include <sys/mman.h>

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

}  // namespace Common
}  // namespace mvn
