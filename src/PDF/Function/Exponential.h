#pragma once
// mvn::PDF::Funct::Exponential: a type 2 (exponential interpolation) function of one input:
// C0 + x^N × (C1 − C0).

#include <vector>

#include "PDF/Function/FunctionImpl.h"

namespace mvn {
namespace PDF {
namespace Funct {

class Exponential : public FunctionImpl {
public:
    explicit Exponential(SDF::Obj* funct_obj);

    int GetType() override;
    void Eval(const double* in, double* out) override;

private:
    std::vector<double> m_c0;
    std::vector<double> m_c1;
    double m_n = 1;
};

}  // namespace Funct
}  // namespace PDF
}  // namespace mvn
