/*
 * Confines an outline to a box: edges inside are copied to the output path, and each stretch
 * outside is replaced by a path along the box's border that winds round the inside in the same
 * way. Vertices come in through AddVertex, Line cuts them into pieces in m_points and m_outside,
 * and Close writes a subpath out once its start is reached again. Whole turns round the box are
 * only summed in m_loops, so Finish has to follow the last vertex: it closes the open subpath and
 * writes those turns as box figures.
 */
#include "PDF/Render/PDFAGG/BoxedOutline.h"

#include <algorithm>
#include <cmath>

#include "Common/ExactCrossing.h"
#include "Common/Matrix2D.h"
#include "PDF/Render/ScanlineRasterizer.h"

namespace mvn {
namespace PDF {

using Raster::PointD;

BoxedOutline::BoxedOutline(Platform::Gdi::Path& path, double x1, double y1, double x2, double y2,
                           bool winding)
    : m_path(path), m_winding(winding)
{
    m_box.Set(x1, y1, x2, y2);
    m_perimeter = 2 * ((m_box.x2 - m_box.x1) + (m_box.y2 - m_box.y1));
    m_path.Clear();
}

void BoxedOutline::AddVertex(double x, double y, unsigned cmd)
{
    if (Raster::IsVertexCommand(cmd)) {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            // The vertex is dropped, so the next finite one is joined to the last accepted; the
            // flag stays down for the whole outline.
            m_finite = false;
            return;
        }
        // A line-to with no subpath open starts one, as a move-to does.
        if (cmd == Raster::e_cmd_move_to || !m_open) {
            Close();
            m_start_x = m_x = x;
            m_start_y = m_y = y;
            m_open = true;
            m_points.assign(
                1, PointD{std::clamp(x, m_box.x1, m_box.x2), std::clamp(y, m_box.y1, m_box.y2)});
            // Kept parallel to m_points: entry i tells of the edge ending at point i, so the first
            // is a filler.
            m_outside.assign(1, 0);
        } else {
            Line(x, y);
        }
    } else if ((cmd & Raster::e_cmd_end_poly) == Raster::e_cmd_end_poly &&
               (cmd & Raster::e_flag_close)) {
        Close();
    }
}

void BoxedOutline::Line(double x, double y)
{
    const Raster::ClipBox<double>& b = m_box;
    Common::LineCrossing c[4];
    int n = 0;
    const unsigned f1 = b.Flags(m_x, m_y);
    const unsigned f2 = b.Flags(x, y);
    // Crossings are needed only if an end is outside and the ends share no outer side; otherwise
    // the line is wholly inside or cannot enter the box.
    if ((f1 | f2) && !(f1 & f2))
        n = Common::CrossBoxLines(Common::Matrix2D(), m_x, m_y, x, y, b.x1, b.y1, b.x2, b.y2, c);
    Raster::ForEachPiece(
        b, m_x, m_y, x, y, c, n, [&](int, double, double, double bx, double by, unsigned f) {
            m_points.push_back(PointD{std::clamp(bx, b.x1, b.x2), std::clamp(by, b.y1, b.y2)});
            m_outside.push_back(f != 0);
        });
    // The unclamped end is kept, as the next line's crossings depend on its true direction.
    m_x = x;
    m_y = y;
}

// Position along the border from corner (x1, y1), by way of (x2, y1), (x2, y2) and (x1, y2). In a
// box 10 wide and 4 high from (0, 0), point (10, 3) is at 13 and (0, 3) at 25, of 28.
double BoxedOutline::Along(const PointD& p) const
{
    const Raster::ClipBox<double>& b = m_box;
    const double w = b.x2 - b.x1;
    const double h = b.y2 - b.y1;
    const double x = std::clamp(p.x, b.x1, b.x2);
    const double y = std::clamp(p.y, b.y1, b.y2);
    // The nearest side (a point of a run outside is on the edge; a rounding may leave one off).
    const double d[4] = {y - b.y1, b.x2 - x, b.y2 - y, x - b.x1};
    const int side = static_cast<int>(std::min_element(d, d + 4) - d);
    switch (side) {
    case 0: return x - b.x1;
    case 1: return w + (y - b.y1);
    case 2: return w + h + (b.x2 - x);
    default: return std::fmod(2 * w + h + (b.y2 - y), m_perimeter);
    }
}

// Writes only the corners strictly within the signed length; the caller adds the end point. In
// that box, 5 onward from (8, 0) passes (10, 0) after 2, and the next corner, 4 further, is beyond
// the 3 left.
void BoxedOutline::Walk(const PointD& from, double length)
{
    const Raster::ClipBox<double>& b = m_box;
    const double w = b.x2 - b.x1;
    const double h = b.y2 - b.y1;
    const double at[4] = {0, w, w + h, 2 * w + h};
    const PointD corner[4] = {{b.x1, b.y1}, {b.x2, b.y1}, {b.x2, b.y2}, {b.x1, b.y2}};
    const int step = length > 0 ? 1 : -1;
    double pos = Along(from);
    double left = std::fabs(length);
    // The corners passed, at most four (less than once round).
    for (int k = 0; k < 4; ++k) {
        int next = -1;
        double dist = m_perimeter;
        for (int c = 0; c < 4; ++c) {
            double d = step > 0 ? at[c] - pos : pos - at[c];
            // A corner at the current position counts as a full turn away, so it is not written
            // twice.
            if (d <= 0) d += m_perimeter;
            if (d < dist) {
                dist = d;
                next = c;
            }
        }
        if (next < 0 || !(dist < left)) break;
        m_path.LineTo(corner[next].x, corner[next].y);
        pos = at[next];
        left -= dist;
    }
}

void BoxedOutline::Close()
{
    if (!m_open || m_points.size() < 2) return;
    Line(m_start_x, m_start_y);
    // The cycle of points (the last is the first again) and its edges: edge s from point s to
    // point s + 1 is outside when m_outside[s + 1].
    const std::vector<PointD>& q = m_points;
    const std::size_t k = q.size() - 1;
    const auto along_edge = [&](std::size_t s) {
        double d = Along(q[s + 1]) - Along(q[s]);
        // Takes the shorter way over the seam at position 0: from (0, 0) to (0, 4) is 24 - 0,
        // which becomes -4.
        if (d > m_perimeter / 2) d -= m_perimeter;
        if (d < -m_perimeter / 2) d += m_perimeter;
        return d;
    };
    std::size_t j = k;
    for (std::size_t s = 0; s < k; ++s) {
        if (!m_outside[s + 1]) {
            j = s;
            break;
        }
    }
    if (j == k) {
        // Wholly outside: only its turns round the box count.
        double turns = 0;
        for (std::size_t s = 0; s < k; ++s) turns += along_edge(s);
        // The cycle ends where it began, so the sum is a whole number of perimeters but for
        // rounding.
        m_loops += std::llround(turns / m_perimeter);
    } else {
        // From the end of an inside edge once round.
        const PointD& first = q[(j + 1) % k];
        m_path.MoveTo(first.x, first.y);
        bool run = false;
        PointD from{0, 0};
        double length = 0;
        // The last step is inside edge j itself, so a run still open is written before the loop
        // ends.
        for (std::size_t t = 1; t <= k; ++t) {
            const std::size_t s = (j + t) % k;
            if (m_outside[s + 1]) {
                if (!run) {
                    run = true;
                    from = q[s];
                    length = 0;
                }
                length += along_edge(s);
                continue;
            }
            if (run) {
                // The shorter way, its whole turns kept as loops.
                const double turns = std::trunc(length / m_perimeter);
                m_loops += static_cast<long long>(turns);
                Walk(from, length - turns * m_perimeter);
                m_path.LineTo(q[s].x, q[s].y);
                run = false;
                ++m_elsewhere;
            }
            m_path.LineTo(q[s + 1].x, q[s + 1].y);
            ++m_elsewhere;
        }
        m_path.CloseFigure();
    }
    // A line-to after the close starts at the subpath's start.
    m_points.resize(1);
    m_outside.resize(1);
    m_points[0] = PointD{std::clamp(m_start_x, m_box.x1, m_box.x2),
                         std::clamp(m_start_y, m_box.y1, m_box.y2)};
    m_x = m_start_x;
    m_y = m_start_y;
}

void BoxedOutline::Finish()
{
    Close();
    long long loops = m_loops;
    if (!m_winding) {
        // With even-odd filling only parity matters.
        loops %= 2;
    } else if (loops > m_elsewhere + 1 || loops < -(m_elsewhere + 1)) {
        // Each edge or run counted in m_elsewhere changes the winding by at most 1, so one loop
        // more than their number keeps it from reaching 0: with 3 of them, 10 loops become 4.
        loops = loops > 0 ? m_elsewhere + 1 : -(m_elsewhere + 1);
    }
    const Raster::ClipBox<double>& b = m_box;
    const PointD corner[4] = {{b.x1, b.y1}, {b.x2, b.y1}, {b.x2, b.y2}, {b.x1, b.y2}};
    for (long long i = 0; i < std::llabs(loops); ++i) {
        m_path.MoveTo(corner[0].x, corner[0].y);
        for (int c = 1; c < 4; ++c) {
            const PointD& p = corner[loops > 0 ? c : 4 - c];
            m_path.LineTo(p.x, p.y);
        }
        m_path.CloseFigure();
    }
    m_loops = 0;
}

}  // namespace PDF
}  // namespace mvn
