#pragma once
// Span generator of transformed tiling patterns: every device pixel centre is mapped into the
// tile's space by the interpolator, the cell repeats through the tile accessor's wrapping, and
// the four nearest tile pixels are filtered bilinearly (weights (256 - fx)(256 - fy), fx(256 -
// fy), (256 - fx)fy, fx fy; each channel (32768 + sum) >> 16).
//
// Channels filtered: bytes 0..2 for n = 3, 0..3 for n = 4, byte 0 for any other n; the alpha
// (byte n) is the filtered alpha of the tile when it has one, else 255. The tile is in the
// page's device colours already.

#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/SpanInterpolator.h"
#include "PDF/Render/TileAccessor.h"

#include <cstdint>
#include <cstring>

namespace mvn {
namespace PDF {
namespace Raster {

class TileResampleSpan {
public:
    static constexpr double kOffset = 0.5;
    static constexpr int kOffsetSub = 128;

    // The accessor and the interpolator (device pixels to tile space) must outlive the
    // generator. n is the page's colour channel count; has_alpha tells whether tile pixels
    // carry an alpha byte at index n.
    TileResampleSpan(TileAccessor& accessor, SpanInterpolator& interpolator, bool has_alpha, int n)
        : m_accessor(accessor), m_interpolator(interpolator), m_has_alpha(has_alpha), m_channels(n)
    {
    }

    void Prepare() {}

    // An empty tile, a channel count a span colour cannot hold, or tile pixels narrower than
    // the bytes read: nothing can be drawn.
    bool IsEmpty() const
    {
        const RenderingBuffer& tile = m_accessor.GetTile();
        if (tile.GetWidth() == 0 || tile.GetHeight() == 0) return true;
        if (m_channels < 0 || m_channels >= static_cast<int>(DeviceColor::kMaxChannels))
            return true;
        const int need = m_has_alpha && m_channels + 1 > Filtered() ? m_channels + 1 : Filtered();
        return m_accessor.GetPixelWidth() < need;
    }

    void Generate(DeviceColor* colours, int x, int y, unsigned len)
    {
        if (len == 0) return;
        if (IsEmpty()) {
            std::memset(static_cast<void*>(colours), 0, sizeof(DeviceColor) * len);
            return;
        }
        switch (m_channels) {
        case 3: GenerateT<3>(colours, x, y, len); break;
        case 4: GenerateT<4>(colours, x, y, len); break;
        default: GenerateT<1>(colours, x, y, len); break;
        }
    }

private:
    int Filtered() const { return m_channels == 3 || m_channels == 4 ? m_channels : 1; }

    template <int Filtered>
    void GenerateT(DeviceColor* out, int x, int y, unsigned len)
    {
        const int n = m_channels;
        m_interpolator.Begin(x + kOffset, y + kOffset, len);
        SpanInterpolator it = m_interpolator;  // kept in registers while bytes are written
        do {
            const std::int64_t hx = it.GetX() - kOffsetSub;
            const std::int64_t hy = it.GetY() - kOffsetSub;
            const unsigned fx = static_cast<unsigned>(hx & 255);
            const unsigned fy = static_cast<unsigned>(hy & 255);
            const std::uint8_t* p00 =
                m_accessor.Span(static_cast<int>(hx >> 8), static_cast<int>(hy >> 8));
            const std::uint8_t* p10 = m_accessor.NextX();
            const std::uint8_t* p01 = m_accessor.NextY();
            const std::uint8_t* p11 = m_accessor.NextX();
            const unsigned w00 = (256 - fx) * (256 - fy);
            const unsigned w10 = fx * (256 - fy);
            const unsigned w01 = (256 - fx) * fy;
            const unsigned w11 = fx * fy;
            for (int c = 0; c < Filtered; ++c)
                out->c[c] = static_cast<std::uint8_t>(
                    (32768 + w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c]) >> 16);
            out->c[n] =
                m_has_alpha
                    ? static_cast<std::uint8_t>(
                          (32768 + w00 * p00[n] + w10 * p10[n] + w01 * p01[n] + w11 * p11[n]) >> 16)
                    : 255;
            ++out;
            it.Next();
        } while (--len);
    }

    TileAccessor& m_accessor;
    SpanInterpolator& m_interpolator;
    bool m_has_alpha;
    int m_channels;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
