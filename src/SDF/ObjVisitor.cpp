/*
 * Gives each object kind a default operation that ends in Visit, so a visitor overrides only the
 * kinds it treats differently.
 */
#include "SDF/ObjVisitor.h"

#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Str.h"
#include "SDF/Stream.h"

namespace mvn {
namespace SDF {

ObjVisitor::~ObjVisitor() = default;

void ObjVisitor::Visit(Obj&) {}
void ObjVisitor::VisitBool(Bool& obj) { Visit(obj); }
void ObjVisitor::VisitNumber(Number& obj) { Visit(obj); }
void ObjVisitor::VisitNull(Null& obj) { Visit(obj); }
void ObjVisitor::VisitString(Str& obj) { Visit(obj); }
void ObjVisitor::VisitName(Name& obj) { Visit(obj); }
void ObjVisitor::VisitArray(Array& obj) { Visit(obj); }
void ObjVisitor::VisitDict(Dict& obj) { Visit(obj); }
void ObjVisitor::VisitStream(Stream& obj) { Visit(obj); }

// Accept gets *this, so the target reaches the operations of the derived visitor. Nothing here
// remembers visited entries; a visitor that descends into containers must itself stop at reference
// cycles.
void ObjVisitor::VisitIndirect(Indirect& entry) { entry.Load()->Accept(*this); }

}  // namespace SDF
}  // namespace mvn
