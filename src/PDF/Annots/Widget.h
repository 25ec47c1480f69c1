#pragma once
// mvn::PDF::Annots::Widget: the annotation through which a form field is shown. It reads the
// appearance characteristics ("MK": caption, rotation, border and background colours) and draws
// the appearances of buttons: a push button gets a rounded box with its caption centred; a
// check box or radio button gets an "Off" and an on state, the on state with a symbol chosen by
// the caption. The on state keeps the name the widget gives it (a state of its own appearance,
// its "AS" or its own value, never a parent field's), "Yes" when it gives none; the new states
// replace the old appearance whole. Text and choice fields are drawn by the form's field
// appearances.
//
// Every "MK" reader goes through GetMKDict, so reading a widget without "MK" adds an empty one.

#include <string>

#include "PDF/Annots/Annot.h"

namespace mvn {
namespace PDF {
namespace Annots {

class Widget : public Annot {
public:
    using Annot::Annot;

    // "MK"/"CA" as text; empty without it.
    UString GetCaption() const;
    // "MK"/"R" truncated; 0 without it.
    int GetRotation() const;
    // "MK"/"BC" and "MK"/"BG" over (0, 0, 0, 0), and their sizes (0 without them).
    Common::ColorValue GetBorderColor() const;
    int GetBorderColorCompNum() const;
    Common::ColorValue GetBackgroundColor() const;
    int GetBackgroundColorCompNum() const;
    // The widget's own "DA" as text; empty without it.
    std::string GetDefaultAppearance() const;

    void RefreshAppearanceImpl() override;

private:
    void GenerateButtonAppearance();
    void GenerateCheckBoxAppearance();
};

namespace annotdetail {
// The "MK" dictionary of the annotation dictionary, made empty when absent or not a dictionary.
SDF::Obj* GetMKDict(SDF::Obj* an_obj);
}  // namespace annotdetail

// True for the widget of a check box or radio button: the keys of its appearance name its
// states.
bool NamesStatesByAppearance(SDF::Obj* dict);

// Removes the font operators ("/Name size Tf") from a default-appearance string, leaving a
// blank at each end of what remains: "0 0 1 rg /Helv 12 Tf" gives " 0 0 1 rg ".
void StripFontFromDA(std::string& s);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
