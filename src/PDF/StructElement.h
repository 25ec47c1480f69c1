#pragma once
// mvn::PDF::StructElement: a structure element together with its kids (its "K" entry). The
// handle owns nothing.

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class StructElement {
public:
    // The empty handle.
    StructElement() = default;
    // The element; its kids are its "K" entry when it is a dictionary, else null.
    explicit StructElement(SDF::Obj* element);

    SDF::Obj* GetSDFObj() const { return mp_obj; }
    SDF::Obj* GetKids() const { return mp_kids; }

private:
    SDF::Obj* mp_obj = nullptr;
    SDF::Obj* mp_kids = nullptr;
};

}  // namespace PDF
}  // namespace mvn
