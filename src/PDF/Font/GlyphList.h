#pragma once
// Glyph names to Unicode: the Adobe Glyph List, the ITC Zapf Dingbats glyph list and the
// replacement of the Adobe corporate-use range (U+F634 to U+F8EA: old-style figures, small
// capitals, superiors and the like) by the standard characters they stand for.

#include <cstdint>

namespace mvn::PDF::Fnt {

// The value of a glyph name in the Adobe Glyph List (the first value of a name that stands for
// several).
bool LookupGlyphList(const char* name, std::uint16_t& unicode);
// The value of a glyph name ("a1" ... ) in the Zapf Dingbats list.
bool LookupZapfList(const char* name, std::uint16_t& unicode);
// The standard character a corporate-use value stands for; other values unchanged.
std::uint16_t ReplaceCorporateUse(std::uint16_t unicode);

}  // namespace mvn::PDF::Fnt
