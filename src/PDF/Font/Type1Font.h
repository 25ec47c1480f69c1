#pragma once
// mvn::PDF::Fnt::Type1Font: a simple font with a Type 1 program (FontFile, or FontFile3 of
// Subtype Type1C), or one of the standard 14 fonts; MMType1Font: the multiple-master form,
// which behaves the same. Codes reach glyphs through the glyph names of the encoding.

#include <array>
#include <cstdint>

#include "PDF/Font/SimpleFont.h"

namespace mvn::PDF::Fnt {

class Type1Font : public SimpleFont {
public:
    // Throws "Non-standard font is missing the descriptor" and the errors of the encoding and
    // widths.
    explicit Type1Font(SDF::Obj* font_dict);

    Font::Type GetType() override { return Font::e_Type1; }
    bool IsCFF() override;
    // The program's glyph of the code's name; codes from 256 throw "Invalid charcode".
    bool GetGlyphIndex(std::uint32_t code, std::uint32_t& glyph_index) override;

private:
    // Builds the encoding from the program's own charmap (an embedded font without base
    // encoding).
    void ReadProgramEncoding();

    std::array<std::uint32_t, 256> m_glyph_index{};
    bool m_glyph_index_built = false;
};

class MMType1Font : public Type1Font {
public:
    explicit MMType1Font(SDF::Obj* font_dict) : Type1Font(font_dict) {}
    Font::Type GetType() override { return Font::e_MMType1; }
};

}  // namespace mvn::PDF::Fnt
