#pragma once
// mvn::SDF::ContainerVisitor: walks into arrays, dictionaries (keys and values, in key order)
// and stream dictionaries, and follows references into their targets. A subclass that walks a
// document must stop at references it has already seen: documents contain reference cycles.

#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

class ContainerVisitor : public ObjVisitor {
public:
    ContainerVisitor() = default;

    void VisitArray(Array& obj) override;
    void VisitDict(Dict& obj) override;
    void VisitStream(Stream& obj) override;
    // Called once for each container before its contents; does nothing.
    virtual void PreVisit(Obj& container);
};

}  // namespace SDF
}  // namespace mvn
