#pragma once
// mvn::PDF::Destination: the handle of a destination, either an explicit destination array
// [page view-kind parameters...] or a dictionary whose "D" entry is such an array. The page
// element is a page dictionary (a destination inside the document) or a number (a page index
// counted from 0). The handle holds one pointer and owns nothing.

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class Destination {
public:
    // The view kinds, from element 1 of the explicit array.
    enum FitType {
        e_XYZ = 0,
        e_Fit = 1,
        e_FitH = 2,
        e_FitV = 3,
        e_FitR = 4,
        e_FitB = 5,
        e_FitBH = 6,
        e_FitBV = 7
    };

    Destination() = default;
    explicit Destination(SDF::Obj* dest) : mp_obj(dest) {}

    SDF::Obj* GetSDFObj() const { return mp_obj; }
    bool operator==(const Destination& other) const { return mp_obj == other.mp_obj; }

    // An array (or a dictionary's "D" array) of at least two elements whose element 0 is a
    // number or a dictionary and whose element 1 is a name. Errors on the way give false.
    bool IsValid() const;
    // The explicit array: the object itself when it is an array, else its "D" (required).
    SDF::Obj* GetExplicitDestObj() const;
    // The view kind named by element 1 (case-sensitive); an unknown name gives e_Fit.
    FitType GetFitType() const;
    // The page dictionary of element 0. A number n names page n + 1 of the element's
    // document; when there is no such page the element is returned as stored.
    SDF::Obj* GetPage() const;

    // A named destination resolved: a string through the catalog's "Names" "Dests" name tree,
    // a name through the catalog's "Dests" dictionary (each when the value found is an array
    // or a dictionary); an array or dictionary is itself; anything else gives null.
    static SDF::Obj* ResolveNamed(SDF::Obj* obj);
    // A new indirect array in `doc`: `page`, then the numbers, names and nulls of the
    // destination's explicit array from element 1 on (other elements are dropped).
    static SDF::Obj* Retarget(SDF::SDFDoc& doc, const Destination& dest, SDF::Obj* page);

private:
    SDF::Obj* mp_obj = nullptr;
};

}  // namespace PDF
}  // namespace mvn
