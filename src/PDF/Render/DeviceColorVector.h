#pragma once
// An array of span colours, new entries all zero (no colour, alpha 0); the shading drawer keeps
// the converted vertex colours of a mesh in one.

#include "PDF/Render/DeviceColor.h"

#include <cstddef>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

class DeviceColorVector {
public:
    explicit DeviceColorVector(std::size_t count = 0) : m_colours(count, DeviceColor{}) {}

    void Resize(std::size_t count) { m_colours.resize(count, DeviceColor{}); }
    std::size_t GetSize() const { return m_colours.size(); }

    DeviceColor& operator[](std::size_t i) { return m_colours[i]; }
    const DeviceColor& operator[](std::size_t i) const { return m_colours[i]; }
    DeviceColor* GetData() { return m_colours.data(); }

private:
    std::vector<DeviceColor> m_colours;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
