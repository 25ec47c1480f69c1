/*
 * Turns calls from program code into content elements by passing them to one ElementBuilderImpl
 * object. Each Create call first runs NextElement, which drops what belonged to the element handed
 * out before, then a handler that sets the new type, and hands back the same pointer. A path takes
 * several calls: PathBegin, the segment calls, then PathEnd, which makes it ready. Arcs and
 * ellipses are worked out as Bezier points in m_arc, a buffer reused between calls, and then added
 * as ordinary segments.
 */
#include "PDF/ElementBuilder.h"

#include <cmath>
#include <utility>

#include "PDF/ElementBuilderImpl.h"
#include "PDF/Font.h"
#include "PDF/GStateImpl.h"
#include "SDF/Str.h"

namespace mvn {
namespace PDF {

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr double kFullTurn = 6.283185307179586;
constexpr double kQuarterTurn = 1.5707963267948966;
// A sweep below this makes no arc.
constexpr double kMinSweep = 1e-10;
// A piece that would end this close to the sweep's end takes the rest and is the last.
constexpr double kLastPieceMargin = 0.01;
// ArcPoints cuts the sweep to one full turn, and a full turn is four quarter turns, so four pieces
// cover any arc.
constexpr int kMaxArcPieces = 4;

// One Bezier piece of the unit circle from `angle` sweeping `sweep` (at most a quarter turn),
// scaled by the radii about the centre: its last three points appended (and its first when
// `first`).
void AppendArcPiece(double cx, double cy, double rx, double ry, double angle, double sweep,
                    bool first, std::vector<double>& points)
{
    // The piece is first laid out evenly about the x axis, from -sweep/2 to sweep/2. The control
    // points make the curve pass through (1, 0) halfway and leave each end along the circle's
    // tangent. For a quarter turn x0 and y0 are 0.7071, tx is 0.3905 and ty 0.3166.
    const double x0 = std::cos(sweep / 2);
    const double y0 = std::sin(sweep / 2);
    const double tx = (1 - x0) * 4 / 3;
    const double ty = y0 - tx * x0 / y0;
    const double px[4] = {x0, x0 + tx, x0 + tx, x0};
    const double py[4] = {-y0, -ty, ty, y0};
    const double sn = std::sin(angle + sweep / 2);
    const double cs = std::cos(angle + sweep / 2);
    // Later pieces skip their first point because it is the last point of the piece before.
    for (int i = first ? 0 : 1; i < 4; ++i) {
        points.push_back(cx + rx * (px[i] * cs - py[i] * sn));
        points.push_back(cy + ry * (px[i] * sn + py[i] * cs));
    }
}

}  // namespace

ElementBuilder::ElementBuilder() : mp_element(std::make_unique<ElementBuilderImpl>())
{
    // Handlers such as GSave and SetFont use the current graphics state without a null check, so
    // one is pushed before any call can come.
    mp_element->Reset(nullptr);
}

ElementBuilder::~ElementBuilder() = default;

void ElementBuilder::Reset(GState* gs) { mp_element->Reset(dynamic_cast<GStateImpl*>(gs)); }

void ElementBuilder::NewPath()
{
    // NextElement clears the segments only of a path that was made ready; ClearPath also drops
    // those of a path begun and never ended.
    mp_element->NextElement();
    mp_element->ClearPath();
}

void ElementBuilder::PathBegin() { NewPath(); }

void ElementBuilder::MoveTo(double x, double y) { mp_element->MoveTo(x, y); }

void ElementBuilder::LineTo(double x, double y) { mp_element->LineTo(x, y); }

void ElementBuilder::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    mp_element->CurveTo(x1, y1, x2, y2, x3, y3);
}

void ElementBuilder::Rect(double x, double y, double width, double height)
{
    mp_element->AddRect(x, y, width, height);
}

void ElementBuilder::ClosePath() { mp_element->ClosePath(); }

void ElementBuilder::ArcPoints(double x, double y, double width, double height, double start,
                               double sweep, std::vector<double>& points)
{
    points.clear();
    const double cx = x + width / 2;
    const double cy = y + height / 2;
    const double rx = width / 2;
    const double ry = height / 2;
    double angle = std::fmod(start * kDegree, kFullTurn);
    double total = sweep * kDegree;
    if (total > kFullTurn) total = kFullTurn;
    if (total < -kFullTurn) total = -kFullTurn;
    if (!(std::fabs(total) >= kMinSweep)) return;  // NaN included
    const double step = total < 0 ? -kQuarterTurn : kQuarterTurn;
    double done = 0;
    // A sweep of 200 degrees gives pieces of 90, 90 and 20. One of 90.5 degrees gives a single
    // piece: the first step ends within 0.01 radians of the end, so it takes the whole 90.5 and
    // leaves no sliver.
    for (int piece = 0; piece < kMaxArcPieces; ++piece) {
        double local = step;
        const double reached = done + step;
        const bool last =
            total < 0 ? reached <= total + kLastPieceMargin : reached >= total - kLastPieceMargin;
        if (last) local = total - done;
        AppendArcPiece(cx, cy, rx, ry, angle, local, piece == 0, points);
        angle += local;
        done = reached;
        if (last) break;
    }
}

