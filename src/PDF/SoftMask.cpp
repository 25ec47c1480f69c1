/*
 * Reads a soft mask's entries from its dictionary. The constructor looks up S, G and G's Group
 * once, and the getters work from those pointers. A rejected dictionary leaves mp_dict null but
 * keeps the other pointers found, so the transfer function and backdrop go missing while the group
 * getters and IsAlpha still answer.
 */
#include "PDF/SoftMask.h"

#include <cstring>

#include "Common/ColorValue.h"
#include "PDF/SDFMatrix.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

SoftMask::SoftMask(SDF::Obj* dict)
{
    if (dict == nullptr) return;
    mp_subtype = dict->FindObj("S");
    mp_group = dict->FindObj("G");
    if (mp_group) mp_group_attrs = mp_group->FindObj("Group");
    if (mp_subtype == nullptr || !mp_subtype->IsName()) return;
    if (mp_group && mp_group->IsStream() && mp_group_attrs && mp_group_attrs->IsDict())
        mp_dict = dict;
}

ColorSpace SoftMask::GetColorSpace() const
{
    SDF::Obj* cs = mp_group_attrs ? mp_group_attrs->FindObj("CS") : nullptr;
    return cs ? ColorSpace(cs) : ColorSpace();
}

bool SoftMask::GetBBox(Rect& bbox) const
{
    bbox = Rect(mp_group ? mp_group->FindObj("BBox") : nullptr);
    return true;
}

Common::Matrix2D SoftMask::GetMatrix() const
{
    SDFMatrix matrix;
    if (mp_group) matrix.Attach(mp_group->FindObj("Matrix"));
    return matrix;
}

SDF::Obj* SoftMask::GetTransferFunction() const
{
    return mp_dict ? mp_dict->FindObj("TR") : nullptr;
}

bool SoftMask::IsAlpha() const
{
    return mp_subtype && mp_subtype->IsName() && std::strcmp(mp_subtype->GetName(), "Alpha") == 0;
}

bool SoftMask::GetBackdropColor(Common::ColorValue& color) const
{
    const ColorSpace cs = GetColorSpace();
    SDF::Obj* bc = mp_dict ? mp_dict->FindObj("BC") : nullptr;
    if (bc == nullptr || !bc->IsArray()) return false;
    const int n = cs.IsNull() ? 0 : cs.GetComponentNum();
    const int m = static_cast<int>(bc->Size());
    // BC is used only when its length equals the component count: three numbers in a
    // three-component space are copied, while a single number there gives three zeros and still
    // returns true.
    if (n == m) {
        color.SetColorantCount(m);
        for (int i = 0; i < m; ++i) color.Set(i, bc->GetAt(i)->GetNumber());
    } else {
        color.SetColorantCount(n);
        // Inline storage gets four zeros, whatever n is.
        const int zeros = color.IsInline() ? 4 : n;
        for (int i = 0; i < zeros; ++i) color.Set(i, 0);
    }
    return true;
}

}  // namespace PDF
}  // namespace mvn
