#include "PDF/Annots/FreeText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/AreClose.h"
#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/QuadGeometry.h"
#include "Common/UnicodeUtils.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Annots/LineBreaks.h"
#include "PDF/Annots/LineEnding.h"
#include "PDF/Annots/TextMeasure.h"
#include "PDF/DAParser.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementWriter.h"
#include "PDF/FieldFont.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

const char* const kDefaultDA = " 1 0 0 RG 0 0 1 rg /Helv 12 Tf ";

// CR, LF and the other units that end a line (EndsLine) each end one; a CR LF pair is one line
// end, its LF the end.
bool IsLineEnd(Unicode u) { return EndsLine(u); }

bool IsBreak(Unicode u)
{
    return u == ',' || u == '.' || u == 0xFF0C || u == 0xFF0E || Common::IsUnicodeWhiteSpace(u) ||
           IsLineEnd(u);
}

int ColorEntry(SDF::Obj* dict, const char* key, Common::ColorValue& color)
{
    SDF::Obj* a = dict->FindObj(key);
    if (!a || !a->IsArray() || a->Size() == 0) return 0;
    return ColorArrayToColorPt(a, color);
}

SDF::Obj* DictEntry(SDF::Obj* dict, const char* key)
{
    SDF::Obj* value = dict && dict->IsDict() ? dict->FindObj(key) : nullptr;
    return value && value->IsDict() ? value : nullptr;
}

// The state of the annotation's "DA" string read into `element`, its names looked up in the
// annotation's own "DR" and then in the form's; null when there is no "DA" string or it cannot
// be read. A font that neither holds still gives its size.
GState* ParseDA(SDF::Obj* dict, ElementBuilderImpl& element)
{
    SDF::Obj* da = dict->FindObj("DA");
    if (!da || !da->IsString()) return nullptr;
    SDF::SDFDoc* doc = dict->GetDoc();
    SDF::Obj* form = DictEntry(doc ? doc->GetRoot() : nullptr, "AcroForm");
    try {
        DAParser parser(doc);
        parser.Parse(DictEntry(dict, "DR"), element, da, DictEntry(form, "DR"));
    } catch (const Common::Exception&) {
        return nullptr;
    }
    GState* gs = element.GetGState();
    if (!gs->GetFont().GetSDFObj()) {
        const double size = ReadDAFontOperands(da).size;
        if (size >= 0) gs->SetFont(Font(), size);
    }
    return gs;
}

UString Join(const std::vector<UString>& pieces, std::size_t from, std::size_t to)
{
    std::u16string text;
    for (std::size_t i = from; i < to; ++i)
        text.append(pieces[i].GetBuffer(), pieces[i].GetLength());
    return UString(text.data(), text.size());
}

// The border and background box of the annotation.
void DrawBox(FreeText& annot, const Rect& box, const GState* da, ElementWriter& writer,
             ElementBuilder& builder)
{
    const Annot::BorderStyle bs = annot.GetBorderStyle();
    const double w = bs.width;
    const bool fill = annot.GetColorCompNum() > 0;
    const bool stroke = w > 0.0001;
    if (!fill && !stroke) return;
    builder.PathBegin();
    const double hr = bs.hr;
    const double vr = bs.vr;
    if (hr < 0.1 || vr < 0.1) {
        builder.Rect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
    } else {
        RoundedRectPath(builder, box, hr, vr, true);
    }
    Element* path = builder.PathEnd();
    path->SetPathFill(fill);
    path->SetPathStroke(stroke);
    GState& gs = *path->GetGState();
    gs.SetLineWidth(w);
    gs.SetDashPattern(bs.dash, 0);
    if (da) {
        // The default appearance's fill settings colour both the border and the background.
        gs.SetStrokeColorSpace(da->GetFillColorSpace());
        gs.SetStrokeColor(da->GetFillColor());
        gs.SetFillColorSpace(da->GetFillColorSpace());
        gs.SetFillColor(da->GetFillColor());
        gs.SetStrokeOpacity(da->GetStrokeOpacity());
        gs.SetFillOpacity(da->GetFillOpacity());
    }
    const double opacity = annot.GetOpacity();
    Common::ColorValue color;
    if (stroke) {
        const int n = annot.GetLineColor(color);
        if (n > 0) {
            gs.SetStrokeColorSpace(DeviceColorSpaceForCount(n));
            gs.SetStrokeColor(color);
            gs.SetStrokeOpacity(opacity);
        }
    }
    if (fill) {
        gs.SetFillColorSpace(DeviceColorSpaceForCount(annot.GetColorCompNum()));
        gs.SetFillColor(annot.GetColor());
        gs.SetFillOpacity(opacity);
    }
    writer.WritePlacedElement(*path);
}

}  // namespace

