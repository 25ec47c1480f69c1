#pragma once
// mvn::SDF::Null: the PDF null object (type code 0).
//
// A null that a parser made for a reference to an object the table did not hold (a free row,
// an empty slot, a number past the table) keeps that number: a repair that finds the object
// later puts the reference in its place (DocImpl::Rebuild).

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

class Null : public Obj {
public:
    Null() = default;
    // The null standing for the reference to object `ref_num`.
    explicit Null(std::uint32_t ref_num) : m_ref_num(ref_num) {}

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    Obj* Clone() override;
    void Write(Filters::FilterWriter& writer) override;
    bool IsEqual(Obj* other) override;
    bool IsNull() override;

    // The number of the reference this null stands for; 0 for a null of its own. Copies are
    // nulls of their own.
    std::uint32_t GetRefNum() const { return m_ref_num; }

private:
    std::uint32_t m_ref_num = 0;
};

}  // namespace SDF
}  // namespace mvn
