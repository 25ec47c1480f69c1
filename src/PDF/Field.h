#pragma once
// mvn::PDF::Field: the handle of one node of an interactive form: a field dictionary, a widget
// annotation merged into its field, or a widget kid of a field. Inheritable entries ("FT",
// "Ff", "V", "DV", "DA", "DR", "MaxLen", "Q", "T") are looked up through the "Parent" chain, so
// the same operations work on a field and on its widgets. Other entries ("Opt", "I", "AS",
// "AP", "MK", "Rect", "Kids", "Subtype") are read on the node itself.
//
// Forms are outside input: every walk over "Parent" or "Kids" keeps a visited set and stops at
// Limits::kMaxFieldTreeDepth, so a form whose links form a cycle ends the walk instead of
// hanging or overflowing the stack.
//
// The handle holds the node without owning it and owns the content element that carries the
// graphics state parsed from the field's default-appearance string; copying a handle copies
// the node only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/UString.h"
#include "PDF/Font.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class Element;
class ElementBuilder;
class ElementWriter;
class GState;
class FieldIterator;
namespace Annots {
class AdvanceSums;
struct LinePlace;
class TextFonts;
}  // namespace Annots

class Field {
public:
    enum Type {
        e_button = 0,        // "Btn" with the push-button flag
        e_check_box = 1,     // "Btn" with neither the push-button nor the radio flag
        e_radio_button = 2,  // "Btn" with the radio flag and without the push-button flag
        e_text_field = 3,    // "Tx"
        e_choice = 4,        // "Ch"
        e_signature = 5,     // "Sig"
        e_unknown = 6        // any other name
    };

    // Each flag selects one bit of the inherited "Ff" (bit n has the value 2^(n-1)).
    enum Flag {
        e_read_only = 0,             // bit 1
        e_required = 1,              // bit 2
        e_no_export = 2,             // bit 3
        e_pushbutton_flag = 3,       // bit 17
        e_radio_flag = 4,            // bit 16
        e_toggle_to_off = 5,         // bit 15, inverted: true when the bit is clear
        e_radios_in_unison = 6,      // bit 26, shared with e_rich_text
        e_multiline = 7,             // bit 13
        e_password = 8,              // bit 14
        e_file_select = 9,           // bit 21
        e_no_spellcheck = 10,        // bit 23
        e_no_scroll = 11,            // bit 24
        e_comb = 12,                 // bit 25
        e_rich_text = 13,            // bit 26, shared with e_radios_in_unison
        e_combo = 14,                // bit 18
        e_edit = 15,                 // bit 19
        e_sort = 16,                 // bit 20
        e_multiselect = 17,          // bit 22
        e_commit_on_sel_change = 18  // bit 27
    };

    explicit Field(SDF::Obj* node = nullptr);
    ~Field();
    // Copies the node, not the cached default appearance.
    Field(const Field& other);
    Field& operator=(const Field& other);

    // The node dictionary; null for an empty handle.
    SDF::Obj* GetSDFObj() const { return mp_leaf_node; }
    // True when the node is set, is not a free object, and an "FT" is inherited.
    bool IsValid() const;

    // The value of `key` on `node` or its nearest ancestor that has it; on success `node` is
    // the dictionary that held it. Null when no node of the chain has it (a cycle in the chain
    // ends the search).
    static SDF::Obj* FindInheritedAttribute(const char* key, SDF::Obj*& node);
    // The same, starting at this handle's node.
    SDF::Obj* FindInheritedAttribute(const char* key) const;

    // The type by the inherited "FT"; throws "Required field attribute (/FT) not found" without.
    Type GetType() const;
    // The fully qualified name: the "T" parts from the root down, joined with "."; empty when
    // no "T" is inherited.
    UString GetName() const;
    // The inherited "V", else the inherited "DV", else null.
    SDF::Obj* GetValue() const;
    // The inherited "DV", or null.
    SDF::Obj* GetDefaultValue() const;
    // Stores `value` (ownership passes to the field; null removes the value) at the nearest
    // node with "T", removing "V" from the nodes below it; check boxes and radio buttons get
    // their "AS" states, choice fields their "I" selection.
    void SetValue(SDF::Obj* value);
    // The inherited "Ff" tested for `flag`; false without "Ff" and for flags beyond 18.
    bool GetFlag(Flag flag) const;
    // Sets or clears the flag in the inherited "Ff", or in a new "Ff" on the nearest node with
    // "T"; flags beyond 18 do nothing.
    void SetFlag(Flag flag, bool value);
    // The inherited "MaxLen" truncated, or -1.
    int GetMaxLen() const;
    // The inherited "Q": 1 centred, 2 right, 0 (left) for anything else.
    int GetJustification() const;
    // True when the node's own "Subtype" is "Widget".
    bool IsWidget() const;
    // The node's own "Opt", or null.
    SDF::Obj* GetOpt() const;
    // The inherited "DR", or null.
    SDF::Obj* GetDR() const;
    // The document of the node, or null for an empty handle or a free-standing node.
    SDF::SDFDoc* GetDoc() const;
    // The catalog's "AcroForm" dictionary of the node's document, or null.
    SDF::Obj* GetAcroForm() const;

    // The inherited "DA", else the form's "DA"; only a string, else null.
    SDF::Obj* GetDAString() const;
    // The graphics state parsed from the default-appearance string, parsed on the first call
    // and cached in the handle.
    GState* GetDefaultAppearance();