std::vector<UString> SplitFreeTextWords(const UString& text)
{
    const Unicode* u = text.GetBuffer();
    const std::size_t n = text.GetLength();
    std::vector<UString> pieces;
    auto cut = [&](std::size_t from, std::size_t to) {
        if (to > from) pieces.emplace_back(u + from, to - from);
    };
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (u[i] == 13 && i + 1 < n && u[i + 1] == 10) continue;
        const bool brk = IsBreak(u[i]);
        const bool last = i + 1 == n;
        if (!in_word) {
            if (!brk) {
                cut(start, i);
                start = i;
                in_word = true;
                if (last) {
                    cut(start, n);
                    start = n;
                }
            } else if (IsLineEnd(u[i])) {
                cut(start, i + 1);
                start = i + 1;
            } else if (last) {
                // A separator at the very end stands alone.
                cut(start, i);
                cut(i, n);
                start = n;
            }
        } else if (brk || last) {
            std::size_t end = i + 1;
            if (brk && !IsLineEnd(u[i]) && end < n && Common::IsUnicodeWhiteSpace(u[end])) {
                // The blank after the break; a CR LF pair goes whole, as the one line end it is.
                end += u[end] == 13 && end + 1 < n && u[end + 1] == 10 ? 2 : 1;
            }
            cut(start, end);
            start = end;
            i = end - 1;
            in_word = false;
        }
    }
    cut(start, n);
    return pieces;
}

std::vector<UString> SplitFreeTextPieces(const UString& text)
{
    std::vector<UString> pieces = SplitFreeTextWords(text);
    const Unicode* u = text.GetBuffer();
    const std::size_t n = text.GetLength();
    const std::vector<BreakAfter> breaks = CharacterBreaks(u, n);
    if (breaks.empty()) return pieces;
    // Where the pieces end, by the unit after them.
    std::vector<bool> ends(n + 1, false);
    std::size_t at = 0;
    for (const UString& piece : pieces) {
        at += piece.GetLength();
        ends[at] = true;
    }
    pieces.clear();
    std::size_t start = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const BreakAfter after = breaks[k - 1];
        if (after == BreakAfter::e_rule ? ends[k] : after == BreakAfter::e_allowed) {
            pieces.emplace_back(u + start, k - start);
            start = k;
        }
    }
    if (start < n) pieces.emplace_back(u + start, n - start);
    return pieces;
}

