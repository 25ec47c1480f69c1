#include "PDF/Render/GouraudSpan.h"

#include "Common/Exception.h"
#include "PDF/Render/ScanlineRasterizer.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

constexpr int kEdgeShift = 4;  // edge positions in 1/16 pixel
constexpr int kEdgeScale = 1 << kEdgeShift;
constexpr int kFractionShift = 14;  // channel steps
// Edge positions beyond this (in 1/16 pixel, about 4 billion pixels) are limited to it, so that
// the span arithmetic (a step of up to 2^22 times a distance of up to 2^37) stays within 64 bits.
constexpr double kMaxEdgeX = 68719476736.0;  // 2^36

// Rounded half away from zero, limited to +-kMaxEdgeX; NaN gives 0.
std::int64_t RoundEdge(double v)
{
    if (!(v == v)) return 0;
    if (v > kMaxEdgeX) v = kMaxEdgeX;
    if (v < -kMaxEdgeX) v = -kMaxEdgeX;
    return static_cast<std::int64_t>(v < 0 ? v - 0.5 : v + 0.5);
}

// Rounded half away from zero, without a branch (the sign of channel differences is random).
int RoundSmall(double v) { return static_cast<int>(v + std::copysign(0.5, v)); }

// Truncated toward zero into the int range; NaN gives 0.
int TruncRow(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

inline std::uint8_t Clamp(std::int64_t v, std::int64_t hi)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > hi ? hi : v));
}

// Values beyond an edge: the alpha (the last value) clamped into 0..255, each colour into
// 0..alpha, so that extrapolated translucent colours stay premultiplied.
inline void WriteClamped(DeviceColor& out, const std::int64_t* base, const std::int64_t* acc,
                         int count)
{
    const int a = count - 1;
    const std::uint8_t alpha = Clamp(base[a] + (acc[a] >> kFractionShift), 255);
    out.c[a] = alpha;
    for (int i = 0; i < a; ++i) out.c[i] = Clamp(base[i] + (acc[i] >> kFractionShift), alpha);
}

}  // namespace

void GouraudEdge::Init(double ax, double ay, const DeviceColor& ac, double bx, double by,
                       const DeviceColor& bc, int n)
{
    x1 = ax - 0.5;
    y1 = ay - 0.5;
    dx = bx - ax;
    const double dy = by - ay;
    inv_dy = dy < 0.00001 ? 100000.0 : 1.0 / dy;
    channels = n;
    for (int i = 0; i <= n; ++i) {
        c1[i] = ac.c[i];
        dc[i] = bc.c[i] - ac.c[i];
        v[i] = c1[i];
    }
    x = 0;
}

void GouraudEdge::Calc(double y) { CalcValues<0>(y); }

template <int Values>
inline void GouraudEdge::CalcValues(double y)
{
    const int count = Values > 0 ? Values : channels + 1;
    double k = (y - y1) * inv_dy;
    if (!(k > 0)) k = 0;  // NaN included
    if (k > 1) k = 1;
    for (int i = 0; i < count; ++i) v[i] = c1[i] + RoundSmall(dc[i] * k);
    x = RoundEdge((x1 + dx * k) * kEdgeScale);
}

GouraudSpan::GouraudSpan(int n, const DeviceColor& colour0, const DeviceColor& colour1,
                         const DeviceColor& colour2, double x0, double y0, double x1, double y1,
                         double x2, double y2)
    : m_channels(n)
{
    MVN_ASSERT(n >= 0 && n < static_cast<int>(DeviceColor::kMaxChannels),
               "mvn::PDF::Raster::GouraudSpan::GouraudSpan", "Unsupported channel count");
    m_vertices[0].colour = colour0;
    m_vertices[1].colour = colour1;
    m_vertices[2].colour = colour2;
    SetTriangle(x0, y0, x1, y1, x2, y2);
}

void GouraudSpan::SetTriangle(double x0, double y0, double x1, double y1, double x2, double y2)
{
    m_vertices[0].x = x0;
    m_vertices[0].y = y0;
    m_vertices[1].x = x1;
    m_vertices[1].y = y1;
    m_vertices[2].x = x2;
    m_vertices[2].y = y2;
    m_outline_x[0] = x0;
    m_outline_y[0] = y0;
    m_outline_cmd[0] = e_cmd_move_to;
    m_outline_x[1] = x1;
    m_outline_y[1] = y1;
    m_outline_cmd[1] = e_cmd_line_to;
    m_outline_x[2] = x2;
    m_outline_y[2] = y2;
    m_outline_cmd[2] = e_cmd_line_to;
    m_outline_x[3] = 0;
    m_outline_y[3] = 0;
    m_outline_cmd[3] = e_cmd_stop;
    m_vertex = 0;
}

