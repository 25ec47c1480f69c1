#pragma once
// mvn::PDF::Fnt::SystemFontFace: the system font that draws a font without a usable program
// (substitution kind 2): the installed face the system chooses for a font description, opened
// through FreeType. Its outlines are in an em of 1000 units, as a font created 1000 units high.
// The characters of a composite font that this face lacks come from the installed faces the
// system falls back to for the same description.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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
    // What the system is asked for a description: its face name, weight, slant, pitch and
    // character set, with the generic family its pitch and family bits name.
    static Platform::FontRequest RequestFor(const FontSubst::LogFont& description);

    // The outline of a Unicode character (or a glyph index), scaled to an em of 1000 and
    // narrowed in x by min(1, pdf_width / advance). False for characters the face lacks and
    // for glyphs without contours.
    bool GetGlyphPath(std::uint32_t character, bool by_glyph_index, double pdf_width,
                      std::vector<std::uint8_t>& ops, std::vector<double>& points,
                      bool conics_to_cubics) override;

    // As GetGlyphPath for a Unicode character, but a character this face lacks comes from the
    // first face of the system's ranking for the same description that shows it (the face
    // each character needs is found once). When no installed face shows it, the outline is
    // this face's missing glyph (glyph 0) and `missing` is set; a space, control or format
    // character draws nothing instead.
    bool GetCharPath(char32_t character, double pdf_width, std::vector<std::uint8_t>& ops,
                     std::vector<double>& points, bool conics_to_cubics, bool& missing) override;

    // The face name of the chosen face (its family).
    const std::u16string& GetFaceName() const { return m_face.family; }
    // The installed face: file, face index, style.
    const Platform::SystemFace& GetSystemFace() const { return m_face; }

private:
    // An opened face and the kind of the charmap selected for characters
    // (Common::FontUtil::CMapKind).
    struct OpenFace {
        std::unique_ptr<FTFace> ft;
        int cmap_kind = 0;
        std::string file;
        int index = 0;
    };

    SystemFontFace() = default;

    // Opens a face of a file with its character charmap selected; false when it cannot be
    // opened or is not scalable.
    static bool Open(const std::string& file, int index, OpenFace& face);
    // The glyph of a character in a face (0 when it has none). Under the FreeType lock.
    static std::uint32_t GlyphOf(const OpenFace& face, std::uint32_t character);
    // The outline of a glyph of a face, scaled and narrowed. Under the FreeType lock.
    static bool LoadOutline(const OpenFace& face, std::uint32_t glyph, double pdf_width,
                            std::vector<std::uint8_t>& ops, std::vector<double>& points,
                            bool conics_to_cubics);
    // The index in m_fallbacks of the face that shows a character this face lacks, or -1 when
    // no installed face shows it; asked of the system once per character.
    int FallbackFor(char32_t character);

    Platform::SystemFace m_face;
    Platform::FontRequest m_request;
    OpenFace m_primary;
    // The faces characters fell back to, each opened once, and the face of each such character.
    std::shared_ptr<const Platform::SystemFaceRanking> mp_ranking;
    std::vector<OpenFace> m_fallbacks;
    std::unordered_map<char32_t, int> m_fallback_of;
};

}  // namespace mvn::PDF::Fnt