UString LayoutFreeTextLines(const UString& text, const std::vector<UString>& pieces,
                            AdvanceSums& sums, const Rect& box, int quadding,
                            const TextFonts& fonts, double size, bool write, ElementWriter& writer,
                            ElementBuilder& builder)
{
    const double room = box.Width();
    const double line_height = size < 1 ? 1 : size * 1.2;
    // The first baseline lies 0.8 sizes below the top whatever the font, as other readers lay
    // free text out; the metrics' own ascents (0.63 to 0.72 for the standard fonts) would set
    // the text higher than they do.
    const double ascent = 0.8;
    // A box too narrow or too low for a line still shows its first line when it is drawn:
    // writers size the box to the text's ink, not to its margins and line height. The fit of
    // an automatic size does not count on it.
    if (room < size / 2 && !write) return text;
    const double whole = std::floor(box.Height() / line_height);
    int lines = static_cast<int>(std::min(whole, 1e6)) +
                (box.Height() - whole * line_height > 0.9 * line_height ? 1 : 0);
    if (write) {
        lines = std::max(lines, 1);
        Element* empty = builder.CreateTextRun("", 0, fonts.GetFont(), size);
        writer.WriteElement(*empty);
    }
    const TextDirections& directions = sums.Directions();
    const Unicode* u = text.GetBuffer();
    const std::size_t n = text.GetLength();
    int emitted = 0;
    // Writes units [from, to) as the next line, `width` wide.
    auto write_line = [&](std::size_t from, std::size_t to, double width) {
        ++emitted;
        const double y = box.y2 - size * (ascent + 1.2 * (emitted - 1));
        double x = box.x1;
        if (quadding == 1) x += std::max((room - width) / 2, 0.0);
        if (quadding == 2) x += std::max(room - width, 0.0);
        if (write) {
            fonts.WriteLine(UString(u + from, to - from), size, Common::Matrix2D(1, 0, 0, 1, x, y),
                            directions.IsRightToLeft(from), directions.Line(from), writer, builder);
        }
    };
    // The width of units [from, to), a line's, without the blanks that end it, measured as it
    // is drawn in its paragraph: a line may end in blanks that do not fit.
    auto measure = [&](std::size_t from, std::size_t to) {
        to = directions.EndWithoutBlanks(u, from, to);
        const UString line(u + from, to - from);
        const LinePlace place = directions.Line(from);
        const bool rtl = directions.IsRightToLeft(from);
        if (!place.paragraph && !rtl) return MeasureFreeText(line, fonts, size).Width();
        return fonts.Width(line, size, rtl, place);
    };
    if (!HasUnicodeLayout(text)) {
        // Latin text, its lines measured piece by piece as they grow.
        std::size_t first = 0;   // first piece of the current line
        std::size_t offset = 0;  // its first unit in the text
        // The first unit of each piece, and the end of the last.
        std::vector<std::size_t> starts{0};
        for (const UString& piece : pieces) starts.push_back(starts.back() + piece.GetLength());
        auto emit = [&](std::size_t end, double width) {
            write_line(offset, starts[end], width);
            offset = starts[end];
            first = end;
        };
        // The advances of the own font added up from the start of the line measured last, up
        // to `summed`, while its characters are all the own font's and it holds no line break:
        // a line of many pieces (glyphs of little or no width) is not measured again from its
        // start for each.
        std::size_t sum_from = n;
        std::size_t summed = n;
        double pen = 0;
        bool adding = false;
        // The width of pieces [first, to), the current line's (as measure gives it).
        auto line_width = [&](std::size_t to) {
            const std::size_t end = directions.EndWithoutBlanks(u, offset, starts[to]);
            if (offset != sum_from || end < summed) {
                sum_from = summed = offset;
                pen = 0;
                adding = !directions.Line(offset).paragraph && !directions.IsRightToLeft(offset);
            }
            if (adding &&
                std::none_of(u + summed, u + end, [](Unicode c) { return c == 10 || c == 13; }) &&
                fonts.AddOwnFontWidth(u, summed, end, pen)) {
                summed = end;
                // (As measure gives it: no less than nothing, where widths are negative.)
                return std::max(0.0, pen * size / 1000);
            }
            adding = false;
            return measure(offset, starts[to]);
        };
        double width = 0;
        for (std::size_t i = 0; i < pieces.size() && emitted < lines; ++i) {
            const bool ends_line =
                i > first && IsLineEnd(pieces[i - 1].GetAt(pieces[i - 1].GetLength() - 1));
            double grown = line_width(i + 1);
            if (i > first && (ends_line || (width > 0.001 && grown > room))) {
                emit(i, width);
                width = 0;
                if (emitted >= lines) break;
                grown = line_width(i + 1);
            }
            width = grown;
        }
        if (first < pieces.size() && emitted < lines) emit(pieces.size(), width);
        return Join(pieces, first, pieces.size());
    }
    // Text laid out by Unicode's rules, whose lines are shaped and ordered, which costs more to
    // measure: each line holds the pieces from its start that fit by the advances of their
    // units, all found in one layout of each paragraph, and is then measured once as it is
    // drawn, a piece fewer while that does not fit (Annots::FitLine). A line that shows nothing
    // yet takes the next piece whatever its width.
    std::vector<std::size_t> bounds;  // the end of each piece
    for (const UString& piece : pieces)
        bounds.push_back((bounds.empty() ? 0 : bounds.back()) + piece.GetLength());
    auto piece_end = [&](std::size_t from) {
        return *std::upper_bound(bounds.begin(), bounds.end(), from);
    };
    auto estimate = [&](std::size_t from, std::size_t to) {
        return sums.Width(from, directions.EndWithoutBlanks(u, from, to), size);
    };
    std::vector<std::size_t> ends;
    std::size_t offset = 0;  // the first unit of the next line
    std::size_t last = 0;    // the end of its paragraph, after the line end
    while (offset < n && emitted < lines) {
        if (last <= offset) {
            last = offset;
            while (last < n && !IsLineEnd(u[last])) ++last;
            if (last < n) last += u[last] == 13 && last + 1 < n && u[last + 1] == 10 ? 2 : 1;
        }
        double width = 0;
        const std::size_t end =
            FitLine(offset, last, room, 0.001, piece_end, estimate, measure, ends, width);
        write_line(offset, end, width);
        offset = end;
    }
    return UString(u + offset, n - offset);
}