    // Removes "XFA" from the form, then updates the appearance by type: "AS" for check boxes
    // and radio buttons, a rebuilt normal appearance for text and choice fields. An update
    // that fails (a library the text needs cannot be loaded, an entry that cannot be read)
    // leaves the widget as it was, its appearance and state, and throws naming the field
    // (RethrowNamingField).
    void RefreshAppearance();
    // Inside a handler of a toolkit error met while the appearance of widget `node` was made:
    // raises it again, of the same kind (a library that cannot be loaded stays
    // Platform::LibraryMissing), its message led by the field's full name ("field "a.b": ";
    // "unnamed field: " when it has none that can be read).
    [[noreturn]] static void RethrowNamingField(SDF::Obj* node);
    // Removes the node's "AP" (nothing for an empty handle).
    void EraseAppearance();

    // The first key that is not "Off" in any case of the node's "AP" "N" dictionary, else of
    // its "D" dictionary; "Yes" when neither has one.
    std::string GetOnStateName() const;
    static std::string GetOnStateName(SDF::Obj* node);
    // That key into `name`; false (`name` unchanged) when neither dictionary has one.
    static bool FindOnStateName(SDF::Obj* node, std::string& name);
    // "AS" of the node (or of each kid, "AS" removed from the parent) becomes `state` when it
    // is the on-state name, else "Off".
    void SetCheckState(const char* state);
    static void SetCheckState(SDF::Obj* node, const char* state);

    // --- Appearance of text and choice fields ----------------------------------------------

    // Rebuilds the normal appearance of a text or choice field with its current value.
    void RefreshTextAppearance();
    // True when the node's normal appearance is missing or its "BBox" does not fit the widget
    // rectangle (by more than 0.01 either way).
    static bool NeedsNewAppearance(SDF::Obj* node, const Rect& widget_rect);
    // Writes a new "AP" whose normal appearance holds the widget frame and an empty "Tx"
    // section.
    void CreateDefaultTextAppearance();
    // Background, border, bevels and clip of the widget.
    void DrawWidgetFrame(ElementWriter& writer);
    // The form XObject entries of an appearance stream of a widget of that size.
    static void SetFormXObjectAttributes(double width, double height, SDF::Obj* stream,
                                         SDF::Obj* node);
    // "MK" "R" when it is 90, 180 or 270; else 0.
    static int GetWidgetRotation(SDF::Obj* node);

    // --- Text layout -----------------------------------------------------------------------

    // Writes the value (or the options of a list box) laid out in the widget's box.
    void GenerateTextContent(const Rect& widget_rect, ElementWriter& writer);
    // Breaks `text` into lines of at most `width` in `fonts` at `size`, each measured as it is
    // drawn in its paragraph without the blanks that end it (Annots::EndWithoutBlanks), and
    // writes them with `writer` (only counts without one), aligned by those widths; moves `tm`
    // down by `leading` per line. Lines break after blanks, and between the characters of
    // Chinese and Japanese where Unicode's rules allow (Annots::CharacterBreaks), and end at
    // every line end (Annots::EndsLine). The directions of the text's paragraphs and the
    // advances of their units are `resolved`'s when given (a caller that lays the text out at
    // several sizes finds them once), else found here. Returns the number of lines.
    static int WrapText(int q, Common::Matrix2D& tm, const Annots::TextFonts& fonts, double size,
                        ElementBuilder& builder, ElementWriter* writer, double width,
                        double leading, const UString& text,
                        Annots::AdvanceSums* resolved = nullptr);
    // Writes one line aligned by `q` in `width`, starting from `tm`, in a paragraph of
    // direction `rtl`, at its `place` in that paragraph (Annots::TextDirections::Line); the
    // line is aligned by `line_width`, the width its glyphs take as laid out, without the blanks
    // that end it.
    static void WriteAlignedLine(double width, double line_width, const Common::Matrix2D& tm, int q,
                                 const Annots::TextFonts& fonts, double size, const UString& line,
                                 bool rtl, Annots::LinePlace place, ElementBuilder& builder,
                                 ElementWriter& writer);
    // True when the value is drawn one character per comb cell: a text field with the comb
    // flag, neither the multiline nor the password flag, and a "MaxLen" of at least 1 (its
    // whole part). The cells are "MaxLen" across the box; the frame of a new appearance divides
    // them.
    bool IsComb() const;
    // One character per comb cell of the box, centred in it but kept in `inside` (the box inside
    // the border), where the border reaches into the first or the last cell.
    void DrawCombText(const UString& text, const Common::Matrix2D& tm, int q, const Rect& box,
                      const Rect& inside, const Annots::TextFonts& fonts, double size,
                      ElementBuilder& builder, ElementWriter& writer);
    // The option indices the value selects in the node's own "Opt", in the value's order.
    std::vector<int> GetSelectedOptions() const;

private:
    friend class FieldIterator;

    // RefreshAppearance's update by type, without its keeping of the widget on failure.
    void RefreshAppearanceByType();

    SDF::Obj* mp_leaf_node = nullptr;
    // The element whose graphics state holds the parsed default appearance; null until used.
    std::unique_ptr<Element> mp_da_element;
};

// The index in `opt` of the first option whose export value (a pair's first string, or the
// option's text) equals the string `value`, else of the first pair whose display text does;
// -1 when none does or when the value is not a string or `opt` not an array. Where several
// options hold the value so, the first that `listed` (an array of option indices, the field's
// selected ones) names and `taken` does not is chosen.
int GetOptIndex(SDF::Obj* value, SDF::Obj* opt, SDF::Obj* listed = nullptr,
                const std::vector<int>& taken = {});

}  // namespace PDF
}  // namespace mvn
