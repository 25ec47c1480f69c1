#pragma once
// mvn::Platform::LargeArray: room for a working array of trivial elements that may grow large
// (a shape's sorted cells, its edges): on the heap while it takes less than a granule of
// LargeMemory, else in LargeMemory, mapped for it (in huge pages where the system has them).

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/LargeMemory.h"

namespace mvn {
namespace Platform {

template <class T>
class LargeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements kept as bytes");

public:
    LargeArray() = default;
    LargeArray(LargeArray&& other) noexcept
        : m_heap(std::move(other.m_heap)),
          m_mapped(std::move(other.m_mapped)),
          m_data(std::exchange(other.m_data, nullptr)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    LargeArray& operator=(LargeArray&& other) noexcept
    {
        m_heap = std::move(other.m_heap);
        m_mapped = std::move(other.m_mapped);
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        return *this;
    }

    // Room for at least n elements (their values undefined), in place of those held; the
    // capacity is what the memory taken holds. Throws std::bad_alloc.
    void Reserve(std::size_t n)
    {
        m_heap.reset();
        m_mapped.Release();
        m_data = nullptr;
        m_capacity = 0;
        if (n * sizeof(T) < LargeMemory::Granule()) {
            m_heap.reset(new T[n]);
            m_data = m_heap.get();
            m_capacity = n;
            return;
        }
        m_mapped.Allocate(n * sizeof(T));
        m_data = static_cast<T*>(m_mapped.Get());
        m_capacity = m_mapped.GetSize() / sizeof(T);
    }

    T* Data() const { return m_data; }
    std::size_t Capacity() const { return m_capacity; }

private:
    std::unique_ptr<T[]> m_heap;
    LargeMemory m_mapped;
    T* m_data = nullptr;
    std::size_t m_capacity = 0;
};

}  // namespace Platform
}  // namespace mvn
