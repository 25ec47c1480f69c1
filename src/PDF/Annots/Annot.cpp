#include "PDF/Annots/Annot.h"

#include <cmath>
#include <cstdint>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/ColorSpace.h"
#include "SDF/DictIterator.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

bool Annot::IsValid() const
{
    if (!mp_dict) return false;
    if (mp_dict->IsIndirect() && mp_dict->IsFree()) return false;
    return mp_dict->IsDict();
}

void Annot::CheckValid() const
{
    // clang-format off
    MVN_ASSERT(this->IsValid(), "mvn::PDF::Annot::CheckValid", "operation on invalid object");
    // clang-format on
}

SDF::Obj* Annot::GetSDFObj() const
{
    CheckValid();
    return mp_dict;
}

int Annot::GetType() const
{
    CheckValid();
    SDF::Obj* subtype = mp_dict->FindObj("Subtype");
    if (subtype) return SimpleEnumMapper::GetType(subtype->GetName(), AnnotTypeNames());
    return mp_dict->FindObj("URI") ? e_link : e_unknown;
}

Rect Annot::GetRect() const
{
    CheckValid();
    SDF::Obj* rect = mp_dict->FindObj("Rect");
    if (!rect || !rect->IsArray() || rect->Size() != 4) return Rect(-1, -1, -1, -1);
    Rect r(rect);
    r.Normalize();
    return r;
}

bool Annot::GetFlag(int flag) const
{
    CheckValid();
    SDF::Obj* f = mp_dict->FindObj("F");
    if (!f || flag < 0 || flag > 31) return false;
    const auto bits = static_cast<std::uint32_t>(Common::TruncToInt32(f->GetNumber()));
    return ((bits >> flag) & 1u) != 0;
}

int Annot::GetColorCompNum() const
{
    CheckValid();
    SDF::Obj* c = mp_dict->FindObj("C");
    if (!c || !c->IsArray()) return 0;
    return static_cast<int>(c->Size());
}

Common::ColorValue Annot::GetColor() const
{
    CheckValid();
    SDF::Obj* c = mp_dict->FindObj("C");
    if (!c || !c->IsArray() || c->Size() == 0) return Common::ColorValue(0, 0, 0, 1);
    Common::ColorValue color;
    const int n = static_cast<int>(c->Size());
    if (n > 4) color.SetColorantCount(n);
    for (int i = 0; i < n; ++i) color.Set(i, c->GetAt(static_cast<std::size_t>(i))->GetNumber());
    return color;
}

Common::ColorValue Annot::GetColorAsRGB() const
{
    const int n = GetColorCompNum();
    if (n == 0) return Common::ColorValue(0, 0, 0, 0);
    const ColorSpace cs = n == 1   ? ColorSpace::CreateDeviceGray()
                          : n == 3 ? ColorSpace::CreateDeviceRGB()
                                   : ColorSpace::CreateDeviceCMYK();
    Common::ColorValue rgb;
    cs.ConvertToRGB(GetColor(), rgb);
    rgb.Set(3, 0);
    return rgb;
}

Annot::BorderStyle Annot::GetBorderStyle() const
{
    CheckValid();
    BorderStyle bs;
    SDF::Obj* style = mp_dict->FindObj("BS");
    if (style && style->IsDict()) {
        if (SDF::Obj* w = style->FindObj("W"); w && w->IsNumber()) bs.width = w->GetNumber();
        if (SDF::Obj* d = style->FindObj("D"); d && d->IsArray()) {
            for (std::size_t i = 0; i < d->Size(); ++i) bs.dash.push_back(d->GetAt(i)->GetNumber());
        }
        if (SDF::Obj* s = style->FindObj("S"); s && s->IsName()) {
            const std::string name = s->GetName();
            if (name == "D")
                bs.style = BorderStyle::e_dashed;
            else if (name == "B")
                bs.style = BorderStyle::e_beveled;
            else if (name == "I")
                bs.style = BorderStyle::e_inset;
            else if (name == "U")
                bs.style = BorderStyle::e_underline;
        }
        return bs;
    }
    SDF::Obj* border = mp_dict->FindObj("Border");
    if (border && border->IsArray()) {
        const std::size_t n = border->Size();
        if (n > 0) bs.hr = border->GetAt(0)->GetNumber();
        if (n > 1) bs.vr = border->GetAt(1)->GetNumber();
        if (n > 2) bs.width = border->GetAt(2)->GetNumber();
        if (n > 3) {
            SDF::Obj* d = border->GetAt(3);
            if (d->IsArray()) {
                for (std::size_t i = 0; i < d->Size(); ++i)
                    bs.dash.push_back(d->GetAt(i)->GetNumber());
            } else {
                bs.width = 0;
            }
        }
    }
    return bs;
}

SDF::Obj* Annot::GetAppearance() const
{
    CheckValid();
    SDF::Obj* ap = mp_dict->FindObj("AP");
    if (!ap || !ap->IsDict()) return nullptr;
    SDF::Obj* n = ap->FindObj("N");
    if (!n) return nullptr;
    if (!n->IsDict() || n->IsStream()) return n;
    if (SDF::Obj* as = mp_dict->FindObj("AS")) {
        if (!as->IsName()) return nullptr;
        return n->FindObj(as->GetName());
    }
    SDF::DictIterator first = n->DictBegin();
    if (first == n->DictEnd()) return nullptr;
    return first.Value();
}

}  // namespace PDF
}  // namespace mvn
