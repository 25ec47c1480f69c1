/*
 * Holds what the function types share: reading Domain and Range, and choosing the class to
 * construct from FunctionType. Create runs the derived constructor, whose base part fills the
 * bounds first, so the derived body can already use the counts and clip flags. Without Range the
 * output count is left at 0 for the derived class to settle or refuse.
 */
#include "PDF/Function/FunctionImpl.h"

#include <cmath>

#include "Common/Exception.h"
#include "PDF/Function/Exponential.h"
#include "PDF/Function/PostScript.h"
#include "PDF/Function/Sampled.h"
#include "PDF/Function/Stitching.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

FunctionImpl::FunctionImpl(SDF::Obj* funct_obj) : mp_funct_obj(funct_obj)
{
    SDF::Obj* domain = funct_obj->Get("Domain").Value();
    const std::size_t domain_sz = domain->Size();
    // The comparison is made in std::size_t and the count stops one past the limit, so an
    // oversized array fails the check below instead of wrapping in 32 bits.
    m_input_sz = domain_sz / 2 > static_cast<std::size_t>(k_max_cardinality)
                     ? k_max_cardinality + 1
                     : static_cast<std::int32_t>(domain_sz / 2);
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(m_input_sz>=0 && m_input_sz<=1024, "mvn::PDF::FunctionImpl::FunctionImpl",
               "Function has invalid number of inputs.");
    // clang-format on
    m_domain.resize(domain_sz);
    // An odd last entry is stored but belongs to no input: [0 1 0] gives one input, clipped to
    // 0..1.
    for (std::size_t i = 0; i < domain_sz; ++i) m_domain[i] = domain->GetAt(i)->GetNumber();

    if (SDF::Obj* range = funct_obj->FindObj("Range")) {
        m_clip_to_range = true;
        const std::size_t range_sz = range->Size();
        m_output_sz = range_sz / 2 > static_cast<std::size_t>(k_max_cardinality)
                          ? k_max_cardinality + 1
                          : static_cast<std::int32_t>(range_sz / 2);
        // The condition text is part of the message.
        // clang-format off
        MVN_ASSERT(m_output_sz>=0 && m_output_sz<=1024, "mvn::PDF::FunctionImpl::FunctionImpl",
                   "Function has invalid number of outputs.");
        // clang-format on
        m_range.resize(range_sz);
        for (std::size_t i = 0; i < range_sz; ++i) m_range[i] = range->GetAt(i)->GetNumber();
    }
}

FunctionImpl::~FunctionImpl() = default;

SDF::Obj* FunctionImpl::GetSDFObj() { return mp_funct_obj; }

FunctionImpl* FunctionImpl::Create(SDF::Obj* funct_obj)
{
    // The guard lives until Create returns, so it covers the derived constructor and any function
    // created inside it.
    SDF::ResourceCreationGuard guard(funct_obj, "mvn::PDF::FunctionImpl::Create",
                                     "Function refers to itself.");
    // The number stays a double, so a value too large for an int is never converted; it just
    // matches no type. 2.9 counts as 2.
    const double type = std::trunc(funct_obj->Get("FunctionType").Value()->GetNumber());
    if (type == 0) return new Funct::Sampled(funct_obj);
    if (type == 2) return new Funct::Exponential(funct_obj);
    if (type == 3) return new Funct::Stitching(funct_obj);
    if (type == 4) return new Funct::PostScript(funct_obj);
    MVN_ASSERT(false, "mvn::PDF::FunctionImpl::Create", "Unknown function type.");
    return nullptr;
}

}  // namespace PDF
}  // namespace mvn
