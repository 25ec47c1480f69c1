#include "PDF/Annots/Widget.h"

#include <cctype>
#include <cstring>
#include <string>

#include <strings.h>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "Common/NumberConvert.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Annots/TextMeasure.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/Field.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

enum ButtonKind { e_not_a_button = -1, e_push_button = 0, e_check_box = 1, e_radio_button = 2 };

// The kind of button the widget's field is, from its field type and flags (both inherited
// through "Parent"): push buttons have flag bit 17, radio buttons bit 16.
int ButtonKindOf(SDF::Obj* dict)
{
    SDF::Obj* type = nullptr;
    SDF::Obj* flags = nullptr;
    SDF::Obj* node = dict;
    for (int depth = 0; node && node->IsDict() && depth < Limits::kMaxFieldParents; ++depth) {
        if (!type) type = node->FindObj("FT");
        if (!flags) flags = node->FindObj("Ff");
        node = node->FindObj("Parent");
    }
    if (!type || !type->IsName() || std::strcmp(type->GetName(), "Btn") != 0) return e_not_a_button;
    const auto bits = flags && flags->IsNumber()
                          ? static_cast<unsigned>(static_cast<long long>(flags->GetNumber()))
                          : 0u;
    if (bits & (1u << 16)) return e_push_button;
    if (bits & (1u << 15)) return e_radio_button;
    return e_check_box;
}

int ArraySize(SDF::Obj* mk, const char* key)
{
    SDF::Obj* a = mk->FindObj(key);
    return a && a->IsArray() ? static_cast<int>(a->Size()) : 0;
}

Common::ColorValue ArrayColor(SDF::Obj* mk, const char* key)
{
    Common::ColorValue color(0, 0, 0, 0);
    SDF::Obj* a = mk->FindObj(key);
    if (a && a->IsArray()) ColorArrayToColorPt(a, color);
    return color;
}

// The placement of a caption or symbol turned counter-clockwise by `rot` degrees.
Common::Matrix2D Turn(int rot, double tx, double ty)
{
    // The half turn as the buttons have always been drawn with.
    Common::Matrix2D m = Common::Matrix2D::RotationMatrix(-rot * 3.1415926 / 180);
    m.Translate(tx, ty);
    return m;
}

// The widget's rotation as the turn it makes, 0 to 359 degrees: -90 turns as 270 does.
int TurnOf(const Widget& widget)
{
    const int rot = widget.GetRotation() % 360;
    return rot < 0 ? rot + 360 : rot;
}

bool IsOffState(const char* name) { return strcasecmp(name, "Off") == 0; }

// The name of the widget's on state, whether the widget is on or off: the first state other
// than "Off" of its own normal or down appearance; else its "AS" when that is not "Off"; else
// its own value when the widget is a field of its own; "Yes" for a widget that names none. The
// value of a parent field never names a kid's state: the kids of one field have states of
// their own (radio kids export one value each). Export values such as "1" are kept so that
// "AS" and the value still select the state drawn.
std::string OnStateName(SDF::Obj* dict)
{
    std::string name;
    if (Field::FindOnStateName(dict, name)) return name;
    for (SDF::Obj* state : {dict->FindObj("AS"), dict->FindObj("V")})
        if (state && state->IsName() && *state->GetName() && !IsOffState(state->GetName()))
            return state->GetName();
    return "Yes";
}

}  // namespace

SDF::Obj* annotdetail::GetMKDict(SDF::Obj* an_obj)
{
    // clang-format off
    MVN_ASSERT(an_obj && an_obj->IsDict(), "mvn::PDF::Annots::annotdetail::GetMKDict", "operation on invalid object");
    // clang-format on
    SDF::Obj* mk = an_obj->FindObj("MK");
    if (!mk || !mk->IsDict()) mk = an_obj->PutDict("MK");
    // clang-format off
    MVN_ASSERT(mk && mk->IsDict(), "mvn::PDF::Annots::annotdetail::GetMKDict", "could not create a field inside annotation dictionary");
    // clang-format on
    return mk;
}

