/*
 * Holds a PDF number as one double, which is written, copied and compared directly.
 */
#include "SDF/Number.h"

#include "Filters/FilterWriter.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

Obj::Type Number::GetType() { return e_number; }
void Number::Accept(ObjVisitor& visitor) { visitor.VisitNumber(*this); }
Obj* Number::Clone() { return new Number(m_value); }
void Number::Write(Filters::FilterWriter& writer) { writer.WriteReal(m_value); }

bool Number::IsEqual(Obj* other)
{
    if (other == this) return true;
    // Exact comparison without tolerance: 0.1 + 0.2 does not equal 0.3.
    return other && other->IsNumber() && other->GetNumber() == m_value;
}

bool Number::IsNumber() { return true; }
double Number::GetNumber() { return m_value; }

void Number::SetNumber(double value)
{
    m_value = value;
    // Marks the change even when the value is the same as before.
    SetChanged(true);
}

}  // namespace SDF
}  // namespace mvn
