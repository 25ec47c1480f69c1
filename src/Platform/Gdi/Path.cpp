/*
 * Records a path as op codes plus a flat coordinate list, to be read in step.
 */
#include "Platform/Gdi/Path.h"

#include <cmath>

namespace mvn {
namespace Platform {
namespace Gdi {

void Path::Add(double x, double y)
{
    // A non-finite point is still stored, keeping coordinates aligned with ops.
    if (!std::isfinite(x) || !std::isfinite(y)) m_all_finite = false;
    m_points.push_back(x);
    m_points.push_back(y);
}

void Path::MoveTo(double x, double y)
{
    m_ops.push_back(e_move);
    Add(x, y);
}

void Path::LineTo(double x, double y)
{
    m_ops.push_back(e_line);
    Add(x, y);
}

void Path::BezierTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    m_ops.push_back(e_bezier);
    Add(x1, y1);
    Add(x2, y2);
    Add(x3, y3);
}

// Consumes no coordinates, unlike a move or line (2) or bezier (6).
void Path::CloseFigure() { m_ops.push_back(e_close); }

}  // namespace Gdi
}  // namespace Platform
}  // namespace mvn
