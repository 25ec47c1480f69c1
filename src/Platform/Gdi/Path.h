#pragma once
// mvn::Platform::Gdi::Path: a figure list for Graphics (moves, lines, cubic Béziers, closes)
// with its fill rule. Coordinates are kept as given; Graphics refuses paths with coordinates
// that are not finite.

#include <cstdint>
#include <vector>

namespace mvn {
namespace Platform {
namespace Gdi {

enum class FillMode { e_winding, e_alternate };

class Path {
public:
    enum Op : std::uint8_t { e_move, e_line, e_bezier, e_close };

    void Clear()
    {
        m_ops.clear();
        m_points.clear();
        m_all_finite = true;
    }
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void BezierTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void CloseFigure();

    void SetFillMode(FillMode mode) { m_fill_mode = mode; }
    FillMode GetFillMode() const { return m_fill_mode; }

    bool IsEmpty() const { return m_ops.empty(); }
    // False when a coordinate is infinite or NaN.
    bool IsFinite() const { return m_all_finite; }
    const std::vector<Op>& GetOps() const { return m_ops; }
    // Two doubles per point: one point for moves and lines, three for Béziers.
    const std::vector<double>& GetPoints() const { return m_points; }

private:
    void Add(double x, double y);

    std::vector<Op> m_ops;
    std::vector<double> m_points;
    FillMode m_fill_mode = FillMode::e_winding;
    bool m_all_finite = true;
};

}  // namespace Gdi
}  // namespace Platform
}  // namespace mvn
