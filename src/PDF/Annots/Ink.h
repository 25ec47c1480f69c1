#pragma once
// mvn::PDF::Annots::Ink (free-hand strokes from "InkList"), Caret (an insertion mark, with a
// paragraph sign when "Sy" is /P) and Redaction (an area marked for removal).

#include <string>

#include "PDF/Annots/Markup.h"

namespace mvn {
namespace PDF {
namespace Annots {

class Ink : public Markup {
public:
    using Markup::Markup;

    // Size of "InkList"; 0 when absent or not an array.
    int GetPathCount() const;
    // Size of path i / 2; 0 when there is no such path array.
    int GetPointCount(int i) const;
    // Point j of path i; (0, 0) when the path or its element 2j is missing.
    Point GetPoint(int i, int j) const;
    // Writes point j of path i (creating "InkList" and padding with empty paths and zeros)
    // and grows the rectangle to contain it.
    void SetPoint(int i, int j, const Point& p);

    void ChangeRectImpl(const Rect& r) override;
    void RefreshAppearanceImpl() override;
};

class Caret : public Markup {
public:
    using Markup::Markup;

    // "Sy" as text; "None" without it.
    std::string GetSymbol() const;
    void RefreshAppearanceImpl() override;
};

class Redaction : public Markup {
public:
    using Markup::Markup;
    void RefreshAppearanceImpl() override;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
