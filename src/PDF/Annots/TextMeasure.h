#pragma once
// The text of the appearances the toolkit makes (free text, line and button captions, text and
// choice fields): the text a string shows, its lines (one per CR and per LF, so CR LF makes
// two), the fonts that show it and its measure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/UString.h"
#include "PDF/Font.h"
#include "PDF/Font/FallbackFonts.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class ElementBuilder;
class ElementWriter;
namespace Annots {

class ParagraphDirections;

// Where a line lies in a paragraph whose directions were resolved as a whole (TextDirections):
// the line is ordered as a part of that paragraph, from its resolution. No paragraph: a line
// that is a paragraph of its own, or one of a paragraph whose lines need no order (text that
// reads left to right in a left-to-right paragraph).
struct LinePlace {
    const ParagraphDirections* paragraph = nullptr;
    std::size_t first = 0;  // the position of the line's first character in the paragraph
};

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

// The fonts that show the text of every appearance the toolkit makes (free text, line and
// button captions, text fields, combo and list boxes): its own font (the default appearance's)
// for each character that font shows wherever the page is read (Fnt::ShowsEverywhere), and
// for the others the installed faces that have them, embedded as subsets of the glyphs the
// text needs (Fnt::FallbackFonts). No text is written in a font whose drawing depends on the
// faces of the reader's machine beyond a simple font's standard encoding. A character that none
// shows is left out; no character is ever written as anything but its glyph. Lines are drawn
// from left to right in the order their characters show: right-to-left text in visual order
// (ParagraphDirections, PDF/Annots/VisualOrder.h), and the runs of an installed face shaped by its
// layout tables, so that joined scripts show their joined forms, laid out by the shaped glyphs'
// advances.
class TextFonts {
public:
    // For every character of `text` (all the lines the appearance may show), making the fonts
    // of installed faces it needs in `doc`. A null `font` stands for Helvetica.
    TextFonts(SDF::SDFDoc& doc, const Font& font, const UString& text);
    ~TextFonts();
    TextFonts(const TextFonts&) = delete;
    TextFonts& operator=(const TextFonts&) = delete;

    // The text's own font.
    const Font& GetFont() const { return m_font; }

    // The width of a line at `size`: the advances of its glyphs as they are drawn in a
    // paragraph of the line's own direction. The layout of the line last measured so is kept:
    // a size sought by measuring one line at many sizes lays it out and orders it once.
    double Width(const UString& line, double size) const;
    // For measuring a line as it grows: the width in thousandths of the size that OwnFontWidth
    // gives units [0, to) of a line, from that of its units [0, from) in `pen` (the same
    // advances added in the same order, so the same value); false where OwnFontWidth would give
    // none, and at any unit of a surrogate pair (no glyph of a simple font), `pen` then as it
    // stood.
    bool AddOwnFontWidth(const Unicode* units, std::size_t from, std::size_t to, double& pen) const;
    // The width of a line at `size` as WriteLine draws it in a paragraph of direction `rtl`, at
    // its `place` in that paragraph (TextDirections::Line) or as a paragraph of its own.
    double Width(const UString& line, double size, bool rtl, LinePlace place = {}) const;
    // The advances of the units of a line in thousandths of the size, as WriteLine draws it in
    // a paragraph of direction `rtl` at its `place` (or alone): the glyphs of each
    // character on its first unit (all the glyphs of a cluster of several on its first), none
    // on the others nor on the blanks that end a line of a right-to-left paragraph. A part of
    // the line measures about the sum of its units' advances; it measures that exactly unless
    // its glyphs are shaped or kerned across its ends. One call tells a layout where a long
    // paragraph's lines may end without measuring every beginning of each.
    std::vector<double> Advances(const UString& line, bool rtl, LinePlace place) const;
    // Writes the glyphs of a line (the units that end a line, EndsLine, left out) at `size`, the
    // line starting at the text matrix `tm`, in a paragraph of direction `rtl`, at its `place`
    // in that paragraph (TextDirections::Line), or none for a line that is a paragraph of its
    // own; unites the box of every run written with `box` when given (`box_set` tells whether
    // it holds one yet).
    void WriteLine(const UString& line, double size, const Common::Matrix2D& tm, bool rtl,
                   LinePlace place, ElementWriter& writer, ElementBuilder& builder,
                   Rect* box = nullptr, bool* box_set = nullptr) const;
    // The directions of a paragraph (its characters), in the direction its first letter gives or
    // in `rtl`: each paragraph of the text the fonts are made for is resolved once, when they are
    // made, and kept with what else is resolved (a bounded number), so that the layouts of that
    // text, its measures at every size and its drawing find them again.
    std::shared_ptr<const ParagraphDirections> Directions(std::u32string_view paragraph,
                                                          std::optional<bool> rtl = {}) const;
    // True when the paragraph of `text` that holds unit `at` (the text between the paragraph
    // ends around it, EndsParagraph) starts with a letter of a right-to-left script.
    bool ParagraphIsRightToLeft(const UString& text, std::size_t at) const;
    // How far the own font's letters reach below the baseline, in thousandths of the size (a
    // negative number), as the box of a run of it does.
    double Descent() const;

private:
    // Where a character comes from: the text's own font, a font of an installed face, or none.
    enum class From { e_own, e_installed, e_none };
    struct Source {
        From from = From::e_none;
        int face = -1;  // the installed face
        Font font;
        std::uint32_t code = 0;
        bool rtl = false;    // a letter of a right-to-left script
        double advance = 0;  // in a simple own font: its glyph's, in thousandths of the size
    };
    const Source& SourceOf(char32_t c) const;
    // The width of a line in thousandths of the size, when each of its characters comes from a
    // simple own font or from none and none reads from right to left (the line then is one run
    // of that font, its width the sum of its glyphs' advances, as a layout adds them); false
    // for other lines.
    bool OwnFontWidth(const UString& line, double& width) const;
    // Adds the advance of character `c` to `pen` where it comes from a simple own font (nothing
    // where it comes from none); false where it comes from another font or reads from right to
    // left.
    bool AddOwnAdvance(char32_t c, double& pen) const;

