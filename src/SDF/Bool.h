#pragma once
// mvn::SDF::Bool: the PDF boolean object (type code 1).

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

class Bool : public Obj {
public:
    explicit Bool(bool value) : m_value(value) {}

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    Obj* Clone() override;
    void Write(Filters::FilterWriter& writer) override;
    bool IsEqual(Obj* other) override;
    bool IsBool() override;
    bool GetBool() override;
    void SetBool(bool value) override;

private:
    bool m_value;
};

}  // namespace SDF
}  // namespace mvn
