#include "Platform/LargeMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <utility>

namespace mvn {
namespace Platform {

namespace {

std::size_t FindGranule()
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t small = page > 0 ? static_cast<std::size_t>(page) : 4096;
    // The size of the huge pages the system backs mapped memory with on request; without
    // them, blocks are plain pages. (Huge pages far over 2 MB, as with large base pages, would
    // take that much memory for a block barely used: plain pages then.)
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    unsigned long long huge = 0;
    if (in >> huge && huge > small && huge <= (std::uint64_t{4} << 20) && (huge & (huge - 1)) == 0)
        return static_cast<std::size_t>(huge);
    return small;
}

}  // namespace

std::size_t LargeMemory::Granule()
{
    static const std::size_t granule = FindGranule();
    return granule;
}

LargeMemory::~LargeMemory() { Release(); }

LargeMemory::LargeMemory(LargeMemory&& other) noexcept
    : mp_data(std::exchange(other.mp_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

LargeMemory& LargeMemory::operator=(LargeMemory&& other) noexcept
{
    if (this != &other) {
        Release();
        mp_data = std::exchange(other.mp_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void LargeMemory::Allocate(std::size_t bytes)
{
    Release();
    const std::size_t granule = Granule();
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX - 2 * granule) throw std::bad_alloc();
    const std::size_t size = (bytes + granule - 1) / granule * granule;
    // Mapped a granule longer, so that a whole number of granules starts on a granule's
    // boundary (a huge page backs only aligned memory); the ends outside are given back.
    const std::size_t mapped = size + granule;
    void* const area =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + granule - 1) / granule * granule;
    const std::size_t head = aligned - start;
    if (head != 0) munmap(area, head);
    if (mapped - head - size != 0)
        munmap(reinterpret_cast<void*>(aligned + size), mapped - head - size);
    void* const data = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // (A system without huge pages refuses the advice: the memory is then plain pages.)
    madvise(data, size, MADV_HUGEPAGE);
#endif
    mp_data = data;
    m_size = size;
}

void LargeMemory::Release()
{
    if (mp_data != nullptr) munmap(mp_data, m_size);
    mp_data = nullptr;
    m_size = 0;
}

}  // namespace Platform
}  // namespace mvn