    // Glyphs of one font drawn one after another from (x, y), in thousandths of the size from
    // the line's origin.
    struct Piece {
        Font font;
        std::string codes;
        double x = 0;
        double y = 0;
    };
    struct Layout {
        std::vector<Piece> pieces;
        double width = 0;  // in thousandths of the size
    };
    // Characters of a line drawn side by side from one source, in the order drawn: for an
    // installed face, a stretch of the line in one direction.
    struct Group {
        const Source* source = nullptr;
        bool rtl = false;
        std::vector<std::size_t> indices;  // positions in the line, in the order drawn
    };
    std::vector<Group> Groups(const std::u32string& points, bool rtl, LinePlace place) const;
    // The width of a line as WriteLine draws it, with its glyphs when `pieces` is set; with
    // `advances`, also the advance of each unit of the line (Advances).
    Layout LayOut(const UString& line, bool rtl, LinePlace in_paragraph, bool pieces,
                  std::vector<double>* advances = nullptr) const;
    // The shaped glyphs of a stretch of an installed face (cached).
    const std::vector<Fnt::FallbackFonts::ShapedGlyph>& Shaped(int face, const std::u32string& text,
                                                               bool rtl) const;
    // Adds the glyphs of the shaped stretches of a line of a paragraph of direction `rtl` at
    // `place` to the fonts to be made.
    void AddShapedGlyphs(const std::u32string& line, bool rtl, LinePlace place);

