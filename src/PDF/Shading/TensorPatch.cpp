/*
 * Sums the bicubic surface in two passes, along v within each row of control points and then along
 * u across the rows.
 */
#include "PDF/Shading/TensorPatch.h"

#include "PDF/Shading/PatchEval.h"

namespace mvn {
namespace PDF {
namespace Shd {

Rect TensorPatch::GetBBox() const
{
    // The filter accepts all sixteen points, because the four inner ones pull on the surface too.
    return ControlBox(*this, [](int, int) { return true; });
}

void TensorPatch::Eval(MeshVertex& out, double u, double v, int comps, bool color,
                       bool position) const
{
    if (color) EvalCornerColors(*this, out, u, v, comps);
    // Colour is done by now, so this return is complete for colour-only calls, which leave x and y
    // untouched.
    if (!position || CornerPoint(*this, u, v, out.x, out.y)) return;
    double bu[4];
    double bv[4];
    Bernstein(u, bu);
    Bernstein(v, bv);
    double x = 0;
    double y = 0;
    for (int i = 0; i < 4; ++i) {
        double rx = 0;
        double ry = 0;
        for (int j = 0; j < 4; ++j) {
            rx += m_px[i][j] * bv[j];
            ry += m_py[i][j] * bv[j];
        }
        x += rx * bu[i];
        y += ry * bu[i];
    }
    out.x = x;
    out.y = y;
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
