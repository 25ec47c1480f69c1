/*
 * Serves fonts whose glyphs are drawing streams in the document instead of outlines in a font
 * program. The constructor takes the glyph names from the encoding, and GetType3GlyphStream uses
 * them as keys into CharProcs. Box and matrix come straight from the font dictionary.
 */
#include "PDF/Font/Type3Font.h"

#include "Common/Exception.h"
#include "SDF/Obj.h"

namespace mvn::PDF::Fnt {

Type3Font::Type3Font(SDF::Obj* font_dict)
    : SimpleFont(font_dict), mp_char_procs(font_dict->Get("CharProcs").Value())
{
    // The result is ignored: without a base encoding the Differences alone name the glyphs.
    ReadBaseEncoding();
    AddEncodingDifferences();
    InitWidths();
    // The box of a Type 3 font is the font dictionary's, not a descriptor's.
    m_bbox = Rect();
    // A FontBBox that is no array, is too short or has a non-number among its first four entries
    // leaves the box as the default Rect.
    if (SDF::Obj* box = font_dict->FindObj("FontBBox");
        box && box->IsArray() && box->Size() >= 4 && box->GetAt(0)->IsNumber() &&
        box->GetAt(1)->IsNumber() && box->GetAt(2)->IsNumber() && box->GetAt(3)->IsNumber()) {
        m_bbox.Attach(box);
        m_bbox.Normalize();
    }
    // There is no program: the bounding box never comes from one.
    m_bbox_from_program = true;
}

const char* Type3Font::GetName()
{
    SDF::Obj* name = mp_font_dict->FindObj("Name");
    return name != nullptr && name->IsName() ? name->GetName() : "";
}

std::uint16_t Type3Font::GetUnitsPerEm()
{
    MVN_ASSERT(false, "mvn::PDF::Fnt::Type3Font::GetUnitsPerEm",
               "GetUnitsPerEm() can't be applied to Type3 font.");
    return 0;
}

bool Type3Font::GetGlyphPath(std::uint32_t, std::vector<std::uint8_t>&, std::vector<double>&, bool,
                             const Common::Matrix2D*, bool)
{
    MVN_ASSERT(false, "mvn::PDF::Fnt::Type3Font::GetGlyphPath",
               "GetGlyphPath() can't be applied to Type3 font.");
    return false;
}

SDF::Obj* Type3Font::GetEmbeddedFont()
{
    MVN_ASSERT(false, "mvn::PDF::Fnt::Type3Font::GetEmbeddedFont",
               "GetEmbeddedFont() can't be applied to Type3 font.");
    return nullptr;
}

std::size_t Type3Font::GetEmbeddedFontBufSize()
{
    MVN_ASSERT(false, "mvn::PDF::Fnt::Type3Font::GetEmbeddedFontBufSize",
               "GetEmbeddedFontBufSize() can't be applied to Type3 font.");
    return 0;
}

bool Type3Font::MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count)
{
    if (capacity < 1) return false;
    // On failure the base method's unit is kept unless it is U+FFFD, which is replaced by a
    // private-use value: code 0x41 gives 0xE041. Codes thus stay distinguishable, but the result
    // is still false.
    if (SimpleFont::MapToUnicode(code, out, capacity, count)) return true;
    count = 1;
    if (out[0] == 0xFFFD) out[0] = static_cast<std::uint16_t>(0xE000 + code);
    return false;
}

Common::Matrix2D Type3Font::GetMatrix()
{
    // Read from the dictionary on each call. A matrix of [0.001 0 0 0.001 0 0] scales 1000 glyph
    // units to 1 text unit.
    SDF::Obj* m = mp_font_dict->Get("FontMatrix").Value();
    return Common::Matrix2D(m->GetAt(0)->GetNumber(), m->GetAt(1)->GetNumber(),
                            m->GetAt(2)->GetNumber(), m->GetAt(3)->GetNumber(),
                            m->GetAt(4)->GetNumber(), m->GetAt(5)->GetNumber());
}

SDF::Obj* Type3Font::GetType3GlyphStream(std::uint32_t char_code)
{
    // The 256 streams are looked up once, so later changes to the encoding or CharProcs are not
    // seen. Codes without a name stay null, as do all codes when CharProcs is no dictionary. The
    // pointers refer to objects of the document and are not owned here.
    if (!m_glyph_streams_built) {
        m_glyph_streams_built = true;
        if (mp_char_procs != nullptr && mp_char_procs->IsDict()) {
            for (int code = 0; code < 256; ++code)
                if (m_encoding[code] != nullptr)
                    m_glyph_streams[code] = mp_char_procs->FindObj(m_encoding[code]);
        }
    }
    // clang-format off
    MVN_ASSERT(char_code<256, "mvn::PDF::Fnt::Type3Font::GetType3GlyphStream", "Invalid charcode");
    // clang-format on
    return m_glyph_streams[char_code];
}

}  // namespace mvn::PDF::Fnt
