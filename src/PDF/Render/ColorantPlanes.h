#pragma once
// mvn::PDF::ColorantPlanes: the colorants met on a page under overprint simulation, as the
// compositing state sees them. A process colorant (Cyan, Magenta, Yellow, Black) on a CMYKA
// buffer is painted straight into its channel and has no plane; every other colorant (a spot
// colour, or any colorant on a BGRA buffer) owns a plane of one byte per pixel of the target.
//
// Plane values: 0 where nothing was painted; otherwise 255 - v is the amount of no ink,
// premultiplied by the pixel's coverage, so for an opaque pixel v is the tint. Merge folds the
// planes into the buffer through each colorant's appearance at full tint.

#include "PDF/Render/RenderingBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mvn {
namespace PDF {

struct ColorantPlane {
    std::string name;
    int kind = -1;      // 0 Cyan, 1 Magenta, 2 Yellow, 3 Black; -1 for a spot colorant
    bool none = false;  // the colorant "None" paints nothing
    std::vector<std::uint8_t> plane;      // width x height; empty for a process channel
    std::uint8_t rgb[3] = {0, 0, 0};      // the colorant alone at full tint, red, green, blue
    std::uint8_t cmyk[4] = {0, 0, 0, 0};  // the same as inks
};

class ColorantPlanes {
public:
    // Forgets every colorant; new planes get the given size and buffer layout (3 colour
    // channels BGRA, 4 CMYKA).
    void Reset(int width, int height, unsigned channels);

    bool IsEmpty() const { return m_records.empty(); }
    std::size_t GetCount() const { return m_records.size(); }
    std::size_t GetSpotPlaneCount() const { return m_spot_planes; }
    int GetWidth() const { return m_width; }
    unsigned GetChannels() const { return m_channels; }
    ColorantPlane& operator[](std::size_t i) { return m_records[i]; }
    const ColorantPlane& operator[](std::size_t i) const { return m_records[i]; }

    // The index of the colorant of that name, or -1.
    int Find(std::string_view name) const;

    // Adds a colorant of that name and kind with its appearance at full tint and returns its
    // index; a plane of zeros is made unless it is a process colorant on a CMYKA buffer.
    int Add(std::string_view name, int kind, const std::uint8_t rgb[3], const std::uint8_t cmyk[4]);

    // Whether `more` further planes stay within the page's cap on colorant planes.
    bool HasRoomFor(std::size_t more) const;

    // Folds every plane into the premultiplied buffer (the layout given to Reset, alpha after
    // the colour bytes, bpp bytes per pixel) and clears the planes.
    void Merge(Raster::RenderingBuffer& buffer, unsigned bpp);

private:
    std::vector<ColorantPlane> m_records;
    std::size_t m_spot_planes = 0;
    int m_width = 0;
    int m_height = 0;
    unsigned m_channels = 3;
};

}  // namespace PDF
}  // namespace mvn
