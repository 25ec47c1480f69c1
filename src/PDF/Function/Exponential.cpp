/*
 * Builds and evaluates a power curve between two vectors, C0 at p = 0 and C1 at p = 1. The base
 * class has already read Domain and Range when the constructor body starts; the body then settles
 * the output count, from Range if there is one, else from C0, and holds both vectors to it. Eval
 * relies on that agreement and indexes them without further tests.
 */
#include "PDF/Function/Exponential.h"

#include <cmath>

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Funct {

namespace {

constexpr const char* k_function = "mvn::PDF::Funct::Exponential::Exponential";

// The line is a parameter so that the exception reports the failed check and not this helper.
[[noreturn]] void Fail(const char* message, const char* condition, int line)
{
    throw Common::Exception(message, condition, line, __FILE__, k_function);
}

}  // namespace

Exponential::Exponential(SDF::Obj* funct_obj) : FunctionImpl(funct_obj)
{
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(m_input_sz==1, k_function, "Exponential function expects a single input.");
    // clang-format on
    if (!m_clip_to_range) m_output_sz = 1;

    if (SDF::Obj* arr = funct_obj->FindObj("C0")) {
        const std::size_t size = arr->Size();
        if (m_clip_to_range) {
            if (static_cast<std::size_t>(m_output_sz) != size)
                Fail("Invalid size of function's C0 array.", "m_output_sz == arr->Size()",
                     __LINE__);
        } else {
            // Tested as std::size_t before the narrowing below, so a huge array cannot wrap into a
            // small count.
            if (size > static_cast<std::size_t>(k_max_cardinality))
                Fail("Function has invalid number of outputs.", "m_output_sz<=1024", __LINE__);
            m_output_sz = static_cast<std::int32_t>(size);
        }
        m_c0.resize(size);
        for (std::size_t i = 0; i < size; ++i) m_c0[i] = arr->GetAt(i)->GetNumber();
    } else {
        // With three Range pairs this gives three zeros; with no Range, a single one.
        m_c0.assign(m_output_sz, 0.0);
    }

    if (SDF::Obj* arr = funct_obj->FindObj("C1")) {
        const std::size_t size = arr->Size();
        // Without C0 and Range the count is 1 here, so a C1 of three entries is refused.
        if (static_cast<std::size_t>(m_output_sz) != size)
            Fail("Invalid size of function's C1 array.", "m_output_sz == arr->Size()", __LINE__);
        m_c1.resize(size);
        for (std::size_t i = 0; i < size; ++i) m_c1[i] = arr->GetAt(i)->GetNumber();
    } else {
        m_c1.assign(m_output_sz, 1.0);
    }

    m_n = funct_obj->Get("N").Value()->GetNumber();
}

int Exponential::GetType() { return e_exponential; }

void Exponential::Eval(const double* in, double* out)
{
    // The input is read before the loops write, which lets in and out be the same array. With N =
    // 2, C0 = 0.2 and C1 = 1, an input of 0.5 gives p = 0.25 and an output of 0.2 + 0.25 × 0.8 =
    // 0.4.
    const double p = std::pow(ClipToDomain(0, in[0]), m_n);
    const int n = m_output_sz;
    const double* c0 = m_c0.data();
    const double* c1 = m_c1.data();
    if (m_clip_to_range) {
        for (int j = 0; j < n; ++j) out[j] = ClipToRange(j, c0[j] + p * (c1[j] - c0[j]));
    } else {
        for (int j = 0; j < n; ++j) out[j] = c0[j] + p * (c1[j] - c0[j]);
    }
}

}  // namespace Funct
}  // namespace PDF
}  // namespace mvn
