/*
 * Caches the K entry at construction, so the getters do no lookup.
 */
#include "PDF/StructElement.h"

#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

StructElement::StructElement(SDF::Obj* element) : mp_obj(element)
{
    if (element && element->IsDict()) mp_kids = element->FindObj("K");
}

}  // namespace PDF
}  // namespace mvn