void FitFreeText(const Rect& box, const UString& text, double size, int quadding,
                 ElementWriter& writer, ElementBuilder& builder, const TextFonts& fonts)
{
    // The pieces, each paragraph's directions and the advances of its units, found before the
    // text is broken into lines and the same at every size.
    const std::vector<UString> pieces = SplitFreeTextPieces(text);
    const TextDirections directions(fonts, text);
    AdvanceSums sums(fonts, text, directions);
    if (Common::AreClose(size, 0)) {
        size = 12;
        for (;;) {
            const UString left = LayoutFreeTextLines(text, pieces, sums, box, quadding, fonts, size,
                                                     false, writer, builder);
            if (left.IsEmpty()) break;
            size = size > 8 ? size - 1 : size * 0.8;
            if (size < 4) break;
        }
    }
    LayoutFreeTextLines(text, pieces, sums, box, quadding, fonts, size, true, writer, builder);
}

FreeText::FreeText(SDF::Obj* dict) : Markup(dict)
{
    if (!IsValid()) return;
    SDF::Obj* subtype = dict->FindObj("Subtype");
    if (subtype && subtype->IsName() && std::string(subtype->GetName()) == "FreeText" &&
        !dict->FindObj("DA"))
        dict->PutString("DA", kDefaultDA);
}

int FreeText::GetIntent() const
{
    CheckValid();
    SDF::Obj* it = mp_obj->FindObj("IT");
    if (!it || !it->IsName()) return 0;
    const std::string name = it->GetName();
    if (name == "FreeText") return 0;
    if (name == "FreeTextCallout") return 1;
    if (name == "FreeTextTypeWriter") return 2;
    return 3;
}

void FreeText::SetCalloutIntent()
{
    CheckValid();
    mp_obj->PutName("IT", "FreeTextCallout");
}

bool FreeText::GetCalloutPoints(Point& start, Point& knee, Point& end) const
{
    CheckValid();
    SDF::Obj* cl = mp_obj->FindObj("CL");
    if (!cl || !cl->IsArray() || cl->Size() < 4) return false;
    auto at = [&](std::size_t i) { return cl->GetAt(i)->GetNumber(); };
    start = Point(at(0), at(1));
    knee = Point(at(2), at(3));
    end = cl->Size() >= 6 ? Point(at(4), at(5)) : knee;
    return true;
}

void FreeText::SetCalloutPoints(const Point& start, const Point& knee, const Point& end)
{
    CheckValid();
    SDF::Obj* cl = mp_obj->PutArray("CL");
    for (const Point* p : {&start, &knee, &end}) {
        cl->PushBackNumber(p->x);
        cl->PushBackNumber(p->y);
    }
    SetCalloutIntent();
    for (const Point* p : {&start, &knee, &end}) ExtendRect(*p);
}

int FreeText::GetEndingStyle() const
{
    CheckValid();
    SDF::Obj* le = mp_obj->FindObj("LE");
    if (!le || !le->IsName()) return e_none;
    return SimpleEnumMapper::GetType(le->GetName(), LineEndingNames());
}

int FreeText::GetQuadding() const
{
    CheckValid();
    SDF::Obj* q = mp_obj->FindObj("Q");
    return q && q->IsNumber() ? static_cast<int>(q->GetNumber()) : 0;
}

int FreeText::GetLineColor(Common::ColorValue& color) const
{
    CheckValid();
    return ColorEntry(mp_obj, "LineColor", color);
}

int FreeText::GetTextColor(Common::ColorValue& color) const
{
    CheckValid();
    return ColorEntry(mp_obj, "TextColor", color);
}

