#pragma once
// mvn::PDF::ISoftMask: the questions the renderer and the content reader ask of a soft mask
// (the SMask entry of an ExtGState) when they draw its transparency group.

#include "Common/Matrix2D.h"
#include "PDF/ColorSpace.h"
#include "PDF/Rect.h"

namespace mvn {
namespace Common {
class ColorValue;
}
namespace SDF {
class Obj;
}

namespace PDF {

class ISoftMask {
public:
    // The soft-mask dictionary; null when the mask is not valid.
    virtual SDF::Obj* GetSDFObj() const = 0;

    // The following four and GetBackdropColor are asked of valid masks only.
    // The colour space of the group's CS entry; an empty handle when there is none.
    virtual ColorSpace GetColorSpace() const = 0;
    // Fills `bbox` from the group's BBox (zeros when absent); true.
    virtual bool GetBBox(Rect& bbox) const = 0;
    // The group's Matrix; the identity when absent.
    virtual Common::Matrix2D GetMatrix() const = 0;
    // The TR entry, or null.
    virtual SDF::Obj* GetTransferFunction() const = 0;

    // True when the subtype is exactly the name Alpha; any other counts as luminosity.
    virtual bool IsAlpha() const = 0;
    virtual bool IsValid() const = 0;
    // Fills `color` from BC and returns true; false (colour untouched) when BC is not an
    // array. A BC whose size differs from the group space's component count gives that many
    // zeros.
    virtual bool GetBackdropColor(Common::ColorValue& color) const = 0;

protected:
    ISoftMask() = default;
    ISoftMask(const ISoftMask&) = default;
    ISoftMask& operator=(const ISoftMask&) = default;
    ~ISoftMask() = default;
};

}  // namespace PDF
}  // namespace mvn