    Font m_font;
    bool m_simple = true;
    std::unique_ptr<Fnt::FallbackFonts> mp_fallback;
    std::map<char32_t, Source> m_sources;
    // The sources of the characters below U+0100 found in m_sources, null for the others.
    std::array<const Source*, 0x100> m_low_sources{};
    mutable std::map<std::tuple<int, bool, std::u32string>,
                     std::vector<Fnt::FallbackFonts::ShapedGlyph>>
        m_shaped;
    // The width in thousandths of the size of a line as Width lays it out, in a paragraph of
    // direction `rtl` (none: its own first letter's) at `place`. The line last measured is kept:
    // a size sought by measuring one line at many sizes lays it out and orders it once.
    double Measured(const UString& line, std::optional<bool> rtl, LinePlace place) const;
    struct Measure {
        UString line;
        std::optional<bool> rtl;
        LinePlace place;
        double width = -1;
    };
    mutable Measure m_measured;
    // The paragraphs resolved, by their text: in each direction a layout asked for (left to
    // right, right to left), and which of them its first letter gives (-1: not known yet).
    struct Resolved {
        std::shared_ptr<const ParagraphDirections> in[2];
        int own = -1;
    };
    mutable std::unordered_map<std::u32string, Resolved> m_directions;
};

// The directions of a text laid out in lines (free text, multi-line fields), each paragraph's
// (the text between two paragraph ends, EndsParagraph) resolved over the whole paragraph before
// it is broken into lines, as Unicode's bidirectional algorithm has it (ParagraphDirections): a
// number or a bracket pair that a line break parts keeps the direction its paragraph gives it.
// They do not depend on the size: a layout that tries several sizes resolves them once, and a
// paragraph the fonts resolved already (TextFonts::Directions) is not resolved again.
class TextDirections {
public:
    TextDirections(const TextFonts& fonts, const UString& text);
    // Whether the paragraph holding unit `at` reads right to left.
    bool IsRightToLeft(std::size_t at) const;
    // The place in its paragraph of a line that begins at unit `at`; no paragraph where the
    // paragraph's lines need no order (text that reads left to right in a left-to-right
    // paragraph).
    LinePlace Line(std::size_t at) const;
    // The end of units [from, to) of `units`, the text, a line of it, without the blanks drawn at
    // the end of the line (EndWithoutBlanks): in a left-to-right paragraph whose lines are
    // ordered, a blank that reads from the right and that the rules leave inside the line (a
    // no-break space after a right-to-left word) is drawn there, taking its room, and so does
    // what is before it.
    std::size_t EndWithoutBlanks(const Unicode* units, std::size_t from, std::size_t to) const;

private:
    struct Paragraph {
        std::size_t start = 0;
        std::shared_ptr<const ParagraphDirections> directions;  // null for plain text
    };
    const Paragraph& Of(std::size_t at) const;
    std::vector<Paragraph> m_paragraphs;
    // For each unit of a paragraph that is ordered, the position in the paragraph of the first
    // character that begins there or after it.
    std::vector<std::uint32_t> m_characters;
};

// The widths of the parts of the paragraphs of a text (TextDirections) as the sums of the
// advances of their units (TextFonts::Advances), each stretch of a paragraph between two line
// ends (EndsLine) laid out once, when a part of it is first asked for, and kept: a part
// measures that much as it is drawn unless its glyphs are shaped or kerned across its ends. The
// advances do not depend on the size: a layout that tries several sizes lays each stretch out
// and orders it once. The text, the fonts and the directions must outlive it.
class AdvanceSums {
public:
    AdvanceSums(const TextFonts& fonts, const UString& text, const TextDirections& directions);
    // The width at `size` of units [from, to) of one stretch and the line end after it.
    double Width(std::size_t from, std::size_t to, double size);
    // The directions the stretches are laid out in.
    const TextDirections& Directions() const { return m_directions; }

private:
    const TextFonts& m_fonts;
    const UString& m_text;
    const TextDirections& m_directions;
    std::vector<std::size_t> m_starts;  // the first unit of each stretch
    std::vector<bool> m_laid_out;       // whether each stretch's sums are made
    // For the units of each stretch made, the advances of the stretch's units before each,
    // added up from its first.
    std::vector<double> m_sums;
};

// The end of a line of words that begins at unit `start` and ends at `last` at the latest, the
// end of the word that begins at unit e being `word_end(e)`: as many words as fit `width` by
// their `estimate(start, end)`, at least one, and each next one while the line before it is no
// wider than `slack`; then, measured as drawn (`measure(start, end)`, into `measured`), a word
// fewer while the line is too wide and the line without its last word is wider than `slack`.
// The line is measured once unless the estimate was short of the measure. `ends` holds the
// ends of the words considered.
template <typename WordEnd, typename Estimate, typename Measure>
std::size_t FitLine(std::size_t start, std::size_t last, double width, double slack,
                    WordEnd word_end, Estimate estimate, Measure measure,
                    std::vector<std::size_t>& ends, double& measured)
{
    ends.assign(1, word_end(start));
    while (ends.back() < last) {
        const std::size_t end = word_end(ends.back());
        if (estimate(start, end) > width && estimate(start, ends.back()) > slack) break;
        ends.push_back(end);
    }
    std::size_t k = ends.size() - 1;
    measured = measure(start, ends[k]);
    while (k > 0 && measured > width) {
        const double before = measure(start, ends[k - 1]);
        if (!(before > slack)) break;
        --k;
        measured = before;
    }
    return ends[k];
}

// The end of units [from, to) of a line without the blanks that end it (white space, the line
// ends among it, and the ideographic space): a line's trailing blanks show nothing and take no
// room, neither when the line is fitted to its width nor when it is aligned in it, though the line
// keeps them (it still breaks after them). Drawn at a right-to-left paragraph's left, they are not
// drawn at all.
std::size_t EndWithoutBlanks(const Unicode* units, std::size_t from, std::size_t to);

// True when `text` holds characters that Unicode's rules lay out apart from Latin text: letters
// of right-to-left scripts (MayReadRightToLeft), or characters of the scripts whose lines break
// between characters (BreaksBetweenCharacters).
bool HasUnicodeLayout(const UString& text);

// (0, 0, W, lines x size x 1.2): W the widest line's width in the fonts at the size.
Rect MeasureFreeText(const UString& text, const TextFonts& fonts, double size);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
