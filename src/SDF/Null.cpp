/*
 * Implements the null object, whose copies and comparisons disregard the reference number it may
 * carry.
 */
#include "SDF/Null.h"

#include "Filters/FilterWriter.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

Obj::Type Null::GetType() { return e_null; }
void Null::Accept(ObjVisitor& visitor) { visitor.VisitNull(*this); }
Obj* Null::Clone() { return new Null(); }
void Null::Write(Filters::FilterWriter& writer) { writer.WriteBuffer("null", 4); }

// Nulls standing for different references are still equal.
bool Null::IsEqual(Obj* other) { return other == this || (other && other->IsNull()); }

bool Null::IsNull() { return true; }

}  // namespace SDF
}  // namespace mvn
