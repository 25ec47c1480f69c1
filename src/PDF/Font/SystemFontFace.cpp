/*
 * Draws characters with installed system fonts through FreeType. Create matches a description to a
 * face and opens it as the primary one. GetGlyphPath uses that face alone; GetCharPath goes on to
 * fallback faces, chosen per character and kept open, and at last to the missing glyph. Outlines
 * are loaded in font units, then scaled to the 1000-unit em and narrowed to the PDF width. GlyphOf
 * and LoadOutline take no lock themselves, so their callers must hold the FreeType lock.
 */
#include "PDF/Font/SystemFontFace.h"

#include <algorithm>

#include "Common/FontUtil.h"
#include "Common/UnicodeUtils.h"
#include "PDF/Font/FTFace.h"

namespace mvn::PDF::Fnt {

namespace {

// Characters that show no ink: spaces, controls, format characters. A face that lacks one
// draws nothing for it rather than its missing glyph.
bool ShowsNoInk(char32_t c)
{
    if (c > 0xFFFF) return false;
    return c == 0 || Common::IsUnicodeWhiteSpace(static_cast<Unicode>(c)) ||
           (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x2060 && c <= 0x2064) || c == 0x3000 ||
           c == 0xFEFF;
}

}  // namespace

SystemFontFace::~SystemFontFace() = default;

bool SystemFontFace::Open(const std::string& file, int index, OpenFace& face)
{
    FreeTypeLock lock(GetFreeTypeLock());
    face.ft = FTFace::OpenFile(file, index);
    face.file = file;
    face.index = index;
    // A face with bitmaps only has no outline to draw and is refused. It is released while the
    // lock is still held; `file` and `index` stay filled, so callers must go by the result.
    if (!face.ft || !FT_IS_SCALABLE(face.ft->Get())) {
        face.ft.reset();
        return false;
    }
    FT_Face f = face.ft->Get();
    // A face without character maps still opens, but GlyphOf finds nothing in it and its glyphs
    // can be reached by index only.
    if (f->num_charmaps > 0) {
        const int charmap = Common::FontUtil::ChooseCMapSubtable(f, face.cmap_kind);
        FT_Set_Charmap(f, f->charmaps[charmap]);
    }
    return true;
}

Platform::FontRequest SystemFontFace::RequestFor(const FontSubst::LogFont& description)
{
    Platform::FontRequest request;
    request.family = description.face_name;
    request.weight = description.weight;
    request.italic = description.italic;
    // Also decides the generic family below, where it is tested before the roman family: a
    // monospaced serif face asks for the mono one.
    request.fixed_pitch = (description.pitch_and_family & FontSubst::e_fixed_pitch) != 0;
    request.charset = description.charset;
    // When the face is not installed, the system picks by pitch and family.
    request.generic = request.fixed_pitch ? Platform::e_generic_mono
                      : (description.pitch_and_family & FontSubst::e_family_roman)
                          ? Platform::e_generic_serif
                          : Platform::e_generic_sans;
    return request;
}

std::unique_ptr<SystemFontFace> SystemFontFace::Create(const FontSubst::LogFont& description)
{
    Platform::FontRequest request = RequestFor(description);
    std::optional<Platform::SystemFace> face = Platform::MatchSystemFace(request);
    if (!face) return nullptr;
    std::unique_ptr<SystemFontFace> font(new SystemFontFace);
    font->m_face = std::move(*face);
    // Kept because FallbackFor ranks the other system faces by the same request.
    font->m_request = std::move(request);
    // A matched file that does not open as an outline font counts as no match, so a font that is
    // returned has a usable primary face.
    if (!Open(font->m_face.file, font->m_face.index, font->m_primary)) return nullptr;
    return font;
}

std::uint32_t SystemFontFace::GlyphOf(const OpenFace& face, std::uint32_t character)
{
    FT_Face f = face.ft->Get();
    // FreeType gives 0 for a character the face lacks, and the callers read 0 that way.
    FT_UInt glyph = FT_Get_Char_Index(f, character);
    // A symbol face keeps its characters in the private area.
    if (glyph == 0 && face.cmap_kind == Common::FontUtil::e_cmap_symbol) {
        for (std::uint32_t base : Common::FontUtil::kSymbolCodeBases) {
            glyph = FT_Get_Char_Index(f, base + character);
            if (glyph != 0) break;
        }
    }
    return glyph;
}

bool SystemFontFace::LoadOutline(const OpenFace& face, std::uint32_t glyph, double pdf_width,
                                 std::vector<std::uint8_t>& ops, std::vector<double>& points,
                                 bool conics_to_cubics)
{
    FT_Face f = face.ft->Get();
    // Glyph indexes can come straight from the caller, so the range is checked here; the em size
    // is a divisor below.
    if (glyph >= FT_UInt(f->num_glyphs) || f->units_per_EM == 0) return false;
    if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
        f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    const double scale = 1000.0 / f->units_per_EM;
    // The advance in the 1000-unit em: a glyph wider than the PDF width is narrowed to it.
    const double advance = double(f->glyph->advance.x) * scale;
    // With 2000 units per em and an advance of 1200, scale is 0.5 and the advance 600. A PDF width
    // of 450 then gives e = 0.75, so x is multiplied by 0.375 and y by 0.5. A glyph narrower than
    // the PDF width is not widened, and one without an advance keeps its shape.
    const double e = advance > 0 ? std::min(1.0, pdf_width / advance) : 1.0;
    // Fewer than two operations draw nothing. Both arrays are emptied so that a false result
    // leaves no partial path.
    if (!DecomposeOutline(f->glyph->outline, ops, points, conics_to_cubics) || ops.size() < 2) {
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

bool SystemFontFace::GetGlyphPath(std::uint32_t character, bool by_glyph_index, double pdf_width,
                                  std::vector<std::uint8_t>& ops, std::vector<double>& points,
                                  bool conics_to_cubics)
{
    ops.clear();
    points.clear();
    FreeTypeLock lock(GetFreeTypeLock());
    const std::uint32_t glyph = by_glyph_index ? character : GlyphOf(m_primary, character);
    // Index 0 is the missing glyph and is refused even when asked for by index.
    if (glyph == 0) return false;
    return LoadOutline(m_primary, glyph, pdf_width, ops, points, conics_to_cubics);
}

int SystemFontFace::FallbackFor(char32_t character)
{
    // The answer is kept per character, -1 included, so a character that no face covers is not
    // searched for again.
    if (const auto it = m_fallback_of.find(character); it != m_fallback_of.end()) return it->second;
    int slot = -1;
    if (!mp_ranking) mp_ranking = Platform::RankSystemFaces(m_request);
    if (const auto face = mp_ranking->FindCovering(character)) {
        // Many characters may lead to the same face; comparing file and index keeps it from being
        // opened twice.
        for (std::size_t i = 0; i < m_fallbacks.size() && slot < 0; ++i) {
            if (m_fallbacks[i].file == face->file && m_fallbacks[i].index == face->index)
                slot = int(i);
        }
        if (slot < 0) {
            OpenFace opened;
            if (Open(face->file, face->index, opened)) {
                m_fallbacks.push_back(std::move(opened));
                // A slot is an index, which stays valid while m_fallbacks grows.
                slot = int(m_fallbacks.size() - 1);
            }
        }
    }
    m_fallback_of.emplace(character, slot);
    return slot;
}

bool SystemFontFace::GetCharPath(char32_t character, double pdf_width,
                                 std::vector<std::uint8_t>& ops, std::vector<double>& points,
                                 bool conics_to_cubics, bool& missing)
{
    ops.clear();
    points.clear();
    missing = false;
    {
        FreeTypeLock lock(GetFreeTypeLock());
        // A glyph in the primary face settles the matter even if it has no outline: an empty glyph
        // is not replaced from a fallback face.
        if (const std::uint32_t glyph = GlyphOf(m_primary, character))
            return LoadOutline(m_primary, glyph, pdf_width, ops, points, conics_to_cubics);
    }
    // The system is asked outside the FreeType lock.
    const int slot = FallbackFor(character);
    FreeTypeLock lock(GetFreeTypeLock());
    if (slot >= 0) {
        const OpenFace& face = m_fallbacks[std::size_t(slot)];
        const std::uint32_t glyph = GlyphOf(face, character);
        if (glyph != 0) return LoadOutline(face, glyph, pdf_width, ops, points, conics_to_cubics);
    }
    if (ShowsNoInk(character)) return false;
    // Set before loading, so it reports the character as not found even when glyph 0 has no
    // outline and the result is false.
    missing = true;
    return LoadOutline(m_primary, 0, pdf_width, ops, points, conics_to_cubics);
}

}  // namespace mvn::PDF::Fnt