void GouraudSpan::Prepare()
{
    // Top, middle and bottom corner by y, with strict comparisons.
    Vertex c[3] = {m_vertices[0], m_vertices[1], m_vertices[2]};
    if (m_vertices[0].y > m_vertices[2].y) {
        c[0] = m_vertices[2];
        c[2] = m_vertices[0];
    }
    if (c[0].y > c[1].y) std::swap(c[0], c[1]);
    if (c[1].y > c[2].y) std::swap(c[1], c[2]);

    m_y2 = TruncRow(c[1].y);
    m_swap = (c[1].x - c[2].x) * (c[2].y - c[0].y) - (c[1].y - c[2].y) * (c[2].x - c[0].x) < 0.0;
    m_edge1.Init(c[0].x, c[0].y, c[0].colour, c[2].x, c[2].y, c[2].colour, m_channels);
    m_edge2.Init(c[0].x, c[0].y, c[0].colour, c[1].x, c[1].y, c[1].colour, m_channels);
    m_edge3.Init(c[1].x, c[1].y, c[1].colour, c[2].x, c[2].y, c[2].colour, m_channels);
}

template <int Values>
void GouraudSpan::GenerateRow(DeviceColor* out, int x, const GouraudEdge& left,
                              const GouraudEdge& right, unsigned len) const
{
    const int count = Values > 0 ? Values : m_channels + 1;
    std::int64_t nlen = left.x < right.x ? right.x - left.x : left.x - right.x;
    if (nlen <= 0) nlen = 1;

    std::int64_t base[GouraudEdge::kMaxValues];
    std::int64_t inc[GouraudEdge::kMaxValues];
    std::int64_t acc[GouraudEdge::kMaxValues];
    // The steps: differences of at most 255 << 14, so a run longer than that steps by 0, and
    // shorter runs divide in 32 bits.
    const bool short_run = nlen <= (255 << kFractionShift);
    const std::int32_t nlen32 = short_run ? static_cast<std::int32_t>(nlen) : 1;
    for (int i = 0; i < count; ++i) {
        base[i] = left.v[i];
        inc[i] = short_run ? (right.v[i] - left.v[i]) * (1 << kFractionShift) / nlen32 : 0;
    }

    std::int64_t start = left.x - static_cast<std::int64_t>(x) * kEdgeScale;
    for (int i = 0; i < count; ++i) acc[i] = -inc[i] * start;
    nlen += start;

    const int a = count - 1;  // the alpha
    // Left of the left edge: clamped.
    while (len && start > 0) {
        WriteClamped(*out, base, acc, count);
        for (int i = 0; i < count; ++i) acc[i] += inc[i] * kEdgeScale;
        nlen -= kEdgeScale;
        start -= kEdgeScale;
        ++out;
        --len;
    }
    // Between the edges: the interpolated values as they are (their low 8 bits), colours no
    // higher than the alpha.
    while (len && nlen > 0) {
        const std::uint8_t alpha = static_cast<std::uint8_t>(base[a] + (acc[a] >> kFractionShift));
        out->c[a] = alpha;
        acc[a] += inc[a] * kEdgeScale;
        for (int i = 0; i < a; ++i) {
            const std::uint8_t c = static_cast<std::uint8_t>(base[i] + (acc[i] >> kFractionShift));
            out->c[i] = c < alpha ? c : alpha;
            acc[i] += inc[i] * kEdgeScale;
        }
        nlen -= kEdgeScale;
        ++out;
        --len;
    }
    // Right of the right edge: clamped.
    while (len) {
        WriteClamped(*out, base, acc, count);
        for (int i = 0; i < count; ++i) acc[i] += inc[i] * kEdgeScale;
        ++out;
        --len;
    }
}

void GouraudSpan::Generate(DeviceColor* colours, int x, int y, unsigned len)
{
    switch (m_channels) {
    case 3: GenerateT<4>(colours, x, y, len); break;
    case 4: GenerateT<5>(colours, x, y, len); break;
    case 1: GenerateT<2>(colours, x, y, len); break;
    default: GenerateT<0>(colours, x, y, len); break;
    }
}

template <int Values>
void GouraudSpan::GenerateT(DeviceColor* colours, int x, int y, unsigned len)
{
    m_edge1.CalcValues<Values>(y);
    const GouraudEdge* left = &m_edge1;
    const GouraudEdge* right;
    if (y <= m_y2) {
        m_edge2.CalcValues<Values>(y + m_edge2.inv_dy);
        right = &m_edge2;
    } else {
        m_edge3.CalcValues<Values>(y - m_edge3.inv_dy);
        right = &m_edge3;
    }
    if (m_swap) std::swap(left, right);
    GenerateRow<Values>(colours, x, *left, *right, len);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