bool NamesStatesByAppearance(SDF::Obj* dict)
{
    SDF::Obj* subtype = dict && dict->IsDict() ? dict->FindObj("Subtype") : nullptr;
    if (!subtype || !subtype->IsName() || std::strcmp(subtype->GetName(), "Widget") != 0)
        return false;
    const int kind = ButtonKindOf(dict);
    return kind == e_check_box || kind == e_radio_button;
}

void StripFontFromDA(std::string& s)
{
    for (;;) {
        const std::size_t tf = s.find(" Tf");
        if (tf == std::string::npos) break;
        const std::size_t after = tf + 3;
        if (after < s.size() && !std::isspace(static_cast<unsigned char>(s[after]))) break;
        const std::size_t slash = s.rfind('/', tf);
        // A " Tf" with no font name before it ends the stripping.
        if (slash == std::string::npos) break;
        s.erase(slash, after - slash);
    }
    if (s.empty()) return;
    if (!std::isspace(static_cast<unsigned char>(s.back()))) s += ' ';
    if (!std::isspace(static_cast<unsigned char>(s.front()))) s.insert(s.begin(), ' ');
}

UString Widget::GetCaption() const
{
    CheckValid();
    UString text;
    SDF::Obj* ca = annotdetail::GetMKDict(mp_obj)->FindObj("CA");
    if (ca && ca->IsString()) ca->GetAsPDFText(text);
    return text;
}

int Widget::GetRotation() const
{
    CheckValid();
    SDF::Obj* r = annotdetail::GetMKDict(mp_obj)->FindObj("R");
    return r && r->IsNumber() ? Common::TruncToInt32(r->GetNumber()) : 0;
}

Common::ColorValue Widget::GetBorderColor() const
{
    CheckValid();
    return ArrayColor(annotdetail::GetMKDict(mp_obj), "BC");
}

int Widget::GetBorderColorCompNum() const
{
    CheckValid();
    return ArraySize(annotdetail::GetMKDict(mp_obj), "BC");
}

Common::ColorValue Widget::GetBackgroundColor() const
{
    CheckValid();
    return ArrayColor(annotdetail::GetMKDict(mp_obj), "BG");
}

int Widget::GetBackgroundColorCompNum() const
{
    CheckValid();
    return ArraySize(annotdetail::GetMKDict(mp_obj), "BG");
}

std::string Widget::GetDefaultAppearance() const
{
    CheckValid();
    SDF::Obj* da = mp_obj->FindObj("DA");
    if (!da || !da->IsString()) return std::string();
    return std::string(reinterpret_cast<const char*>(da->GetBuffer()), da->Size());
}

namespace {

// The rounded box of the widget's rectangle less 0.5, with the border and background state:
// filled only in a background colour and stroked only in a border colour and a border width
// above 0, so a widget that gives neither leaves the page under it as it is.
Element* RoundedBox(const Widget& w, ElementBuilder& builder, bool close)
{
    Rect r = w.GetRect();
    r.Inflate(-0.5);
    const Annot::BorderStyle bs = w.GetBorderStyle();
    const double hr = bs.hr;
    const double vr = bs.vr;
    builder.PathBegin();
    RoundedRectPath(builder, r, hr, vr, close);
    Element* box = builder.PathEnd();
    GState& gs = *box->GetGState();
    gs.SetLineWidth(bs.width);
    gs.SetStrokeColorSpace(DeviceColorSpaceForCount(w.GetBorderColorCompNum()));
    gs.SetStrokeColor(w.GetBorderColor());
    gs.SetFillColorSpace(DeviceColorSpaceForCount(w.GetBackgroundColorCompNum()));
    gs.SetFillColor(w.GetBackgroundColor());
    gs.SetStrokeOpacity(1);
    gs.SetFillOpacity(1);
    box->SetPathFill(w.GetBackgroundColorCompNum() > 0);
    box->SetPathStroke(w.GetBorderColorCompNum() > 0 && bs.IsDrawn());
    return box;
}

}  // namespace

