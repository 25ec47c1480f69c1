#include "PDF/Function/Stitching.h"

#include <algorithm>

#include "Common/AreClose.h"
#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Funct {

namespace {

constexpr const char* k_function = "mvn::PDF::Funct::Stitching::Stitching";

[[noreturn]] void Fail(const char* message, const char* condition, int line)
{
    throw Common::Exception(message, condition, line, __FILE__, k_function);
}

}  // namespace

Stitching::Stitching(SDF::Obj* funct_obj) : FunctionImpl(funct_obj)
{
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(m_input_sz==1, k_function, "Stitching function expects a single input value");
    // clang-format on

    // Every function takes one input and writes at most as many outputs as this function
    // declares (the outputs of the first one when there is no Range).
    SDF::Obj* functions = funct_obj->Get("Functions").Value();
    const std::size_t k = functions->Size();
    m_functions.reserve(k);
    int first_outputs = -1;
    for (std::size_t i = 0; i < k; ++i) {
        m_functions.emplace_back(functions->GetAt(i));
        const Function& f = m_functions.back();
        if (f.IsNull())
            Fail("Stitching functions must have the same cardinality", "false", __LINE__);
        const int outputs = f.GetOutputCardinality();
        if (m_output_sz == 0) m_output_sz = outputs;
        if (first_outputs < 0) first_outputs = outputs;
        if (f.GetInputCardinality() != 1 || outputs != first_outputs || outputs > m_output_sz)
            Fail("Stitching functions must have the same cardinality", "false", __LINE__);
    }

    SDF::Obj* bounds = funct_obj->Get("Bounds").Value();
    if (!(bounds->IsArray() && k > 0 && bounds->Size() == k - 1))
        Fail("Invalid size of Stitching Bounds array", "arr->IsArray() && arr->Size() == k-1",
             __LINE__);
    m_bounds.resize(k + 1);
    m_bounds[0] = m_domain[0];
    for (std::size_t i = 0; i + 1 < k; ++i) m_bounds[i + 1] = bounds->GetAt(i)->GetNumber();
    m_bounds[k] = m_domain[1];

    SDF::Obj* encode = funct_obj->Get("Encode").Value();
    if (!(encode->IsArray() && encode->Size() == 2 * k))
        Fail("Invalid size of Stitching Encode array", "arr->IsArray() && arr->Size() == k2",
             __LINE__);
    m_encode.resize(2 * k);
    for (std::size_t i = 0; i < 2 * k; ++i) m_encode[i] = encode->GetAt(i)->GetNumber();

    // An empty Range leaves the count to the functions, and nothing to clip to.
    m_clip_count = std::min<int>(m_output_sz, static_cast<int>(m_range.size() / 2));
}

int Stitching::GetType() { return e_stitching; }

void Stitching::Eval(const double* in, double* out)
{
    const double x = ClipToDomain(0, in[0]);
    const std::size_t k = m_functions.size();
    std::size_t i = 0;
    while (i + 1 < k && !(x < m_bounds[i + 1])) ++i;
    const double lo = m_bounds[i];
    const double hi = m_bounds[i + 1];
    const double e0 = m_encode[2 * i];
    const double e1 = m_encode[2 * i + 1];
    const double t = Common::AreClose(lo, hi) ? e0 : e0 + (x - lo) / (hi - lo) * (e1 - e0);

    const Function& f = m_functions[i];
    f.Eval(&t, out);
    // A Range wider than the functions' outputs: the outputs they leave are 0.
    for (int j = f.GetOutputCardinality(); j < m_output_sz; ++j) out[j] = 0.0;
    if (m_clip_to_range)
        for (int j = 0; j < m_clip_count; ++j) out[j] = ClipToRange(j, out[j]);
}

}  // namespace Funct
}  // namespace PDF
}  // namespace mvn
