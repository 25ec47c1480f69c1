/*
 * Collects a page's colorants and turns their plane bytes into colour through a 256-entry tint
 * table per plane. Add makes a plane from the size set by Reset; PrepareLuts then fills the
 * tables, which Compose reads for a single pixel and Merge applies to a whole buffer. Add marks
 * the tables stale, so PrepareLuts has to run again before Compose, while Merge calls it itself.
 */
#include "PDF/Render/ColorantTable.h"

#include "Common/Limits.h"
#include "PDF/Render/BlendModes.h"

#include <algorithm>

namespace mvn {
namespace PDF {

namespace {

unsigned Mul(unsigned a, unsigned b) { return Raster::Div255(a * b); }

}  // namespace

void ColorantTable::Reset(int width, int height, unsigned channels)
{
    m_records.clear();
    m_spot_planes = 0;
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    m_channels = channels;
    m_lut_channels = 0;
}

int ColorantTable::Find(std::string_view name) const
{
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].name == name) return static_cast<int>(i);
    return -1;
}

bool ColorantTable::HasRoomFor(std::size_t more) const
{
    // Add does not test this cap, so the caller has to ask first. Process colorants on a CMYKA
    // buffer take none of the room.
    return m_spot_planes + more <= Limits::kMaxColorantPlanes;
}

// A name already present is not rejected, and Find returns the first match, so a second record of
// that name would be out of its reach. Appending may move the records, which ends references taken
// through operator[]; indices stay good until Reset.
int ColorantTable::Add(std::string_view name, int kind, const std::uint8_t rgb[3],
                       const std::uint8_t cmyk[4])
{
    ColorantRecord r;
    r.name = name;
    r.kind = kind;
    r.none = name == "None";
    std::copy(rgb, rgb + 3, r.rgb);
    std::copy(cmyk, cmyk + 4, r.cmyk);
    if (kind < 0 || m_channels != 4) {
        r.plane.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), 0);
        ++m_spot_planes;
    }
    m_records.push_back(std::move(r));
    m_lut_channels = 0;  // the new record's table is still to be filled
    return static_cast<int>(m_records.size() - 1);
}

void ColorantTable::PrepareLuts(unsigned channels)
{
    // Compares the channel count alone: a full-tint colour changed through operator[] after the
    // last fill does not cause a refill.
    if (channels == m_lut_channels) return;
    for (ColorantRecord& r : m_records) {
        if (r.none || r.plane.empty()) continue;
        r.lut.resize(256 * 4);
        std::uint8_t* l = r.lut.data();
        for (unsigned t = 0; t < 256; ++t, l += 4) {
            if (channels == 4) {
                for (unsigned k = 0; k < 4; ++k)
                    l[k] = static_cast<std::uint8_t>(Mul(r.cmyk[k], t));
            } else {
                for (unsigned k = 0; k < 3; ++k)
                    l[k] = static_cast<std::uint8_t>(255 - Mul(255 - r.rgb[k], t));
                l[3] = 0;
            }
        }
    }
    m_lut_channels = channels;
}

namespace {

// The tint of plane value v at a pixel with alpha a (both non-zero); 0 means no ink.
unsigned TintOf(unsigned v, unsigned a)
{
    if (a == 255) return v;
    // Divides the coverage out. With a = 100, v = 100 gives min(100, 155) * 255 / 100 = 255, so no
    // ink, while v = 200 gives 55 * 255 / 100 = 140 and a tint of 115.
    const unsigned no_ink = std::min(a, 255 - v) * 255 / a;
    return no_ink >= 255 ? 0 : 255 - no_ink;
}

}  // namespace

bool ColorantTable::Compose(std::uint8_t* out, std::size_t index, unsigned a) const
{
    if (a == 0) return false;
    const bool cmyk = m_lut_channels == 4;
    unsigned c[4] = {255, 255, 255, 0};
    if (cmyk) c[0] = c[1] = c[2] = 0;
    bool any = false;
    for (const ColorantRecord& r : m_records) {
        if (r.none || r.plane.empty() || r.lut.empty()) continue;
        const unsigned v = r.plane[index];
        if (v == 0) continue;
        const unsigned tint = TintOf(v, a);
        if (tint == 0) continue;
        const std::uint8_t* l = r.lut.data() + 4 * tint;
        if (cmyk) {
            for (unsigned k = 0; k < 4; ++k) c[k] = std::min(255u, c[k] + l[k]);
        } else {
            for (unsigned k = 0; k < 3; ++k) c[k] = Mul(c[k], l[k]);
        }
        any = true;
    }
    if (!any) return false;
    const unsigned n = cmyk ? 4 : 3;
    // Coverage scales the distance from 255, the same form as the ink term in Merge.
    for (unsigned k = 0; k < n; ++k)
        out[k] = static_cast<std::uint8_t>(a == 255 ? c[k] : 255 - Mul(255 - c[k], a));
    return true;
}

void ColorantTable::Merge(Raster::RenderingBuffer& buffer, unsigned bpp, std::uint8_t* knockout)
{
    const unsigned n = m_channels;
    const int width = std::min<int>(m_width, static_cast<int>(buffer.GetWidth()));
    const int height = std::min<int>(m_height, static_cast<int>(buffer.GetHeight()));
    PrepareLuts(n);
    for (ColorantRecord& r : m_records) {
        if (r.none || r.plane.empty()) continue;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = buffer.RowPtr(y);
            // The row's offset in the buffer is reused in the knockout buffer, so both need the
            // same stride.
            if (knockout) p = knockout + (p - buffer.GetBuffer());
            const std::uint8_t* v = r.plane.data() + static_cast<std::ptrdiff_t>(y) * m_width;
            for (int x = 0; x < width; ++x, p += bpp) {
                const unsigned pv = v[x];
                const unsigned a = bpp > n ? p[n] : 255;
                if (pv == 0 || a == 0) continue;
                const unsigned tint = TintOf(pv, a);
                if (tint == 0) continue;
                const std::uint8_t* l = r.lut.data() + 4 * tint;
                if (n == 4) {
                    for (unsigned k = 0; k < 4; ++k) {
                        const int ink = 255 - static_cast<int>(Mul(255 - l[k], a));
                        const int c = static_cast<int>(p[k]) + (255 - static_cast<int>(a)) - ink;
                        p[k] = static_cast<std::uint8_t>(std::clamp(c, 0, static_cast<int>(a)));
                    }
                } else {
                    // Table rows run red, green, blue and the pixel blue, green, red. The
                    // premultiplied bytes need no alpha term here, since the factor only scales
                    // them down.
                    p[0] = static_cast<std::uint8_t>(Mul(p[0], l[2]));
                    p[1] = static_cast<std::uint8_t>(Mul(p[1], l[1]));
                    p[2] = static_cast<std::uint8_t>(Mul(p[2], l[0]));
                }
            }
        }
        // Clears the part of the plane outside the buffer too, so a later Merge does not apply
        // this paint again.
        std::fill(r.plane.begin(), r.plane.end(), 0);
    }
}

}  // namespace PDF
}  // namespace mvn
