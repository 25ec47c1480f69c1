#pragma once
// mvn::SDF::Null: the PDF null object (type code 0).

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

class Null : public Obj {
public:
    Null() = default;

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    Obj* Clone() override;
    void Write(Filters::FilterWriter& writer) override;
    bool IsEqual(Obj* other) override;
    bool IsNull() override;
};

}  // namespace SDF
}  // namespace mvn
