/*
 * Builds a table of glyph names for the 256 codes and finds glyphs in the font program by those
 * names. The constructor settles the encoding in layers, first a base, then the Differences, and
 * reads the widths last. Glyph indices are looked up on the first request and kept, so the
 * encoding has to be final by then.
 */
#include "PDF/Font/Type1Font.h"

#include <cstring>

#include "Common/Exception.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/Encodings.h"
#include "PDF/Font/FTFace.h"
#include "SDF/Obj.h"

namespace mvn::PDF::Fnt {

Type1Font::Type1Font(SDF::Obj* font_dict) : SimpleFont(font_dict)
{
    m_base14_type = FindBase14Font(GetName());
    // Only a standard 14 font may lack a descriptor, since its metrics are built in; the type must
    // therefore be known before this test.
    if (mp_font_descriptor == nullptr) {
        // clang-format off
        MVN_ASSERT(m_base14_type != Font::e_null, "mvn::PDF::Fnt::Type1Font::Type1Font",
                   "Non-standard font is missing the descriptor");
        // clang-format on
        UseStandardMetrics();
    }
    if (!ReadBaseEncoding()) {
        if (!m_embedded)
            SetEncoding(k_standard_encoding, e_standard);
        else
            ReadProgramEncoding();
    }
    // These two fonts have their own glyph names, so their built-in encoding replaces even a base
    // encoding from the dictionary. It must be set before the Differences, which change single
    // codes on top of it.
    if (!m_embedded && m_base14_type == Font::e_symbol)
        SetEncoding(k_symbol_encoding, e_win_ansi);
    else if (!m_embedded && m_base14_type == Font::e_zapf_dingbats)
        SetEncoding(k_zapf_dingbats_encoding, e_win_ansi);
    AddEncodingDifferences();
    InitWidths();
}

void Type1Font::ReadProgramEncoding()
{
    if (!EnsureFace()) return;  // a program that fails to load leaves the encoding empty
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    // The first charmap is the fallback when none has an Adobe encoding.
    FT_CharMap chosen = face->num_charmaps > 0 ? face->charmaps[0] : nullptr;
    for (int i = 0; i < face->num_charmaps; ++i) {
        const FT_Encoding e = face->charmaps[i]->encoding;
        if (e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_ADOBE_EXPERT ||
            e == FT_ENCODING_ADOBE_STANDARD || e == FT_ENCODING_ADOBE_LATIN_1) {
            chosen = face->charmaps[i];
            break;
        }
    }
    if (chosen == nullptr || FT_Set_Charmap(face, chosen) != 0 || !FT_HAS_GLYPH_NAMES(face)) return;
    char name[256];
    FT_UInt glyph = 0;
    // The loop ends on glyph 0, not on code 0, because 0 can be a valid character code.
    for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0;
         code = FT_Get_Next_Char(face, code, &glyph)) {
        if (code >= 256) continue;
        // The buffer is overwritten on each turn, so the table stores the pointer from KeepName
        // instead.
        if (FT_Get_Glyph_Name(face, glyph, name, sizeof(name)) == 0 && name[0] != '\0')
            m_encoding[code] = KeepName(name);
    }
}

bool Type1Font::IsCFF()
{
    if (mp_font_descriptor == nullptr) return false;
    SDF::Obj* ff3 = mp_font_descriptor->FindObj("FontFile3");
    if (ff3 == nullptr || !ff3->IsStream()) return false;
    SDF::Obj* subtype = ff3->FindObj("Subtype");
    if (subtype == nullptr || !subtype->IsName()) return false;
    // Other subtypes, such as OpenType, give false.
    return std::strcmp(subtype->GetName(), "Type1C") == 0 ||
           std::strcmp(subtype->GetName(), "CIDFontType0C") == 0;
}

bool Type1Font::GetGlyphIndex(std::uint32_t char_code, std::uint32_t& glyph_index)
{
    // If the program cannot be loaded the result is false with index 0, before the code's range is
    // checked. A result of true can also come with index 0, when the code has no name or the
    // program has no glyph of that name.
    glyph_index = 0;
    if (!EnsureFace()) return false;
    if (!m_glyph_index_built) {
        FreeTypeLock lock(GetFreeTypeLock());
        FT_Face face = mp_face->Get();
        for (int code = 0; code < 256; ++code) {
            m_glyph_index[code] =
                m_encoding[code] != nullptr
                    ? FT_Get_Name_Index(face, const_cast<FT_String*>(m_encoding[code]))
                    : 0;
        }
        m_glyph_index_built = true;
    }
    // clang-format off
    MVN_ASSERT(char_code<256, "mvn::PDF::Fnt::Type1Font::GetGlyphIndex", "Invalid charcode");
    // clang-format on
    glyph_index = m_glyph_index[char_code];
    return true;
}

}  // namespace mvn::PDF::Fnt
