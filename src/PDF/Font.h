#pragma once
// mvn::PDF::Font: the handle through which the toolkit holds and shares fonts. Copies share one
// implementation (mvn::PDF::FontImpl and its classes); the last owning handle to let go deletes
// it. Every font dictionary of a document yields one implementation, shared by all handles made
// from that dictionary (through the document's resource cache).
//
// Character codes are one byte for simple fonts (Type1, MMType1, TrueType, Type3) and one to
// four bytes for Type0 fonts, whose Encoding CMap turns them into CIDs of the descendant font.
// Widths, ascent and descent are in thousandths of text space (a Type 3 font: its glyph units).
// Glyph outlines are path data (segment codes 1 move, 2 line, 3 cubic, 4 quadratic, 6 close;
// two doubles per point) in the font's glyph units with y pointing down.
//
// Every method but GetSDFObj, IsNull and IsNotNull requires a non-empty handle.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "PDF/Rect.h"
#include "SDF/SharedResource.h"

namespace mvn {
class UString;
namespace Common {
class Matrix2D;
}
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class FontImpl;
namespace Fnt {
class CharCodeIterator;
}

class Font {
public:
    // Font types (GetType).
    enum Type {
        e_Type1 = 0,
        e_TrueType = 1,
        e_MMType1 = 2,
        e_Type3 = 3,
        e_Type0 = 4,
        e_CIDType0 = 5,
        e_CIDType2 = 6
    };
    // The standard 14 fonts; e_null stands for none.
    enum StandardType1Font {
        e_times_roman = 0,
        e_times_bold = 1,
        e_times_italic = 2,
        e_times_bolditalic = 3,
        e_helvetica = 4,
        e_helvetica_bold = 5,
        e_helvetica_oblique = 6,
        e_helvetica_boldoblique = 7,
        e_courier = 8,
        e_courier_bold = 9,
        e_courier_oblique = 10,
        e_courier_boldoblique = 11,
        e_symbol = 12,
        e_zapf_dingbats = 13,
        e_null = 14
    };

    // An empty handle.
    Font() = default;
    // The font of a font dictionary: the document's cached one when there is one, else a new
    // one registered in the cache. A null dictionary gives an empty handle. Throws "Corrupt
    // FNT" when another kind of resource is cached for the dictionary, and the errors of font
    // construction (a missing Subtype, a non-standard font without Widths, ...).
    explicit Font(SDF::Obj* font_dict);
    // The sole owner of a new implementation (not cached).
    explicit Font(FontImpl* impl);

    // A new standard font in `doc` (a new Type1 font dictionary with WinAnsiEncoding). Throws
    // "Not a base14 font" for e_null.
    static Font Create(SDF::SDFDoc& doc, StandardType1Font type);
    // A new composite font in `doc` made from the metrics of a TrueType font file (its first
    // font for a collection), whose CIDs are Unicode values. Throws "The font file could not be
    // opened or read".
    static Font CreateCIDTrueTypeFont(SDF::SDFDoc& doc, const UString& font_path);
    // A handle over a newly made implementation, registered in its document's resource cache
    // (a null implementation gives an empty handle).
    static Font Adopt(std::unique_ptr<FontImpl> impl);

    // The font dictionary; null for an empty handle.
    SDF::Obj* GetSDFObj() const;
    Type GetType() const;
    bool IsSimple() const;
    // The FontDescriptor dictionary or null.
    SDF::Obj* GetDescriptor() const;
    // The BaseFont name (a Type 3 font: its Name entry).
    const char* GetName() const;
    // Units per em of the font program (or of the substitute that draws the font).
    std::uint16_t GetUnitsPerEm() const;
    bool IsItalic() const;
    bool IsForceBold() const;
    // False for vertical writing.
    bool IsHorizontalMode() const;
    bool IsEmbedded() const;

    // The advance of a code (simple fonts) or CID (composite fonts: give MapToCID's result).
    double GetWidth(std::uint32_t code) const;
    // The vertical advance w1y of a CID and its position vector (vx, vy) (composite fonts).
    double GetVerticalAdvance(std::uint32_t cid, double& vx, double& vy) const;
    // The character codes of the program's current charmap.
    Fnt::CharCodeIterator GetCharCodeIterator() const;
    Fnt::CharCodeIterator GetCharCodeIteratorEnd() const;
    // The outline of a code (or, with code_is_glyph_index, of a glyph index of the program):
    // `ops` and `points` are cleared and filled; quadratic segments become cubic ones with
    // conics_to_cubics; every point is mapped by `matrix` when given. False when the font has
    // no outline for it.
    bool GetGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                      std::vector<double>& points, bool conics_to_cubics,
                      const Common::Matrix2D* matrix, bool code_is_glyph_index = false) const;
    // Up to `capacity` UTF-16 units of the code into `out` and their number into `count`.
    // False when the code has no Unicode value: then U+E000 + code (private use), or U+FFFD
    // for codes beyond the font's range.
    bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) const;
    // In thousandths of text space; the descent is negative.
    double GetAscent() const;
    double GetDescent() const;
    Rect GetBBox() const;
    // The FontMatrix of a Type 3 font; the identity for other fonts.
    Common::Matrix2D GetMatrix() const;
    // The glyph procedure of a code of a Type 3 font, or null.
    SDF::Obj* GetType3GlyphStream(std::uint32_t code) const;
    // The descendant CIDFont of a Type0 font. Other fonts throw "This method can be used only
    // on Type0 font".
    Font GetDescendant() const;
    // Type0 fonts: reads one character code from `bytes` (at most `length` of them) through
    // the Encoding CMap into `code` and its CID into `cid`; returns the bytes consumed (at
    // least 1, at most `length`).
    int MapToCID(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                 std::uint32_t& cid) const;
    // Type0 fonts: the CID of a character code.
    std::uint32_t MapToCID(std::uint32_t code) const;
    // The advance of the code's glyph in the embedded program, in font units; -1 without one.
    double GetFontProgramAdvance(std::uint32_t code) const;
    // Tells the font which CID is being drawn and whether it has a Unicode value, before a
    // substitute outline is asked for.
    void SetSubstCID(std::uint32_t cid, bool no_unicode) const;

    bool IsNull() const { return m_ptr.IsNull(); }
    bool IsNotNull() const { return m_ptr.IsNotNull(); }
    FontImpl* GetImpl() const;

    bool operator==(const Font& other) const { return m_ptr == other.m_ptr; }
    bool operator!=(const Font& other) const { return m_ptr != other.m_ptr; }

private:
    SDF::SharedResourcePtr m_ptr;
};

}  // namespace PDF
}  // namespace mvn
