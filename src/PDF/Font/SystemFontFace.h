#pragma once
// mvn::PDF::Fnt::SystemFontFace: the system font that draws a font without a usable program
// (substitution kind 2): the installed face the system chooses for a font description, opened
// through FreeType. Its outlines are in an em of 1000 units, as a font created 1000 units high.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Font/FontSubst.h"
#include "PDF/Font/SystemFont.h"
#include "Platform/SystemFonts.h"

namespace mvn::PDF::Fnt {

class FTFace;

class SystemFontFace : public SystemFont {
public:
    ~SystemFontFace() override;

    // The font the system makes for a description: its best installed face for the face name,
    // weight, slant, pitch and character set. Null when no face can be had or opened.
    static std::unique_ptr<SystemFontFace> Create(const FontSubst::LogFont& description);

    // The outline of a Unicode character (or a glyph index), scaled to an em of 1000 and
    // narrowed in x by min(1, pdf_width / advance). False for characters the face lacks and
    // for glyphs without contours.
    bool GetGlyphPath(std::uint32_t character, bool by_glyph_index, double pdf_width,
                      std::vector<std::uint8_t>& ops, std::vector<double>& points,
                      bool conics_to_cubics) override;

    // The face name of the chosen face (its family).
    const std::u16string& GetFaceName() const { return m_face.family; }
    // The installed face: file, face index, style.
    const Platform::SystemFace& GetSystemFace() const { return m_face; }

private:
    SystemFontFace() = default;

    Platform::SystemFace m_face;
    std::unique_ptr<FTFace> mp_ft;
    // The kind of the charmap selected for characters (Common::FontUtil::CMapKind).
    int m_cmap_kind = 0;
};

}  // namespace mvn::PDF::Fnt
