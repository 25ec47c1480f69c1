// The substitute of a font without a usable program: how it is chosen and how it draws.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font/FTFace.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontNameRules.h"
#include "PDF/Font/FontRegistry.h"
#include "PDF/Font/FontSubst.h"
#include "PDF/Font/SystemFontFace.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"

namespace mvn::PDF {

namespace {

// The collection of a CID font's Ordering, by case-insensitive prefix.
int CollectionOfOrdering(const std::string& ordering)
{
    static const std::pair<const char*, int> kPrefixes[] = {
        {"Japan2", FontRegistry::e_japan2}, {"Japan", FontRegistry::e_japan1},
        {"Korea", FontRegistry::e_korea1},  {"CNS1", FontRegistry::e_cns1},
        {"GB1", FontRegistry::e_gb1},
    };
    for (const auto& [prefix, collection] : kPrefixes) {
        const std::size_t n = std::strlen(prefix);
        if (ordering.size() < n) continue;
        std::size_t i = 0;
        while (i < n && FontNameRules::Lower(ordering[i]) == FontNameRules::Lower(prefix[i])) ++i;
        if (i == n) return collection;
    }
    return FontRegistry::e_identity;
}

// no-scale, no-hinting, no-bitmap, linear-design (8203).
constexpr FT_Int32 k_load_substitute =
    FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_LINEAR_DESIGN;

}  // namespace

bool FontImpl::SelectSubstitute()
{
    // A font file registered under the font's name.
    UString path;
    std::int32_t index = 0;
    bool open_file = FontRegistry::FindFont(GetName(), path, index);
    if (!open_file) {
        // The file configured for the font's character collection.
        int collection = FontRegistry::e_identity;
        if (!IsSimple()) {
            SDF::Obj* info = mp_font_dict->Get("CIDSystemInfo").Value();
            SDF::Obj* ordering = info->Get("Ordering").Value();
            const std::string text =
                ordering->IsString()
                    ? std::string(reinterpret_cast<const char*>(ordering->GetBuffer()),
                                  ordering->Size())
                    : std::string();
            collection = CollectionOfOrdering(text);
        }
        path = FontRegistry::GetCollectionFile(collection);
        index = 0;
        open_file = !path.IsEmpty();
        // A font naming a standard font (and so carrying an encoding of glyph names) is drawn
        // from the standard font's program.
        if (!open_file && GetBase14Index() != Font::e_null && IsSimple() &&
            GetEncoding() != nullptr) {
            m_subst_kind = e_subst_standard;
            return true;
        }
    }
    if (open_file) {
        mp_subst_face = Fnt::FTFace::OpenFile(path.ConvertToUtf8(), index);
        if (mp_subst_face) {
            m_subst_kind = e_subst_file;
            return true;
        }
    }
    // The system route.
    m_subst_kind = e_subst_system;
    return CreateGDISubstitute();
}

bool FontImpl::CreateGDISubstitute()
{
    FontSubst::LogFont description;
    int alternative_charset = 0;
    if (!FontSubst::MakeLogFont(*this, description, alternative_charset)) return false;
    std::unique_ptr<Fnt::SystemFontFace> font = Fnt::SystemFontFace::Create(description);
    if (!font) return false;
    // The system may choose another face than the one asked for: then the font is made once
    // more with the character set of the face the search found.
    const std::u16string& chosen = font->GetFaceName();
    const std::u16string& asked = description.face_name;
    bool same = asked.size() >= chosen.size();
    for (std::size_t i = 0; same && i < chosen.size(); ++i) {
        same = FontNameRules::Lower(asked[i]) == FontNameRules::Lower(chosen[i]);
    }
    if (!same) {
        description.charset = std::uint8_t(alternative_charset);
        font = Fnt::SystemFontFace::Create(description);
        if (!font) return false;
    }
    mp_subst_system = std::move(font);
    return true;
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
        if (MapToGlyphUnicode(code, units, 8, count) && count >= 1) {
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
        if (!IsSimple() && !m_no_unicode) {
            bool missing = false;
            const bool drawn = mp_subst_system->GetCharPath(character, width, ops, points,
                                                            conics_to_cubics, missing);
            if (missing && !m_missing_glyph_recorded) {
                m_missing_glyph_recorded = true;
                AddProblem(SDF::e_glyph_not_installed);
            }
            if (!drawn) return false;
        } else if (!mp_subst_system->GetGlyphPath(m_no_unicode ? m_subst_cid : character,
                                                  m_no_unicode, width, ops, points,
                                                  conics_to_cubics)) {
            return false;
        }
    } else {
        return false;
    }
    if (matrix != nullptr) Fnt::TransformPoints(points, 1, matrix);
    return true;
}

}  // namespace mvn::PDF
