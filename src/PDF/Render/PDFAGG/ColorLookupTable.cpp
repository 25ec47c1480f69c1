/*
 * Sets up the table of converted samples and fills it one entry at a time, when Write meets a
 * sample not yet marked.
 */
#include "PDF/Render/PDFAGG/ColorLookupTable.h"

#include "Common/Exception.h"

#include <cstring>

namespace mvn {
namespace PDF {
namespace Raster {

ColorLookupTable::ColorLookupTable(const ColorSpace& colour_space, int m, bool pass_through)
    : m_colour_space(colour_space.IsNull() ? ColorSpace::CreateDeviceGray() : colour_space),
      m_m(m),
      m_pass_through(pass_through)
{
    // Write stores alpha at index m, so m itself must be a valid channel index.
    MVN_ASSERT(m >= 0 && m < static_cast<int>(DeviceColor::kMaxChannels),
               "mvn::PDF::Raster::ColorLookupTable::ColorLookupTable",
               "Unsupported component count");
    std::memset(m_filled, 0, sizeof m_filled);
    // Zeroed, so entries for an m without a conversion read as 0; the extra byte keeps the array
    // non-empty for m = 0.
    if (!pass_through) m_table.reset(new std::uint8_t[static_cast<std::size_t>(m) * 256 + 1]());
}

void ColorLookupTable::FillEntry(unsigned v)
{
    v &= 255;
    m_filled[v] = 1;
    if (m_pass_through) return;
    const std::uint8_t sample = static_cast<std::uint8_t>(v);
    std::uint8_t* e = m_table.get() + v * static_cast<unsigned>(m_m);
    switch (m_m) {
    case 1: m_colour_space.ConvertPixelToGray(&sample, e); break;
    case 3: m_colour_space.ConvertBufferToRGB(&sample, 1, e); break;
    case 4: m_colour_space.ConvertBufferToCMYK(&sample, 1, e); break;
    default: break;
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
