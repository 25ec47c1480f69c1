#pragma once
// What Coons and tensor-product patches evaluate alike: corner colours, Bernstein weights and
// the box of control points.

#include <algorithm>

#include "PDF/Rect.h"
#include "PDF/Shading/ShadingPatch.h"

namespace mvn {
namespace PDF {
namespace Shd {

// The cubic Bernstein weights at t.
inline void Bernstein(double t, double (&b)[4])
{
    const double s = 1 - t;
    b[0] = s * s * s;
    b[1] = 3 * t * s * s;
    b[2] = 3 * t * t * s;
    b[3] = t * t * t;
}

// The colour at (u, v): bilinear in the corner colours at (0, 0), (0, 1), (1, 1), (1, 0).
inline void EvalCornerColors(const ShadingPatch& patch, MeshVertex& out, double u, double v,
                             int comps)
{
    out.color.SetColorantCount(comps);
    const double w[4] = {(1 - u) * (1 - v), (1 - u) * v, u * v, u * (1 - v)};
    for (int i = 0; i < comps; ++i)
        out.color.Set(i, w[0] * patch.m_colors[0].Get(i) + w[1] * patch.m_colors[1].Get(i) +
                             w[2] * patch.m_colors[2].Get(i) + w[3] * patch.m_colors[3].Get(i));
}

// The box of the control points p[i][j] for which `use(i, j)` holds, after the patch's
// matrix.
template <typename Use>
Rect ControlBox(const ShadingPatch& patch, Use use)
{
    bool first = true;
    Rect box;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (!use(i, j)) continue;
            double x = patch.m_px[i][j];
            double y = patch.m_py[i][j];
            patch.m_matrix.Mult(x, y);
            if (first) {
                box.Set(x, y, x, y);
                first = false;
            }
            box.x1 = std::min(box.x1, x);
            box.y1 = std::min(box.y1, y);
            box.x2 = std::max(box.x2, x);
            box.y2 = std::max(box.y2, y);
        }
    }
    return box;
}

// Exactly the corner point when (u, v) is a corner of the parameter square.
inline bool CornerPoint(const ShadingPatch& patch, double u, double v, double& x, double& y)
{
    if ((u != 0 && u != 1) || (v != 0 && v != 1)) return false;
    const int i = u == 0 ? 0 : 3;
    const int j = v == 0 ? 0 : 3;
    x = patch.m_px[i][j];
    y = patch.m_py[i][j];
    return true;
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
