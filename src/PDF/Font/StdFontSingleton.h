#pragma once
// mvn::PDF::Fnt::StdFontSingleton: the 14 standard fonts as Type 1 fonts over the programs of
// the built-in resource document, shared by every document. Each is made on its first use and
// used only under the toolkit mutex.

#include <cstdint>
#include <vector>

namespace mvn {
namespace Common {
class Matrix2D;
}

namespace PDF::Fnt {

class Type1Font;

class StdFontSingleton {
public:
    // The standard font of an index (made on first use), null for an index outside 0-13.
    // Throws "Quintrel is not initialized" without the resource document.
    static Type1Font* GetFont(int index);
    // Makes those of the 14 fonts that are not made yet.
    static void Init();
    // Units per em of the standard font's program; 1000 without a font.
    static std::uint16_t GetUnitsPerEm(int index);
    // The outline of a glyph name of a standard font. A null name and "space" give true with
    // nothing drawn.
    static bool GetGlyphPath(int index, const char* glyph_name, std::vector<std::uint8_t>& ops,
                             std::vector<double>& points, bool conics_to_cubics,
                             const Common::Matrix2D* matrix);
    // Deletes the 14 fonts (toolkit shut-down).
    static void Release();
};

}  // namespace PDF::Fnt
}  // namespace mvn
