#pragma once
// mvn::SDF::AssocIndirectVst: ties objects to their holder. Sets the holder of the object, of
// every key, value and element inside it and of the dictionary of every stream inside it, to
// any depth. References met on the way keep their own identity and are not followed.

#include "SDF/ContainerVisitor.h"

namespace mvn {
namespace SDF {

class AssocIndirectVst : public ContainerVisitor {
public:
    explicit AssocIndirectVst(Indirect* holder) : mp_holder(holder) {}

    void Visit(Obj& obj) override;
    void VisitStream(Stream& obj) override;
    void VisitIndirect(Indirect& entry) override;
    void PreVisit(Obj& container) override;

private:
    Indirect* mp_holder;
};

}  // namespace SDF
}  // namespace mvn
