#pragma once
// mvn::PDF::ElementBuilder: makes content elements from program code (paths, text runs, text
// objects, q and Q, XObjects) for the element writer, as appearance streams and new content
// are built. It owns one element object (ElementBuilderImpl) and drives it through the
// operator handlers the content reader uses, so a built element carries the same data and
// graphics state as one read from a stream.
//
// Every operation that creates an element starts a new element on the same object: the
// element returned stays valid until the next operation. The graphics state persists from
// element to element: a value set once (through the element's GetGState) holds until changed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class Element;
class ElementBuilderImpl;
class Font;
class GState;

class ElementBuilder {
public:
    // An element with a default graphics state.
    ElementBuilder();
    ~ElementBuilder();
    ElementBuilder(const ElementBuilder&) = delete;
    ElementBuilder& operator=(const ElementBuilder&) = delete;

    // Starts afresh with a copy of `gs` when it is a GStateImpl; any other state, or null,
    // gives a default state.
    void Reset(GState* gs = nullptr);

    // A new path element: the path data and the clip flag are cleared, the stroke and fill
    // flags of the previous path stay.
    void PathBegin();
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void Rect(double x, double y, double width, double height);
    void ClosePath();
    // An elliptical arc in the box (x, y, width, height), from `start` sweeping `sweep`
    // degrees counter-clockwise (negative: clockwise; at most one full turn): a line to its
    // first point, then one cubic curve per quarter turn or less. Nothing for a sweep below
    // 1e-10 radians.
    void ArcTo(double x, double y, double width, double height, double start, double sweep);
    // A closed ellipse about (x, y) with radii rx and ry: a move to (x + rx, y), four curves
    // counter-clockwise, a close.
    void Ellipse(double x, double y, double rx, double ry);
    // Marks the path ready and returns it.
    Element* PathEnd();

    // A ready path element holding one rectangle.
    Element* CreateRect(double x, double y, double width, double height);
    // BT, optionally setting the font and its size.
    Element* CreateTextBegin();
    Element* CreateTextBegin(const Font& font, double size);
    // ET.
    Element* CreateTextEnd();
    // A text run showing the bytes in the font at that size.
    Element* CreateTextRun(const char* text, const Font& font, double size);
    Element* CreateTextRun(const char* text, std::size_t length, const Font& font, double size);
    // A text run of UTF-16 code units, two bytes each, high byte first, in the current font
    // (without a font the element made is not a text element) or the given one.
    Element* CreateUnicodeTextRun(const std::uint16_t* units, std::size_t count);
    Element* CreateUnicodeTextRun(const std::uint16_t* units, std::size_t count, const Font& font,
                                  double size);
    // q and Q (a Q without a matching q makes no element).
    Element* CreateGroupBegin();
    Element* CreateGroupEnd();
    // An image or form element of the XObject, as Do makes it.
    Element* CreateXObject(SDF::Obj* xobject);

    // The points of the Bezier arc over the box (x, y, width, height) from `start` sweeping
    // `sweep` degrees into `points` (x, y pairs): its first point, then three points per
    // piece, at most four pieces. Empty when the sweep is below 1e-10 radians.
    static void ArcPoints(double x, double y, double width, double height, double start,
                          double sweep, std::vector<double>& points);

    ElementBuilderImpl* GetImpl() const { return mp_element.get(); }

private:
    // Starts a new element and clears the path data.
    void NewPath();

    std::unique_ptr<ElementBuilderImpl> mp_element;
    std::vector<double> m_arc;
};

}  // namespace PDF
}  // namespace mvn
