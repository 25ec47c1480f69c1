#pragma once
// mvn::PDF::Fnt::Type0Font: a composite font. Its Encoding CMap maps multi-byte character codes
// to CIDs, which its one descendant CIDFont draws. Most questions go to the descendant; the
// Unicode mapping uses the ToUnicode map or, for the Adobe CJK collections, the predefined
// "<collection>-UCS2" map.

#include <map>
#include <memory>
#include <string>

#include "Common/UString.h"
#include "PDF/Font/FontImpl.h"

namespace mvn::PDF::Fnt {

class CMap;
class FTFace;

class Type0Font : public FontImpl {
public:
    // A new composite font in `doc` whose CIDs are Unicode values, made from the metrics of a
    // TrueType program (the first font of a collection): Identity-H, a CIDFontType2 descendant
    // with W, DW, a CIDToGIDMap of every BMP value and the identity ToUnicode map. The program
    // itself is not written. Throws "The font file could not be opened or read".
    static std::unique_ptr<FontImpl> CreateCIDTrueTypeFont(SDF::SDFDoc& doc,
                                                           const UString& font_path);
    static std::unique_ptr<FontImpl> CreateCIDTrueTypeFont(SDF::SDFDoc& doc,
                                                           const std::uint8_t* bytes,
                                                           std::size_t size);

    // A new composite font in `doc` that embeds the glyphs `glyphs` names of a TrueType program
    // (a face, not a collection; `face` is open over it), as a renumbered subset of those
    // glyphs: Identity-H, a CIDFontType2 descendant whose CIDs are the subset's glyph indices
    // (CIDToGIDMap Identity) with their advances in W, a ToUnicode map from each CID to the
    // text `glyphs` gives its glyph (none for an empty text), and a subset name. `cids` gets
    // the CID of each glyph given. Throws the subsetter's errors.
    static std::unique_ptr<FontImpl> CreateSubsetFont(
        SDF::SDFDoc& doc, const std::uint8_t* program, std::size_t size, FTFace& face,
        const std::map<std::uint32_t, std::u32string>& glyphs,
        std::map<std::uint32_t, std::uint32_t>& cids);

    // Encoding, DescendantFonts and the descendant's CIDSystemInfo (Registry, Ordering) are
    // required; an Encoding that cannot be made leaves the font without CMap.
    explicit Type0Font(SDF::Obj* font_dict);
    ~Type0Font() override;

    Font::Type GetType() override { return Font::e_Type0; }
    bool IsSimple() override { return false; }
    SDF::Obj* GetDescriptor() override;
    const char* GetFamilyName() override;
    std::uint16_t GetUnitsPerEm() override;
    bool IsFixedWidth() override;
    bool IsSerif() override;
    bool IsSymbolic() override;
    bool IsItalic() override;
    bool IsAllCap() override;
    bool IsForceBold() override;
    // The CMap's writing mode; horizontal without CMap.
    bool IsHorizontalMode() override;
    // By CID (MapToCID of the code).
    double GetWidth(std::uint32_t code) override;
    double GetMaxWidth() override;
    double GetMissingWidth() override;
    double GetVerticalAdvance(std::uint32_t code, double& vx, double& vy) override;
    CharCodeIterator GetCharCodeIterator() override;
    CharCodeIterator GetCharCodeIteratorEnd() override;
    bool GetGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                      std::vector<double>& points, bool conics_to_cubics,
                      const Common::Matrix2D* matrix, bool code_is_glyph_index) override;
    using FontImpl::GetGlyphPath;
    bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) override;
    // Throws "GetEncoding() can't be applied to Type0 font.".
    const char* const* GetEncoding() override;
    bool IsEmbedded() override;
    double GetAscent() override;
    double GetDescent() override;
    Rect GetBBox() override;
    bool IsCFF() override;
    Font GetDescendant() override { return m_descendant; }
    int MapToCID(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                 std::uint32_t& cid) override;
    std::uint32_t MapToCID(std::uint32_t code) override;
    void AddUsedGlyphIndex(std::uint32_t code, SDF::Obj* array) override;
    bool NeedsHintedGlyphs(const char* name) override;
    bool GetGlyphIndex(std::uint32_t code, std::uint32_t& glyph_index) override;
    double GetFontProgramAdvance(std::uint32_t code) override;
    double GetGIDHorzAdvance(std::uint32_t glyph_index) override;
    double GetGIDVertAdvance(std::uint32_t glyph_index) override;
    double GetGIDDescender(std::uint32_t glyph_index) override;
    void LoadFontDescriptor() override;

    // "Registry-Ordering" of the descendant, e.g. "Adobe-Japan1".
    const std::string& GetCollection() const { return m_collection; }
    CMap* GetEncodingCMap() const { return mp_encoding.get(); }

private:
    FontImpl* Descendant() const;

    std::unique_ptr<CMap> mp_encoding;
    std::unique_ptr<CMap> mp_ucs2;
    std::string m_collection;
    Font m_descendant;
};

// The composite font of an open face (Type0Font::CreateCIDTrueTypeFont); the program is named
// by its path or given as bytes. Throws "Need to provide font path or buffer of data".
std::unique_ptr<FontImpl> CreateCIDTrueTypeFontHelper(const char* font_path,
                                                      const std::uint8_t* buf, std::size_t buf_sz,
                                                      SDF::SDFDoc& doc, FTFace& face);

}  // namespace mvn::PDF::Fnt
