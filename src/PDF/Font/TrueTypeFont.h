#pragma once
// mvn::PDF::Fnt::TrueTypeFont: the simple font whose program is a TrueType font (Subtype
// TrueType or OpenType). Its one-byte codes reach glyphs through the program's cmap subtables,
// chosen by whether the font has an encoding and whether it is symbolic, with glyph names as a
// last resort. The 256 glyph indices are computed once when the program is loaded.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "PDF/Font/SimpleFont.h"

namespace mvn::PDF::Fnt {

class TrueTypeFont : public SimpleFont {
public:
    explicit TrueTypeFont(SDF::Obj* font_dict);

    // A new simple TrueType font in `doc` made from a TrueType program's metrics: the font
    // dictionary (WinAnsiEncoding for a (3,1) charmap, MacRomanEncoding for (1,0), none
    // otherwise), its FontDescriptor and the widths of codes 0-255. The program itself is not
    // written. Throws "The font file could not be opened or read" and "Failed to select the
    // charmap.".
    static std::unique_ptr<FontImpl> Create(SDF::SDFDoc& doc, const std::uint8_t* bytes,
                                            std::size_t size);

    Font::Type GetType() override { return Font::e_TrueType; }
    bool NeedsHintedGlyphs(const char* name) override;
    bool GetGlyphIndex(std::uint32_t code, std::uint32_t& glyph_index) override;
    bool LoadEmbeddedFont() override;

protected:
    // How codes reach glyphs, chosen when the program is loaded.
    enum class Mode { e_code, e_mac, e_unicode, e_glyph_name };

    // Builds the 256 glyph indices of the program's face.
    void BuildGlyphIndices(Mode mode, int charmap, bool symbol_charmap);

    // The font dictionary gives a base encoding or applies Differences.
    bool m_has_encoding = false;
    std::array<std::uint32_t, 256> m_glyph_index{};
    // How the glyph indices were built, for a rebuild when names are added afterwards.
    Mode m_mode = Mode::e_code;
    int m_charmap = -1;
    bool m_symbol_charmap = false;
    bool m_glyph_index_built = false;
};

class FTFace;

// The simple TrueType font of an open face (TrueTypeFont::Create).
std::unique_ptr<FontImpl> CreateTrueTypeHelper(SDF::SDFDoc& doc, FTFace& face);

// Glyph names of MacRomanEncoding to their codes (the first code of a name), built once on
// first use under a lock of its own (taken after the FreeType lock).
const std::map<std::string, std::uint8_t>& GetGlyphNameToCodeMap();
// Empties the map (toolkit shut-down); the next use builds it again.
void FreeGlyphNameMaps();

}  // namespace mvn::PDF::Fnt
