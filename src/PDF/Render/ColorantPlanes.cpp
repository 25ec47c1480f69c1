/*
 * Keeps a page's colorants in a list, with a byte plane for those that have no channel of their
 * own, and folds the planes into the pixel buffer. Reset fixes the size and layout, Add sizes new
 * planes from them, and Merge reads the plane bytes against the buffer's alpha. Merge zeroes the
 * planes but keeps the records, so an index from Add holds until the next Reset.
 */
#include "PDF/Render/ColorantPlanes.h"

#include "Common/Limits.h"
#include "PDF/Render/BlendModes.h"

#include <algorithm>

namespace mvn {
namespace PDF {

namespace {

unsigned Mul(unsigned a, unsigned b) { return Raster::Div255(a * b); }

}  // namespace

void ColorantPlanes::Reset(int width, int height, unsigned channels)
{
    m_records.clear();
    m_spot_planes = 0;
    // A negative size becomes 0, so the product taken as std::size_t in Add cannot wrap to a huge
    // allocation.
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    m_channels = channels;
}

int ColorantPlanes::Find(std::string_view name) const
{
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].name == name) return static_cast<int>(i);
    return -1;
}

bool ColorantPlanes::HasRoomFor(std::size_t more) const
{
    return m_spot_planes + more <= Limits::kMaxColorantPlanes;
}

int ColorantPlanes::Add(std::string_view name, int kind, const std::uint8_t rgb[3],
                        const std::uint8_t cmyk[4])
{
    ColorantPlane r;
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
    return static_cast<int>(m_records.size() - 1);
}

void ColorantPlanes::Merge(Raster::RenderingBuffer& buffer, unsigned bpp)
{
    const unsigned n = m_channels;
    const int width = std::min<int>(m_width, static_cast<int>(buffer.GetWidth()));
    const int height = std::min<int>(m_height, static_cast<int>(buffer.GetHeight()));
    std::uint8_t lut[256][4];
    for (ColorantPlane& r : m_records) {
        if (r.none || r.plane.empty()) continue;
        // The colorant's appearance at every tint: toward its full-tint colour from white (RGB)
        // or from no ink (CMYK).
        for (unsigned t = 0; t < 256; ++t) {
            if (n == 4) {
                for (unsigned k = 0; k < 4; ++k)
                    lut[t][k] = static_cast<std::uint8_t>(Mul(r.cmyk[k], t));
            } else {
                for (unsigned k = 0; k < 3; ++k)
                    lut[t][k] = static_cast<std::uint8_t>(255 - Mul(255 - r.rgb[k], t));
            }
        }
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = buffer.RowPtr(y);
            std::uint8_t* v = r.plane.data() + static_cast<std::ptrdiff_t>(y) * m_width;
            for (int x = 0; x < width; ++x, p += bpp) {
                const unsigned pv = v[x];
                const unsigned a = bpp > n ? p[n] : 255;
                if (pv == 0 || a == 0) continue;
                // Divides the coverage out of the no-ink amount. With pv = 200 and a = 128 the
                // no-ink part is 55, 55 * 255 / 128 gives 109, and the table row is 255 - 109 =
                // 146. The min caps the result at 255, so the row index cannot go below 0.
                const unsigned no_ink = a == 255 ? 255 - pv : std::min(a, 255 - pv) * 255 / a;
                if (no_ink >= 255) continue;
                const std::uint8_t* l = lut[255 - no_ink];
                if (n == 4) {
                    for (unsigned k = 0; k < 4; ++k) {
                        // The channels hold the premultiplied complement of the ink, so more ink
                        // means a lower byte. On an opaque pixel p[k] = 200 and l[k] = 50 give 200
                        // + 0 - 50 = 150. The clamp to 0..a keeps the pixel premultiplied.
                        const int ink = 255 - static_cast<int>(Mul(255 - l[k], a));
                        const int c = static_cast<int>(p[k]) + (255 - static_cast<int>(a)) - ink;
                        p[k] = static_cast<std::uint8_t>(std::clamp(c, 0, static_cast<int>(a)));
                    }
                } else {
                    p[0] = static_cast<std::uint8_t>(Mul(p[0], l[2]));
                    p[1] = static_cast<std::uint8_t>(Mul(p[1], l[1]));
                    p[2] = static_cast<std::uint8_t>(Mul(p[2], l[0]));
                }
            }
        }
        std::fill(r.plane.begin(), r.plane.end(), 0);
    }
}

}  // namespace PDF
}  // namespace mvn
