#pragma once
// mvn::PDF::Annot: the handle of one annotation, a thin object over the annotation dictionary
// of a page. It reads and writes the entries every annotation kind shares (subtype, rectangle,
// flags, colour, border, contents, appearance streams) and is the root of the kind classes in
// mvn::PDF::Annots, each of which draws its own appearance stream. It owns nothing; copying
// copies the pointer.
//
// Every accessor first checks that the handle is valid (a dictionary that is not a free
// object) and throws "operation on invalid object" otherwise. Entries of the wrong kind where
// a number or a name is read throw the object layer's error.

#include <vector>

#include "Common/ColorValue.h"
#include "Common/Matrix2D.h"
#include "Common/UString.h"
#include "PDF/Point.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class Annot {
public:
    // Annotation types by "Subtype"; every name outside the table is e_unknown.
    enum Type {
        e_text = 0,
        e_link = 1,
        e_free_text = 2,
        e_line = 3,
        e_square = 4,
        e_circle = 5,
        e_polygon = 6,
        e_polyline = 7,
        e_highlight = 8,
        e_underline = 9,
        e_squiggly = 10,
        e_strike_out = 11,
        e_stamp = 12,
        e_caret = 13,
        e_ink = 14,
        e_popup = 15,
        e_file_attachment = 16,
        e_sound = 17,
        e_movie = 18,
        e_widget = 19,
        e_screen = 20,
        e_printer_mark = 21,
        e_trap_net = 22,
        e_watermark = 23,
        e_3d = 24,
        e_redact = 25,
        e_projection = 26,
        e_rich_media = 27,
        e_unknown = 28,
    };

    // Flag numbers: bit n of "F".
    enum Flag {
        e_invisible = 0,
        e_hidden = 1,
        e_print = 2,
        e_no_zoom = 3,
        e_no_rotate = 4,
        e_no_view = 5,
        e_read_only = 6,
        e_locked = 7,
    };

    // The border of an annotation.
    struct BorderStyle {
        enum Style { e_solid = 0, e_dashed = 1, e_beveled = 2, e_inset = 3, e_underline = 4 };

        int style = e_solid;
        double hr = 0;  // horizontal corner radius
        double vr = 0;  // vertical corner radius
        double width = 1;
        std::vector<double> dash;  // empty: a solid line

        // Whether the border shows: a width of 0 (or less) means no border, where a stroke of
        // width 0 would draw the thinnest line the device can.
        bool IsDrawn() const { return width > 0; }
    };

    // Appearance kinds of SetAppearance: every non-zero kind is the down appearance.
    enum AppearanceKind { e_normal = 0, e_down = 2 };

    explicit Annot(SDF::Obj* dict = nullptr) : mp_obj(dict) {}
    Annot(const Annot&) = default;
    Annot& operator=(const Annot&) = default;
    virtual ~Annot() = default;

    // The pointer is set, the object is not free and is a dictionary.
    bool IsValid() const;
    SDF::Obj* GetSDFObj() const;

    // The type by "Subtype"; without "Subtype", a Link when the dictionary has "URI".
    int GetType() const;
    // "Rect" normalised; (-1, -1, -1, -1) when it is not an array of four elements.
    Rect GetRect() const;
    // Bit `flag` of "F" (truncated to an integer); false without "F".
    bool GetFlag(int flag) const;
    // The size of the "C" array; 0 without one.
    int GetColorCompNum() const;
    // The numbers of "C"; (0, 0, 0, 1) without a non-empty "C".
    Common::ColorValue GetColor() const;
    // GetColor converted to RGB by the device space of its component count (1 grey, 3 RGB,
    // else CMYK); (0, 0, 0, 0) without "C".
    Common::ColorValue GetColorAsRGB() const;
    // From "BS" when it is a dictionary, else from "Border"; solid, width 1 by default. The dash
    // is what the border is stroked with: from "BS" only for the dashed style ("D", [3] without
    // it), from "Border" whenever it gives one; a dash array with an entry that is not a number
    // of at least 0, or without an entry above 0, gives none (solid).
    BorderStyle GetBorderStyle() const;
    // The normal appearance stream ("AP" "N", through "AS" for a state dictionary), or null.
    SDF::Obj* GetAppearance() const;
    // Where the annotation is drawn, in page space, on a page turned by `page_rotation` quarter
    // turns clockwise (0 to 3, as Page::GetRotation gives): a NoRotate annotation is turned back
    // by as much about the upper-left corner of its rectangle, so that it shows upright; any
    // other annotation, or any annotation on an unturned page, stays as it is (the identity).
    Common::Matrix2D GetUprightMatrix(int page_rotation) const;

    // A new normalised "Rect" array.
    void SetRect(const Rect& r);
    // Sets or clears bit `flag` of "F".
    void SetFlag(int flag, bool value);
    // New "Border" [hr vr width [dash]] and "BS" << /Type /Border /W /S [/D] >> entries.
    void SetBorderStyle(const BorderStyle& bs);
    // "Contents" as text; a Popup with a valid "Parent" shows its parent's.
    UString GetContents() const;
    // Puts the stream under "AP" "N" (kind 0) or "D" (any other kind), under the state name
    // when one is given and the kind entry is a state dictionary.
    void SetAppearance(SDF::Obj* stream, int kind = e_normal, const char* state = nullptr);
    // Makes the stream a Form XObject whose "BBox" is `rect`; returns it.
    static SDF::Obj* AddDefaultApp(const Rect& rect, SDF::Obj* stream);

    // Generates the appearance of the annotation's kind; every kind but Link that still has
    // none afterwards gets an empty form over its rectangle. Nothing for an invalid handle. A
    // generation that fails throws and leaves the annotation as it was, its appearance and
    // every other entry (SDF::AppearanceAttempt).
    static void RefreshAppearance(const Annot& annot);
    // The appearance made anew from the annotation's entries: the old one erased, then
    // RefreshAppearance. A check box or radio button keeps its old one until its generator has
    // read its states' names from it (the generator replaces it whole). A generation that fails
    // throws and leaves the old appearance in place, as RefreshAppearance does.
    static void RegenerateAppearance(const Annot& annot);

    // The kind's drawing of its normal appearance (nothing here).
    virtual void RefreshAppearanceImpl() {}
    // Moves the annotation to a new rectangle, carrying its geometry along.
    virtual void ChangeRectImpl(const Rect& r) { SetRect(r); }
    // Grows the rectangle to contain r (never shrinks it).
    virtual void Resize(const Rect& r);
    // Grows the rectangle to contain p.
    virtual void ExtendRect(const Point& p);

protected:
    void CheckValid() const;

    SDF::Obj* mp_obj;  // not owned
};

}  // namespace PDF
}  // namespace mvn
