#include "PDF/Render/PDFAGG/PatternCells.h"

#include <algorithm>
#include <initializer_list>

#include "PDF/ElementGeometry.h"
#include "PDF/GState.h"
#include "PDF/PatternColor.h"

namespace mvn {
namespace PDF {

namespace {

// A matrix entry this close to the identity's counts as the identity's.
constexpr double kIdentityTolerance = 0.001;

bool NearIdentity(const Common::Matrix2D& m)
{
    return std::fabs(m.m_a - 1) <= kIdentityTolerance &&
           std::fabs(m.m_d - 1) <= kIdentityTolerance && std::fabs(m.m_b) <= kIdentityTolerance &&
           std::fabs(m.m_c) <= kIdentityTolerance;
}

bool Finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Cell positions beyond this many pixels are not folded into the cell (the fill's positions
// stop at about two million pixels).
constexpr double kMostFoldedPosition = 1 << 20;

// Each pass of PatternToDevice takes the origin some 2^52 times nearer: enough for the largest
// doubles.
constexpr int kMostOriginPasses = 24;

// The pixels lo..hi (whole numbers) of an axis of a cell `size` pixels long folded into one
// period: one run, or two where the range wraps round the cell's end and takes at most three
// quarters of the axis (each run is drawn apart, reading the cell's content again); else the
// whole axis.
int FoldRun(double lo, double hi, int size, double (&runs)[2][2])
{
    runs[0][0] = 0;
    runs[0][1] = size;
    if (!(hi - lo < size)) return 1;
    const double start = lo - std::floor(lo / size) * size;
    const double end = start + (hi - lo);
    if (end <= size) {
        runs[0][0] = start;
        runs[0][1] = end;
        return 1;
    }
    if (4 * (hi - lo) > 3.0 * size) return 1;
    runs[0][0] = start;
    runs[0][1] = size;
    runs[1][0] = 0;
    runs[1][1] = end - size;
    return 2;
}

}  // namespace

bool PatternCell::Measure(const Common::Matrix2D& p, const Rect& box, double xstep, double ystep)
{
    Common::Matrix2D translation, rotation, scale, skew;
    decomposed = p.Decompose(translation, rotation, scale, skew);
    sx = 1;
    sy = 1;
    Common::Matrix2D rest;
    if (decomposed) {
        sx = scale.m_a;
        sy = scale.m_d;
        rest = rotation * skew;
        if (!NearIdentity(rest)) {
            const double larger = std::max(std::fabs(sx), std::fabs(sy));
            rest =
                rest * Common::Matrix2D(std::fabs(sx) / larger, 0, 0, std::fabs(sy) / larger, 0, 0);
            sx = std::copysign(larger, sx);
            sy = std::copysign(larger, sy);
        }
    }
    Common::Matrix2D flip;
    if (sy < 0) {
        flip.m_d = -1;
        sy = -sy;
    }
    if (sx < 0) {
        flip.m_a = -1;
        sx = -sx;
    }
    image_matrix = translation * rest * flip;

    bbox = box;
    xs = xstep * sx;
    ys = ystep * sy;
    if (!Finite({bbox.x2 - bbox.x1, bbox.y2 - bbox.y1, xs, ys}) || bbox.x2 == bbox.x1 ||
        bbox.y2 == bbox.y1 || xs == 0 || ys == 0)
        return false;
    tiny = xs <= kTinyCellStep && ys <= kTinyCellStep;
    return true;
}

bool PatternCell::FitPeriod()
{
    width = xs < kMinCellStep ? 0 : static_cast<int>(WholePixels(xs));
    height = ys < kMinCellStep ? 0 : static_cast<int>(WholePixels(ys));
    if (width <= 0 || height <= 0) return false;
    const double kx = width / xs;
    const double ky = height / ys;
    sx *= kx;
    sy *= ky;
    xs = width;
    ys = height;
    image_matrix = image_matrix * Common::Matrix2D(1 / kx, 0, 0, 1 / ky, 0, 0);
    return true;
}

int PatternCell::ReadParts(const Rect& area, Rect (&parts)[4]) const
{
    parts[0] = WholeCell();
    const Common::Matrix2D& m = image_matrix;
    const double det = m.m_a * m.m_d - m.m_b * m.m_c;
    if (det == 0 || !std::isfinite(det) || !(area.x2 > area.x1) || !(area.y2 > area.y1)) return 1;
    Rect cell;
    TransformRect(area.x1, area.y1, area.x2, area.y2, cell, m.Inverse());
    const double u1 = cell.x1, v1 = cell.y1, u2 = cell.x2, v2 = cell.y2;
    if (!Finite({u1, v1, u2, v2}) || std::fabs(u1) > kMostFoldedPosition ||
        std::fabs(u2) > kMostFoldedPosition || std::fabs(v1) > kMostFoldedPosition ||
        std::fabs(v2) > kMostFoldedPosition)
        return 1;
    // A pixel centre at position p reads the pixels floor(p - 0.5) and the one after it.
    double columns[2][2];
    double rows[2][2];
    const int nx = FoldRun(std::floor(u1 - 0.5) - kReadMargin,
                           std::floor(u2 - 0.5) + 2 + kReadMargin, width, columns);
    const int ny = FoldRun(std::floor(v1 - 0.5) - kReadMargin,
                           std::floor(v2 - 0.5) + 2 + kReadMargin, height, rows);
    int n = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            parts[n++] = Rect(columns[i][0], rows[j][0], columns[i][1], rows[j][1]);
    return n;
}

bool PatternCell::HasScaledBox() const
{
    const double bw = (bbox.x2 - bbox.x1) * sx;
    const double bh = (bbox.y2 - bbox.y1) * sy;
    return Finite({bbox.x1 * sx, bbox.y1 * sy, bw, bh}) && bw != 0 && bh != 0;
}

bool PatternCell::HasSeveralTiles() const
{
    const double bx = bbox.x1 * sx;
    const double by = bbox.y1 * sy;
    double first = 0;
    return MeetingCells(bx, bx + (bbox.x2 - bbox.x1) * sx, xs, 0, width, first) > 1 ||
           MeetingCells(by, by + (bbox.y2 - bbox.y1) * sy, ys, 0, height, first) > 1;
}

Common::Matrix2D PatternToDevice(const Common::Matrix2D& outer, const Common::Matrix2D& matrix,
                                 double xstep, double ystep, double x, double y)
{
    Common::Matrix2D m = matrix;
    Common::Matrix2D p = outer * m;
    if (!(xstep > 0) || !(ystep > 0)) return p;
    // A product i * xstep of more than 53 bits is rounded, and an origin taken back by it is
    // left as far away as that rounding (2^67 points from 10^36): it is taken back again from
    // there, each pass some 2^52 times nearer, until the point lies within a step and a half
    // (a point a rounding error past half a step is left there, not sent a step back and forth).
    for (int pass = 0; pass < kMostOriginPasses; ++pass) {
        const double det = p.m_a * p.m_d - p.m_b * p.m_c;
        if (det == 0 || !std::isfinite(det)) break;
        // The point in pattern space, and the lattice point nearest it.
        double u = x;
        double v = y;
        p.Inverse().Mult(u, v);
        const double i = std::round(u / xstep);
        const double j = std::round(v / ystep);
        if (!Finite({i, j}) ||
            (pass == 0 ? i == 0 && j == 0 : std::fabs(i) <= 1 && std::fabs(j) <= 1))
            break;
        const Common::Matrix2D moved = m * Common::Matrix2D(1, 0, 0, 1, i * xstep, j * ystep);
        const Common::Matrix2D near = outer * moved;
        if (!Finite({near.m_h, near.m_v})) break;
        m = moved;
        p = near;
    }
    return p;
}

int MeetingCells(double low, double high, double step, double from, double to, double& k)
{
    const double first = std::floor((from - high) / step);
    if (!std::isfinite(first)) return 0;
    // Past 2^53 an index has no next one, and the loop below would not end: such a first cell
    // lies more than 2^53 steps from the range, past a box spanning as many (or so far away that
    // nothing can be told): several.
    if (!(std::fabs(first) < kExactTileIndex)) {
        k = first;
        return 2;
    }
    int count = 0;
    // The cells that meet are consecutive, and one of the first two here is the first of them.
    for (double i = first; i <= first + 3 && count < 2; ++i) {
        if (low + i * step < to && high + i * step > from) {
            if (count++ == 0) k = i;
        }
    }
    return count;
}

bool TileIndices::Next(double& value)
{
    if (!m_centre_out) {
        value = m_first + m_distance;
        if (value > m_last) return false;
        ++m_distance;
        return true;
    }
    for (;;) {
        const double below = m_centre - m_distance;
        const double above = m_centre + m_distance;
        if (below < m_first && above > m_last) return false;
        if (!m_above_next) {
            m_above_next = m_distance != 0;
            if (m_distance == 0) ++m_distance;
            if (below >= m_first) {
                value = below;
                return true;
            }
        } else {
            m_above_next = false;
            ++m_distance;
            if (above <= m_last) {
                value = above;
                return true;
            }
        }
    }
}

PatternCellKey PatternCellKey::Make(const GState& gs, bool fill, const Common::Matrix2D& p,
                                    int width, int height, int pixel_bytes, bool anti_alias,
                                    int nesting, const std::vector<SDF::Obj*>& chain,
                                    const PatternRoute& route)
{
    const PatternColor& pattern = fill ? gs.GetFillPattern() : gs.GetStrokePattern();
    PatternCellKey key;
    key.pattern = pattern.GetSDFObj();
    key.fill = fill;
    key.a = p.m_a;
    key.b = p.m_b;
    key.c = p.m_c;
    key.d = p.m_d;
    key.width = width;
    key.height = height;
    key.pixel_bytes = pixel_bytes;
    key.anti_alias = anti_alias;
    key.nesting = nesting;
    key.chain = chain;
    key.route = route.Steps();
    if (pattern.GetType() == PatternColor::e_uncolored_tiling_pattern) {
        // The colour the reader gives the cell's content (ElementReader::PatternBegin).
        key.space = fill ? gs.GetFillColorSpace() : gs.GetStrokeColorSpace();
        if (key.space.IsNotNull() && key.space.GetType() == ColorSpace::e_pattern) {
            const ColorSpace base = key.space.GetBaseColorSpace();
            const Common::ColorValue& color = fill ? gs.GetFillColor() : gs.GetStrokeColor();
            if (base.IsNotNull()) {
                const int n = std::min(base.GetComponentNum(), color.GetColorantCount());
                key.color.assign(color.Data(), color.Data() + std::max(n, 0));
            }
        }
    }
    return key;
}

bool PatternCellKey::operator==(const PatternCellKey& other) const
{
    return pattern == other.pattern && fill == other.fill && a == other.a && b == other.b &&
           c == other.c && d == other.d && width == other.width && height == other.height &&
           pixel_bytes == other.pixel_bytes && anti_alias == other.anti_alias &&
           nesting == other.nesting && chain == other.chain && route == other.route &&
           space == other.space && color == other.color;
}

}  // namespace PDF
}  // namespace mvn
