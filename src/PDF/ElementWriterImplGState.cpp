// The graphics-state difference writer of ElementWriterImpl: before an element is written, the
// operators of every attribute whose value differs between the element's state and the
// writer's current state, in a fixed order; the writer's state takes each value written.
// Values are compared, not the change list, so a value set again to what the writer has
// already written writes nothing. What only an ExtGState carries goes into one new ExtGState
// dictionary per element.

#include <cmath>
#include <cstring>

#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font.h"
#include "PDF/GStateImpl.h"
#include "PDF/PatternColor.h"
#include "PDF/SoftMask.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// A state without a soft mask yields null, so having no mask takes part in the pointer comparison
// of SoftMaskDiffers just as a mask dictionary does.
SDF::Obj* SoftMaskObj(const GState& gs)
{
    const SoftMask* mask = gs.GetSoftMask();
    return mask ? mask->GetSDFObj() : nullptr;
}

const char* BlendModeName(int mode)
{
    // The position in the table is the mode number, so mode 2 yields "Multiply"; moving an entry
    // would write another mode's name. A mode outside 0 to 16 yields an empty string.
    static const char* const names[17] = {
        "Compatible", "Normal",     "Multiply",  "Screen",     "Difference", "Darken",
        "Lighten",    "ColorDodge", "ColorBurn", "Exclusion",  "HardLight",  "Overlay",
        "SoftLight",  "Luminosity", "Hue",       "Saturation", "Color"};
    return mode >= 0 && mode < 17 ? names[mode] : "";
}

// The translation plays no part. SplitAtSoftMask tests the result for zero before it inverts a
// matrix, since a matrix whose determinant is zero has no inverse.
double Determinant(const Common::Matrix2D& m) { return m.m_a * m.m_d - m.m_b * m.m_c; }

// The same matrix but for rounding: every coefficient within 1e-9 of the other's magnitude
// (or of 1 for small ones).
bool Near(const Common::Matrix2D& x, const Common::Matrix2D& y)
{
    const double a[6] = {x.m_a, x.m_b, x.m_c, x.m_d, x.m_h, x.m_v};
    const double b[6] = {y.m_a, y.m_b, y.m_c, y.m_d, y.m_h, y.m_v};
    // The tolerance grows with the larger magnitude: 500 and 500.0000004 differ by 4e-7, less than
    // 5e-7, and count as equal, while 1 and 1.0000004 differ by far more than 1e-9 and do not.
    for (int i = 0; i < 6; ++i)
        if (std::fabs(a[i] - b[i]) >
            1e-9 * std::fmax(1.0, std::fmax(std::fabs(a[i]), std::fabs(b[i]))))
            return false;
    return true;
}

// A device-parameter entry: a copy of the object (an indirect one as itself), or the name
// Default when there is none.
void PutFunction(SDF::Obj* dict, const char* key, SDF::Obj* value)
{
    // A gs operator changes only the parameters its dictionary names, so leaving the key out would
    // keep the earlier function in force instead of resetting it.
    if (value)
        dict->PutClone(key, value);
    else
        dict->PutName(key, "Default");
}

}  // namespace

SDF::Obj* ElementWriterImpl::PendingExtGState()
{
    // Created on the first difference WriteExtGState finds, so an element without one adds no
    // object or resource. FlushText is needed only here, because nothing else goes to the content
    // stream between this point and the gs operator that uses the name.
    if (mp_ext_gstate == nullptr) {
        FlushText();
        mp_ext_gstate = mp_doc->CreateIndirectDict();
        m_ext_gstate_name = GetResourceName(mp_ext_gstate, "ExtGState", "G", false);
    }
    return mp_ext_gstate;
}

