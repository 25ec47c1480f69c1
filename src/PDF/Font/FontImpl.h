#pragma once
// mvn::PDF::FontImpl: the common base of every font of a document. It reads the font dictionary
// and its FontDescriptor, loads the embedded program into a FreeType face on first use, answers
// metric questions from the program or from the descriptor, and holds the substitute chosen for
// a font that has no usable program. The classes of mvn::PDF::Fnt add encodings, widths and CID
// handling:
//
//   FontImpl -> Fnt::SimpleFont -> Fnt::Type1Font -> Fnt::MMType1Font
//                               -> Fnt::TrueTypeFont
//                               -> Fnt::Type3Font
//            -> Fnt::Type0Font
//            -> Fnt::CIDFont -> Fnt::CIDType0Font, Fnt::CIDType2Font
//
// A program that cannot be loaded (problem 321), or whose kind does not fit the font (problem
// 341), leaves the font not embedded; it is then drawn through a substitute: a font file
// (kind 1), a system font (kind 2) or one of the standard 14 fonts (kind 3). The program, the
// face and the substitute are made on first use and live as long as the font.
//
// Threads: a font is used by one thread at a time (its document's reader and renderer); every
// FreeType call is made under the process-wide FreeType lock (PDF/Font/FreeTypeLib.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Font.h"
#include "PDF/Rect.h"
#include "SDF/SharedResource.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {
namespace Fnt {
class CharCodeIterator;
class CMap;
class FTFace;
class SystemFont;
}  // namespace Fnt

class FontImpl : public SDF::SharedResource {
public:
    // Substitution kinds.
    enum SubstKind : std::uint32_t {
        e_subst_none = 0,      // not chosen yet
        e_subst_file = 1,      // a FreeType face of a registered or configured font file
        e_subst_system = 2,    // a system font
        e_subst_standard = 3,  // one of the standard 14 fonts
    };

    ~FontImpl() override;

    // The font dictionary.
    SDF::Obj* GetSDFObj() override;
    virtual Font::Type GetType() = 0;
    virtual bool IsSimple();
    virtual SDF::Obj* GetDescriptor();
    // BaseFont: a name's text, or a string as escaped ASCII; "" otherwise.
    virtual const char* GetName();
    // The program's family name, else the descriptor's FontFamily, else "unknown".
    virtual const char* GetFamilyName();
    virtual std::uint16_t GetUnitsPerEm();
    // The descriptor's Flags bits.
    virtual bool IsFixedWidth();
    virtual bool IsSerif();
    virtual bool IsSymbolic();
    virtual bool IsItalic();
    virtual bool IsAllCap();
    virtual bool IsForceBold();
    virtual bool IsHorizontalMode() = 0;
    // A subset font's name: six letters, '+', then the font's name.
    virtual bool IsSubset();
    virtual double GetWidth(std::uint32_t code) = 0;
    virtual double GetMaxWidth() = 0;
    virtual double GetMissingWidth();
    // Type0 and CID fonts only.
    virtual double GetVerticalAdvance(std::uint32_t cid, double& vx, double& vy);
    virtual Fnt::CharCodeIterator GetCharCodeIterator();
    virtual Fnt::CharCodeIterator GetCharCodeIteratorEnd();
    // The outline of a glyph named in the program. False without a program, for a name the
    // program lacks and for ".notdef" (whose outline is still given). Throws "Failed to load
    // the glyph" when FreeType cannot load a glyph it names.
    virtual bool GetGlyphPath(const char* glyph_name, std::vector<std::uint8_t>& ops,
                              std::vector<double>& points, bool conics_to_cubics,
                              const Common::Matrix2D* matrix);
    // The outline of a code (or glyph index), from the program or else the substitute.
    virtual bool GetGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                              std::vector<double>& points, bool conics_to_cubics,
                              const Common::Matrix2D* matrix, bool code_is_glyph_index);
    virtual bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) = 0;
    // The character a code's glyph shows, to find the glyph in a charmap or a substitute:
    // MapToUnicode here; simple fonts ask the glyph name before the ToUnicode map.
    virtual bool MapToGlyphUnicode(std::uint32_t code, std::uint16_t* out, int capacity,
                                   int& count);
    // The code of a Unicode value; false here.
    virtual bool MapFromUnicode(std::uint16_t unicode, std::uint32_t& code);
    // The 256 glyph names of a simple font's codes (null entries for none).
    virtual const char* const* GetEncoding() = 0;
    virtual bool IsEmbedded();
    // The descriptor's FontName, or "".
    virtual const char* GetEmbeddedFontName();
    // The program stream (FontFile, FontFile2 or FontFile3), null when not embedded. A stream
    // of the wrong kind is still returned, with problem 341. Throws "Missing FontDescriptor."
    // and "Embedded font not found".
    virtual SDF::Obj* GetEmbeddedFont();
    // Length1 (+ Length2 + Length3 for Type 1 programs) of the program stream, or 0.
    virtual std::size_t GetEmbeddedFontBufSize();
    virtual double GetAscent();
    virtual double GetDescent();
    virtual Rect GetBBox();
    // The standard font this font names (Font::e_null for none).
    virtual Font::StandardType1Font GetBase14Index();
    // True for a compact (CFF) Type 1 program.
    virtual bool IsCFF();
    virtual Common::Matrix2D GetMatrix();
    virtual SDF::Obj* GetType3GlyphStream(std::uint32_t code);
    // Type0 fonts only.
    virtual Font GetDescendant();
    virtual int MapToCID(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                         std::uint32_t& cid);
    virtual std::uint32_t MapToCID(std::uint32_t code);
    // Inserts the glyph index of the code into the sorted array of numbers `array` (no
    // duplicates); nothing for a null array or a code without glyph.
    virtual void AddUsedGlyphIndex(std::uint32_t code, SDF::Obj* array);
    // True when glyphs of the program named so are to be loaded hinted.
    virtual bool NeedsHintedGlyphs(const char* name);
    // The glyph index of the program for a code (CID for CID fonts).
    virtual bool GetGlyphIndex(std::uint32_t code, std::uint32_t& glyph_index);
    // The advance of the code's glyph in font units, -1 without program or glyph.
    virtual double GetFontProgramAdvance(std::uint32_t code);
    // Number of charmaps of the program and a mask: 1 (3,1), 2 (3,0), 4 (1,0).
    virtual void GetCharMapInfo(int& count, int& mask);
    // Metrics of a glyph index in thousandths of an em; -1 without a program. Throws "Font does
    // not contain the given glyph index." for a glyph FreeType cannot load.
    virtual double GetGIDHorzAdvance(std::uint32_t glyph_index);
    virtual double GetGIDVertAdvance(std::uint32_t glyph_index);
    virtual double GetGIDDescender(std::uint32_t glyph_index);
    // Reads the FontDescriptor into the descriptor fields.
    virtual void LoadFontDescriptor();
    // Reads the program and opens it; false (and not embedded from then on) on failure.
    virtual bool LoadEmbeddedFont();

    // --- Substitution --------------------------------------------------------------------

    // Chooses the substitute of a font without a usable program, once: a font file registered
    // under the font's name, the file configured for its character collection, the standard
    // font it names, else a system font. True when one was found. A CID font without
    // CIDSystemInfo throws the object layer's missing-key error.
    bool SelectSubstitute();
    // Makes the system font that draws this font (kind 2); false when none can be had.
    bool CreateGDISubstitute();
    // Units per em of a file substitute (chosen first when needed); 1000 otherwise.
    std::uint16_t GetSubstUnitsPerEm();
    // The outline of a character from a file or system substitute: `code` is the Unicode value
    // or, for simple fonts without one, the code; for CID fonts what the Type0 font passes. A
    // Unicode character of a CID font that the system font lacks comes from another installed
    // face; when none shows it, the system font's missing glyph is drawn and the problem
    // recorded.
    bool GetSubstGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                           std::vector<double>& points, bool conics_to_cubics,
                           const Common::Matrix2D* matrix);
    // Releases the file or system substitute.
    void ReleaseSubstitute();
    std::uint32_t GetSubstKind() const { return m_subst_kind; }

    // Set through Font::SetSubstCID.
    void SetSubstCID(std::uint32_t cid, bool no_unicode)
    {
        m_subst_cid = cid;
        m_no_unicode = no_unicode;
    }

    // --- Factory -------------------------------------------------------------------------

    // The font type of a font dictionary's Subtype: "Type1" 0, "TrueType" and "OpenType" 1,
    // "MMType1" 2, "Type3" 3, "Type0" 4, "CIDFontType0" 5, "CIDFontType2" 6, any other name 0.
    // A missing Subtype throws the object layer's missing-key error.
    static Font::Type GetFontType(SDF::Obj* font_dict);
    // A new font of the dictionary's type (owned by the caller).
    static FontImpl* CreateFont(SDF::Obj* font_dict);
    // A new standard Type1 font in `doc` (a new indirect dictionary). Throws "Not a base14
    // font" for any other type.
    static FontImpl* Create(Font::StandardType1Font type, SDF::SDFDoc& doc);
    // The "Subset" array inside the font dictionary's private entry, for TrueType fonts and
    // Type0 fonts over CIDType2 fonts; null otherwise.
    SDF::Obj* GetPrivateSubsetEntry();

