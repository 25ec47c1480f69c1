#include "PDF/Shading/CoonsPatch.h"

#include "PDF/Shading/PatchEval.h"

namespace mvn {
namespace PDF {
namespace Shd {

Rect CoonsPatch::GetBBox() const
{
    // The boundary points: the first or last row or column of the grid.
    return ControlBox(*this, [](int i, int j) { return i == 0 || i == 3 || j == 0 || j == 3; });
}

void CoonsPatch::Eval(MeshVertex& out, double u, double v, int comps, bool color,
                      bool position) const
{
    if (color) EvalCornerColors(*this, out, u, v, comps);
    if (!position || CornerPoint(*this, u, v, out.x, out.y)) return;
    double bu[4];
    double bv[4];
    Bernstein(u, bu);
    Bernstein(v, bv);
    const double(&px)[4][4] = m_px;
    const double(&py)[4][4] = m_py;
    // Boundary curves: along u at v = 0 and v = 1, along v at u = 0 and u = 1.
    double c1x = 0, c1y = 0, c2x = 0, c2y = 0, d1x = 0, d1y = 0, d2x = 0, d2y = 0;
    for (int k = 0; k < 4; ++k) {
        c1x += px[k][0] * bu[k];
        c1y += py[k][0] * bu[k];
        c2x += px[k][3] * bu[k];
        c2y += py[k][3] * bu[k];
        d1x += px[0][k] * bv[k];
        d1y += py[0][k] * bv[k];
        d2x += px[3][k] * bv[k];
        d2y += py[3][k] * bv[k];
    }
    const double w00 = (1 - u) * (1 - v);
    const double w01 = (1 - u) * v;
    const double w11 = u * v;
    const double w10 = u * (1 - v);
    out.x = (1 - v) * c1x + v * c2x + (1 - u) * d1x + u * d2x -
            (w00 * px[0][0] + w01 * px[0][3] + w11 * px[3][3] + w10 * px[3][0]);
    out.y = (1 - v) * c1y + v * c2y + (1 - u) * d1y + u * d2y -
            (w00 * py[0][0] + w01 * py[0][3] + w11 * py[3][3] + w10 * py[3][0]);
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
