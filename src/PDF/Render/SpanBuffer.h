#pragma once
// The span-colour buffer of a render context: room for the colours of one span, reused from
// fill to fill. It grows in steps of 256 records and never shrinks.

#include "PDF/Render/DeviceColor.h"

#include <cstddef>
#include <memory>

namespace mvn {
namespace PDF {
namespace Raster {

template <class Record>
class SpanBuffer {
public:
    static constexpr std::size_t kStep = 256;

    SpanBuffer() = default;
    SpanBuffer(const SpanBuffer&) = delete;
    SpanBuffer& operator=(const SpanBuffer&) = delete;

    // Room for len records. A smaller capacity is replaced by len rounded up to a multiple of
    // 256; the old contents are not kept. When the allocation fails the buffer is left empty
    // (capacity 0) and the failure passed on.
    Record* Allocate(std::size_t len)
    {
        if (len > m_capacity) {
            m_data.reset();
            m_capacity = 0;
            const std::size_t capacity = (len + kStep - 1) / kStep * kStep;
            m_data.reset(new Record[capacity]);
            m_capacity = capacity;
        }
        return m_data.get();
    }

    std::size_t GetCapacity() const { return m_capacity; }
    Record* GetData() const { return m_data.get(); }

private:
    std::unique_ptr<Record[]> m_data;
    std::size_t m_capacity = 0;
};

using SpanColorBuffer = SpanBuffer<DeviceColor>;
using GraySpanBuffer = SpanBuffer<GrayColor>;

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
