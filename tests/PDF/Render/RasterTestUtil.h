#pragma once
// Helpers shared by the scanline engine tests: dense coverage maps swept from a shape source,
// and the exact per-pixel area oracle.

#include "PDF/Render/PackedScanline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace mvn::test {

using mvn::PDF::Raster::PackedScanline;

struct Pt {
    double x;
    double y;
};
using Contour = std::vector<Pt>;
using Polygon = std::vector<Contour>;

// Coverage per pixel, sparse; pixels never emitted read as 0.
struct CoverageMap {
    std::map<std::pair<int, int>, int> px;  // (y, x) -> coverage
    int rows = 0;
    int At(int x, int y) const
    {
        auto it = px.find({y, x});
        return it == px.end() ? 0 : it->second;
    }
};

// Adds one swept row; every pixel must be emitted at most once.
inline void AddRow(CoverageMap& map, const PackedScanline& sl)
{
    ++map.rows;
    for (const PackedScanline::Span& s : sl) {
        const int n = s.len < 0 ? -s.len : s.len;
        for (int i = 0; i < n; ++i) {
            const int c = s.len < 0 ? s.covers[0] : s.covers[i];
            map.px[{sl.GetY(), s.x + i}] = c;
        }
    }
}

// Sweeps a whole shape source (rasterizer or storage).
template <class Source>
CoverageMap Collect(Source& src)
{
    CoverageMap map;
    PackedScanline sl;
    if (!src.RewindScanlines()) return map;
    sl.Reset(src.GetMinX(), src.GetMaxX());
    while (src.SweepScanline(sl)) AddRow(map, sl);
    return map;
}

template <class Ras>
void FeedPolygon(Ras& ras, const Polygon& poly)
{
    for (const Contour& c : poly) {
        if (c.empty()) continue;
        ras.MoveTo(c[0].x, c[0].y);
        for (size_t i = 1; i < c.size(); ++i) ras.LineTo(c[i].x, c[i].y);
        ras.ClosePolygon();
    }
}

// ---- The oracle ----
//
// For every pixel of a window it computes, in double precision, the exact integral of the
// polygon's signed winding number over the pixel square: an edge running from (xa, ya) to
// (xb, yb) inside one pixel row adds, to the pixel column [c, c + 1], the signed integral
// over y of the part of the column that lies right of the edge, clamp(c + 1 - x(y), 0, 1).
// This is the quantity the cell rasterizer accumulates in integers, so the oracle applies the
// same mapping to it: |integral| in 1/256 units, folded with period 512 for even-odd, limited
// to 255, then gamma. No sampling is involved: the integral of the clamped linear function is
// taken in closed form, and pixels right of an edge piece get its full height through a
// running sum. Test polygons use vertices on the 1/256 grid, so the rasterizer sees exactly
// the geometry the oracle integrates.
class Oracle {
public:
    Oracle(int x0, int y0, int w, int h)
        : m_x0(x0), m_y0(y0), m_w(w), m_h(h), m_w2(size_t(w) * h, 0.0)
    {
    }

    void AddPolygon(const Polygon& poly)
    {
        std::vector<double> carry(size_t(m_w) + 1);
        for (int r = 0; r < m_h; ++r) {
            std::fill(carry.begin(), carry.end(), 0.0);
            double* row = &m_w2[size_t(r) * m_w];
            const double band0 = m_y0 + r;
            for (const Contour& c : poly) {
                for (size_t i = 0; i < c.size(); ++i) {
                    const Pt& a = c[i];
                    const Pt& b = c[(i + 1) % c.size()];
                    AddEdgePiece(row, carry, a, b, band0);
                }
            }
            double run = 0;
            for (int x = 0; x < m_w; ++x) {
                run += carry[size_t(x)];
                row[x] += run;
            }
        }
    }

    // Exact winding integral of pixel (x, y), in pixels (1.0 = one full pixel of winding 1).
    double Winding(int x, int y) const { return m_w2[size_t(y - m_y0) * m_w + size_t(x - m_x0)]; }

    // The coverage level before gamma (a real number in 0..255).
    double Level(int x, int y, bool evenOdd) const
    {
        double c = std::fabs(Winding(x, y) * 256.0);
        if (evenOdd) {
            c = std::fmod(c, 512.0);
            if (c > 256.0) c = 512.0 - c;
        }
        return c > 255.0 ? 255.0 : c;
    }

private:
    static double F(double u) { return u <= 0 ? 0 : (u < 1 ? 0.5 * u * u : u - 0.5); }

    void AddEdgePiece(double* row, std::vector<double>& carry, const Pt& a, const Pt& b,
                      double band0) const
    {
        if (a.y == b.y) return;
        const double band1 = band0 + 1.0;
        const double lo = std::min(a.y, b.y);
        const double hi = std::max(a.y, b.y);
        if (hi <= band0 || lo >= band1) return;
        const double ya = std::clamp(a.y, band0, band1);
        const double yb = std::clamp(b.y, band0, band1);
        if (ya == yb) return;
        const double k = (b.x - a.x) / (b.y - a.y);
        const double xa = (ya == a.y) ? a.x : a.x + (ya - a.y) * k;
        const double xb = (yb == b.y) ? b.x : a.x + (yb - a.y) * k;
        const double dy = yb - ya;

        const double xmin = std::min(xa, xb);
        const double xmax = std::max(xa, xb);
        const double cminD = std::floor(xmin);
        const double cmaxD = std::floor(xmax);
        // Columns right of the piece get its whole signed height.
        if (cmaxD + 1 <= m_x0)
            carry[0] += dy;
        else if (cmaxD + 1 < m_x0 + m_w)
            carry[size_t(cmaxD + 1 - m_x0)] += dy;
        const int c0 = int(std::max(cminD, double(m_x0)));
        const int c1 = int(std::min(cmaxD, double(m_x0 + m_w - 1)));
        for (int c = c0; c <= c1; ++c) {
            double v;
            if (xa == xb) {
                v = dy * std::clamp(c + 1 - xa, 0.0, 1.0);
            } else {
                const double ua = c + 1 - xa;
                const double ub = c + 1 - xb;
                v = dy / (ub - ua) * (F(ub) - F(ua));
            }
            row[c - m_x0] += v;
        }
    }

    int m_x0, m_y0, m_w, m_h;
    std::vector<double> m_w2;
};

}  // namespace mvn::test