void FreeText::ChangeRectImpl(const Rect& r)
{
    Rect old = GetRect();
    Markup::ChangeRectImpl(r);
    Rect moved(r.x1, r.y1, r.x2, r.y2);
    moved.Normalize();
    FitBorder(*this, moved, old);
    Point start, knee, end;
    if (GetCalloutPoints(start, knee, end) && !Common::ArePointsClose(start, knee))
        SetCalloutPoints(MapPoint(moved, old, start), MapPoint(moved, old, knee),
                         MapPoint(moved, old, end));
}

void FreeText::RefreshAppearanceImpl()
{
    if (!IsValid()) return;
    SDF::SDFDoc* doc = mp_obj->GetDoc();
    if (GetContents().IsEmpty() || !doc) return;
    // The text as it shows: no control character reaches the font, to be drawn or measured as a
    // glyph or to choose another font.
    const UString contents = ShownText(mp_obj->FindObj("Contents"));
    const BorderStyle bs = GetBorderStyle();
    const double w = bs.width;
    Rect content = GetContentRect();
    if (content.Width() < w || content.Height() < w) return;
    if (content.IsClose(GetRect())) content.Inflate(-w / 2);

    ElementWriter writer;
    ElementBuilder builder;
    writer.Begin(*doc);
    double size = 12;
    Font font;
    ElementBuilderImpl da_element;
    const GState* da = ParseDA(mp_obj, da_element);
    if (da) {
        size = da->GetFontSize();
        font = da->GetFont();
    }
    if (SDF::Obj* fs = mp_obj->FindObj("FontSize"); fs && fs->IsNumber()) size = fs->GetNumber();

    DrawBox(*this, content, da, writer, builder);

    const double opacity = GetOpacity();
    if (GetIntent() == 1) {
        Point start, knee, end;
        GetCalloutPoints(start, knee, end);
        builder.PathBegin();
        builder.MoveTo(end.x, end.y);
        builder.LineTo(knee.x, knee.y);
        Element* line = builder.PathEnd();
        line->SetPathStroke(true);
        line->SetPathFill(false);
        GState& gs = *line->GetGState();
        gs.SetLineWidth(w);
        gs.SetDashPattern(bs.dash, 0);
        gs.SetStrokeOpacity(opacity);
        gs.SetFillOpacity(opacity);
        Rect box;
        const bool has_box = line->GetBBox(box);
        writer.WriteElement(*line);
        const Rect ending =
            DrawLineWithEnding(knee, start, w, builder, GetEndingStyle(), false, writer);
        if (has_box)
            box.Unite(ending);
        else
            box = ending;
        Resize(box);
    }

    if (!font.GetSDFObj()) {
        SDF::Obj* da_text = mp_obj->FindObj("DA");
        font = StandardFieldFont(
            *doc, da && da_text ? ReadDAFontOperands(da_text).name : std::string(), true);
    }
    const TextFonts fonts(*doc, font, contents);
    Element* begin = builder.CreateTextBegin(font, size);
    GState& ts = *begin->GetGState();
    ts.SetTextRenderMode(0);
    // The text colour: "TextColor", else the fill colour of "DA", else red.
    Common::ColorValue text_color(1, 0, 0, 0);
    if (const int n = GetTextColor(text_color); n > 0) {
        ts.SetFillColorSpace(DeviceColorSpaceForCount(n));
        ts.SetFillColor(text_color);
    } else if (da) {
        ts.SetFillColorSpace(da->GetFillColorSpace());
        ts.SetFillColor(da->GetFillColor());
    } else {
        ts.SetFillColorSpace(ColorSpace::CreateDeviceRGB());
        ts.SetFillColor(text_color);
    }
    ts.SetStrokeColorSpace(ColorSpace::CreateDeviceRGB());
    ts.SetStrokeColor(Common::ColorValue(0, 0, 0, 0));
    ts.SetLeading(size * 1.2);
    ts.SetStrokeOpacity(opacity);
    ts.SetFillOpacity(opacity);
    writer.WriteElement(*begin);

    // The text keeps the border's width from the border, twice it from the edges of the
    // content rectangle; a border that is not drawn keeps none.
    const Rect area = GetContentRect();
    if (area.Width() > 12 * w && area.Height() > 6 * w) {
        FitFreeText(InsideBorder(area, bs, false, bs.IsDrawn() ? w : 0), contents, size,
                    GetQuadding(), writer, builder, fonts);
    }
    writer.WriteElement(*builder.CreateTextEnd());
    FinishAppearance(writer, *this);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