void ElementWriterImpl::WriteGState(Element& element, int type, GState& gs, bool changes_only)
{
    // This is the state all later comparisons run against. Each step must store into it what it
    // writes; a forgotten setter would make the same operator appear again for the next element.
    GStateImpl& w = *m_gstates.GetCurrent();

    // 1. Transform. A soft mask is placed by the matrix in force when it was set: when the
    // element's mask was set before its transform (or between two parts of it), the ExtGState
    // goes before that transform (or between the parts).
    const Common::Matrix2D m = gs.GetTransform();
    // These stay default-built, which stands for no transform, unless SplitAtSoftMask returns
    // true, and are read only in that case.
    Common::Matrix2D before;
    Common::Matrix2D after;
    const bool ext_gstate_first = SplitAtSoftMask(element, gs, m, before, after);
    // Unlike the other attributes, the transform is not compared with the writer's: cm multiplies
    // onto the matrix in force, so a matrix equal to the last one still has to be written to take
    // effect again.
    if (m != Common::Matrix2D()) {
        FlushText();
        w.SetTransform(m);
        // The gs operator has to stand exactly where the written matrices reach the one the mask
        // was set under. An identity part is left out, as it would change nothing.
        if (ext_gstate_first) {
            if (before != Common::Matrix2D()) WriteMatrix(before, " cm");
            WriteExtGState(gs);
            if (after != Common::Matrix2D()) WriteMatrix(after, " cm");
        } else {
            WriteMatrix(m, " cm");
        }
        // In this mode the transform, now written, is cleared from gs itself, so the call modifies
        // the state it was given.
        if (changes_only) {
            if (auto* impl = dynamic_cast<GStateImpl*>(&gs))
                impl->ClearTransform();
            else
                gs.ResetTransform();
        }
    }

    // 2. Rendering intent.
    const int intent = gs.GetRenderingIntent();
    if (intent != w.GetRenderingIntent()) {
        FlushText();
        w.SetRenderingIntent(intent);
        // An intent outside the three named cases is written as RelativeColorimetric, yet the
        // writer's state keeps the number as given, so the same value does not write the operator
        // again.
        switch (intent) {
        case GState::e_absolute_colorimetric: WriteOp("/AbsoluteColorimetric ri"); break;
        case GState::e_saturation: WriteOp("/Saturation ri"); break;
        case GState::e_perceptual: WriteOp("/Perceptual ri"); break;
        default: WriteOp("/RelativeColorimetric ri"); break;
        }
    }

    // 3, 4. Stroke and fill colour.
    WriteColor(false, gs);
    WriteColor(true, gs);

    // 5. Line state.
    auto number = [this](double value, const char* op) {
        // FlushText comes before the first operand, so that whatever it still has to write stays
        // ahead of the state change. The operators passed in begin with a space, which separates
        // them from the number.
        FlushText();
        WriteNumber(value);
        WriteOp(op);
    };
    // The comparison is exact and uses the values as given, not as printed, so rounding in the
    // written number cannot cause a repeated operator.
    if (gs.GetFlatness() != w.GetFlatness()) {
        w.SetFlatness(gs.GetFlatness());
        number(gs.GetFlatness(), " i");
    }
    if (gs.GetLineCap() != w.GetLineCap()) {
        w.SetLineCap(gs.GetLineCap());
        number(gs.GetLineCap(), " J");
    }
    if (gs.GetLineJoin() != w.GetLineJoin()) {
        w.SetLineJoin(gs.GetLineJoin());
        number(gs.GetLineJoin(), " j");
    }
    if (gs.GetLineWidth() != w.GetLineWidth()) {
        w.SetLineWidth(gs.GetLineWidth());
        number(gs.GetLineWidth(), " w");
    }
    if (gs.GetMiterLimit() != w.GetMiterLimit()) {
        w.SetMiterLimit(gs.GetMiterLimit());
        number(gs.GetMiterLimit(), " M");
    }

    // 6. Dash pattern.
    gs.GetDashes(m_dashes);
    w.GetDashes(m_own_dashes);
    // The array and the phase share one operator, so a change of either writes both. Dashes 3 and
    // 2 with phase 0 give "[3 2 ] 0 d".
    if (m_dashes != m_own_dashes || gs.GetPhase() != w.GetPhase()) {
        FlushText();
        w.SetDashPattern(m_dashes, gs.GetPhase());
        m_out.WriteUChar('[');
        for (const double dash : m_dashes) {
            WriteNumber(dash);
            m_out.WriteUChar(' ');
        }
        m_out.WriteString("] ");
        WriteNumber(gs.GetPhase());
        WriteOp(" d");
    }

    // 7. Text matrix: only a text or new-line element's own.
    if ((type == Element::e_text || type == Element::e_text_new_line) && element.HasTextMatrix()) {
        FlushText();
        // Tm replaces the text matrix and the start of the line together, so the position counted
        // from it starts again at 0. It is written whenever the element has one, without
        // comparison.
        m_text_matrix = element.GetTextMatrix();
        m_text_x = m_text_y = 0;
        WriteMatrix(m_text_matrix, " Tm");
    }

    // 8. Text state.
    if (gs.GetCharSpacing() != w.GetCharSpacing()) {
        w.SetCharSpacing(gs.GetCharSpacing());
        number(gs.GetCharSpacing(), " Tc");
    }
    if (gs.GetWordSpacing() != w.GetWordSpacing()) {
        w.SetWordSpacing(gs.GetWordSpacing());
        number(gs.GetWordSpacing(), " Tw");
    }
    if (gs.GetHorizontalScale() != w.GetHorizontalScale()) {
        w.SetHorizontalScale(gs.GetHorizontalScale());
        number(gs.GetHorizontalScale(), " Tz");
    }
    if (gs.GetLeading() != w.GetLeading()) {
        w.SetLeading(gs.GetLeading());
        number(gs.GetLeading(), " TL");
    }

    // 9. Font.
    const Font font = gs.GetFont();
    // Tf takes name and size together, so a new size alone writes the font name again. Without a
    // font there is no name to write: a size change is then skipped and the writer's state keeps
    // its old size, so the difference is still seen once a font is set.
    if (font.IsNotNull() && font.GetSDFObj() &&
        (font != w.GetFont() || gs.GetFontSize() != w.GetFontSize())) {
        FlushText();
        w.SetFont(font, gs.GetFontSize());
        WriteResourceName(font.GetSDFObj(), "Font", "F", true);
        m_out.WriteUChar(' ');
        WriteNumber(gs.GetFontSize());
        WriteOp(" Tf");
    }

    // 10. Rendering mode and rise.
    if (gs.GetTextRenderMode() != w.GetTextRenderMode()) {
        w.SetTextRenderMode(gs.GetTextRenderMode());
        number(gs.GetTextRenderMode(), " Tr");
    }
    if (gs.GetTextRise() != w.GetTextRise()) {
        w.SetTextRise(gs.GetTextRise());
        number(gs.GetTextRise(), " Ts");
    }

    // 11, 12. What only an ExtGState carries (unless the soft mask put it first).
    if (!ext_gstate_first) WriteExtGState(gs);
}