void Widget::RefreshAppearanceImpl()
{
    if (!IsValid() || !mp_obj->GetDoc()) return;
    const int kind = ButtonKindOf(mp_obj);
    try {
        if (kind == e_push_button) GenerateButtonAppearance();
        if (kind == e_check_box || kind == e_radio_button) GenerateCheckBoxAppearance();
    } catch (const Common::Exception&) {
        Field::RethrowNamingField(mp_obj);
    }
    // Then the field's own refresh: it draws text and choice fields. One that cannot be drawn,
    // whatever the reason (a library its text needs that cannot be loaded, an entry that cannot
    // be read), throws naming the field, and the generation that called this one leaves the
    // widget as it was.
    Field field(mp_obj);
    if (!field.IsValid()) return;
    field.RefreshAppearance();
}

void Widget::GenerateButtonAppearance()
{
    SDF::SDFDoc& doc = *mp_obj->GetDoc();
    ElementWriter writer;
    ElementBuilder builder;
    writer.Begin(doc);
    // The caption as it shows: no control character reaches the font.
    const UString caption = ShownText(annotdetail::GetMKDict(mp_obj)->FindObj("CA"));
    const int rot = TurnOf(*this);
    const bool upright = rot == 0 || rot == 180;
    Rect r = GetRect();
    r.Inflate(-0.5);
    // Signed: a rectangle under one unit leaves a box of no size.
    const double w = r.x2 - r.x1;
    const double h = r.y2 - r.y1;
    const Font font = Font::Create(doc, Font::e_helvetica_bold);
    const TextFonts fonts(doc, font, caption);

    // Shrinks until the caption takes at most 0.9 of the box; a box with no room gets no
    // caption, and the steps are bounded.
    double size = 0.99 * h;
    double tw = 0;
    double th = 0;
    bool fits = false;
    if (w > 0 && h > 0) {
        for (int step = 0; step < Limits::kMaxCaptionFitSteps; ++step) {
            size *= 0.95;
            const Rect m = MeasureFreeText(caption, fonts, size);
            tw = upright ? m.Width() : m.Height();
            th = upright ? m.Height() : m.Width();
            if (!(tw > 0.9 * w || th > 0.9 * h)) {
                fits = true;
                break;
            }
        }
    }

    writer.WriteElement(*RoundedBox(*this, builder, true));
    if (fits) {
        Element* begin = builder.CreateTextBegin(font, size);
        begin->GetGState()->SetTextRenderMode(0);
        begin->GetGState()->SetFillColorSpace(ColorSpace::CreateDeviceRGB());
        writer.WriteElement(*begin);
        std::string da = GetDefaultAppearance();
        if (!da.empty()) {
            StripFontFromDA(da);
            writer.WriteString(da);
        }
        const double dx = (w - tw) / 2;
        const double dy = (h - th) / 2;
        double tx = r.x1 + dx;
        double ty = r.y1 + dy;
        if (rot == 90) {
            tx = r.x2 - dx;
            ty = r.y1 + dy;
        } else if (rot == 180) {
            tx = r.x2 - dx;
            ty = r.y2 - dy;
        } else if (rot == 270) {
            tx = r.x1 + dx;
            ty = r.y2 - dy;
        }
        // The runs of the fonts that show it, as the caption was measured.
        fonts.WriteLine(caption, size, Turn(rot, tx, ty), fonts.ParagraphIsRightToLeft(caption, 0),
                        {}, writer, builder);
        writer.WriteElement(*builder.CreateTextEnd());
    }
    FinishAppearance(writer, *this);
}

