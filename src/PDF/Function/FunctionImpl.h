#pragma once
// mvn::PDF::FunctionImpl: a PDF function, mapping m input numbers to n output numbers. The
// four types derive from it: mvn::PDF::Funct::Sampled (type 0), Exponential (2), Stitching
// (3) and PostScript (4). Functions are document resources shared through
// mvn::PDF::Function.
//
// Construction does all the expensive work (sample tables decoded and scaled, calculator
// programs compiled), so that Eval allocates nothing. Sampled and PostScript functions keep
// scratch state that Eval rewrites: one function object is evaluated on one thread at a time.

#include <cstdint>
#include <vector>

#include "Common/Limits.h"
#include "SDF/SharedResource.h"

namespace mvn {
namespace PDF {

class FunctionImpl : public SDF::SharedResource {
public:
    enum Type { e_sampled = 0, e_exponential = 2, e_stitching = 3, e_postscript = 4 };

    // The largest number of inputs and of outputs of any function.
    static constexpr int k_max_cardinality = Limits::kMaxFunctionCardinality;

    ~FunctionImpl() override;

    // The function dictionary or stream the function was made from.
    SDF::Obj* GetSDFObj() override;
    // The FunctionType number.
    virtual int GetType() = 0;
    // Reads GetInputCardinality inputs from `in` and writes GetOutputCardinality outputs to
    // `out`. Every input is read before any output is written, so `in` and `out` may be the
    // same array.
    virtual void Eval(const double* in, double* out) = 0;

    int GetInputCardinality() const { return m_input_sz; }
    int GetOutputCardinality() const { return m_output_sz; }

    // A new function of the type the object's FunctionType names; throws "Unknown function
    // type." for other types, and for an object that refers back to itself.
    static FunctionImpl* Create(SDF::Obj* funct_obj);

protected:
    // Reads Domain (required) and Range (optional).
    explicit FunctionImpl(SDF::Obj* funct_obj);

    // Input i clipped to its Domain pair.
    double ClipToDomain(int i, double x) const
    {
        const double lo = m_domain[2 * i];
        const double hi = m_domain[2 * i + 1];
        return x < lo ? lo : (x > hi ? hi : x);
    }
    // Output j clipped to its Range pair.
    double ClipToRange(int j, double y) const
    {
        const double lo = m_range[2 * j];
        const double hi = m_range[2 * j + 1];
        return y < lo ? lo : (y > hi ? hi : y);
    }

    std::int32_t m_input_sz = 0;
    std::int32_t m_output_sz = 0;
    std::vector<double> m_domain;
    std::vector<double> m_range;
    bool m_clip_to_range = false;
    SDF::Obj* mp_funct_obj;
};

}  // namespace PDF
}  // namespace mvn
