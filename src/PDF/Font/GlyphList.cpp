/*
 * Finds the Unicode value of a glyph name by binary search in the generated tables, and swaps
 * corporate-use values for standard characters the same way. The two name lookups share one search
 * and differ only in the table. It compares with strcmp, so the tables must stay sorted in that
 * byte order.
 */
#include "PDF/Font/GlyphList.h"

#include <algorithm>
#include <cstring>

#include "PDF/Font/FontTables.h"

namespace mvn::PDF::Fnt {

namespace {

bool Lookup(const data::GlyphListEntry* begin, std::size_t size, const char* name,
            std::uint16_t& unicode)
{
    // A null or unknown name leaves `unicode` untouched, so a caller can preset 0 and test the
    // value afterwards.
    if (name == nullptr) return false;
    const data::GlyphListEntry* end = begin + size;
    const data::GlyphListEntry* it = std::lower_bound(
        begin, end, name,
        [](const data::GlyphListEntry& e, const char* n) { return std::strcmp(e.name, n) < 0; });
    if (it == end || std::strcmp(it->name, name) != 0) return false;
    unicode = it->unicode;
    return true;
}

}  // namespace

bool LookupGlyphList(const char* name, std::uint16_t& unicode)
{
    return Lookup(data::k_glyph_list, data::k_glyph_list_size, name, unicode);
}

bool LookupZapfList(const char* name, std::uint16_t& unicode)
{
    return Lookup(data::k_zapf_list, data::k_zapf_list_size, name, unicode);
}

std::uint16_t ReplaceCorporateUse(std::uint16_t unicode)
{
    // A value inside the range but without an entry also comes back unchanged.
    if (unicode < 0xF634 || unicode > 0xF8EA) return unicode;
    const data::CorporateUseEntry* begin = data::k_corporate_use;
    const data::CorporateUseEntry* end = begin + data::k_corporate_use_size;
    const data::CorporateUseEntry* it = std::lower_bound(
        begin, end, unicode,
        [](const data::CorporateUseEntry& e, std::uint16_t u) { return e.from < u; });
    return it != end && it->from == unicode ? it->to : unicode;
}

}  // namespace mvn::PDF::Fnt
