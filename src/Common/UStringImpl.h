#pragma once
// The implementation object behind mvn::UString: a growable array of UTF-16 units that always
// keeps one zero unit after the last unit. Short texts live inside the object itself.

#include "Common/UString.h"

#include <cstddef>

namespace mvn {

class UStringImpl {
public:
    UStringImpl() noexcept : m_data(m_local), m_len(0), m_cap(kLocalCapacity) { m_local[0] = 0; }
    UStringImpl(const UStringImpl&) = delete;
    UStringImpl& operator=(const UStringImpl&) = delete;
    ~UStringImpl()
    {
        if (m_data != m_local) delete[] m_data;
    }

    std::size_t Length() const noexcept { return m_len; }
    std::size_t Capacity() const noexcept { return m_cap; }
    const Unicode* Data() const noexcept { return m_data; }
    Unicode* Data() noexcept { return m_data; }

    void Clear() noexcept
    {
        m_len = 0;
        m_data[0] = 0;
    }
    // Room for n units (plus the terminating zero), content unchanged.
    void Reserve(std::size_t n)
    {
        if (n > m_cap) Grow(n);
    }
    void PushBack(Unicode unit)
    {
        if (m_len == m_cap) Grow(m_len + 1);
        m_data[m_len] = unit;
        m_data[++m_len] = 0;
    }
    // Both accept a source inside this object's own buffer.
    void Append(const Unicode* units, std::size_t n);
    void Assign(const Unicode* units, std::size_t n);
    // Sets the length to n (n <= Capacity()), the first n units having been written.
    void SetLength(std::size_t n) noexcept
    {
        m_len = n;
        m_data[n] = 0;
    }

private:
    static constexpr std::size_t kLocalCapacity = 11;

    void Grow(std::size_t needed);
    bool Holds(const Unicode* units) const noexcept;  // a pointer into the used buffer

    Unicode* m_data;
    std::size_t m_len;
    std::size_t m_cap;  // units, not counting the terminating zero
    Unicode m_local[kLocalCapacity + 1];
};

}  // namespace mvn
