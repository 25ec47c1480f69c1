#pragma once
// mvn::PDF::SoftMask: the read-only view of a soft-mask dictionary. It checks once, when built,
// that the dictionary is usable (S a name, G a stream with a Group dictionary) and then
// answers from the document's objects, which it points to and does not own. A small value:
// graphics states copy it member by member.
//
// A BBox, Matrix or BC element that is not a number raises the object layer's error.

#include "PDF/ISoftMask.h"

namespace mvn {
namespace PDF {

class SoftMask : public ISoftMask {
public:
    // A mask over the dictionary; null (or an unusable dictionary) gives an invalid mask.
    explicit SoftMask(SDF::Obj* dict = nullptr);
    SoftMask(const SoftMask&) = default;
    SoftMask& operator=(const SoftMask&) = default;
    ~SoftMask() = default;

    SDF::Obj* GetSDFObj() const override { return mp_dict; }
    ColorSpace GetColorSpace() const override;
    bool GetBBox(Rect& bbox) const override;
    Common::Matrix2D GetMatrix() const override;
    SDF::Obj* GetTransferFunction() const override;
    bool IsAlpha() const override;
    bool IsValid() const override { return mp_dict != nullptr; }
    bool GetBackdropColor(Common::ColorValue& color) const override;

    // The group form (the G stream), or null.
    SDF::Obj* GetGroup() const { return mp_group; }

private:
    SDF::Obj* mp_dict = nullptr;         // set only when valid
    SDF::Obj* mp_group = nullptr;        // G
    SDF::Obj* mp_group_attrs = nullptr;  // G's Group entry
    SDF::Obj* mp_subtype = nullptr;      // S
};

}  // namespace PDF
}  // namespace mvn
