#pragma once
// The text of the appearances the toolkit makes (free text, line and button captions): the text
// a string shows, its lines (one per CR and per LF, so CR LF makes two), the fonts that show it
// and its measure.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/UString.h"
#include "PDF/Font.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class ElementBuilder;
class ElementWriter;
namespace Fnt {
class FallbackFonts;
}

namespace Annots {

// The text of a string object as free text, line and button captions and text fields show it:
// a TAB, a vertical tab or a form feed as a blank, the other control characters (below 32, and
// DEL) left out, CR and LF kept as the line ends they are. In text without a byte order mark,
// the control bytes the document encoding has no character for are read as those controls.
// Empty for no string.
UString ShownText(SDF::Obj* string);
// The same of the bytes of a PDF text string.
UString ShownText(const std::uint8_t* bytes, std::size_t size);

// 1 + the number of LF + the number of CR.
int CountTextLines(const UString& text);
// The text between line break i and the next one.
UString GetTextLine(const UString& text, int i);

// The fonts that show the text of an appearance the toolkit makes: its own font for each
// character that font shows wherever the page is read (Fnt::ShowsEverywhere), and for the others
// the installed faces that have them, embedded as subsets of the glyphs the text needs
// (Fnt::FallbackFonts). A character that none shows is left out; no character is ever written
// as anything but its glyph. Lines are drawn from left to right in the order their characters
// show: right-to-left text in visual order (Common::VisualOrder), letters unjoined.
class TextFonts {
public:
    // For every character of `text` (all the lines the appearance may show), making the fonts
    // of installed faces it needs in `doc`.
    TextFonts(SDF::SDFDoc& doc, const Font& font, const UString& text);
    ~TextFonts();
    TextFonts(const TextFonts&) = delete;
    TextFonts& operator=(const TextFonts&) = delete;

    // The text's own font.
    const Font& GetFont() const { return m_font; }

    // Characters of one font side by side, as its codes.
    struct Run {
        Font font;
        std::string codes;
    };
    // The runs that show a line (its CR and LF left out), from left to right, in a paragraph of
    // direction `rtl`.
    std::vector<Run> Runs(const UString& line, bool rtl) const;
    // The width of a line at `size`: its runs' advances.
    double Width(const UString& line, double size) const;
    // Writes the runs of a line at `size`, the first starting at the text matrix `tm` and each
    // next one where the one before ends; unites the box of every run written with `box` when
    // given (`box_set` tells whether it holds one yet).
    void WriteLine(const UString& line, double size, const Common::Matrix2D& tm, bool rtl,
                   ElementWriter& writer, ElementBuilder& builder, Rect* box = nullptr,
                   bool* box_set = nullptr) const;

private:
    // Where a character comes from: the text's own font, a font of an installed face, or none.
    enum class From { e_own, e_installed, e_none };
    struct Source {
        From from = From::e_none;
        Font font;
        std::uint32_t code = 0;
    };
    const Source& SourceOf(char32_t c) const;

    Font m_font;
    bool m_simple = true;
    std::unique_ptr<Fnt::FallbackFonts> mp_fallback;
    std::map<char32_t, Source> m_sources;
};

// True when the paragraph of `text` that holds unit `at` (the text between the line ends around
// it) starts with a letter of a right-to-left script.
bool ParagraphIsRightToLeft(const UString& text, std::size_t at);

// (0, 0, W, lines x size x 1.2): W the widest line's width in the fonts at the size.
Rect MeasureFreeText(const UString& text, const TextFonts& fonts, double size);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