// Returns true only when the ExtGState must precede the transform or part of it, and only then
// fills both output matrices. When it returns false, the caller writes m whole and the ExtGState
// last.
bool ElementWriterImpl::SplitAtSoftMask(Element& element, GState& gs, const Common::Matrix2D& m,
                                        Common::Matrix2D& before, Common::Matrix2D& after)
{
    if (!(m != Common::Matrix2D()) || !SoftMaskDiffers(gs)) return false;
    // The CTM of the element (C), the one before its transform (P = C without m) and the one
    // the mask was set under (S): the mask goes where the written matrices reach S.
    const Common::Matrix2D& ctm = element.GetCTM();
    const Common::Matrix2D& mask_ctm = *gs.GetSoftMaskTransform();
    // A mask set under the element's final matrix needs no split, since the usual order already
    // writes the ExtGState after cm. Singular matrices also take the usual order, because the
    // steps below need inverses.
    if (Determinant(m) == 0 || Determinant(ctm) == 0 || Near(mask_ctm, ctm)) return false;
    // The element's matrix is m applied on top of P, so the inverse of m applied to it gives P
    // back.
    const Common::Matrix2D previous = Common::ConcatPDF(m.Inverse(), ctm);
    if (Near(mask_ctm, previous)) {
        // The mask came before the whole transform. Passing m on as it is avoids the rounding that
        // the inverses below would bring in.
        before = Common::Matrix2D();
        after = m;
        return true;
    }
    // Set between two matrices of the element: m = before, then after.
    if (Determinant(mask_ctm) == 0) return false;
    // With P the identity, m a scaling by 6 and the mask set under a scaling by 2, before scales
    // by 2 and after by 3: the first cm reaches the mask's matrix, the second completes m.
    before = Common::ConcatPDF(mask_ctm, previous.Inverse());
    after = Common::ConcatPDF(ctm, mask_ctm.Inverse());
    return true;
}

// Masks are compared by object identity, so an equal mask in another dictionary counts as
// different, and so does removing one. With no mask on either side the matrices are ignored.
bool ElementWriterImpl::SoftMaskDiffers(GState& gs)
{
    GStateImpl& w = *m_gstates.GetCurrent();
    SDF::Obj* mask = SoftMaskObj(gs);
    if (mask != SoftMaskObj(w)) return true;
    // The same mask set again under another matrix is another mask.
    return mask && *gs.GetSoftMaskTransform() != *w.GetSoftMaskTransform();
}

