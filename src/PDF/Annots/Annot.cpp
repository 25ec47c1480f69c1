/*
 * Reads and writes the shared entries of an annotation dictionary and drives the generation of its
 * appearance. The handle keeps no state but the dictionary pointer, so each read sees what the
 * last write left there, through whichever handle it was made. Generation runs from
 * RefreshAppearance or RegenerateAppearance into GenerateAppearance, which has the factory build
 * the kind's object over the same dictionary, lets it draw, and adds an empty form where one is
 * still needed. Both entry points open an attempt before the first change and confirm it last, and
 * that order is what lets a failed generation be undone.
 */
#include "PDF/Annots/Annot.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Annots/Factory.h"
#include "PDF/Annots/Widget.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "SDF/AppearanceAttempt.h"
#include "SDF/DictIterator.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

// The dashes of a border's dash array; none (a solid border) when the array cannot be a dash
// pattern: an entry that is not a finite number of at least 0, or no entry above 0.
std::vector<double> ReadDashArray(SDF::Obj* array)
{
    std::vector<double> dash;
    bool some = false;
    for (std::size_t i = 0; i < array->Size(); ++i) {
        SDF::Obj* entry = array->GetAt(i);
        // One bad entry drops the whole pattern, not just itself: [3 -1] gives no dashes, not [3].
        if (!entry->IsNumber()) return {};
        const double value = entry->GetNumber();
        if (!std::isfinite(value) || value < 0) return {};
        some = some || value > 0;
        dash.push_back(value);
    }
    // [0 0] passes every entry check but has no visible dash, so it is cleared; [3 0] is kept.
    if (!some) dash.clear();
    return dash;
}

}  // namespace

bool Annot::IsValid() const
{
    if (!mp_obj) return false;
    // Freedom is asked before the kind, so a freed object is turned down without looking at what
    // it holds.
    if (mp_obj->IsIndirect() && mp_obj->IsFree()) return false;
    return mp_obj->IsDict();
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
    return mp_obj;
}

int Annot::GetType() const
{
    CheckValid();
    SDF::Obj* subtype = mp_obj->FindObj("Subtype");
    if (subtype) return SimpleEnumMapper::GetType(subtype->GetName(), AnnotTypeNames());
    return mp_obj->FindObj("URI") ? e_link : e_unknown;
}

Rect Annot::GetRect() const
{
    CheckValid();
    SDF::Obj* rect = mp_obj->FindObj("Rect");
    if (!rect || !rect->IsArray() || rect->Size() != 4) return Rect(-1, -1, -1, -1);
    Rect r(rect);
    r.Normalize();
    return r;
}

bool Annot::GetFlag(int flag) const
{
    CheckValid();
    SDF::Obj* f = mp_obj->FindObj("F");
    // The range check also protects the shift below, which C++ leaves undefined for a count of 32
    // or more.
    if (!f || flag < 0 || flag > 31) return false;
    const auto bits = static_cast<std::uint32_t>(Common::TruncToInt32(f->GetNumber()));
    // With "F" 20 (binary 10100), flag 4 gives 20 >> 4 = 1, so set; flag 3 gives 2, whose low bit
    // is 0, so clear.
    return ((bits >> flag) & 1u) != 0;
}

int Annot::GetColorCompNum() const
{
    CheckValid();
    SDF::Obj* c = mp_obj->FindObj("C");
    if (!c || !c->IsArray()) return 0;
    return static_cast<int>(c->Size());
}

Common::ColorValue Annot::GetColor() const
{
    CheckValid();
    SDF::Obj* c = mp_obj->FindObj("C");
    // Without a colour the component count is 0, which picks DeviceCMYK in
    // DeviceColorSpaceForCount, and there (0, 0, 0, 1) is black. The two defaults belong together.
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
    // This return has to come before the choice of space: a count of 0 would fall to CMYK and turn
    // GetColor's default into black instead of "no colour".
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
    SDF::Obj* style = mp_obj->FindObj("BS");
    // A "BS" dictionary decides alone. Even an empty one returns the defaults, and "Border" is not
    // looked at.
    if (style && style->IsDict()) {
        if (SDF::Obj* w = style->FindObj("W"); w && w->IsNumber()) bs.width = w->GetNumber();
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
        // Only a dashed border has dashes: its "D", or dashes of 3 units without one. A dash
        // array beside another style (or none, which is solid) is not drawn.
        if (bs.style == BorderStyle::e_dashed) {
            // The default of 3 is for a "D" that is absent or not an array. A "D" array that
            // ReadDashArray turns down leaves a dashed style with no dashes.
            if (SDF::Obj* d = style->FindObj("D"); d && d->IsArray())
                bs.dash = ReadDashArray(d);
            else
                bs.dash.push_back(3);
        }
        return bs;
    }
    SDF::Obj* border = mp_obj->FindObj("Border");
    if (border && border->IsArray()) {
        const std::size_t n = border->Size();
        // Each entry is read only if the array reaches it, so [0 0] keeps the width of 1. The
        // style stays solid here even when dashes are read; [0 0 2 [3 2]] gives width 2 and dashes
        // 3 and 2.
        if (n > 0) bs.hr = border->GetAt(0)->GetNumber();
        if (n > 1) bs.vr = border->GetAt(1)->GetNumber();
        if (n > 2) bs.width = border->GetAt(2)->GetNumber();
        if (n > 3) {
            SDF::Obj* d = border->GetAt(3);
            if (d->IsArray())
                bs.dash = ReadDashArray(d);
            else
                bs.width = 0;
        }
    }
    return bs;
}

