#pragma once
// mvn::PDF::Annots::FreeText: text shown directly on the page inside a box, with an optional
// border, background and callout line. The appearance is the box, the callout with its line
// ending, and the text laid out in lines, shrunk to fit when the font size is automatic.
//
// Building a handle over a free-text annotation without "DA" writes the default "DA".

#include <string>
#include <vector>

#include "PDF/Annots/Markup.h"

namespace mvn {
namespace PDF {

class ElementBuilder;
class ElementWriter;

namespace Annots {

class AdvanceSums;
class TextFonts;

class FreeText : public Markup {
public:
    explicit FreeText(SDF::Obj* dict = nullptr);

    // "IT": 0 FreeText or absent, 1 FreeTextCallout, 2 FreeTextTypeWriter, 3 any other name.
    int GetIntent() const;
    void SetCalloutIntent();
    // From "CL" when it holds at least four numbers (a four-number line has the knee at its
    // end); false otherwise, the outputs unchanged.
    bool GetCalloutPoints(Point& start, Point& knee, Point& end) const;
    // "CL" [start knee end], the callout intent, and the rectangle grown to contain them.
    void SetCalloutPoints(const Point& start, const Point& knee, const Point& end);
    // "LE" through the line-ending table; None without a name.
    int GetEndingStyle() const;
    // "Q" truncated; 0 without it.
    int GetQuadding() const;
    // The colour of "LineColor" / "TextColor" and its component count (0 without one).
    int GetLineColor(Common::ColorValue& color) const;
    int GetTextColor(Common::ColorValue& color) const;

    void ChangeRectImpl(const Rect& r) override;
    void RefreshAppearanceImpl() override;
};

// The text cut into pieces at commas, full stops (also U+FF0C, U+FF0E) and white space, each
// piece keeping its break character (and one blank after a break that is not a line break, a
// CR LF pair counting as one). CR, LF, a CR LF pair and the other units that end a line
// (EndsLine: U+0085, U+2028, U+2029) each end a line; a piece ending in one ends its line.
std::vector<UString> SplitFreeTextWords(const UString& text);

// The pieces of `text` (SplitFreeTextWords) cut again wherever Unicode's rules let a line of
// Chinese or Japanese break between two characters, and joined where they keep a line from
// breaking beside such a character (CharacterBreaks); the pieces of other text as they
// are.
std::vector<UString> SplitFreeTextPieces(const UString& text);

// Lays the pieces of `text` (SplitFreeTextPieces) out in lines of the box at the font size in the
// fonts that show them, each paragraph in its directions and measured by the advances of its
// units, as `sums` (the text's) has them, aligned by `quadding`, writing the runs when `write`
// is set; returns the text that did not fit. The first baseline
// lies 0.8 sizes below the box's top, the others 1.2 sizes apart. Writing always lays out the
// first line, even in a box too narrow or too low for it.
UString LayoutFreeTextLines(const UString& text, const std::vector<UString>& pieces,
                            AdvanceSums& sums, const Rect& box, int quadding,
                            const TextFonts& fonts, double size, bool write, ElementWriter& writer,
                            ElementBuilder& builder);

// Lays the text out at `size`, or for size 0 at the largest of 12, 11, 10, 9, 8, 6.4, ...,
// 3.2768 at which everything fits (the last when nothing does).
void FitFreeText(const Rect& box, const UString& text, double size, int quadding,
                 ElementWriter& writer, ElementBuilder& builder, const TextFonts& fonts);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
