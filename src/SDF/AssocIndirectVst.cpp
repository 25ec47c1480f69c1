/*
 * Walks an object tree and sets the same holder on each object it reaches, stopping at references.
 */
#include "SDF/AssocIndirectVst.h"

#include "SDF/Dict.h"
#include "SDF/Stream.h"

namespace mvn {
namespace SDF {

void AssocIndirectVst::Visit(Obj& obj) { obj.mp_holder = mp_holder; }

void AssocIndirectVst::VisitStream(Stream& obj)
{
    obj.mp_holder = mp_holder;
    // The walk below visits only the entries, so the dictionary itself has to be tied here.
    Dict* dict = obj.GetDict();
    dict->mp_holder = mp_holder;
    for (DictIterator it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it) {
        it->first->Accept(*this);
        if (it->second) it->second->Accept(*this);
    }
}

void AssocIndirectVst::VisitIndirect(Indirect&) {}

void AssocIndirectVst::PreVisit(Obj& container) { container.mp_holder = mp_holder; }

}  // namespace SDF
}  // namespace mvn
