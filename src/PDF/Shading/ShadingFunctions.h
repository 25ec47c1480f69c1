#pragma once
// mvn::PDF::Shd::ShadingFunctions: the Function entry of a shading, one function or an array
// of functions with one output each, checked against the colour it fills so that evaluation
// never writes past the colour value or reads past its inputs.

#include <cstdint>
#include <vector>

#include "Common/ColorValue.h"
#include "PDF/Function.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace Shd {

class ShadingFunctions {
public:
    // Function-based, axial and radial shadings: the required Function entry. Every function
    // takes `inputs` inputs; one function gives `components` outputs, an array holds
    // `components` functions of one output each. Otherwise throws "Bad Function entry in Type
    // <shading_type> shading".
    void ReadRequired(SDF::Obj* shading_obj, int inputs, int components, int shading_type);
    // Mesh and patch shadings: the optional Function entry, one input each, in the same
    // shapes. `indexed_color` (an Indexed colour space) with a Function entry throws "Indexed color
    // space is not allowed if evaluation function is present".
    void ReadOptional(SDF::Obj* shading_obj, int components, bool indexed_color, int shading_type);

    bool IsEmpty() const { return m_functions.empty(); }
    std::int32_t GetCount() const { return m_count; }

    // The colour at the inputs: sized to the component count, then one function writes every
    // component or function i writes component i.
    void Eval(const double* in, Common::ColorValue& out) const
    {
        if (m_count == 1) {
            const Function& f = m_functions[0];
            out.SetColorantCount(f.GetOutputCardinality());
            f.Eval(in, out.Data());
            return;
        }
        out.SetColorantCount(m_count);
        double* data = out.Data();
        for (std::int32_t i = 0; i < m_count; ++i) m_functions[i].Eval(in, data + i);
    }

private:
    void Read(SDF::Obj* function_obj, int inputs, int components, int shading_type);

    std::int32_t m_count = 0;
    std::vector<Function> m_functions;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
