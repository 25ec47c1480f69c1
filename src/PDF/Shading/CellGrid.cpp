#include "PDF/Shading/CellGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mvn {
namespace PDF {
namespace Shd {

CellGrid::CellGrid(double x1, double y1, double x2, double y2)
    : m_min_x(std::min(x1, x2)),
      m_min_y(std::min(y1, y2)),
      m_max_x(std::max(x1, x2)),
      m_max_y(std::max(y1, y2))
{
    // A box of no extent (or not finite) along an axis: one column or row holds everything.
    const double w = m_max_x - m_min_x;
    const double h = m_max_y - m_min_y;
    m_cols = w > 0 && std::isfinite(w) ? k_cells : 1;
    m_rows = h > 0 && std::isfinite(h) ? k_cells : 1;
    m_cell_w = m_cols > 1 ? w / k_cells : 0;
    m_cell_h = m_rows > 1 ? h / k_cells : 0;
    m_cell_quads.resize(static_cast<std::size_t>(m_cols) * m_rows);
}

int CellGrid::ColumnOf(double x) const
{
    if (m_cols == 1) return 0;
    const double c = std::floor((x - m_min_x) / m_cell_w);
    return !(c > 0) ? 0 : (c >= m_cols ? m_cols - 1 : static_cast<int>(c));
}

int CellGrid::RowOf(double y) const
{
    if (m_rows == 1) return 0;
    const double r = std::floor((y - m_min_y) / m_cell_h);
    return !(r > 0) ? 0 : (r >= m_rows ? m_rows - 1 : static_cast<int>(r));
}

int CellGrid::CellOf(double x, double y) const
{
    if (!(x >= m_min_x && x <= m_max_x && y >= m_min_y && y <= m_max_y)) return -1;
    return RowOf(y) * m_cols + ColumnOf(x);
}

bool CellGrid::Holds(int cell, std::int32_t quad) const
{
    // Quads are added one at a time, so a cell that holds the quad being added ends with it.
    const std::vector<std::int32_t>& q = m_cell_quads[cell];
    return !q.empty() && q.back() == quad;
}

void CellGrid::Mark(std::int32_t quad, int cell)
{
    if (Holds(cell, quad)) return;
    m_cell_quads[cell].push_back(quad);
    m_quad_cells[quad].push_back(cell);
}

void CellGrid::WalkSide(std::int32_t quad, double x0, double y0, double x1, double y1)
{
    int col = ColumnOf(x0);
    int row = RowOf(y0);
    const int end_col = ColumnOf(x1);
    const int end_row = RowOf(y1);
    Mark(quad, row * m_cols + col);

    // Crossing cell boundaries in the order the side meets them.
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const int step_col = dx > 0 ? 1 : -1;
    const int step_row = dy > 0 ? 1 : -1;
    double next_x = inf;
    double delta_x = inf;
    if (m_cols > 1 && dx != 0) {
        const double boundary = m_min_x + (col + (dx > 0 ? 1 : 0)) * m_cell_w;
        next_x = (boundary - x0) / dx;
        delta_x = m_cell_w / std::fabs(dx);
    }
    double next_y = inf;
    double delta_y = inf;
    if (m_rows > 1 && dy != 0) {
        const double boundary = m_min_y + (row + (dy > 0 ? 1 : 0)) * m_cell_h;
        next_y = (boundary - y0) / dy;
        delta_y = m_cell_h / std::fabs(dy);
    }
    // A side crosses at most every column and every row once.
    for (int steps = 0; (col != end_col || row != end_row) && steps < m_cols + m_rows; ++steps) {
        if (next_x < next_y) {
            col += step_col;
            next_x += delta_x;
        } else if (next_y < inf) {
            row += step_row;
            next_y += delta_y;
        } else {
            break;
        }
        if (col < 0 || col >= m_cols || row < 0 || row >= m_rows) break;
        Mark(quad, row * m_cols + col);
    }
    Mark(quad, end_row * m_cols + end_col);
}

void CellGrid::AddQuad(std::int32_t quad, const double (&x)[4], const double (&y)[4],
                       double inside_x, double inside_y)
{
    if (quad < 0) return;
    if (m_quad_cells.size() <= static_cast<std::size_t>(quad)) {
        m_quad_cells.resize(quad + 1);
        m_seen.resize(quad + 1, 0);
    }
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        WalkSide(quad, x[k], y[k], x[n], y[n]);
    }
    // The inside lies within the outline's cells' range; a twisted quad, whose inside point
    // may lie outside its outline, fills no more than that range.
    int min_col = m_cols;
    int max_col = -1;
    int min_row = m_rows;
    int max_row = -1;
    for (const int cell : m_quad_cells[quad]) {
        min_col = std::min(min_col, cell % m_cols);
        max_col = std::max(max_col, cell % m_cols);
        min_row = std::min(min_row, cell / m_cols);
        max_row = std::max(max_row, cell / m_cols);
    }
    // Fill the inside from the inside point's cell up to the outline's cells.
    const int start = CellOf(inside_x, inside_y);
    if (start < 0 || Holds(start, quad)) return;
    if (start % m_cols < min_col || start % m_cols > max_col || start / m_cols < min_row ||
        start / m_cols > max_row)
        return;
    std::vector<int> stack{start};
    Mark(quad, start);
    while (!stack.empty()) {
        const int cell = stack.back();
        stack.pop_back();
        const int col = cell % m_cols;
        const int row = cell / m_cols;
        const int neighbours[4][2] = {
            {col - 1, row}, {col + 1, row}, {col, row - 1}, {col, row + 1}};
        for (const auto& nb : neighbours) {
            if (nb[0] < min_col || nb[0] > max_col || nb[1] < min_row || nb[1] > max_row) continue;
            const int next = nb[1] * m_cols + nb[0];
            if (Holds(next, quad)) continue;
            Mark(quad, next);
            stack.push_back(next);
        }
    }
}

std::vector<std::int32_t> CellGrid::GetNeighbours(std::int32_t quad) const
{
    std::vector<std::int32_t> out;
    if (quad < 0 || static_cast<std::size_t>(quad) >= m_quad_cells.size()) return out;
    // Each quad once: marked with this call's stamp.
    if (++m_stamp == 0) {
        std::fill(m_seen.begin(), m_seen.end(), 0);
        m_stamp = 1;
    }
    m_seen[quad] = m_stamp;
    for (const int cell : m_quad_cells[quad])
        for (const std::int32_t q : m_cell_quads[cell])
            if (m_seen[q] != m_stamp) {
                m_seen[q] = m_stamp;
                out.push_back(q);
            }
    return out;
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
