#pragma once
// mvn::PDF::Annots::TextMarkup and its four kinds, Highlight, Underline, StrikeOut and
// Squiggly: annotations that mark runs of text described by "QuadPoints", one quadrilateral
// per line or word. Moving the rectangle carries the quads along.

#include "PDF/Annots/Markup.h"
#include "PDF/QuadPoint.h"

namespace mvn {
namespace PDF {
namespace Annots {

class TextMarkup : public Markup {
public:
    using Markup::Markup;

    // Size of "QuadPoints" / 8; 1 when "QuadPoints" is absent or not an array.
    int GetQuadPointCount() const;
    // Quad i in fixed order (QuadPoint::FixOrder); the rectangle's quad when "QuadPoints" has
    // fewer than 8 numbers. Throws "index out of bounds." past the last quad.
    QuadPoint GetQuadPoint(int i) const;
    // Writes quad i (padding "QuadPoints" with zeros) and grows the rectangle to contain it.
    void SetQuadPoint(int i, const QuadPoint& q);

    void ChangeRectImpl(const Rect& r) override;

protected:
    // Throws "Operation on invalid object." naming `function`.
    void CheckHandle(const char* function) const;
};

// Fills each quad, multiplied with the page; yellow without a colour.
class Highlight : public TextMarkup {
public:
    using TextMarkup::TextMarkup;
    void RefreshAppearanceImpl() override;
};

// Strokes the bottom edge of each quad.
class Underline : public TextMarkup {
public:
    using TextMarkup::TextMarkup;
    void RefreshAppearanceImpl() override;
};

// Strokes a line through the middle of each quad.
class StrikeOut : public TextMarkup {
public:
    using TextMarkup::TextMarkup;
    void RefreshAppearanceImpl() override;
};

// Strokes a wave along the bottom edge of each quad.
class Squiggly : public TextMarkup {
public:
    using TextMarkup::TextMarkup;
    void RefreshAppearanceImpl() override;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