SDF::Obj* Annot::GetAppearance() const
{
    CheckValid();
    SDF::Obj* ap = mp_obj->FindObj("AP");
    if (!ap || !ap->IsDict()) return nullptr;
    SDF::Obj* n = ap->FindObj("N");
    if (!n) return nullptr;
    // The stream test catches streams that also answer as dictionaries. An "N" of another kind is
    // returned as it is, so a caller that needs a stream must check, as BeginAppearance does.
    if (!n->IsDict() || n->IsStream()) return n;
    if (SDF::Obj* as = mp_obj->FindObj("AS")) {
        if (!as->IsName()) return nullptr;
        return n->FindObj(as->GetName());
    }
    // With no "AS" to choose a state, the first entry of the state dictionary stands in.
    SDF::DictIterator first = n->DictBegin();
    if (first == n->DictEnd()) return nullptr;
    return first.Value();
}

Common::Matrix2D Annot::GetUprightMatrix(int page_rotation) const
{
    // The mask brings any turn count into 0 to 3, the range of the tables below: 5 becomes 1.
    const int turns = page_rotation & 3;
    if (turns == 0 || !GetFlag(e_no_rotate)) return Common::Matrix2D();
    // Counter-clockwise quarter turns, exact, about the upper-left corner (ux, uy).
    static constexpr double kCos[4] = {1, 0, -1, 0};
    static constexpr double kSin[4] = {0, 1, 0, -1};
    const double c = kCos[turns];
    const double s = kSin[turns];
    const Rect r = GetRect();
    const double ux = r.x1;
    const double uy = r.y2;
    // The last two numbers keep the corner (ux, uy) in place. For one turn about (100, 200) they
    // are 300 and 100: the corner maps to itself, and (110, 200), to its right, goes to (100,
    // 210), above it.
    return Common::Matrix2D(c, s, -s, c, ux - c * ux + s * uy, uy - s * ux - c * uy);
}

void Annot::SetRect(const Rect& r)
{
    CheckValid();
    Rect n(r.x1, r.y1, r.x2, r.y2);
    n.Normalize();
    mp_obj->PutRect("Rect", n);
}

void Annot::SetFlag(int flag, bool value)
{
    CheckValid();
    if (flag < 0 || flag > 31) return;
    SDF::Obj* f = mp_obj->FindObj("F");
    // A missing "F" counts as no flags set. Setting flag 1 on "F" 4 gives 4 | 2 = 6, and the other
    // bits stay as they were.
    auto bits = f ? static_cast<std::uint32_t>(Common::TruncToInt32(f->GetNumber())) : 0u;
    if (value)
        bits |= 1u << flag;
    else
        bits &= ~(1u << flag);
    mp_obj->PutNumber("F", static_cast<double>(bits));
}

void Annot::SetBorderStyle(const BorderStyle& bs)
{
    CheckValid();
    // The same border goes into both entries, because GetBorderStyle prefers "BS" while a reader
    // that knows only "Border" would otherwise see an old one.
    SDF::Obj* border = mp_obj->PutArray("Border");
    border->PushBackNumber(bs.hr);
    border->PushBackNumber(bs.vr);
    border->PushBackNumber(bs.width);
    if (!bs.dash.empty()) {
        SDF::Obj* d = border->PushBackArray();
        for (double v : bs.dash) d->PushBackNumber(v);
    }
    // The order follows the values of BorderStyle::Style, which index this table; a new style
    // needs its name at the same place. A value outside it is written as "S".
    static const char* const kStyleNames[] = {"S", "D", "B", "I", "U"};
    SDF::Obj* style = mp_obj->PutDict("BS");
    style->PutName("Type", "Border");
    style->PutNumber("W", bs.width);
    style->PutName("S", bs.style >= 0 && bs.style <= 4 ? kStyleNames[bs.style] : "S");
    if (!bs.dash.empty()) {
        SDF::Obj* d = style->PutArray("D");
        for (double v : bs.dash) d->PushBackNumber(v);
    }
}

