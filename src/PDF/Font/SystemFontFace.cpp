#include "PDF/Font/SystemFontFace.h"

#include "Common/FontUtil.h"
#include "PDF/Font/FTFace.h"

namespace mvn::PDF::Fnt {

SystemFontFace::~SystemFontFace() = default;

std::unique_ptr<SystemFontFace> SystemFontFace::Create(const FontSubst::LogFont& description)
{
    Platform::FontRequest request;
    request.family = description.face_name;
    request.weight = description.weight;
    request.italic = description.italic;
    request.fixed_pitch = (description.pitch_and_family & FontSubst::e_fixed_pitch) != 0;
    request.charset = description.charset;
    // When the face is not installed, the system picks by pitch and family.
    request.generic = request.fixed_pitch ? Platform::e_generic_mono
                      : (description.pitch_and_family & FontSubst::e_family_roman)
                          ? Platform::e_generic_serif
                          : Platform::e_generic_sans;
    std::optional<Platform::SystemFace> face = Platform::MatchSystemFace(request);
    if (!face) return nullptr;
    std::unique_ptr<SystemFontFace> font(new SystemFontFace);
    font->m_face = std::move(*face);
    FreeTypeLock lock(GetFreeTypeLock());
    font->mp_ft = FTFace::OpenFile(font->m_face.file, font->m_face.index);
    if (!font->mp_ft || !FT_IS_SCALABLE(font->mp_ft->Get())) return nullptr;
    FT_Face f = font->mp_ft->Get();
    if (f->num_charmaps > 0) {
        const int index = Common::FontUtil::ChooseCMapSubtable(f, font->m_cmap_kind);
        FT_Set_Charmap(f, f->charmaps[index]);
    }
    return font;
}

bool SystemFontFace::GetGlyphPath(std::uint32_t character, bool by_glyph_index, double pdf_width,
                                  std::vector<std::uint8_t>& ops, std::vector<double>& points,
                                  bool conics_to_cubics)
{
    ops.clear();
    points.clear();
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Face face = mp_ft->Get();
    FT_UInt glyph = by_glyph_index ? FT_UInt(character) : FT_Get_Char_Index(face, character);
    // A symbol face keeps its characters in the private area.
    if (glyph == 0 && !by_glyph_index && m_cmap_kind == Common::FontUtil::e_cmap_symbol) {
        for (std::uint32_t base : Common::FontUtil::kSymbolCodeBases) {
            glyph = FT_Get_Char_Index(face, base + character);
            if (glyph != 0) break;
        }
    }
    if (glyph == 0 || glyph >= FT_UInt(face->num_glyphs) || face->units_per_EM == 0) return false;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    const double scale = 1000.0 / face->units_per_EM;
    // The advance in the 1000-unit em: a glyph wider than the PDF width is narrowed to it.
    const double advance = double(face->glyph->advance.x) * scale;
    const double e = advance > 0 ? std::min(1.0, pdf_width / advance) : 1.0;
    if (!DecomposeOutline(face->glyph->outline, ops, points, conics_to_cubics) || ops.size() < 2) {
        ops.clear();
        points.clear();
        return false;
    }
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        points[i] *= scale * e;
        points[i + 1] *= scale;
    }
    return true;
}

}  // namespace mvn::PDF::Fnt
