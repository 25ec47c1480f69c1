#pragma once
// mvn::PDF::Shd::TensorPatch: a tensor-product patch: the bicubic Bernstein surface over its
// sixteen control points.

#include "PDF/Shading/ShadingPatch.h"

namespace mvn {
namespace PDF {
namespace Shd {

class TensorPatch : public ShadingPatch {
public:
    Rect GetBBox() const override;
    void Eval(MeshVertex& out, double u, double v, int comps, bool color,
              bool position) const override;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
