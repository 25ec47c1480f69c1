#pragma once
// mvn::PDF::Shd::CoonsPatch: a Coons patch: the surface bounded by four cubic curves, the sum
// of the ruled surfaces between opposite boundary curves less the bilinear surface of the
// corners. Only the twelve boundary control points are used.

#include "PDF/Shading/ShadingPatch.h"

namespace mvn {
namespace PDF {
namespace Shd {

class CoonsPatch : public ShadingPatch {
public:
    Rect GetBBox() const override;
    void Eval(MeshVertex& out, double u, double v, int comps, bool color,
              bool position) const override;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
