#pragma once
// mvn::PDF::IFormXObj: the questions asked of a form XObject before its content is drawn.

#include "Common/Matrix2D.h"
#include "PDF/ColorSpace.h"
#include "PDF/Rect.h"

namespace mvn {
namespace PDF {

class IFormXObj {
public:
    virtual ~IFormXObj() = default;

    // Reads BBox into `bbox`; true only when BBox is an array of exactly four entries.
    virtual bool GetBBox(Rect& bbox) const = 0;
    // True when the form is a transparency group; its I and K entries, where they are
    // booleans, are then written to `isolated` and `knockout` (else those are not touched).
    virtual bool GetTransparencyGroup(bool& isolated, bool& knockout) const = 0;
    // The colour space of the group.
    virtual ColorSpace GetGroupColorSpace() const = 0;
    // The form matrix.
    virtual Common::Matrix2D GetMatrix() const = 0;

protected:
    IFormXObj() = default;
    IFormXObj(const IFormXObj&) = default;
    IFormXObj& operator=(const IFormXObj&) = default;
};

}  // namespace PDF
}  // namespace mvn
