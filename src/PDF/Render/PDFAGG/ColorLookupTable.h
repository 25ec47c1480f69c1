#pragma once
// The colour lookup of image generators whose sources give one byte per pixel (gray, indexed,
// separation and one-bit images drawn through their colour space): sample v becomes the device
// colour of v in the image's colour space for an output of m colour channels. Each entry is
// converted the first time a generator meets its sample, so an image that uses few sample
// values converts only those.
//
// With pass-through set the table is not used: the span colour gets (v, 255) in bytes 0 and 1
// (the sample itself, for outputs that take it unconverted).

#include "PDF/ColorSpace.h"
#include "PDF/Render/DeviceColor.h"

#include <cstdint>
#include <memory>

namespace mvn {
namespace PDF {
namespace Raster {

class ColorLookupTable {
public:
    using Record = DeviceColor;

    // A handle without a colour space stands for DeviceGray. Raises an exception for an m
    // that a span colour cannot hold (0..31).
    ColorLookupTable(const ColorSpace& colour_space, int m, bool pass_through);
    ColorLookupTable(const ColorLookupTable&) = delete;
    ColorLookupTable& operator=(const ColorLookupTable&) = delete;

    const ColorSpace& GetColorSpace() const { return m_colour_space; }
    int GetComponentCount() const { return m_m; }
    bool IsPassThrough() const { return m_pass_through; }
    bool IsFilled(unsigned v) const { return !m_pass_through && m_filled[v & 255]; }
    // The table, m bytes per sample (null with pass-through).
    const std::uint8_t* GetTable() const { return m_table.get(); }

    // Marks v filled and converts it: to gray for m = 1, to RGB for m = 3, to CMYK for m = 4;
    // for another m only the mark is set.
    void FillEntry(unsigned v);

    // The span colour of sample v (0..255): m = 4 each table byte as 255 - byte (inks are held
    // as complements), m = 3 or 1 the bytes as they are, alpha 255 at index m.
    void Write(DeviceColor& out, unsigned v)
    {
        v &= 255;
        if (m_pass_through) {
            out.c[0] = static_cast<std::uint8_t>(v);
            out.c[1] = 255;
            return;
        }
        if (!m_filled[v]) FillEntry(v);
        const std::uint8_t* e = m_table.get() + v * static_cast<unsigned>(m_m);
        switch (m_m) {
        case 4:
            out.c[0] = static_cast<std::uint8_t>(255 - e[0]);
            out.c[1] = static_cast<std::uint8_t>(255 - e[1]);
            out.c[2] = static_cast<std::uint8_t>(255 - e[2]);
            out.c[3] = static_cast<std::uint8_t>(255 - e[3]);
            break;
        case 3:
            out.c[0] = e[0];
            out.c[1] = e[1];
            out.c[2] = e[2];
            break;
        case 1: out.c[0] = e[0]; break;
        default: break;
        }
        out.c[m_m] = 255;
    }

private:
    ColorSpace m_colour_space;
    std::uint8_t m_filled[256];
    std::unique_ptr<std::uint8_t[]> m_table;
    int m_m;
    bool m_pass_through;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