void ElementWriterImpl::WriteColor(bool fill, GState& gs)
{
    GStateImpl& w = *m_gstates.GetCurrent();
    const ColorSpace cs = fill ? gs.GetFillColorSpace() : gs.GetStrokeColorSpace();
    // Without a colour space there is nothing to select, so the writer's space and colour stay as
    // they are.
    if (cs.IsNull()) return;
    const Common::ColorValue& color = fill ? gs.GetFillColor() : gs.GetStrokeColor();

    const bool changed = cs != (fill ? w.GetFillColorSpace() : w.GetStrokeColorSpace());
    if (changed) {
        FlushText();
        if (fill)
            w.SetFillColorSpace(cs);
        else
            w.SetStrokeColorSpace(cs);
        const char* device_op = nullptr;
        int device_n = 0;
        switch (cs.GetType()) {
        case ColorSpace::e_device_gray: device_op = fill ? " g" : " G", device_n = 1; break;
        case ColorSpace::e_device_rgb: device_op = fill ? " rg" : " RG", device_n = 3; break;
        case ColorSpace::e_device_cmyk: device_op = fill ? " k" : " K", device_n = 4; break;
        default: break;
        }
        // A device operator sets space and colour at once, hence the return. Later colours in the
        // same space take the scn path: red then green in DeviceRGB gives "1 0 0 rg", then "0 1 0
        // scn".
        if (device_op) {
            if (fill)
                w.SetFillColor(color);
            else
                w.SetStrokeColor(color);
            WriteNumbers(color.Data(), device_n);
            WriteOp(device_op);
            return;
        }
        SDF::Obj* obj = cs.GetSDFObj();
        // The plain Pattern space may be named directly in the operator. One that carries a base
        // space is an array and has to go through the ColorSpace resources.
        if (cs.GetType() == ColorSpace::e_pattern && obj && obj->IsName() &&
            std::strcmp(obj->GetName(), "Pattern") == 0) {
            WriteOp(fill ? "/Pattern cs" : "/Pattern CS");
        } else if (obj) {
            WriteResourceName(obj, "ColorSpace", "CS", true);
            WriteOp(fill ? " cs" : " CS");
        }
    }

    const int n = cs.GetComponentNum();
    if (n != 0) {
        const Common::ColorValue& own = fill ? w.GetFillColor() : w.GetStrokeColor();
        // Selecting a space resets the colour to that space's initial value, so after a change the
        // components are written even if they equal the stored ones.
        bool differs = changed;
        for (int i = 0; i < n && !differs; ++i) differs = color.Get(i) != own.Get(i);
        if (!differs) return;
        FlushText();
        for (int i = 0; i < n; ++i) {
            WriteNumber(color.Get(i));
            m_out.WriteUChar(' ');
        }
        WriteOp(fill ? "scn" : "SCN");
        if (fill)
            w.SetFillColor(color);
        else
            w.SetStrokeColor(color);
        return;
    }

    // A pattern space.
    const PatternColor& pattern = fill ? gs.GetFillPattern() : gs.GetStrokePattern();
    SDF::Obj* pattern_obj = pattern.GetSDFObj();
    if (pattern_obj == nullptr) return;
    // An uncoloured tiling pattern takes its paint from the operands: the base space's components
    // come first, then the pattern name. This branch writes without comparing, so each element
    // that uses such a pattern repeats the operator.
    if (pattern.GetType() == PatternColor::e_uncolored_tiling_pattern) {
        FlushText();
        const ColorSpace base = cs.GetBaseColorSpace();
        const int base_n = base.IsNotNull() ? base.GetComponentNum() : 0;
        for (int i = 0; i < base_n; ++i) {
            WriteNumber(color.Get(i));
            m_out.WriteUChar(' ');
        }
        WriteResourceName(pattern_obj, "Pattern", "PT", true);
        WriteOp(fill ? " scn" : " SCN");
        if (fill)
            w.SetFillColor(pattern, color);
        else
            w.SetStrokeColor(pattern, color);
        return;
    }
    const PatternColor& own = fill ? w.GetFillPattern() : w.GetStrokePattern();
    // A coloured pattern is fully given by its object, so the same object in an unchanged space
    // writes nothing.
    if (!changed && pattern_obj == own.GetSDFObj()) return;
    FlushText();
    WriteResourceName(pattern_obj, "Pattern", "PT", true);
    WriteOp(fill ? " scn" : " SCN");
    if (fill)
        w.SetFillColor(pattern);
    else
        w.SetStrokeColor(pattern);
}

