#pragma once
// mvn::PDF::Shd::CellGrid: a 100 by 100 grid of cells over a rectangle that records which
// quads cover which cells, so that the overlap pass of folded patches examines only quads that
// share a cell instead of every pair.

#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {
namespace Shd {

class CellGrid {
public:
    static constexpr int k_cells = 100;

    // A grid over the rectangle (corners in any order). An axis of zero extent has one column
    // (or row) that takes every point.
    CellGrid(double x1, double y1, double x2, double y2);

    // The cell holding (x, y), as row * k_cells + column; a point on the maximum edge goes into
    // the last column or row; -1 for a point outside (or not a number).
    int CellOf(double x, double y) const;
    // Registers quad `quad` (indices may be sparse) in every cell its outline (four corners
    // in order) crosses and, from the cell of the inside point, every cell enclosed by that
    // outline (at most the range of cells the outline spans).
    void AddQuad(std::int32_t quad, const double (&x)[4], const double (&y)[4], double inside_x,
                 double inside_y);
    // The quads that share a cell with `quad`, each once, without it.
    std::vector<std::int32_t> GetNeighbours(std::int32_t quad) const;

private:
    void Mark(std::int32_t quad, int cell);
    bool Holds(int cell, std::int32_t quad) const;
    void WalkSide(std::int32_t quad, double x0, double y0, double x1, double y1);
    // The column of x (or row of y) within the grid, clamped to it.
    int ColumnOf(double x) const;
    int RowOf(double y) const;

    double m_min_x;
    double m_min_y;
    double m_max_x;
    double m_max_y;
    double m_cell_w;
    double m_cell_h;
    int m_cols;
    int m_rows;
    std::vector<std::vector<std::int32_t>> m_cell_quads;
    // Per quad (by index) the cells it occupies.
    std::vector<std::vector<int>> m_quad_cells;
    // Per quad the stamp of the last GetNeighbours that listed it.
    mutable std::vector<std::uint32_t> m_seen;
    mutable std::uint32_t m_stamp = 0;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
