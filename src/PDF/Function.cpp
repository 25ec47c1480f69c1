#include "PDF/Function.h"

#include "Common/Exception.h"

namespace mvn {
namespace PDF {

Function::Function(SDF::Obj* funct_obj) : m_ptr(SDF::SharedResourcePtr::FromCache(funct_obj))
{
    if (m_ptr.IsNotNull()) {
        MVN_ASSERT(dynamic_cast<FunctionImpl*>(m_ptr.Get()) != nullptr,
                   "mvn::PDF::Function::Function", "Corrupt function");
        return;
    }
    if (funct_obj == nullptr) return;
    FunctionImpl* impl = FunctionImpl::Create(funct_obj);
    SDF::SharedResourcePtr::FromResource(impl, m_ptr);
    // The cache already held a resource for the object: the new one is not needed.
    if (m_ptr.Get() != impl) delete impl;
}

SDF::Obj* Function::GetSDFObj() const
{
    return m_ptr.IsNull() ? nullptr : m_ptr.Get()->GetSDFObj();
}

}  // namespace PDF
}  // namespace mvn