UString Annot::GetContents() const
{
    CheckValid();
    // The recursion is one step deep at most: the parent must not be a pop-up, so its own call
    // skips this branch.
    if (GetType() == e_popup) {
        const Annot parent(mp_obj->FindObj("Parent"));
        // A parent that is the pop-up itself would lead nowhere else.
        if (parent.IsValid() && parent.mp_obj->Resolve() != mp_obj->Resolve() &&
            parent.GetType() != e_popup)
            return parent.GetContents();
    }
    UString text;
    SDF::Obj* contents = mp_obj->FindObj("Contents");
    if (contents && contents->IsString()) contents->GetAsPDFText(text);
    return text;
}

void Annot::SetAppearance(SDF::Obj* stream, int kind, const char* state)
{
    CheckValid();
    SDF::Obj* ap = mp_obj->FindObj("AP");
    if (!ap || !ap->IsDict()) ap = mp_obj->PutDict("AP");
    const char* key = kind == e_normal ? "N" : "D";
    SDF::Obj* entry = ap->FindObj(key);
    // A missing entry starts as an empty state dictionary, so a state name has somewhere to go.
    // Without a state name the stream replaces it at once below.
    if (!entry) entry = ap->PutDict(key);
    if (state && entry->IsDict() && !entry->IsStream())
        entry->Put(state, stream);
    else
        ap->Put(key, stream);
}

SDF::Obj* Annot::AddDefaultApp(const Rect& rect, SDF::Obj* stream)
{
    // clang-format off
    MVN_ASSERT(stream, "mvn::PDF::Annot::AddDefaultApp", " Annot::AddDefaultApp(): argument is a 0 pointer.");
    // clang-format on
    stream->PutName("Subtype", "Form");
    stream->PutNumber("FormType", 1);
    stream->PutName("Type", "XObject");
    stream->PutRect("BBox", rect);
    return stream;
}

void Annot::Resize(const Rect& r)
{
    const Rect current = GetRect();
    Rect grown = current;
    grown.Unite(r);
    // Nothing is written when the rectangle already holds r. (0, 0, 10, 10) united with (5, 5, 12,
    // 8) becomes (0, 0, 12, 10).
    if (!grown.IsClose(current)) SetRect(grown);
}

void Annot::ExtendRect(const Point& p)
{
    Rect r = GetRect();
    if (p.x > r.x2) r.x2 = p.x;
    if (p.y > r.y2) r.y2 = p.y;
    if (p.x < r.x1) r.x1 = p.x;
    if (p.y < r.y1) r.y1 = p.y;
    SetRect(r);
}

namespace {

// The appearance of the annotation's kind, into its dictionary as the generation goes.
void GenerateAppearance(SDF::Obj* dict)
{
    SDF::Obj* subtype = dict->Get("Subtype").Value();
    if (!subtype->IsName()) return;
    const std::unique_ptr<Annot> kind = Annots::CreateAnnotForSubtype(subtype->GetName(), dict);
    kind->RefreshAppearanceImpl();
    // The empty form is for kinds that drew nothing. A dictionary outside a document is left
    // without one, since the writer needs a document for the new stream.
    if (kind->GetAppearance() || kind->GetType() == Annot::e_link || !dict->GetDoc()) return;

    // An empty form over the rectangle: the annotation has an appearance and draws nothing.
    ElementWriter writer;
    ElementBuilder builder;
    writer.Begin(*dict->GetDoc());
    builder.PathBegin();
    builder.MoveTo(0, 0);
    Element* path = builder.PathEnd();
    // With neither stroke nor fill the path leaves no mark.
    path->SetPathStroke(false);
    path->SetPathFill(false);
    writer.WriteElement(*path);
    Annots::FinishAppearance(writer, *kind);
}

}  // namespace

void Annot::RefreshAppearance(const Annot& annot)
{
    if (!annot.IsValid()) return;
    SDF::AppearanceAttempt attempt(annot.mp_obj);
    GenerateAppearance(annot.mp_obj);
    // Reached only if nothing threw. The early returns of GenerateAppearance, such as for a
    // "Subtype" that is not a name, also count as success.
    attempt.Succeeded();
}

void Annot::RegenerateAppearance(const Annot& annot)
{
    if (!annot.IsValid()) return;
    // The attempt has to start before the erase, or a failure could not bring the old appearance
    // back.
    SDF::AppearanceAttempt attempt(annot.mp_obj);
    // Without the erase, a kind that draws nothing would keep its old appearance, because
    // GenerateAppearance would still find one and stop.
    if (!Annots::NamesStatesByAppearance(annot.mp_obj)) annot.mp_obj->Erase("AP");
    GenerateAppearance(annot.mp_obj);
    attempt.Succeeded();
}

}  // namespace PDF
}  // namespace mvn
