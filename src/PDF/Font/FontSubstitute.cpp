// The substitute of a font without a usable program: how it is chosen and how it draws.
#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font/FTFace.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/SystemFont.h"

namespace mvn::PDF {

namespace {

// no-scale, no-hinting, no-bitmap, linear-design (8203).
constexpr FT_Int32 k_load_substitute =
    FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_LINEAR_DESIGN;

}  // namespace

bool FontImpl::SelectSubstitute()
{
    // A font that names one of the standard 14 fonts (and so has an encoding of glyph names)
    // is drawn from the standard font's program.
    if (GetBase14Index() != Font::e_null && IsSimple() && GetEncoding() != nullptr) {
        m_subst_kind = e_subst_standard;
        return true;
    }
    // Otherwise the system route: without a system font nothing is drawn.
    m_subst_kind = e_subst_system;
    return mp_subst_system != nullptr;
}

std::uint16_t FontImpl::GetSubstUnitsPerEm()
{
    if (m_subst_kind == e_subst_none) SelectSubstitute();
    if (m_subst_kind == e_subst_file && mp_subst_face) return mp_subst_face->Get()->units_per_EM;
    return 1000;
}

void FontImpl::ReleaseSubstitute()
{
    mp_subst_face.reset();
    mp_subst_system.reset();
}

bool FontImpl::GetSubstGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                                 std::vector<double>& points, bool conics_to_cubics,
                                 const Common::Matrix2D* matrix)
{
    ops.clear();
    points.clear();
    // The character to look up and the PDF width to fit. Unicode values are found before the
    // FreeType lock is taken.
    std::uint32_t character = code;
    double width = 0;
    if (IsSimple()) {
        std::uint16_t units[8];
        int count = 0;
        if (MapToUnicode(code, units, 8, count) && count >= 1) {
            character = units[0];
        } else if (code < 30 && !IsSymbolic()) {
            return false;
        }
        width = GetWidth(code);
    } else {
        width = GetWidth(m_subst_cid);
    }

    if (m_subst_kind == e_subst_file && mp_subst_face) {
        Fnt::FreeTypeLock lock(Fnt::GetFreeTypeLock());
        FT_Face face = mp_subst_face->Get();
        const FT_UInt glyph = FT_Get_Char_Index(face, character);
        if (glyph >= static_cast<FT_UInt>(face->num_glyphs) ||
            FT_Load_Glyph(face, glyph, k_load_substitute) != 0)
            return false;
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            MVN_ASSERT(false, "mvn::PDF::FontImpl::GetSubstGlyphPath", "Failed to load the glyph");
        if (!Fnt::DecomposeOutline(face->glyph->outline, ops, points, conics_to_cubics)) {
            ops.clear();
            points.clear();
            return false;
        }
        if (face->units_per_EM == 0) return false;
        // A substitute glyph wider than the PDF width is narrowed; it is never widened.
        const double box = static_cast<double>(face->glyph->metrics.width);
        if (box > 0) {
            const double g = (width / 1000) / (box / face->units_per_EM);
            if (g < 1)
                for (std::size_t i = 0; i < points.size(); i += 2) points[i] *= g;
        }
    } else if (m_subst_kind == e_subst_system && mp_subst_system) {
        if (!mp_subst_system->GetGlyphPath(m_no_unicode ? m_subst_cid : character, m_no_unicode,
                                           width, ops, points, conics_to_cubics))
            return false;
    } else {
        return false;
    }
    if (matrix != nullptr) Fnt::TransformPoints(points, 1, matrix);
    return true;
}

}  // namespace mvn::PDF
