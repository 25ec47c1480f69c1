#pragma once
// mvn::SDF::Number: the PDF number object (type code 2). Integers and reals are not told apart:
// an integer is a number without fraction.

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

class Number : public Obj {
public:
    explicit Number(double value) : m_value(value) {}

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    Obj* Clone() override;
    // The writer's real-number formatting ("0" when it yields nothing).
    void Write(Filters::FilterWriter& writer) override;
    bool IsEqual(Obj* other) override;
    bool IsNumber() override;
    double GetNumber() override;
    void SetNumber(double value) override;

private:
    friend class Parser;  // reuses numbers of its operand stack

    double m_value;
};

}  // namespace SDF
}  // namespace mvn
