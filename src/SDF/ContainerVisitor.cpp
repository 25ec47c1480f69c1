/*
 * Walks containers depth first, calling PreVisit on each before its contents; derived visitors
 * override the steps they need.
 */
#include "SDF/ContainerVisitor.h"

#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Stream.h"

namespace mvn {
namespace SDF {

void ContainerVisitor::PreVisit(Obj&) {}

void ContainerVisitor::VisitArray(Array& obj)
{
    PreVisit(obj);
    const std::size_t n = obj.Size();
    for (std::size_t i = 0; i < n; ++i)
        if (Obj* element = obj.GetAt(i)) element->Accept(*this);
}

void ContainerVisitor::VisitDict(Dict& obj)
{
    PreVisit(obj);
    for (DictIterator it = obj.DictBegin(), end = obj.DictEnd(); it != end; ++it) {
        // Keys are visited as objects too, each before its value.
        it->first->Accept(*this);
        if (it->second) it->second->Accept(*this);
    }
}

void ContainerVisitor::VisitStream(Stream& obj)
{
    PreVisit(obj);
    // PreVisit receives the stream but not its dictionary, whose entries are visited directly.
    Dict* dict = obj.GetDict();
    for (DictIterator it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it) {
        it->first->Accept(*this);
        if (it->second) it->second->Accept(*this);
    }
}

}  // namespace SDF
}  // namespace mvn
