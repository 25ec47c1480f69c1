#pragma once
// mvn::PDF::Annots::Line, PolyLine and Polygon: a straight line between two points ("L") with
// line endings, leader lines and a caption; an open chain of "Vertices" with endings at both
// ends; a closed, optionally filled outline of "Vertices".
//
// Building a handle over a line annotation without "L" writes "L" [0 0 0 0], and over a
// polyline or polygon without "Vertices" writes "Vertices" [0 0]; both grow "Rect" to contain
// the origin.

#include "PDF/Annots/Markup.h"

namespace mvn {
namespace PDF {

class ElementBuilder;
class ElementWriter;

namespace Annots {

class Line : public Markup {
public:
    explicit Line(SDF::Obj* dict = nullptr);

    // "L" elements 0 and 1; (-1, -1) when "L" is not an array of at least two elements.
    Point GetStartPoint() const;
    // "L" elements 2 and 3 ((element 2, 0) with exactly three); throws without them.
    Point GetEndPoint() const;
    // Overwrite the points of "L" (building [x y 0 0] or [sx sy x y] when it is too short)
    // and grow the rectangle to contain the point.
    void SetStartPoint(const Point& p);
    void SetEndPoint(const Point& p);
    // "LE" elements 0 and 1 through the line-ending table; None (9) when missing.
    int GetStartStyle() const;
    int GetEndStyle() const;
    double GetLeaderLineLength() const;           // "LL"
    double GetLeaderLineExtensionLength() const;  // "LLE"
    double GetLeaderLineOffset() const;           // "LLO"
    bool GetShowCaption() const;                  // "Cap"
    // "CP": 1 for /Top, 0 otherwise.
    int GetCaptionPosition() const;
    double GetTextHOffset() const;  // "CO" element 0
    double GetTextVOffset() const;  // "CO" element 1

    void ChangeRectImpl(const Rect& r) override;
    void RefreshAppearanceImpl() override;

protected:
    struct NoInit {};
    Line(SDF::Obj* dict, NoInit) : Markup(dict) {}
};

class PolyLine : public Line {
public:
    explicit PolyLine(SDF::Obj* dict = nullptr);

    // Half the size of "Vertices"; 0 when missing or not an array.
    int GetVertexCount() const;
    // Elements 2i and 2i + 1; throws "PolyLine::GetVertex(): vertex index out of bounds."
    Point GetVertex(int i) const;
    // Writes vertex i (padding with zeros) and grows the rectangle to contain it.
    void SetVertex(int i, const Point& p);

    void ChangeRectImpl(const Rect& r) override;
    void RefreshAppearanceImpl() override;

protected:
    // Writes the graphics state shared by the chain and the outline; false when there are
    // fewer than two vertices.
    bool WriteCommonState(ElementWriter& writer, ElementBuilder& builder) const;
};

class Polygon : public PolyLine {
public:
    using PolyLine::PolyLine;
    void RefreshAppearanceImpl() override;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
