#pragma once
// mvn::PDF::OCG::Group: the handle of an optional-content group dictionary. It holds one
// pointer and owns nothing.
//
// A group counts only when the document lists it: the same object must be an element of the
// "OCGs" array of the catalog's "OCProperties". A group dictionary that is not listed is no
// group, and content governed only by it stays visible.

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace OCG {

class Config;

// The "OCGs" array of a catalog's "OCProperties", or null when the catalog is null or either
// entry is missing or of the wrong kind.
SDF::Obj* GetGroupsOfCatalog(SDF::Obj* catalog);

// True when `list` (an array) holds `obj` itself (the same object, not an equal one).
bool ArrayHolds(SDF::Obj* list, SDF::Obj* obj);

class Group {
public:
    Group() = default;
    explicit Group(SDF::Obj* group) : mp_obj(group) {}

    SDF::Obj* GetSDFObj() const { return mp_obj; }

    // A dictionary whose "Type" is the name OCG and whose "Name" is a string, listed in its
    // document's "OCGs" array.
    bool IsValid() const;
    // The dictionary tests of IsValid without the look into the document's list.
    bool HasGroupEntries() const;

    // The group's state under a configuration: under the base state "OFF" on exactly when the
    // "ON" array lists it; under any other base state off exactly when the "OFF" array lists
    // it.
    bool GetInitialState(const Config& config) const;

private:
    SDF::Obj* mp_obj = nullptr;
};

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
