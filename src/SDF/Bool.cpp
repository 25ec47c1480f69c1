/*
 * Stores one boolean, written as the PDF keyword true or false and compared by value with other
 * boolean objects.
 */
#include "SDF/Bool.h"

#include "Filters/FilterWriter.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

Obj::Type Bool::GetType() { return e_bool; }
void Bool::Accept(ObjVisitor& visitor) { visitor.VisitBool(*this); }
Obj* Bool::Clone() { return new Bool(m_value); }

void Bool::Write(Filters::FilterWriter& writer)
{
    if (m_value)
        writer.WriteBuffer("true", 4);
    else
        writer.WriteBuffer("false", 5);
}

bool Bool::IsEqual(Obj* other)
{
    if (other == this) return true;
    return other && other->IsBool() && other->GetBool() == m_value;
}

bool Bool::IsBool() { return true; }
bool Bool::GetBool() { return m_value; }

void Bool::SetBool(bool value)
{
    m_value = value;
    // Marks the object as changed even when the new value equals the old one.
    SetChanged(true);
}

}  // namespace SDF
}  // namespace mvn
