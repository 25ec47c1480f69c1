/*
 * Implements a shared handle over font implementations. A handle gets its implementation from the
 * resource cache, from a factory or from a raw pointer, and the query methods forward to it
 * through GetImpl. A new implementation is held by a unique_ptr while
 * SharedResourcePtr::FromResource registers it, and is released when the handle ends up pointing
 * at that same object. The forwarding methods do not test for an empty handle.
 */
#include "PDF/Font.h"

#include "Common/Exception.h"
#include "PDF/Font/CharCodeIterator.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/Type0Font.h"

namespace mvn {
namespace PDF {

// Looks in the cache first, so a dictionary that already has an implementation there does not get
// a second one.
Font::Font(SDF::Obj* font_dict) : m_ptr(SDF::SharedResourcePtr::FromCache(font_dict))
{
    if (m_ptr.IsNotNull()) {
        // The cache can hold resources of other kinds, and GetImpl later casts without a check, so
        // the kind is tested here.
        const bool v = dynamic_cast<FontImpl*>(m_ptr.Get()) != nullptr;
        MVN_ASSERT(v, "mvn::PDF::Font::Font", "Corrupt FNT");
        return;
    }
    if (font_dict == nullptr) return;
    // The unique_ptr keeps the new object until ownership is settled below, so it is deleted when
    // the cache supplies another object instead.
    std::unique_ptr<FontImpl> impl(FontImpl::CreateFont(font_dict));
    SDF::SharedResourcePtr::FromResource(impl.get(), m_ptr);
    // The handle owns it now, unless the cache already held a resource for the dictionary.
    if (m_ptr.Get() == impl.get()) impl.release();
}

Font::Font(FontImpl* impl) : m_ptr(impl) {}

Font Font::Create(SDF::SDFDoc& doc, StandardType1Font type)
{
    Font font;
    std::unique_ptr<FontImpl> impl(FontImpl::Create(type, doc));
    SDF::SharedResourcePtr::FromResource(impl.get(), font.m_ptr);
    // The comparison decides ownership: without the release the object would be deleted twice, and
    // a release after the cache supplied another object would leak this one.
    if (font.m_ptr.Get() == impl.get()) impl.release();
    return font;
}

Font Font::CreateCIDTrueTypeFont(SDF::SDFDoc& doc, const UString& font_path)
{
    return Adopt(Fnt::Type0Font::CreateCIDTrueTypeFont(doc, font_path));
}

Font Font::Adopt(std::unique_ptr<FontImpl> impl)
{
    Font font;
    if (!impl) return font;
    SDF::SharedResourcePtr::FromResource(impl.get(), font.m_ptr);
    if (font.m_ptr.Get() == impl.get()) impl.release();
    return font;
}

// The static_cast needs the stored resource to be a FontImpl: the dictionary constructor tests
// cached ones, and the other paths start from a FontImpl pointer. An empty handle gives null here,
// which is why the forwarding methods need a non-empty one.
FontImpl* Font::GetImpl() const { return static_cast<FontImpl*>(m_ptr.Get()); }

SDF::Obj* Font::GetSDFObj() const { return m_ptr.IsNull() ? nullptr : GetImpl()->GetSDFObj(); }

Font::Type Font::GetType() const { return GetImpl()->GetType(); }

bool Font::IsSimple() const { return GetImpl()->IsSimple(); }

SDF::Obj* Font::GetDescriptor() const { return GetImpl()->GetDescriptor(); }

const char* Font::GetName() const { return GetImpl()->GetName(); }

std::uint16_t Font::GetUnitsPerEm() const { return GetImpl()->GetUnitsPerEm(); }

bool Font::IsItalic() const { return GetImpl()->IsItalic(); }

bool Font::IsForceBold() const { return GetImpl()->IsForceBold(); }

bool Font::IsHorizontalMode() const { return GetImpl()->IsHorizontalMode(); }

bool Font::IsEmbedded() const { return GetImpl()->IsEmbedded(); }

double Font::GetWidth(std::uint32_t code) const { return GetImpl()->GetWidth(code); }

double Font::GetVerticalAdvance(std::uint32_t cid, double& vx, double& vy) const
{
    return GetImpl()->GetVerticalAdvance(cid, vx, vy);
}

Fnt::CharCodeIterator Font::GetCharCodeIterator() const { return GetImpl()->GetCharCodeIterator(); }

Fnt::CharCodeIterator Font::GetCharCodeIteratorEnd() const
{
    return GetImpl()->GetCharCodeIteratorEnd();
}

bool Font::GetGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                        std::vector<double>& points, bool conics_to_cubics,
                        const Common::Matrix2D* matrix, bool code_is_glyph_index) const
{
    return GetImpl()->GetGlyphPath(code, ops, points, conics_to_cubics, matrix,
                                   code_is_glyph_index);
}

bool Font::MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) const
{
    return GetImpl()->MapToUnicode(code, out, capacity, count);
}

double Font::GetAscent() const { return GetImpl()->GetAscent(); }

double Font::GetDescent() const { return GetImpl()->GetDescent(); }

Rect Font::GetBBox() const { return GetImpl()->GetBBox(); }

Common::Matrix2D Font::GetMatrix() const { return GetImpl()->GetMatrix(); }

SDF::Obj* Font::GetType3GlyphStream(std::uint32_t code) const
{
    return GetImpl()->GetType3GlyphStream(code);
}

Font Font::GetDescendant() const { return GetImpl()->GetDescendant(); }

int Font::MapToCID(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                   std::uint32_t& cid) const
{
    return GetImpl()->MapToCID(bytes, length, code, cid);
}

std::uint32_t Font::MapToCID(std::uint32_t code) const { return GetImpl()->MapToCID(code); }

double Font::GetFontProgramAdvance(std::uint32_t code) const
{
    return GetImpl()->GetFontProgramAdvance(code);
}

// The const covers the handle alone: the call reaches the shared implementation, so any state it
// sets there is seen through every copy of this handle.
void Font::SetSubstCID(std::uint32_t cid, bool no_unicode) const
{
    GetImpl()->SetSubstCID(cid, no_unicode);
}

}  // namespace PDF
}  // namespace mvn
