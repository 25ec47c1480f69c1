// Field members that build the normal appearance of text and choice fields: the default
// appearance, the reuse test, the widget frame, the rewrite of the "Tx" section and the form
// attributes of the stream.

#include <cmath>
#include <memory>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/ColorSpace.h"
#include "PDF/DAParser.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/Field.h"
#include "PDF/FieldFont.h"
#include "PDF/FieldTextLayout.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// The key that marks an appearance made by CreateDefaultTextAppearance.
const char* const kDefaultAPKey = "_quintrel_default_AP";

// A colour array of 1, 3 or 4 numbers: its device space and components.
bool ReadColorArray(SDF::Obj* array, ColorSpace& cs, Common::ColorValue& color)
{
    // `cs` and `color` are written only after every check has passed, so on false they keep what
    // the caller had in them. An empty array fails as well, which leaves a "BG" or "BC" of no
    // components unpainted.
    if (!array || !array->IsArray()) return false;
    const std::size_t n = array->Size();
    if (n != 1 && n != 3 && n != 4) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!array->GetAt(i)->IsNumber()) return false;
    Annots::ColorArrayToColorPt(array, color);
    cs = Annots::DeviceColorSpaceForCount(static_cast<int>(n));
    return true;
}

bool IsTag(Element& element, const char* tag)
{
    SDF::Obj* name = element.GetMCTag();
    return name && name->IsName() && std::string(name->GetName()) == tag;
}

// A closed, filled, unstroked polygon in DeviceGray.
void WriteBevel(ElementBuilder& builder, ElementWriter& writer, const double (&xy)[12], double gray)
{
    // The twelve numbers are six corners as x, y pairs: the first opens the path and the loop adds
    // the other five, at indices 2 to 10.
    builder.PathBegin();
    builder.MoveTo(xy[0], xy[1]);
    for (int i = 2; i < 12; i += 2) builder.LineTo(xy[i], xy[i + 1]);
    builder.ClosePath();
    Element* band = builder.PathEnd();
    band->SetPathFill(true);
    band->SetPathStroke(false);
    band->SetPathClip(false);
    GState& gs = *band->GetGState();
    gs.SetFillColorSpace(ColorSpace::CreateDeviceGray());
    gs.SetFillColor(Common::ColorValue(gray));
    writer.WriteElement(*band);
}

}  // namespace

