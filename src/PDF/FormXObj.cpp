/*
 * Reads entries of a form's dictionary afresh on each call, keeping no parsed copy. The two group
 * queries go through GroupOf, which turns a null form, a missing Group and a Group of another type
 * into one null, so one test covers them. GetBBox and GetMatrix test the form pointer themselves.
 */
#include "PDF/FormXObj.h"

#include <algorithm>
#include <cstring>

#include "PDF/SDFMatrix.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

// The Group dictionary of a form, or null.
SDF::Obj* GroupOf(SDF::Obj* form)
{
    SDF::Obj* group = form ? form->FindObj("Group") : nullptr;
    return group && group->IsDict() ? group : nullptr;
}

}  // namespace

bool FormXObj::GetBBox(Rect& bbox) const
{
    bbox = Rect();
    SDF::Obj* array = mp_form ? mp_form->FindObj("BBox") : nullptr;
    if (array == nullptr || !array->IsArray()) return false;
    double* coords[4] = {&bbox.x1, &bbox.y1, &bbox.x2, &bbox.y2};
    const std::size_t n = array->Size();
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i)
        *coords[i] = array->GetAt(i)->GetNumber();
    bbox.mp_array = array;
    // A fifth entry is ignored for the coordinates but still makes the result false.
    return n == 4;
}

bool FormXObj::GetTransparencyGroup(bool& isolated, bool& knockout) const
{
    SDF::Obj* group = GroupOf(mp_form);
    if (group == nullptr) return false;
    SDF::Obj* s = group->FindObj("S");
    if (s == nullptr || !s->IsName() || std::strcmp(s->GetName(), "Transparency") != 0)
        return false;
    SDF::Obj* i = group->FindObj("I");
    // A missing or non-boolean flag leaves the caller's variable untouched, so callers set their
    // defaults before the call.
    if (i && i->IsBool()) isolated = i->GetBool();
    SDF::Obj* k = group->FindObj("K");
    if (k && k->IsBool()) knockout = k->GetBool();
    return true;
}

ColorSpace FormXObj::GetGroupColorSpace() const
{
    // S is not consulted here, unlike in GetTransparencyGroup.
    SDF::Obj* group = GroupOf(mp_form);
    SDF::Obj* cs = group ? group->FindObj("CS") : nullptr;
    if (cs == nullptr) return ColorSpace::CreateDeviceCMYK();
    return ColorSpace(cs);
}

Common::Matrix2D FormXObj::GetMatrix() const
{
    SDFMatrix matrix;
    if (mp_form) matrix.Attach(mp_form->FindObj("Matrix"));
    return matrix;
}

}  // namespace PDF
}  // namespace mvn