void Widget::GenerateCheckBoxAppearance()
{
    SDF::SDFDoc& doc = *mp_obj->GetDoc();
    const int rot = TurnOf(*this);
    Rect r = GetRect();
    r.Inflate(-0.5);
    // The states' names come from the appearance this one replaces whole.
    const std::string on_state = OnStateName(mp_obj);
    mp_obj->Erase("AP");

    // "Off": the box alone, for the normal and the down appearance.
    ElementWriter writer;
    ElementBuilder builder;
    writer.Begin(doc);
    writer.WriteElement(*RoundedBox(*this, builder, true));
    SDF::Obj* off = writer.End();
    AddDefaultApp(GetRect(), off);
    SetAppearance(off, e_normal, "Off");
    SetAppearance(off, e_down, "Off");

    // The on state: the box and the symbol of the caption.
    writer.Begin(doc);
    ElementBuilder symbols;
    writer.WriteElement(*RoundedBox(*this, symbols, false));

    double w = r.Width();
    double h = r.Height();
    if (w - h > -0.0001)
        w = h;
    else
        h = w;
    const double s = w;
    const double cx = (r.x1 + r.x2) / 2;
    const double cy = (r.y1 + r.y2) / 2;
    const Common::Matrix2D m = Turn(rot, cx, cy);
    auto at = [&](double a, double b) {
        double x = -s / 2 + a * s;
        double y = -s / 2 + b * s;
        m.Mult(x, y);
        return Point(x, y);
    };
    ElementBuilder& b = builder;
    b.PathBegin();
    const std::string caption = GetCaption().ConvertToAscii();
    bool stroked = false;
    auto polygon = [&](std::initializer_list<std::pair<double, double>> points) {
        bool first = true;
        for (const auto& [px, py] : points) {
            const Point p = at(px, py);
            if (first)
                b.MoveTo(p.x, p.y);
            else
                b.LineTo(p.x, p.y);
            first = false;
        }
        b.ClosePath();
    };
    if (caption == "l") {
        b.Ellipse(cx, cy, 0.3 * s, 0.3 * s);
    } else if (caption == "8") {
        for (const auto& [from, to] : {std::pair{at(0.25, 0.25), at(0.75, 0.75)},
                                       std::pair{at(0.25, 0.75), at(0.75, 0.25)}}) {
            b.MoveTo(from.x, from.y);
            b.LineTo(to.x, to.y);
        }
        stroked = true;
    } else if (caption == "u") {
        polygon({{0.5, 0.2},
                 {0.6, 0.4},
                 {0.8, 0.5},
                 {0.6, 0.6},
                 {0.5, 0.8},
                 {0.4, 0.6},
                 {0.2, 0.5},
                 {0.4, 0.4}});
    } else if (caption == "n") {
        polygon({{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}});
    } else if (caption == "H") {
        polygon({{0.3, 0.2}, {0.5, 0.8}, {0.7, 0.2}, {0.2, 0.6}, {0.8, 0.6}});
    } else {
        const Point p1 = at(0.2, 0.5);
        const Point p2 = at(0.5, 0.2);
        const Point p3 = at(0.8, 0.8);
        b.MoveTo(p1.x, p1.y);
        b.LineTo(p2.x, p2.y);
        b.LineTo(p3.x, p3.y);
        stroked = true;
    }
    Element* symbol = b.PathEnd();
    symbol->SetPathStroke(stroked);
    symbol->SetPathFill(!stroked);
    GState& gs = *symbol->GetGState();
    gs.SetStrokeColorSpace(ColorSpace::CreateDeviceRGB());
    gs.SetStrokeColor(Common::ColorValue(0, 0, 0, 0));
    gs.SetFillColorSpace(ColorSpace::CreateDeviceRGB());
    gs.SetFillColor(Common::ColorValue(0, 0, 0, 0));
    gs.SetLineWidth(stroked ? 0.125 * s : 0);
    writer.WriteElement(*symbol);
    SDF::Obj* on = writer.End();
    AddDefaultApp(GetRect(), on);
    SetAppearance(on, e_normal, on_state.c_str());
    SetAppearance(on, e_down, on_state.c_str());
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