protected:
    explicit FontImpl(SDF::Obj* font_dict);

    // True when the program is open, loading it now when the font is embedded and has not
    // failed before.
    bool EnsureFace();
    // The face of the program, or null.
    Fnt::FTFace* GetFace() const { return mp_face.get(); }
    // Records a problem code against the font dictionary (when the document collects them).
    void AddProblem(int code);
    // The descriptor's Flags bit (PDF numbering, bit 1 the lowest).
    bool FlagBit(int bit) const { return (m_flags >> (bit - 1)) & 1u; }

    // The decoded program; the face reads from this memory.
    std::vector<std::uint8_t> m_program;
    std::unique_ptr<Fnt::FTFace> mp_face;
    // The converted BaseFont string, and the descriptor's family name.
    std::string m_text_cache;
    std::string m_family_cache;
    // The program was loaded hinted.
    bool m_hinted = false;
    std::uint32_t m_subst_kind = e_subst_none;
    // Kind 1: the face of the substitute file (with its bytes); kind 2: the system font.
    std::unique_ptr<Fnt::FTFace> mp_subst_face;
    std::unique_ptr<Fnt::SystemFont> mp_subst_system;
    SDF::Obj* mp_font_dict;
    SDF::Obj* mp_font_descriptor = nullptr;
    std::uint32_t m_flags = 0;
    bool m_embedded = false;
    std::unique_ptr<Fnt::CMap> mp_to_unicode;
    bool m_to_unicode_looked_up = false;
    double m_missing_width = 0;
    double m_ascent = 950;
    double m_descent = -350;
    Rect m_bbox;
    // The box has been replaced by the program's.
    bool m_bbox_from_program = false;
    bool m_no_unicode = false;
    std::uint32_t m_subst_cid = 0;
    // A character no installed face shows has been recorded.
    bool m_missing_glyph_recorded = false;

    // The ToUnicode map, parsed on first use; null when absent or unreadable.
    Fnt::CMap* GetToUnicode();
};

}  // namespace PDF
}  // namespace mvn
