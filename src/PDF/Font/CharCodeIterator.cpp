/*
 * Steps through a face's charmap with FreeType, holding the FreeType lock during each call.
 */
#include "PDF/Font/CharCodeIterator.h"

#include "PDF/Font/FTFace.h"

namespace mvn::PDF::Fnt {

CharCodeIterator::CharCodeIterator(FTFace* face) : mp_face(face)
{
    if (mp_face == nullptr) return;
    FreeTypeLock lock(GetFreeTypeLock());
    FT_UInt glyph = 0;
    const FT_ULong code = FT_Get_First_Char(mp_face->Get(), &glyph);
    // Glyph 0 signals an empty charmap, so the end state set by the member defaults stays.
    if (glyph == 0) return;
    m_code = static_cast<std::int64_t>(code);
    m_glyph_index = glyph;
}

CharCodeIterator& CharCodeIterator::operator++()
{
    // Advancing an end iterator does nothing.
    if (mp_face == nullptr || m_code < 0) return *this;
    FreeTypeLock lock(GetFreeTypeLock());
    FT_UInt glyph = 0;
    const FT_ULong code = FT_Get_Next_Char(mp_face->Get(), static_cast<FT_ULong>(m_code), &glyph);
    m_code = glyph == 0 ? -1 : static_cast<std::int64_t>(code);
    m_glyph_index = glyph;
    return *this;
}

}  // namespace mvn::PDF::Fnt
