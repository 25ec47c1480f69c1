#pragma once
// mvn::Platform::LargeMemory: an owned block of memory for a large working array (the cells of a
// shape that covers a page many times over), mapped from the system on its own rather than
// taken from the heap, in whole huge pages where the system backs memory with them on request
// (transparent huge pages): an array of hundreds of megabytes then takes its pages from the
// system a few hundred at a time rather than tens of thousands, and reading it scattered misses
// the processor's address translations far less often. Where huge pages are not offered the
// block is ordinary mapped memory.

#include <cstddef>

namespace mvn {
namespace Platform {

class LargeMemory {
public:
    LargeMemory() = default;
    // Gives the memory back to the system.
    ~LargeMemory();
    LargeMemory(const LargeMemory&) = delete;
    LargeMemory& operator=(const LargeMemory&) = delete;
    LargeMemory(LargeMemory&& other) noexcept;
    LargeMemory& operator=(LargeMemory&& other) noexcept;

    // Replaces the block held by one of at least `bytes` bytes (rounded up to whole granules),
    // all 0 when first read. Throws std::bad_alloc when the system gives no memory; the block
    // held before is then released all the same.
    void Allocate(std::size_t bytes);
    // Gives the block back; Get() is then null.
    void Release();

    void* Get() const { return mp_data; }
    // The block's size in bytes (0 without one).
    std::size_t GetSize() const { return m_size; }

    // The size blocks are rounded to and aligned on: the huge page size (2 MB on x86-64, as the
    // system gives it), or the page size where the system has no huge pages.
    static std::size_t Granule();

private:
    void* mp_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace Platform
}  // namespace mvn
