/*
 * Turns segment codes and coordinates into a pull-style stream of vertices, one per vertex() call.
 * Two cursors advance together through the bound arrays, and a segment with several vertices
 * leaves a countdown that later calls work off before the next code is read. Attach must come
 * before reading, and rewind restarts the same data.
 */
#include "PDF/Render/PathDataSource.h"

#include "PDF/Render/ScanlineRasterizer.h"

namespace mvn {
namespace PDF {
namespace Raster {

namespace {
constexpr unsigned kClose = static_cast<unsigned>(e_cmd_end_poly) | e_flag_close;
}

void PathDataSource::Attach(const std::uint8_t* ops, std::size_t op_count, const double* coords,
                            std::size_t coord_count)
{
    m_ops_begin = ops;
    // A null array gets an empty range whatever its count, so the reads below stop at once.
    m_ops_end = ops ? ops + op_count : ops;
    m_coords_begin = coords;
    m_coords_end = coords ? coords + coord_count : coords;
    rewind(0);
}

void PathDataSource::rewind(unsigned)
{
    m_op = m_ops_begin;
    m_coord = m_coords_begin;
    m_pending = 0;
}

bool PathDataSource::Take(std::size_t count, const double*& at)
{
    // Compares what is left, so a failed take moves no cursor.
    if (static_cast<std::size_t>(m_coords_end - m_coord) < count) return false;
    at = m_coord;
    m_coord += count;
    return true;
}

unsigned PathDataSource::Stop()
{
    // With the codes used up, further calls keep returning stop until a rewind.
    m_op = m_ops_end;
    m_pending = 0;
    return e_cmd_stop;
}

unsigned PathDataSource::vertex(double* x, double* y)
{
    if (m_pending) {
        --m_pending;
        // These two points need no range check: case 3 saw all six coordinates before giving out
        // the first.
        if (m_pending_code == 3) {
            *x = m_coord[0];
            *y = m_coord[1];
            m_coord += 2;
            return e_cmd_curve4;
        }
        // Rectangle: three more corners, then the close.
        const double rx = m_rect[0], ry = m_rect[1], rw = m_rect[2], rh = m_rect[3];
        // The count is already lowered, so it runs 3, 2, 1, 0: rectangle 10, 20, 30, 40 starts at
        // (10, 20), then gives (40, 20), (40, 60), (10, 60) and the close, which leaves x and y
        // untouched.
        switch (m_pending) {
        case 3:
            *x = rx + rw;
            *y = ry;
            return e_cmd_line_to;
        case 2:
            *x = rx + rw;
            *y = ry + rh;
            return e_cmd_line_to;
        case 1:
            *x = rx;
            *y = ry + rh;
            return e_cmd_line_to;
        default: return kClose;
        }
    }

    while (m_op < m_ops_end) {
        const std::uint8_t code = *m_op++;
        const double* c = nullptr;
        switch (code) {
        case 1:
        case 2:
            if (!Take(2, c)) return Stop();
            *x = c[0];
            *y = c[1];
            return code == 1 ? e_cmd_move_to : e_cmd_line_to;
        case 3:
            // All three points must be there before the first is given out.
            if (static_cast<std::size_t>(m_coords_end - m_coord) < 6) return Stop();
            Take(2, c);
            *x = c[0];
            *y = c[1];
            m_pending = 2;
            m_pending_code = 3;
            return e_cmd_curve4;
        case 5:
            if (!Take(4, c)) return Stop();
            for (int i = 0; i < 4; ++i) m_rect[i] = c[i];
            *x = c[0];
            *y = c[1];
            m_pending = 4;
            m_pending_code = 5;
            return e_cmd_move_to;
        case 6: return kClose;
        case 7:
            if (!Take(2, c)) return Stop();
            // Continues the while loop, so the caller gets the next segment's vertex instead.
            continue;
        default: return Stop();
        }
    }
    return e_cmd_stop;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
