/*
 * Turns character codes into CIDs with the font's Encoding CMap and lets the first descendant font
 * answer nearly everything else. The constructor fixes the CMap, the descendant and the collection
 * name, on which the other methods rely. Widths, advances and glyph outlines pass through MapToCID
 * before they reach the descendant, while glyph index questions hand on their number unchanged.
 * Unicode values are worked out here, and outlines of fonts that are not embedded depend on them.
 */
#include "PDF/Font/Type0Font.h"

#include <cstring>

#include "Common/Exception.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/CharCodeIterator.h"
#include "SDF/Obj.h"
#include "SDF/SharedResource.h"

namespace mvn::PDF::Fnt {

namespace {

// The bytes of a string or the text of a name.
std::string TextOf(SDF::Obj* obj)
{
    if (obj->IsName()) return obj->GetName();
    // The length is passed explicitly, so a zero byte inside the string does not end the text.
    const std::uint8_t* bytes = obj->GetBuffer();
    return std::string(reinterpret_cast<const char*>(bytes), obj->Size());
}

}  // namespace

Type0Font::Type0Font(SDF::Obj* font_dict) : FontImpl(font_dict)
{
    // A descendant that leads back to this font is refused instead of built without end.
    SDF::ResourceCreationGuard guard(font_dict, "mvn::PDF::Fnt::Type0Font::Type0Font",
                                     "Invalid font: DescendantFonts refers back to the font");
    // A CMap that fails to load is tolerated: mp_encoding stays null, every code then maps to CID
    // 0 and the writing mode is horizontal. Errors from the descendant below are not caught and
    // end the construction.
    try {
        mp_encoding = CMap::Create(font_dict->Get("Encoding").Value());
    } catch (const Common::Exception&) {
        mp_encoding.reset();
    }
    SDF::Obj* descendant = font_dict->Get("DescendantFonts").Value()->GetAt(0);
    m_descendant = Font(descendant->Resolve());
    SDF::Obj* info = descendant->Get("CIDSystemInfo").Value();
    // Registry "Adobe" and Ordering "Japan1" give "Adobe-Japan1", the form that MapToUnicode
    // compares and extends to a CMap name.
    m_collection =
        TextOf(info->Get("Registry").Value()) + "-" + TextOf(info->Get("Ordering").Value());
}

// Defined here because the header only declares CMap, and unique_ptr needs the complete type to
// delete it.
Type0Font::~Type0Font() = default;

FontImpl* Type0Font::Descendant() const { return m_descendant.GetImpl(); }

SDF::Obj* Type0Font::GetDescriptor() { return Descendant()->GetDescriptor(); }
const char* Type0Font::GetFamilyName() { return Descendant()->GetFamilyName(); }
std::uint16_t Type0Font::GetUnitsPerEm() { return Descendant()->GetUnitsPerEm(); }
bool Type0Font::IsFixedWidth() { return Descendant()->IsFixedWidth(); }
bool Type0Font::IsSerif() { return Descendant()->IsSerif(); }
bool Type0Font::IsSymbolic() { return Descendant()->IsSymbolic(); }
bool Type0Font::IsItalic() { return Descendant()->IsItalic(); }
bool Type0Font::IsAllCap() { return Descendant()->IsAllCap(); }
bool Type0Font::IsForceBold() { return Descendant()->IsForceBold(); }
double Type0Font::GetMaxWidth() { return Descendant()->GetMaxWidth(); }
double Type0Font::GetMissingWidth() { return Descendant()->GetMissingWidth(); }
CharCodeIterator Type0Font::GetCharCodeIterator() { return Descendant()->GetCharCodeIterator(); }
CharCodeIterator Type0Font::GetCharCodeIteratorEnd()
{
    return Descendant()->GetCharCodeIteratorEnd();
}
bool Type0Font::IsEmbedded() { return Descendant()->IsEmbedded(); }
double Type0Font::GetAscent() { return Descendant()->GetAscent(); }
double Type0Font::GetDescent() { return Descendant()->GetDescent(); }
Rect Type0Font::GetBBox() { return Descendant()->GetBBox(); }
bool Type0Font::IsCFF() { return Descendant()->IsCFF(); }
void Type0Font::AddUsedGlyphIndex(std::uint32_t code, SDF::Obj* array)
{
    Descendant()->AddUsedGlyphIndex(code, array);
}
bool Type0Font::NeedsHintedGlyphs(const char* name)
{
    return Descendant()->NeedsHintedGlyphs(name);
}
bool Type0Font::GetGlyphIndex(std::uint32_t code, std::uint32_t& glyph_index)
{
    return Descendant()->GetGlyphIndex(code, glyph_index);
}
double Type0Font::GetGIDHorzAdvance(std::uint32_t glyph_index)
{
    return Descendant()->GetGIDHorzAdvance(glyph_index);
}
double Type0Font::GetGIDVertAdvance(std::uint32_t glyph_index)
{
    return Descendant()->GetGIDVertAdvance(glyph_index);
}
double Type0Font::GetGIDDescender(std::uint32_t glyph_index)
{
    return Descendant()->GetGIDDescender(glyph_index);
}
void Type0Font::LoadFontDescriptor()
{
    // Unlike the plain forwarding methods, this one does nothing while there is no descendant.
    if (m_descendant.IsNotNull()) Descendant()->LoadFontDescriptor();
}

double Type0Font::GetWidth(std::uint32_t code) { return Descendant()->GetWidth(MapToCID(code)); }

double Type0Font::GetVerticalAdvance(std::uint32_t code, double& vx, double& vy)
{
    return Descendant()->GetVerticalAdvance(MapToCID(code), vx, vy);
}

double Type0Font::GetFontProgramAdvance(std::uint32_t code)
{
    return Descendant()->GetFontProgramAdvance(MapToCID(code));
}

bool Type0Font::IsHorizontalMode() { return mp_encoding ? mp_encoding->IsHorizontal() : true; }

const char* const* Type0Font::GetEncoding()
{
    MVN_ASSERT(false, "mvn::PDF::Fnt::Type0Font::GetEncoding",
               "GetEncoding() can't be applied to Type0 font.");
    return nullptr;
}

int Type0Font::MapToCID(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                        std::uint32_t& cid)
{
    if (mp_encoding) return mp_encoding->ReadCharCode(bytes, length, code, cid);
    // Without a CMap one byte is consumed for each call, so a caller that walks a string still
    // advances; 0 is returned only at its end.
    code = 0;
    cid = 0;
    return length == 0 ? 0 : 1;
}

std::uint32_t Type0Font::MapToCID(std::uint32_t code)
{
    return mp_encoding ? mp_encoding->MapToCID(code) : 0;
}

bool Type0Font::MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count)
{
    if (capacity < 1) return false;
    if (!m_to_unicode_looked_up) {
        CMap* to_unicode = GetToUnicode();
        const std::string& c = m_collection;
        // The predefined map is loaded only when the font has no ToUnicode map, so trying mp_ucs2
        // first below does not override the font's own map.
        if (to_unicode == nullptr && c != "Adobe-Identity" && c != "Adobe-UCS" &&
            (c == "Adobe-GB1" || c == "Adobe-CNS1" || c == "Adobe-Japan1" || c == "Adobe-Korea1")) {
            try {
                mp_ucs2 = CMap::Create((c + "-UCS2").c_str());
            } catch (const Common::Exception&) {
                mp_ucs2.reset();
            }
        }
    }
    // The two maps have different keys: the UCS2 map takes the CID, the ToUnicode map the
    // character code.
    if (mp_ucs2 && mp_ucs2->MapToUnicodeForFont(MapToCID(code), out, capacity, count)) return true;
    if (mp_to_unicode && mp_to_unicode->MapToUnicodeForFont(code, out, capacity, count))
        return true;
    count = 1;
    // An unmapped code gets a private-use value, so 0x41 becomes 0xE041 and 0x18FE becomes 0xF8FE;
    // from 0x18FF on it is U+FFFD. The caller gets one usable unit although the result is false.
    out[0] = code < 0x18FF ? static_cast<std::uint16_t>(0xE000 + code) : 0xFFFD;
    return false;
}

bool Type0Font::GetGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                             std::vector<double>& points, bool conics_to_cubics,
                             const Common::Matrix2D* matrix, bool code_is_glyph_index)
{
    // A font that is not embedded is drawn by Unicode value. The result of MapToUnicode must be
    // tested, because a failure also fills in a placeholder unit. Only the first unit selects the
    // outline, even if the code maps to several. Without a mapping the CID itself is passed on
    // below.
    if (!Descendant()->IsEmbedded()) {
        std::uint16_t units[8];
        int count = 0;
        if (MapToUnicode(code, units, 8, count) && count >= 1) {
            m_descendant.SetSubstCID(MapToCID(code), false);
            return Descendant()->GetGlyphPath(units[0], ops, points, conics_to_cubics, matrix,
                                              false);
        }
        m_descendant.SetSubstCID(MapToCID(code), true);
    }
    return Descendant()->GetGlyphPath(MapToCID(code), ops, points, conics_to_cubics, matrix,
                                      code_is_glyph_index);
}

}  // namespace mvn::PDF::Fnt