// The corners may be stored in any order: [100 50 0 20] comes out as (0, 20, 100, 50), so the
// width and height taken from it are not negative. On false `rect` is left as it was.
bool fieldlayout::ReadWidgetRect(SDF::Obj* node, Rect& rect)
{
    SDF::Obj* array = node ? node->FindObj("Rect") : nullptr;
    if (!array || !array->IsArray() || array->Size() < 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (!array->GetAt(i)->IsNumber()) return false;
    rect = Rect(array->GetAt(0)->GetNumber(), array->GetAt(1)->GetNumber(),
                array->GetAt(2)->GetNumber(), array->GetAt(3)->GetNumber());
    rect.Normalize();
    return true;
}

// A widget 100 wide and 20 high on the page with a rotation of 90 gives w = 20 and h = 100. The
// frame and the text are both laid out in this upright box, and the matrix of
// SetFormXObjectAttributes turns it onto the page.
void fieldlayout::BoxSize(SDF::Obj* node, const Rect& rect, double& w, double& h)
{
    const int rotation = Field::GetWidgetRotation(node);
    const bool turned = rotation == 90 || rotation == 270;
    w = turned ? rect.Height() : rect.Width();
    h = turned ? rect.Width() : rect.Height();
}

// The form's "DA" is consulted only when the inherited lookup finds nothing. An entry found there
// that is not a string gives null and does not fall back to the form.
SDF::Obj* Field::GetDAString() const
{
    SDF::Obj* da = FindInheritedAttribute("DA");
    if (!da) {
        SDF::Obj* form = GetAcroForm();
        if (form && form->IsDict()) da = form->FindObj("DA");
    }
    return da && da->IsString() ? da : nullptr;
}

// The string is parsed on the first call only. The returned state belongs to `mp_da_element` and
// is no copy, so a change made through the pointer shows in later calls, and the pointer ends when
// that element is reset, as FieldIterator does on moving.
GState* Field::GetDefaultAppearance()
{
    if (!mp_da_element) {
        auto element = std::make_unique<ElementBuilderImpl>();
        element->Reset();
        ElementBuilderImpl& state = *element;
        // Cached before parsing: a lexical error keeps what was applied so far.
        mp_da_element = std::move(element);
        if (SDF::Obj* da = GetDAString()) {
            SDF::Obj* form = GetAcroForm();
            SDF::Obj* form_dr = form && form->IsDict() ? form->FindObj("DR") : nullptr;
            SDF::Obj* field_dr = GetDR();
            DAParser parser(GetDoc());
            parser.Parse(field_dr && field_dr->IsDict() ? field_dr : nullptr, state, da,
                         form_dr && form_dr->IsDict() ? form_dr : nullptr);
            // A font name that no resources hold stands for the standard font of that name
            // (Helvetica for any other name), at the size the string gives.
            GState& gs = *state.GetGState();
            SDF::SDFDoc* doc = GetDoc();
            const DAFontOperands tf =
                gs.GetFont().IsNull() && doc ? ReadDAFontOperands(da) : DAFontOperands();
            // A size of 0 passes and is kept, because GenerateTextContent reads it as a request to
            // fit the text to the box. A negative size leaves the font unset.
            if (tf.size >= 0) gs.SetFont(StandardFieldFont(*doc, tf.name, false), tf.size);
        }
    }
    return mp_da_element->GetGState();
}

// Only exactly 90, 180 and 270 count as turned; a missing entry, one that is not a number, or a
// value such as 45 or 360 gives 0.
int Field::GetWidgetRotation(SDF::Obj* node)
{
    SDF::Obj* mk = node ? node->FindObj("MK") : nullptr;
    SDF::Obj* r = mk && mk->IsDict() ? mk->FindObj("R") : nullptr;
    if (!r || !r->IsNumber()) return 0;
    const double value = r->GetNumber();
    return value == 90 || value == 180 || value == 270 ? static_cast<int>(value) : 0;
}

// Only the size of the "BBox" decides: an appearance of the widget's size is kept whatever it
// draws. A missing entry on the way, fewer than four numbers, or an "N" that is a dictionary of
// states without a "BBox" asks for a new one.
bool Field::NeedsNewAppearance(SDF::Obj* node, const Rect& widget_rect)
{
    SDF::Obj* ap = node ? node->FindObj("AP") : nullptr;
    SDF::Obj* n = ap && ap->IsDict() ? ap->FindObj("N") : nullptr;
    SDF::Obj* bbox = n && (n->IsDict() || n->IsStream()) ? n->FindObj("BBox") : nullptr;
    if (!bbox || !bbox->IsArray() || bbox->Size() < 4) return true;
    double c[4];
    for (std::size_t i = 0; i < 4; ++i) {
        SDF::Obj* v = bbox->GetAt(i);
        if (!v->IsNumber()) return true;
        c[i] = v->GetNumber();
    }
    const int rotation = GetWidgetRotation(node);
    // SetFormXObjectAttributes stores the box of a quarter turn with its sides exchanged.
    // Exchanging them back makes [0 0 20 100] match a widget 100 by 20; otherwise such a widget
    // would be rebuilt at each refresh.
    if (rotation == 90 || rotation == 270) {
        std::swap(c[0], c[1]);
        std::swap(c[2], c[3]);
    }
    const double width = c[2] - c[0];
    const double height = c[3] - c[1];
    // The tolerance absorbs rounding in stored numbers: 99.995 against 100 is reused, 100.02
    // against 100 is not.
    return std::fabs(width - widget_rect.Width()) > 0.01 ||
           std::fabs(height - widget_rect.Height()) > 0.01;
}

// `width` and `height` are the widget's sides on the page, not those BoxSize gives; the exchange
// for quarter turns happens here. The "BBox" has to agree with BoxSize, in which the content is
// drawn, and with the comparison in NeedsNewAppearance.
void Field::SetFormXObjectAttributes(double width, double height, SDF::Obj* stream, SDF::Obj* node)
{
    const double w = width;
    const double h = height;
    Common::Matrix2D matrix;
    Rect bbox(0, 0, w, h);
    switch (GetWidgetRotation(node)) {
    case 90:
        matrix = Common::Matrix2D(0, 1, -1, 0, h, 0);
        bbox = Rect(0, 0, h, w);
        break;
    case 180: matrix = Common::Matrix2D(-1, 0, 0, -1, w, h); break;
    case 270:
        matrix = Common::Matrix2D(0, -1, 1, 0, 0, w);
        bbox = Rect(0, 0, h, w);
        break;
    default: break;
    }
    stream->PutMatrix(matrix);
    stream->PutNumber("FormType", 1);
    stream->PutName("Type", "XObject");
    stream->PutName("Subtype", "Form");
    stream->PutRect("BBox", bbox);
}

// Painted from back to front: background, border with its comb lines, bevel bands. The clip comes
// last so that it limits the text that follows but does not cut the border. A widget without an
// "MK" dictionary gets neither frame nor clip.
void Field::DrawWidgetFrame(ElementWriter& writer)
{
    SDF::Obj* node = mp_leaf_node;
    Rect rect;
    if (!fieldlayout::ReadWidgetRect(node, rect)) return;
    SDF::Obj* mk = node->FindObj("MK");
    if (!mk || !mk->IsDict()) return;
    double w = 0;
    double h = 0;
    fieldlayout::BoxSize(node, rect, w, h);
    const Annot::BorderStyle bs = Annot(node).GetBorderStyle();
    const double bw = bs.width;
    ElementBuilder builder;
    ColorSpace cs;
    Common::ColorValue color;

    if (ReadColorArray(mk->FindObj("BG"), cs, color)) {
        Element* bg = builder.CreateRect(0, 0, w, h);
        bg->SetPathFill(true);
        bg->SetPathStroke(false);
        bg->GetGState()->SetFillColorSpace(cs);
        bg->GetGState()->SetFillColor(color);
        writer.WriteElement(*bg);
    }

    SDF::Obj* bc = mk->FindObj("BC");
    if (bc && bs.IsDrawn()) {
        builder.PathBegin();
        // A stroke is centred on its path, so the path runs half a border width inside the box.
        // With a width of 2 and a box 100 by 20, the rectangle spans (1, 1) to (99, 19) and the
        // stroke's outer edge meets the box's edge.
        if (bs.style == Annot::BorderStyle::e_underline) {
            builder.MoveTo(0, bw / 2);
            builder.LineTo(w, bw / 2);
        } else {
            builder.Rect(bw / 2, bw / 2, w - bw, h - bw);
        }
        Element* border = builder.PathEnd();
        GState& gs = *border->GetGState();
        gs.SetDashPattern(bs.dash, 0);
        if (ReadColorArray(bc, cs, color)) {
            border->SetPathStroke(true);
            border->SetPathFill(false);
            gs.SetLineWidth(bw);
            gs.SetStrokeColorSpace(cs);
            gs.SetStrokeColor(color);
            writer.WriteElement(*border);
            // A comb's cells, where its characters are drawn, are divided by lines of the
            // border across the box, each a path of its own: one path of many lines costs a
            // stroke of its whole area.
            const int cells = IsComb() ? GetMaxLen() : 0;
            // A box 100 wide with 5 cells gets lines at 20, 40, 60 and 80; past the limit none are
            // drawn. The dividers set no colour, width or dash, relying on the builder still
            // holding what the border was given.
            if (cells > 1 && cells - 1 <= Limits::kMaxCombDividers) {
                const double cell = fieldlayout::GetCombCells(cells, w, 0, 0).cell;
                for (int i = 1; i < cells; ++i) {
                    builder.PathBegin();
                    builder.MoveTo(i * cell, 0);
                    builder.LineTo(i * cell, h);
                    Element* divider = builder.PathEnd();
                    divider->SetPathStroke(true);
                    divider->SetPathFill(false);
                    writer.WriteElement(*divider);
                }
            }
        }
        // Each array outlines an L-shaped band as wide as the border and just inside it, cut
        // diagonally where the two meet. For w = 100, h = 20, bw = 1 the first runs (1, 1), (1,
        // 19), (99, 19), (98, 18), (2, 18), (2, 2), along the left and top.
        const double upper_left[12] = {bw,         bw,         bw,     h - bw,     w - bw, h - bw,
                                       w - 2 * bw, h - 2 * bw, 2 * bw, h - 2 * bw, 2 * bw, 2 * bw};
        const double lower_right[12] = {w - bw, h - bw, w - bw,     bw,     bw,         bw,
                                        2 * bw, 2 * bw, w - 2 * bw, 2 * bw, w - 2 * bw, h - 2 * bw};
        // The light falls from the upper left: white there with grey opposite looks raised, dark
        // grey there with lighter grey opposite looks sunken.
        if (bs.style == Annot::BorderStyle::e_beveled) {
            WriteBevel(builder, writer, upper_left, 1.0);
            WriteBevel(builder, writer, lower_right, 0.75293);
        } else if (bs.style == Annot::BorderStyle::e_inset) {
            WriteBevel(builder, writer, lower_right, 0.75293);
            WriteBevel(builder, writer, upper_left, 0.50195);
        }
    }

    // The clip: the box inside the border, where the text is laid out.
    const double b = Annots::InsideBorder(Rect(0, 0, w, h), bs, true).x1;
    // `b` serves as the inset on all four sides. GenerateTextContent derives its inner box from
    // the same InsideBorder call, so the two have to change together.
    builder.PathBegin();
    builder.Rect(b, b, w - 2 * b, h - 2 * b);
    Element* clip = builder.PathEnd();
    clip->SetPathClip(true);
    clip->SetPathFill(false);
    clip->SetPathStroke(false);
    writer.WriteElement(*clip);
}

void Field::CreateDefaultTextAppearance()
{
    SDF::Obj* node = mp_leaf_node;
    SDF::SDFDoc* doc = GetDoc();
    if (!node || !doc) return;
    Rect rect;
    fieldlayout::ReadWidgetRect(node, rect);
    ElementWriter writer;
    writer.Begin(*doc);
    DrawWidgetFrame(writer);
    // The empty section holds the place for the text: RefreshTextAppearance looks for its tag and
    // writes the value between the two operators, over the background and within the clip.
    writer.WriteString(" /Tx BMC\nEMC\n ");
    SDF::Obj* stream = writer.End();
    // The mark stays until GenerateTextContent finds room inside the border and erases it.
    node->PutBool(kDefaultAPKey, true);
    SetFormXObjectAttributes(rect.Width(), rect.Height(), stream, node);
    node->PutDict("AP")->Put("N", stream);
}

// Copies the current appearance element by element into a new stream, without its old text and
// with the new text in the first "Tx" section, so that the frame and other graphics survive.
// Without a document or a readable "Rect" nothing changes.
void Field::RefreshTextAppearance()
{
    SDF::Obj* node = mp_leaf_node;
    SDF::SDFDoc* doc = GetDoc();
    Rect rect;
    if (!doc || !fieldlayout::ReadWidgetRect(node, rect)) return;
    if (NeedsNewAppearance(node, rect)) CreateDefaultTextAppearance();
    Annot annot(node);
    SDF::Obj* current = annot.GetAppearance();
    if (!current || !current->IsStream()) {
        // "N" is a state dictionary without a current state: start from a fresh stream.
        CreateDefaultTextAppearance();
        current = annot.GetAppearance();
        if (!current || !current->IsStream()) return;
    }

    SDF::Obj* form = GetAcroForm();
    SDF::Obj* form_dr = form && form->IsDict() ? form->FindObj("DR") : nullptr;
    SDF::Obj* field_dr = GetDR();
    ElementReader reader;
    reader.BeginStream(current, form_dr && form_dr->IsDict() ? form_dr : nullptr, nullptr, true);
    if (field_dr && field_dr->IsDict()) reader.AppendResources(field_dr);
    ElementWriter writer;
    writer.Begin(*doc);
    // A list box marks its selected options with filled bars inside the section: they belong
    // to the value drawn before, as its text does, and go with it.
    const bool list_box = GetType() == e_choice && !GetFlag(e_combo);
    bool section = false;
    int open = 0;  // marked-content levels open inside the section
    while (Element* element = reader.Next()) {
        const int type = element->GetType();
        // Old text is left out wherever it stands, outside the section too.
        if (type == Element::e_text_begin || type == Element::e_text ||
            type == Element::e_text_new_line || type == Element::e_text_end)
            continue;
        // A nested section takes `open` from 1 to 2 and back; the end of the "Tx" section itself
        // brings it to 0, after which filled paths are copied again.
        if (open > 0) {
            if (type == Element::e_marked_content_begin) ++open;
            if (type == Element::e_marked_content_end) --open;
            if (list_box && type == Element::e_path && element->IsFilled()) {
                // A path that also clips has to stay, or what follows would lose its clip; only
                // its fill is removed.
                if (!element->IsClippingPath()) continue;
                element->SetPathFill(false);
            }
        }
        writer.WriteElement(*element);
        // Tested after the element is written, so the text lands directly behind the opening
        // operator. `section` stays set, so a second "Tx" section does not draw the value again.
        if (!section && type == Element::e_marked_content_begin && IsTag(*element, "Tx")) {
            section = true;
            open = 1;
            // The text object is written as raw operators, as for an appended section: a
            // text-end element of another builder would carry that builder's state.
            writer.WriteString("\nBT\n");
            GenerateTextContent(rect, writer);
            writer.WriteString("\nET\n");
        }
    }
    reader.End();
    // An appearance without the section gets one at its end, above everything copied.
    if (!section) {
        writer.WriteString(" /Tx BMC\nBT\n");
        GenerateTextContent(rect, writer);
        writer.WriteString("\nET\nEMC\n");
    }
    SDF::Obj* stream = writer.End();
    // The attributes of the old stream are not carried over by the copied elements, so they are
    // set anew before the stream becomes the normal appearance.
    SetFormXObjectAttributes(rect.Width(), rect.Height(), stream, node);
    annot.SetAppearance(stream, Annot::e_normal, nullptr);
}

}  // namespace PDF
}  // namespace mvn