void ElementBuilder::ArcTo(double x, double y, double width, double height, double start,
                           double sweep)
{
    ArcPoints(x, y, width, height, start, sweep, m_arc);
    if (m_arc.empty()) return;
    // On a path with no segment yet, LineTo first adds a move to the last current point.
    mp_element->LineTo(m_arc[0], m_arc[1]);
    // The array holds 2 + 6 * pieces values, 26 for a full turn, and each round takes one curve.
    for (std::size_t i = 2; i + 6 <= m_arc.size(); i += 6)
        mp_element->CurveTo(m_arc[i], m_arc[i + 1], m_arc[i + 2], m_arc[i + 3], m_arc[i + 4],
                            m_arc[i + 5]);
}

void ElementBuilder::Ellipse(double x, double y, double rx, double ry)
{
    ArcPoints(x - rx, y - ry, 2 * rx, 2 * ry, 0, 360, m_arc);
    if (m_arc.empty()) return;
    mp_element->MoveTo(m_arc[0], m_arc[1]);
    for (std::size_t i = 2; i + 6 <= m_arc.size(); i += 6)
        mp_element->CurveTo(m_arc[i], m_arc[i + 1], m_arc[i + 2], m_arc[i + 3], m_arc[i + 4],
                            m_arc[i + 5]);
    mp_element->ClosePath();
}

Element* ElementBuilder::PathEnd()
{
    mp_element->MarkPathReady();
    return mp_element.get();
}

Element* ElementBuilder::CreateRect(double x, double y, double width, double height)
{
    NewPath();
    mp_element->AddRect(x, y, width, height);
    return PathEnd();
}

Element* ElementBuilder::CreateTextBegin()
{
    mp_element->NextElement();
    mp_element->BeginText();
    return mp_element.get();
}

Element* ElementBuilder::CreateTextBegin(const Font& font, double size)
{
    mp_element->NextElement();
    mp_element->SetFont(font, size);
    mp_element->BeginText();
    return mp_element.get();
}

Element* ElementBuilder::CreateTextEnd()
{
    mp_element->NextElement();
    mp_element->EndText();
    return mp_element.get();
}

Element* ElementBuilder::CreateTextRun(const char* text, const Font& font, double size)
{
    // A null text counts as empty, since length needs a valid string.
    return CreateTextRun(text, text ? std::char_traits<char>::length(text) : 0, font, size);
}

Element* ElementBuilder::CreateTextRun(const char* text, std::size_t length, const Font& font,
                                       double size)
{
    mp_element->NextElement();
    // The font has to be set before ShowText, which drops the text when the state has no font and
    // otherwise measures it with that font.
    mp_element->SetFont(font, size);
    mp_element->ShowText(
        std::make_unique<SDF::Str>(reinterpret_cast<const std::uint8_t*>(text), length));
    return mp_element.get();
}

namespace {

std::unique_ptr<SDF::Str> UnitsToString(const std::uint16_t* units, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // The unit 0x20AC becomes the bytes 0x20, 0xAC whatever the byte order of the host.
        bytes.push_back(static_cast<std::uint8_t>(units[i] >> 8));
        bytes.push_back(static_cast<std::uint8_t>(units[i] & 0xFF));
    }
    return std::make_unique<SDF::Str>(std::move(bytes));
}

}  // namespace

Element* ElementBuilder::CreateUnicodeTextRun(const std::uint16_t* units, std::size_t count)
{
    mp_element->NextElement();
    mp_element->ShowText(UnitsToString(units, count));
    return mp_element.get();
}

Element* ElementBuilder::CreateUnicodeTextRun(const std::uint16_t* units, std::size_t count,
                                              const Font& font, double size)
{
    mp_element->NextElement();
    mp_element->SetFont(font, size);
    mp_element->ShowText(UnitsToString(units, count));
    return mp_element.get();
}

Element* ElementBuilder::CreateGroupBegin()
{
    mp_element->NextElement();
    mp_element->GSave();
    return mp_element.get();
}

Element* ElementBuilder::CreateGroupEnd()
{
    mp_element->NextElement();
    // With no saved state left, GRestore makes nothing and the element returned stays e_null.
    mp_element->GRestore();
    return mp_element.get();
}

Element* ElementBuilder::CreateXObject(SDF::Obj* xobject)
{
    mp_element->NextElement();
    // A null object, or one TakeXObject refuses, leaves an e_null element; the pointer returned is
    // still not null.
    if (xobject) mp_element->TakeXObject(xobject);
    return mp_element.get();
}

}  // namespace PDF
}  // namespace mvn
