#pragma once
// mvn::PDF::FormXObj: the view of a form XObject stream. It holds one pointer to the stream
// (null allowed: a view over no form) and owns nothing; copying a view copies the pointer.

#include "PDF/IFormXObj.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class FormXObj : public IFormXObj {
public:
    explicit FormXObj(SDF::Obj* form = nullptr) : mp_form(form) {}

    SDF::Obj* GetSDFObj() const { return mp_form; }
    void SetSDFObj(SDF::Obj* form) { mp_form = form; }

    // BBox is read as far as it goes (an array of fewer entries fills fewer coordinates; no
    // BBox gives the zero rectangle).
    bool GetBBox(Rect& bbox) const override;
    // True when the Group dictionary's S is the name Transparency.
    bool GetTransparencyGroup(bool& isolated, bool& knockout) const override;
    // The space of the Group dictionary's CS; DeviceCMYK when there is no Group dictionary or
    // it has no CS.
    ColorSpace GetGroupColorSpace() const override;
    // Matrix, or the identity when absent.
    Common::Matrix2D GetMatrix() const override;

private:
    SDF::Obj* mp_form;  // not owned
};

}  // namespace PDF
}  // namespace mvn
