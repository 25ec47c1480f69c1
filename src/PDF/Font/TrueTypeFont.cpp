#include "PDF/Font/TrueTypeFont.h"

#include "Common/Exception.h"
#include "Common/FontUtil.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/Encodings.h"
#include "PDF/Font/FTFace.h"

namespace mvn::PDF::Fnt {

TrueTypeFont::TrueTypeFont(SDF::Obj* font_dict) : SimpleFont(font_dict)
{
    m_base14_type = FindBase14Font(GetName());
    if (mp_font_descriptor == nullptr) {
        // clang-format off
        MVN_ASSERT(m_base14_type != Font::e_null, "mvn::PDF::Fnt::TrueTypeFont::TrueTypeFont",
                   "Non-standard font is missing the descriptor");
        // clang-format on
        UseStandardMetrics();
    }
    m_has_encoding = ReadBaseEncoding();
    if (!m_has_encoding) SetEncoding(k_win_ansi_encoding, e_win_ansi);
    if (!m_embedded && m_base14_type == Font::e_symbol)
        SetEncoding(k_symbol_encoding, e_win_ansi);
    else if (!m_embedded && m_base14_type == Font::e_zapf_dingbats)
        SetEncoding(k_zapf_dingbats_encoding, e_win_ansi);
    if (AddEncodingDifferences()) m_has_encoding = true;
    InitWidths();
}

bool TrueTypeFont::NeedsHintedGlyphs(const char* name)
{
    return Common::FontUtil::IsHintedFontName(name);
}

bool TrueTypeFont::LoadEmbeddedFont()
{
    if (!FontImpl::LoadEmbeddedFont()) return false;
    // The codes reach glyphs through the program's own charmap.
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    for (int code = 0; code < 256; ++code) m_glyph_index[code] = FT_Get_Char_Index(face, code);
    m_glyph_index_built = true;
    return true;
}

bool TrueTypeFont::GetGlyphIndex(std::uint32_t code, std::uint32_t& glyph_index)
{
    glyph_index = 0;
    if (!m_glyph_index_built && !EnsureFace()) return false;
    if (!m_glyph_index_built || code >= 256) return false;
    glyph_index = m_glyph_index[code];
    return true;
}

}  // namespace mvn::PDF::Fnt
