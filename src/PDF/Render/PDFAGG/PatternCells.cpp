#include "PDF/Render/PDFAGG/PatternCells.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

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
    m_p = p;
    m_xstep = xstep;
    m_ystep = ystep;

    // The cell's thickness across each pair of sides: its area over the length of the sides.
    across_x = 0;
    across_y = 0;
    mean_x = 1;
    mean_y = 1;
    const double area = std::fabs(p.m_a * p.m_d - p.m_b * p.m_c);
    const double x_side = std::hypot(p.m_a, p.m_b);  // the length of P's unit x
    const double y_side = std::hypot(p.m_c, p.m_d);
    const double thick_x = xstep * area / y_side;
    const double thick_y = ystep * area / x_side;
    if (Finite({thick_x, thick_y}) && thick_x > 0 && thick_y > 0) {
        across_x = thick_x;
        across_y = thick_y;
        if (WholePixels(across_x) <= 1) mean_x = kMeanSamples;
        if (WholePixels(across_y) <= 1) mean_y = kMeanSamples;
        if (HasMeanAxis()) DrawAcross();
    }

    xs = mean_x > 1 ? kMeanSamples : xstep * sx;
    ys = mean_y > 1 ? kMeanSamples : ystep * sy;
    if (!Finite({bbox.x2 - bbox.x1, bbox.y2 - bbox.y1, xs, ys}) || bbox.x2 == bbox.x1 ||
        bbox.y2 == bbox.y1 || xs == 0 || ys == 0)
        return false;
    return true;
}

void PatternCell::DrawAcross()
{
    // Along the other axis of a cell averaged along one, at most kMostMeanSide pixels.
    const double most = HasMeanAxis() ? kMostMeanSide : std::numeric_limits<double>::infinity();
    sx = (mean_x > 1 ? kMeanSamples : std::min(across_x, most)) / m_xstep;
    sy = (mean_y > 1 ? kMeanSamples : std::min(across_y, most)) / m_ystep;
    image_matrix = m_p * Common::Matrix2D(1 / sx, 0, 0, 1 / sy, 0, 0);
    decomposed =
        Finite({sx, sy, image_matrix.m_a, image_matrix.m_b, image_matrix.m_c, image_matrix.m_d}) &&
        sx > 0 && sy > 0;
}

bool PatternCell::Fit(double room_width, double room_height)
{
    if (HasMeanAxis()) {
        const double columns = WholePixels(xs / mean_x);
        const double rows = WholePixels(ys / mean_y);
        return decomposed && columns * rows <= room_width * room_height;
    }
    if (decomposed && FitsIn(room_width, room_height)) return true;
    if (!(across_x > 0)) return false;
    const PatternCell larger = *this;
    DrawAcross();
    xs = m_xstep * sx;
    ys = m_ystep * sy;
    if (decomposed && Finite({xs, ys}) && FitsIn(room_width, room_height) && HasScaledBox())
        return true;
    *this = larger;
    return false;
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

PatternCell PatternCell::Averaged() const
{
    PatternCell cell = *this;
    if (!HasMeanAxis()) return cell;
    cell.width = width / mean_x;
    cell.height = height / mean_y;
    cell.sx = sx / mean_x;
    cell.sy = sy / mean_y;
    cell.xs = xs / mean_x;
    cell.ys = ys / mean_y;
    cell.mean_x = 1;
    cell.mean_y = 1;
    // The positions in the averaged cell: along an axis not averaged those of the drawn cell;
    // along an averaged one, whose pixel repeats itself, positions across the other axis, a pixel
    // to kAveragedSpan device pixels (both averaged: the device's axes).
    const Common::Matrix2D to_cell = image_matrix.Inverse();
    constexpr double k = 1.0 / kAveragedSpan;
    double ua = to_cell.m_a;  // u = ua x + uc y + uh, v = vb x + vd y + vv
    double uc = to_cell.m_c;
    double uh = to_cell.m_h;
    double vb = to_cell.m_b / mean_y;
    double vd = to_cell.m_d / mean_y;
    double vv = to_cell.m_v / mean_y;
    if (mean_x > 1 && mean_y > 1) {
        ua = vd = k;
        uc = uh = vb = vv = 0;
    } else if (mean_x > 1) {
        const double n = std::hypot(vb, vd);
        ua = -vd / n * k;
        uc = vb / n * k;
        uh = 0;
    } else {
        const double n = std::hypot(ua, uc);
        vb = -uc / n * k;
        vd = ua / n * k;
        vv = 0;
    }
    cell.image_matrix = Common::Matrix2D(ua, vb, uc, vd, uh, vv).Inverse();
    return cell;
}

void PatternCell::AveragePixels(const std::uint8_t* from, int from_stride, int bytes,
                                std::uint8_t* to, int to_stride) const
{
    const int columns = width / mean_x;
    const int rows = height / mean_y;
    const unsigned count = static_cast<unsigned>(mean_x * mean_y);
    std::vector<unsigned> sums(static_cast<std::size_t>(columns) * bytes);
    for (int y = 0; y < rows; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int j = 0; j < mean_y; ++j) {
            const std::uint8_t* row =
                from + static_cast<std::ptrdiff_t>(y * mean_y + j) * from_stride;
            for (int x = 0; x < columns; ++x) {
                unsigned* sum = &sums[static_cast<std::size_t>(x) * bytes];
                const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * mean_x * bytes;
                for (int i = 0; i < mean_x; ++i, pixel += bytes)
                    for (int b = 0; b < bytes; ++b) sum[b] += pixel[b];
            }
        }
        std::uint8_t* out = to + static_cast<std::ptrdiff_t>(y) * to_stride;
        for (std::size_t k = 0; k < sums.size(); ++k)
            out[k] = static_cast<std::uint8_t>((sums[k] + count / 2) / count);
    }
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
