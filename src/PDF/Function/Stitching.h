#pragma once
// mvn::PDF::Funct::Stitching: a type 3 (stitching) function: k functions of one input, each
// serving one subdomain of the Domain, with its input mapped through the Encode pair.

#include <vector>

#include "PDF/Function.h"

namespace mvn {
namespace PDF {
namespace Funct {

class Stitching : public FunctionImpl {
public:
    explicit Stitching(SDF::Obj* funct_obj);

    int GetType() override;
    void Eval(const double* in, double* out) override;

private:
    std::vector<Function> m_functions;
    std::vector<double> m_bounds;  // Domain low, the Bounds entries, Domain high
    std::vector<double> m_encode;
    int m_clip_count = 0;  // outputs with a Range pair
};

}  // namespace Funct
}  // namespace PDF
}  // namespace mvn
