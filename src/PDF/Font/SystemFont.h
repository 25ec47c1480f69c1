#pragma once
// mvn::PDF::Fnt::SystemFont: a font of the system that draws a font without a usable program
// (substitution kind 2). The system-font route makes it; the font holds it and asks it for
// outlines.

#include <cstdint>
#include <vector>

namespace mvn::PDF::Fnt {

class SystemFont {
public:
    virtual ~SystemFont();

    // The outline of a character (a Unicode value, or with by_glyph_index a glyph index) in a
    // 1000-unit em with y pointing down, narrowed in x when it is wider than `pdf_width`
    // (thousandths of an em). False when the font has no outline for it.
    virtual bool GetGlyphPath(std::uint32_t character, bool by_glyph_index, double pdf_width,
                              std::vector<std::uint8_t>& ops, std::vector<double>& points,
                              bool conics_to_cubics) = 0;
    // The outline of a Unicode character of a composite font, as GetGlyphPath, with the
    // system's fallback faces for characters the font lacks. When no installed face shows the
    // character the outline is the font's missing glyph and `missing` is set (a space, control
    // or format character gives no outline instead).
    virtual bool GetCharPath(char32_t character, double pdf_width, std::vector<std::uint8_t>& ops,
                             std::vector<double>& points, bool conics_to_cubics, bool& missing) = 0;

protected:
    SystemFont() = default;
    SystemFont(const SystemFont&) = delete;
    SystemFont& operator=(const SystemFont&) = delete;
};

}  // namespace mvn::PDF::Fnt
