#pragma once
// mvn::PDF::Function: the handle of a PDF function. Copies share one implementation; the
// last handle to let go deletes it. A function object of a document yields one implementation
// for the whole document (through the document's resource cache).

#include "PDF/Function/FunctionImpl.h"
#include "SDF/SharedResource.h"

namespace mvn {
namespace PDF {

class Function {
public:
    // An empty handle.
    Function() = default;
    // The function of a function dictionary or stream: the document's cached one when there is
    // one, else a new one. A null object gives an empty handle.
    explicit Function(SDF::Obj* funct_obj);

    // Reads GetInputCardinality values from `in`, writes GetOutputCardinality values to
    // `out`. Requires a non-empty handle.
    void Eval(const double* in, double* out) const { GetImpl()->Eval(in, out); }
    int GetInputCardinality() const { return GetImpl()->GetInputCardinality(); }
    int GetOutputCardinality() const { return GetImpl()->GetOutputCardinality(); }
    // The FunctionType number.
    int GetType() const { return GetImpl()->GetType(); }
    // The function's object; null for an empty handle.
    SDF::Obj* GetSDFObj() const;

    bool IsNull() const { return m_ptr.IsNull(); }
    bool IsNotNull() const { return m_ptr.IsNotNull(); }
    FunctionImpl* GetImpl() const { return static_cast<FunctionImpl*>(m_ptr.Get()); }

    bool operator==(const Function& other) const { return m_ptr == other.m_ptr; }
    bool operator!=(const Function& other) const { return m_ptr != other.m_ptr; }

private:
    SDF::SharedResourcePtr m_ptr;
};

}  // namespace PDF
}  // namespace mvn
