#pragma once
// mvn::PDF::ColorantTable: the colorants met on a page under overprint simulation, as the
// compositing state sees them, one ColorantRecord each. A process colorant (Cyan, Magenta, Yellow,
// Black) on a CMYKA buffer is painted straight into its channel and has no plane; every other
// colorant (a spot colour, or any colorant on a BGRA buffer) owns a plane of one byte per pixel of
// the target.
//
// Plane values: 0 where nothing was painted; otherwise 255 - v is the amount of no ink,
// premultiplied by the pixel's coverage, so for an opaque pixel v is the tint. Merge folds the
// planes into the buffer through each colorant's appearance at full tint.

#include "Common/Limits.h"
#include "PDF/Render/RenderingBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mvn {
namespace PDF {

struct ColorantRecord {
    std::string name;
    int kind = -1;      // 0 Cyan, 1 Magenta, 2 Yellow, 3 Black; -1 for a spot colorant
    bool none = false;  // the colorant "None" paints nothing
    std::vector<std::uint8_t> plane;      // width x height; empty for a process channel
    std::uint8_t rgb[3] = {0, 0, 0};      // the colorant alone at full tint, red, green, blue
    std::uint8_t cmyk[4] = {0, 0, 0, 0};  // the same as inks
    // The colorant's appearance per tint for the channels the table was prepared for: R, G, B
    // (toward the full-tint colour from white) or C, M, Y, K inks (from no ink), 4 bytes each.
    std::vector<std::uint8_t> lut;
};

class ColorantTable {
public:
    // Forgets every colorant; new planes get the given size and buffer layout (3 colour
    // channels BGRA, 4 CMYKA).
    void Reset(int width, int height, unsigned channels);

    bool IsEmpty() const { return m_records.empty(); }
    std::size_t GetCount() const { return m_records.size(); }
    std::size_t GetSpotPlaneCount() const { return m_spot_planes; }
    int GetWidth() const { return m_width; }
    unsigned GetChannels() const { return m_channels; }
    ColorantRecord& operator[](std::size_t i) { return m_records[i]; }
    const ColorantRecord& operator[](std::size_t i) const { return m_records[i]; }

    // The index of the colorant of that name, or -1.
    int Find(std::string_view name) const;

    // Adds a colorant of that name and kind with its appearance at full tint and returns its
    // index; a plane of zeros is made unless it is a process colorant on a CMYKA buffer.
    int Add(std::string_view name, int kind, const std::uint8_t rgb[3], const std::uint8_t cmyk[4]);

    // Whether `more` further planes stay within the page's cap on colorant planes.
    bool HasRoomFor(std::size_t more) const;

    // Fills the tint tables of every colorant with a plane for 3 (R, G, B) or 4 (C, M, Y, K)
    // channels; nothing when they were last prepared for the same.
    void PrepareLuts(unsigned channels);

    // The colour the planes give the pixel at `index` (y x width + x) with alpha a, for the
    // channels of the last PrepareLuts: R, G, B from white, multiplied colorant by colorant,
    // or C, M, Y, K inks from none, added and clamped. Where a < 255 the colour is weighted by
    // the coverage. False (and `out` untouched) when no colorant has ink there.
    bool Compose(std::uint8_t* out, std::size_t index, unsigned a) const;

    // Folds every plane into the premultiplied buffer (the layout given to Reset, alpha after
    // the colour bytes, bpp bytes per pixel) and clears the planes. With a knockout buffer of
    // the same layout, its pixels take the colorants (the alpha is read there too).
    void Merge(Raster::RenderingBuffer& buffer, unsigned bpp, std::uint8_t* knockout = nullptr);

private:
    std::vector<ColorantRecord> m_records;
    std::size_t m_spot_planes = 0;
    int m_width = 0;
    int m_height = 0;
    unsigned m_channels = 3;
    unsigned m_lut_channels = 0;  // what the tint tables were prepared for; 0 none
};

// The colorants of the current colour (paint mode 0), as the compositing state keeps them.
struct SeparationPlanes {
    // Per colorant component of the source, in the colour space's order, its index in the
    // colorant table.
    std::uint8_t component_map[Limits::kMaxPlaneComponents] = {};
    // Per table entry whether the colour paints it.
    std::vector<std::uint8_t> used;
};

}  // namespace PDF
}  // namespace mvn