void ElementWriterImpl::WriteExtGState(GState& gs)
{
    GStateImpl& w = *m_gstates.GetCurrent();
    // Dropping the previous element's dictionary makes the next difference start a new one;
    // otherwise its entries would be added to a dictionary that earlier content already refers to.
    mp_ext_gstate = nullptr;

    if (gs.GetBlendMode() != w.GetBlendMode()) {
        w.SetBlendMode(gs.GetBlendMode());
        PendingExtGState()->PutName("BM", BlendModeName(gs.GetBlendMode()));
    }
    if (gs.GetFillOpacity() != w.GetFillOpacity()) {
        w.SetFillOpacity(gs.GetFillOpacity());
        PendingExtGState()->PutNumber("ca", gs.GetFillOpacity());
    }
    if (gs.GetStrokeOpacity() != w.GetStrokeOpacity()) {
        w.SetStrokeOpacity(gs.GetStrokeOpacity());
        PendingExtGState()->PutNumber("CA", gs.GetStrokeOpacity());
    }
    if (gs.GetAISFlag() != w.GetAISFlag()) {
        w.SetAISFlag(gs.GetAISFlag());
        PendingExtGState()->PutBool("AIS", gs.GetAISFlag());
    }
    if (SoftMaskDiffers(gs)) {
        SDF::Obj* mask = SoftMaskObj(gs);
        // Mask and matrix are stored together because SoftMaskDiffers compares both; with the mask
        // alone, the next element using it would appear to differ again.
        w.SetSoftMask(gs.GetSoftMask());
        *w.GetSoftMaskTransform() = *gs.GetSoftMaskTransform();
        if (mask)
            PendingExtGState()->PutClone("SMask", mask);
        else
            PendingExtGState()->PutName("SMask", "None");
    }
    // Both keys are written even if one value changed, because OP without op sets overprint for
    // filling too: stroke on and fill off needs "OP true" and "op false".
    if (gs.GetStrokeOverprint() != w.GetStrokeOverprint() ||
        gs.GetFillOverprint() != w.GetFillOverprint()) {
        w.SetStrokeOverprint(gs.GetStrokeOverprint());
        w.SetFillOverprint(gs.GetFillOverprint());
        SDF::Obj* dict = PendingExtGState();
        dict->PutBool("OP", gs.GetStrokeOverprint());
        dict->PutBool("op", gs.GetFillOverprint());
    }
    if (gs.GetOverprintMode() != w.GetOverprintMode()) {
        w.SetOverprintMode(gs.GetOverprintMode());
        PendingExtGState()->PutNumber("OPM", gs.GetOverprintMode());
    }
    if (gs.GetAutoStrokeAdjust() != w.GetAutoStrokeAdjust()) {
        w.SetAutoStrokeAdjust(gs.GetAutoStrokeAdjust());
        PendingExtGState()->PutBool("SA", gs.GetAutoStrokeAdjust());
    }
    if (gs.GetSmoothnessTolerance() != w.GetSmoothnessTolerance()) {
        w.SetSmoothnessTolerance(gs.GetSmoothnessTolerance());
        PendingExtGState()->PutNumber("SM", gs.GetSmoothnessTolerance());
    }
    // The functions and the halftone are compared by pointer, not by content. The keys ending in 2
    // are used because they, unlike TR, BG and UCR, accept the name Default.
    if (gs.GetTransferFunct() != w.GetTransferFunct()) {
        w.SetTransferFunct(gs.GetTransferFunct());
        PutFunction(PendingExtGState(), "TR2", gs.GetTransferFunct());
    }
    if (gs.GetBlackGenFunct() != w.GetBlackGenFunct()) {
        w.SetBlackGenFunct(gs.GetBlackGenFunct());
        PutFunction(PendingExtGState(), "BG2", gs.GetBlackGenFunct());
    }
    if (gs.GetUCRFunct() != w.GetUCRFunct()) {
        w.SetUCRFunct(gs.GetUCRFunct());
        PutFunction(PendingExtGState(), "UCR2", gs.GetUCRFunct());
    }
    if (gs.GetHalftone() != w.GetHalftone()) {
        w.SetHalftone(gs.GetHalftone());
        PutFunction(PendingExtGState(), "HT", gs.GetHalftone());
    }
    if (gs.IsTextKnockout() != w.IsTextKnockout()) {
        w.SetTextKnockout(gs.IsTextKnockout());
        PendingExtGState()->PutBool("TK", gs.IsTextKnockout());
    }

    // The dictionary exists only if some value above differed, so an element that changes none of
    // them writes no gs operator.
    if (mp_ext_gstate) {
        m_out.WriteUChar('/');
        m_out.WriteString(m_ext_gstate_name);
        WriteOp(" gs");
    }
}

}  // namespace PDF
}  // namespace mvn
