// Field members that lay out the text of text and choice fields inside the widget's box: the
// value in one line, wrapped lines or comb cells, or the visible options of a list box.

#include "PDF/FieldTextLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "Common/UnicodeUtils.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Annots/LineBreaks.h"
#include "PDF/Annots/TextMeasure.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementWriter.h"
#include "PDF/Field.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

const char* const kDefaultAPKey = "_quintrel_default_AP";

// The leading of the text state the runs are written in.
void ApplyLeading(ElementBuilder& builder, double leading)
{
    builder.GetImpl()->GetGState()->SetLeading(leading);
}

// The text of the field's value as it shows (Annots::ShownText: no control character reaches
// the font): a string or a stream as a PDF text string; empty for an array or no value. False
// for a value of any other kind.
bool ValueText(SDF::Obj* value, UString& text)
{
    if (!value) return true;
    if (value->IsString()) {
        text = Annots::ShownText(value);
        return true;
    }
    if (value->IsStream()) {
        std::unique_ptr<Filters::Filter> data(value->GetDecodedStream());
        std::vector<std::uint8_t> bytes;
        Filters::FilterReader reader(data.get());
        reader.ReadAll(bytes);
        text = Annots::ShownText(bytes.data(), bytes.size());
        return true;
    }
    return value->IsArray();
}

bool IsBreak(Unicode u) { return Annots::EndsLine(u); }

// The characters of a text, each alone (a pair of surrogates is one).
std::vector<UString> Characters(const UString& text)
{
    const Unicode* u = text.GetBuffer();
    const std::size_t n = text.GetLength();
    std::vector<UString> characters;
    characters.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool pair = u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 &&
                          u[i + 1] <= 0xDFFF;
        characters.emplace_back(u + i, pair ? 2 : 1);
        if (pair) ++i;
    }
    return characters;
}

}  // namespace

// --- The arithmetic -------------------------------------------------------------------------

fieldlayout::MultiLineSize fieldlayout::FitMultiLineSize(
    double h, double inner_h, const std::function<int(double, double)>& count_lines)
{
    const double fill = std::min(0.85 * h, inner_h);
    double low = 0;
    double high = fill;
    // When the range is too small to bisect, its middle is the size.
    double mid = (low + high) / 2;
    bool over = false;  // the lines of the last size tried overflow the height
    for (int step = 0; high - low > 0.1 && step < Limits::kMaxFieldSizeBisectionSteps; ++step) {
        mid = (low + high) / 2;
        const double leading = 1.2 * mid;
        const double room = fill - count_lines(mid, leading) * leading;
        over = !(room > -1);
        if (room > -1 && room < 1) break;
        if (room > 0) {
            low = mid;
        } else {
            high = mid;
        }
    }
    MultiLineSize fit;
    fit.state_leading = 1.2 * mid;
    // The search ends between a size whose lines fit and one that takes a line more than the
    // height holds: the size is the one whose lines fit.
    fit.size = std::clamp(over ? low : mid, 4.0, 12.0);
    fit.leading = 1.2 * fit.size;
    return fit;
}

double fieldlayout::FirstLineBaseline(double h, double depth, double size, double descent)
{
    const double baseline = h - std::min(1.2 * size, h) - 1.5;
    // The line comes down until its em is under the top of the box inside the border, but not
    // so far that its letters' descent passes the bottom of that box: where the box holds less
    // than the em and the descent, the top of the em goes, where letters reach least. It never
    // stands higher than it always did.
    const double em_below_top = h - depth - size;
    const double descent_on_bottom = depth + std::fabs(descent) * size / 1000;
    return std::min(baseline, std::max(em_below_top, descent_on_bottom));
}

double fieldlayout::FitSingleLineSize(double h, double w, double inner_h, double inner_w,
                                      const std::function<double(double)>& width_at)
{
    double size = std::min(0.85 * h, inner_h);
    const double widest = std::min(0.95 * w, inner_w);
    for (int step = 0; size > 4 && width_at(size) > widest && step < Limits::kMaxFieldShrinkSteps;
         ++step)
        size *= 0.95;
    return size;
}

double fieldlayout::DescentShift(double size, double h, double descent, double units_per_em)
{
    if (!(size > h)) return 0;
    const double em = units_per_em == 0 ? 1000 : units_per_em;
    return size * std::fabs(descent / em);
}

double fieldlayout::ListBoxAutoSize(double inner_w, double widest)
{
    if (!(widest > inner_w)) return 12;
    // A box far narrower than its widest option keeps a readable size, as multi-line text does.
    return std::max(4.0, std::floor(inner_w / widest * 12));
}

fieldlayout::ListWindow fieldlayout::ListBoxWindow(int option_count,
                                                   const std::vector<int>& selected, double inner_h,
                                                   double leading)
{
    ListWindow window;
    if (option_count <= 0 || !(leading > 0) || !(inner_h > 0)) return window;
    // More lines than options never change the window: the count is clamped before it becomes
    // an integer.
    const double visible = std::min(inner_h / leading, static_cast<double>(option_count) + 1);
    int m = static_cast<int>(std::ceil(visible) + 0.1);
    if (selected.empty()) {
        window.end = std::min(option_count, m);
        return window;
    }
    const int first = std::max(selected.front(), 0);
    if (option_count - first >= m) {
        window.first = first;
        window.end = std::min(first + m, option_count);
        return window;
    }
    const int r = static_cast<int>(visible + 0.001);
    if (visible - r < 0.85) {
        --m;
    } else {
        window.shift = (visible - r - 1) * leading;
    }
    window.first = std::max(option_count - m, 0);
    window.end = option_count;
    return window;
}

fieldlayout::CombCells fieldlayout::GetCombCells(int max_len, double box_width, std::size_t length,
                                                 int q)
{
    CombCells cells;
    if (max_len <= 0) return cells;
    cells.cell = box_width / max_len;
    cells.count =
        static_cast<int>(std::min<std::size_t>(length, static_cast<std::size_t>(max_len)));
    cells.x0 = q == 0 ? 0 : (max_len - cells.count) * cells.cell;
    return cells;
}

// --- Field members ----------------------------------------------------------------------------

std::vector<int> Field::GetSelectedOptions() const
{
    std::vector<int> selected;
    SDF::Obj* opt = GetOpt();
    SDF::Obj* value = GetValue();
    if (!opt || !opt->IsArray() || !value) return selected;
    SDF::Obj* listed = mp_leaf_node->FindObj("I");
    if (value->IsString()) {
        const int index = GetOptIndex(value, opt, listed);
        if (index >= 0) selected.push_back(index);
    } else if (value->IsArray()) {
        for (std::size_t i = 0; i < value->Size(); ++i) {
            const int index = GetOptIndex(value->GetAt(i), opt, listed, selected);
            if (index >= 0) selected.push_back(index);
        }
    }
    return selected;
}

void Field::WriteAlignedLine(double width, double line_width, const Common::Matrix2D& tm, int q,
                             const Annots::TextFonts& fonts, double size, const UString& line,
                             bool rtl, Annots::LinePlace place, ElementBuilder& builder,
                             ElementWriter& writer)
{
    Common::Matrix2D placed = tm;
    if (q == 1 || q == 2)
        placed.Translate(q == 1 ? (width - line_width) / 2 : width - line_width, 0);
    fonts.WriteLine(line, size, placed, rtl, place, writer, builder);
}

int Field::WrapText(int q, Common::Matrix2D& tm, const Annots::TextFonts& fonts, double size,
                    ElementBuilder& builder, ElementWriter* writer, double width, double leading,
                    const UString& text, Annots::AdvanceSums* resolved)
{
    const Unicode* u = text.GetBuffer();
    const std::size_t n = text.GetLength();
    int lines = 0;
    auto next_line = [&]() {
        tm.Translate(0, -leading);
        ++lines;
    };
    if (!Annots::HasUnicodeLayout(text)) {
        // Latin text, its lines measured word by word as they grow: the advances of the own
        // font's glyphs added up, without the blanks that end the line.
        std::size_t start = 0;  // the first unit of the current line
        double line_width = 0;  // the width of the words accepted on it
        // The advances of the own font added up from the start of a line measured last, up to
        // `summed`, while its characters are all the own font's: a line of many words (glyphs
        // of little or no width) is not measured again from its start for each.
        std::size_t sum_from = n;
        std::size_t summed = n;
        double pen = 0;
        bool adding = false;
        auto measure = [&](std::size_t from, std::size_t to) {
            to = Annots::EndWithoutBlanks(u, from, to);
            if (to <= from) return 0.0;
            if (from != sum_from || to < summed) {
                sum_from = summed = from;
                pen = 0;
                adding = true;
            }
            if (adding && fonts.AddOwnFontWidth(u, summed, to, pen)) {
                summed = to;
                return pen * size / 1000;
            }
            adding = false;
            return fonts.Width(UString(u + from, to - from), size);
        };
        // Writes units [from, to), `shown` wide.
        auto emit = [&](std::size_t from, std::size_t to, double shown) {
            if (!writer || to <= from) return;
            WriteAlignedLine(width, shown, tm, q, fonts, size, UString(u + from, to - from), false,
                             {}, builder, *writer);
        };
        std::size_t i = 0;
        while (i < n) {
            if (IsBreak(u[i])) {
                if (line_width > 0) emit(start, i, line_width);
                next_line();
                start = i + 1;
                line_width = 0;
                ++i;
                continue;
            }
            // A word runs to a line break, or to the end of the blanks after it.
            std::size_t end = i;
            while (end < n && !IsBreak(u[end]) && u[end] != ' ') ++end;
            while (end < n && u[end] == ' ') ++end;
            const double with_word = measure(start, end);
            if (with_word <= width) {
                line_width = with_word;
            } else if (start < i) {
                emit(start, i, line_width);
                next_line();
                start = i;
                line_width = measure(i, end);
            } else {
                emit(i, end, with_word);
                next_line();
                start = end;
                line_width = 0;
            }
            i = end;
        }
        if (line_width > 0) {
            emit(start, n, line_width);
            ++lines;
        }
        return lines;
    }

    // Text laid out by Unicode's rules, whose lines are shaped and ordered, which costs more
    // to measure: each line holds the words from its start that fit by the advances of their
    // units, all found in one layout of the paragraph, and is then measured once as it is
    // drawn, a word fewer while that does not fit. Each paragraph's directions are resolved
    // before it is broken into lines, and the advances of its units found, once for all the
    // sizes tried by the caller that tries them; lines of Chinese and Japanese may break
    // between characters.
    std::optional<Annots::TextDirections> own_directions;
    std::optional<Annots::AdvanceSums> own_sums;
    if (!resolved) {
        own_directions.emplace(fonts, text);
        own_sums.emplace(fonts, text, *own_directions);
    }
    Annots::AdvanceSums& sums = resolved ? *resolved : *own_sums;
    const Annots::TextDirections& directions = sums.Directions();
    const std::vector<Annots::BreakAfter> breaks = Annots::CharacterBreaks(u, n);
    // Whether a line may break after unit k (k + 1 < n): where Unicode's rules decide, as
    // they say; elsewhere after the last of a run of blanks.
    auto breaks_after = [&](std::size_t k) {
        const Annots::BreakAfter after = breaks[k];
        if (after != Annots::BreakAfter::e_rule) return after == Annots::BreakAfter::e_allowed;
        return u[k] == ' ' && u[k + 1] != ' ';
    };
    // The end of the word that begins at unit `i` of a paragraph ending at `last`: a line
    // break, the end of the blanks after it, or where Unicode's rules let a line of Chinese or
    // Japanese break.
    auto word_end = [&](std::size_t i, std::size_t last) {
        std::size_t end = i;
        if (breaks.empty()) {
            while (end < last && u[end] != ' ') ++end;
            while (end < last && u[end] == ' ') ++end;
            return end;
        }
        do {
            ++end;
        } while (end < last && !breaks_after(end - 1));
        return end;
    };
    // A line as it is drawn in its paragraph, without the blanks that end it.
    auto measure = [&](std::size_t from, std::size_t to) {
        to = directions.EndWithoutBlanks(u, from, to);
        if (to <= from) return 0.0;
        const UString line(u + from, to - from);
        const bool rtl = directions.IsRightToLeft(from);
        const Annots::LinePlace place = directions.Line(from);
        return rtl || place.paragraph ? fonts.Width(line, size, rtl, place)
                                      : fonts.Width(line, size);
    };
    // Writes units [from, to), `shown` wide.
    auto emit = [&](std::size_t from, std::size_t to, double shown) {
        if (!writer || to <= from) return;
        WriteAlignedLine(width, shown, tm, q, fonts, size, UString(u + from, to - from),
                         directions.IsRightToLeft(from), directions.Line(from), builder, *writer);
    };
    // The lines' widths by the advances of their units, without the blanks that end them.
    auto estimate = [&](std::size_t from, std::size_t to) {
        return sums.Width(from, directions.EndWithoutBlanks(u, from, to), size);
    };
    // A word never joins a line that is too wide without it.
    const double slack = -std::numeric_limits<double>::infinity();
    std::vector<std::size_t> ends;
    for (std::size_t first = 0;; ++first) {
        std::size_t last = first;  // the paragraph's end
        while (last < n && !IsBreak(u[last])) ++last;
        auto next = [&](std::size_t from) { return word_end(from, last); };
        // Whether the line begins the paragraph or follows a word too wide for a line alone:
        // its first word goes alone on a line when it does not fit.
        bool fresh = true;
        std::size_t start = first;
        while (start < last) {
            double line_width = 0;
            const std::size_t end = Annots::FitLine(start, last, width, slack, next, estimate,
                                                    measure, ends, line_width);
            if (fresh && line_width > width) {
                // A word wider than the line, alone on it.
                emit(start, end, line_width);
                next_line();
                start = end;
                continue;
            }
            if (end == last) {
                // The paragraph's last line, which a line break or the text's end ends.
                if (line_width > 0) {
                    emit(start, end, line_width);
                    if (last == n) ++lines;
                }
                break;
            }
            emit(start, end, line_width);
            next_line();
            start = end;
            fresh = false;
        }
        if (last == n) break;
        next_line();
        first = last;
    }
    return lines;
}

bool Field::IsComb() const
{
    // The flag means nothing without a number of cells: a field without a positive "MaxLen"
    // shows its value on one line, as does one whose "MaxLen" lies past the integers a file
    // holds (which GetMaxLen gives as the largest, a comb of cells too thin to read).
    if (GetType() != e_text_field || !GetFlag(e_comb) || GetFlag(e_multiline) ||
        GetFlag(e_password) || GetMaxLen() <= 0)
        return false;
    return FindInheritedAttribute("MaxLen")->GetNumber() <=
           static_cast<double>(std::numeric_limits<std::int32_t>::max());
}

void Field::DrawCombText(const UString& text, const Common::Matrix2D& tm, int q, const Rect& box,
                         const Rect& inside, const Annots::TextFonts& fonts, double size,
                         ElementBuilder& builder, ElementWriter& writer)
{
    const std::vector<UString> characters = Characters(text);
    const fieldlayout::CombCells cells =
        fieldlayout::GetCombCells(GetMaxLen(), box.Width(), characters.size(), q);
    for (int i = 0; i < cells.count; ++i) {
        const UString& c = characters[static_cast<std::size_t>(i)];
        const double w = fonts.Width(c, size);
        // The border reaches into the first and the last cell: a character there that would lie
        // under it moves in, as far as the box inside the border leaves it room.
        const double centred = box.x1 + cells.x0 + i * cells.cell + (cells.cell - w) / 2;
        const double x = std::max(std::min(centred, inside.x2 - w), inside.x1);
        Common::Matrix2D placed = tm;
        placed.Translate(x - tm.m_h, 0);
        fonts.WriteLine(c, size, placed, false, {}, writer, builder);
    }
}

void Field::GenerateTextContent(const Rect& widget_rect, ElementWriter& writer)
{
    SDF::Obj* node = mp_leaf_node;
    SDF::SDFDoc* doc = GetDoc();
    if (!node || !doc) return;

    // 1. The text. A combo box shows the option its value selects as its list does: a pair's
    // display text, not the export value the value holds.
    SDF::Obj* value = GetValue();
    if (GetType() == e_choice && GetFlag(e_combo) && value && value->IsString()) {
        const std::vector<int> selected = GetSelectedOptions();
        SDF::Obj* item =
            selected.empty() ? nullptr : GetOpt()->GetAt(static_cast<std::size_t>(selected[0]));
        SDF::Obj* shown = item && item->IsArray() ? item->GetAt(1) : nullptr;
        if (shown && shown->IsString()) value = shown;
    }
    UString text;
    if (!ValueText(value, text)) return;
    if (GetFlag(e_password)) {
        std::u16string masked(text.GetLength(), u'*');
        text = UString(masked.data(), masked.size());
    }
    const bool list_box = GetType() == e_choice && !GetFlag(e_combo);
    // A list box shows its options, each a line.
    SDF::Obj* opt = list_box ? node->FindObj("Opt") : nullptr;
    if (opt && !opt->IsArray()) opt = nullptr;
    std::vector<UString> options;
    if (opt) {
        options.resize(opt->Size());
        for (std::size_t i = 0; i < opt->Size(); ++i) {
            SDF::Obj* item = opt->GetAt(i);
            SDF::Obj* shown = nullptr;
            if (item->IsString()) {
                shown = item;
            } else if (item->IsArray() && item->Size() >= 2 && item->GetAt(1)->IsString()) {
                shown = item->GetAt(1);
            }
            if (shown) options[i] = Annots::ShownText(shown);
        }
    }

    // 2. The fonts: the default appearance's font for what it shows wherever the page is read,
    // installed faces embedded for the rest, for every text the field may draw: a comb's
    // characters each alone, as its cells show them, and a list box's options.
    GState& da = *GetDefaultAppearance();
    const bool comb = IsComb();
    std::u16string all;
    for (const UString& c : comb ? Characters(text) : std::vector<UString>{text}) {
        all.append(c.GetBuffer(), c.GetLength());
        all += u'\n';
    }
    for (const UString& option : options) {
        all.append(option.GetBuffer(), option.GetLength());
        all += u'\n';
    }
    const Annots::TextFonts fonts(*doc, da.GetFont(), UString(all.data(), all.size()));
    ElementBuilder builder;
    builder.Reset(&da);
    // The runs are made inside a text object, as the stream shows them: each is measured from
    // the text origin, not from the builder's position outside any text object.
    builder.CreateTextBegin();

    // 3. The box, and the box inside its border that the text is laid out in (the frame clips
    // to it): a box without room there shows no text.
    double w = 0;
    double h = 0;
    fieldlayout::BoxSize(node, widget_rect, w, h);
    const Rect inner = Annots::InsideBorder(Rect(0, 0, w, h), Annot(node).GetBorderStyle(), true);
    const double bw = inner.x1;  // how far the border reaches in
    const double inner_w = w - 2 * bw;
    const double inner_h = h - 2 * bw;
    if (!(inner_w > 0) || !(inner_h > 0)) return;

    // 4. The flags.
    const bool multiline = GetFlag(e_multiline);
    const int q = GetJustification();
    if (node->FindObj(kDefaultAPKey)) node->Erase(kDefaultAPKey);

    double size = da.GetFontSize();

    // Left-aligned lines of several and the options of a list box begin 2 points in.
    const double padding = 2;

    if (list_box) {
        double leading = 1.2 * size;
        if (size == 0) {
            double widest = 0;
            for (std::size_t i = 0; i < options.size(); ++i)
                if (opt->GetAt(i)->IsString())
                    widest = std::max(widest, fonts.Width(options[i], 12));
            size = fieldlayout::ListBoxAutoSize(inner_w - padding, widest);
            leading = 1.2 * size;
        }
        ApplyLeading(builder, leading);
        // The bars reach from as far below a line as its font's letters do, across the box
        // inside the border, wherever the options stand in it.
        const double highlight = fonts.Descent() * size / 1000;
        // The options are aligned as the lines of multi-line text are: left-aligned ones begin
        // 2 points in, right-aligned ones end at the border, centred ones stand on the middle.
        const double indent = q == 0 ? padding : 0;
        const double line_box = inner_w - indent;
        Common::Matrix2D tm(1, 0, 0, 1, bw + indent,
                            fieldlayout::FirstLineBaseline(h, bw, size, fonts.Descent()));
        if (!opt) return;
        const int count = static_cast<int>(std::min<std::size_t>(options.size(), INT_MAX));
        // The options are drawn top down and each highlight goes with the next selected option
        // in that order, so a value that lists its options in another order, or one twice,
        // still highlights every one of them; the window opens at the topmost.
        std::vector<int> selected = GetSelectedOptions();
        std::sort(selected.begin(), selected.end());
        selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
        const fieldlayout::ListWindow window =
            fieldlayout::ListBoxWindow(count, selected, inner_h, leading);
        tm.Translate(0, window.shift);
        std::size_t next = 0;
        for (int i = window.first; i < window.end; ++i) {
            if (next < selected.size() && selected[next] == i) {
                ++next;
                writer.WriteElement(*builder.CreateTextEnd());
                Element* bar = builder.CreateRect(bw, tm.m_v + highlight, inner_w, leading);
                bar->SetPathFill(true);
                bar->SetPathStroke(false);
                bar->SetPathClip(false);
                bar->GetGState()->SetFillColorSpace(ColorSpace::CreateDeviceRGB());
                bar->GetGState()->SetFillColor(Common::ColorValue(0.6, 0.75, 0.85));
                writer.WriteElement(*bar);
                writer.WriteElement(*builder.CreateTextBegin());
                builder.GetImpl()->GetGState()->SetFillColor(Common::ColorValue(0, 0, 0));
            }
            SDF::Obj* item = opt->GetAt(static_cast<std::size_t>(i));
            if (!item->IsString() &&
                !(item->IsArray() && item->Size() >= 2 && item->GetAt(1)->IsString()))
                continue;
            const UString& option = options[static_cast<std::size_t>(i)];
            const bool rtl = fonts.ParagraphIsRightToLeft(option, 0);
            const double width = q == 0 ? 0 : fonts.Width(option, size, rtl);
            WriteAlignedLine(line_box, width, tm, q, fonts, size, option, rtl, {}, builder, writer);
            tm.Translate(0, -leading);
        }
        return;
    }

    if (multiline) {
        double leading = da.GetLeading();
        // The lines fill the box inside the border, less the padding of left-aligned ones,
        // whatever their script and size.
        const double indent = q == 0 ? padding : 0;
        const double wrap_width = inner_w - indent;
        // Each paragraph's directions and the advances of its units, found once for every size
        // tried.
        std::optional<Annots::TextDirections> directions;
        std::optional<Annots::AdvanceSums> sums;
        if (Annots::HasUnicodeLayout(text)) {
            directions.emplace(fonts, text);
            sums.emplace(fonts, text, *directions);
        }
        Annots::AdvanceSums* resolved = sums ? &*sums : nullptr;
        if (size == 0) {
            const fieldlayout::MultiLineSize fit =
                fieldlayout::FitMultiLineSize(h, inner_h, [&](double mid, double) {
                    Common::Matrix2D identity;
                    return WrapText(q, identity, fonts, mid, builder, nullptr, wrap_width, 0, text,
                                    resolved);
                });
            size = fit.size;
            leading = fit.leading;
            ApplyLeading(builder, fit.state_leading);
        } else if (leading == 0) {
            leading = 1.2 * size;
        }
        Common::Matrix2D tm(1, 0, 0, 1, bw + indent,
                            fieldlayout::FirstLineBaseline(h, bw, size, fonts.Descent()));
        WrapText(q, tm, fonts, size, builder, &writer, wrap_width, leading, text, resolved);
        return;
    }

    // Single-line text and combo boxes.
    if (size == 0)
        size = fieldlayout::FitSingleLineSize(h, w, inner_h, inner_w,
                                              [&](double s) { return fonts.Width(text, s); });
    // The font gives its descent in thousandths of text space, whatever its program's units.
    const double d = fieldlayout::DescentShift(size, h, fonts.GetFont().GetDescent(), 1000);
    const double run_width = fonts.Width(text, size);
    Common::Matrix2D tm;
    tm.Translate(0, (h - size) / 2 + d);
    if (q == 1) {
        tm.Translate((w - run_width) / 2, 1.5);
    } else if (q == 2) {
        tm.Translate(w - run_width - bw, 1.5);
    } else {
        tm.Translate(bw, 1.5);
    }
    if (comb) {
        DrawCombText(text, tm, q, Rect(0, 0, w, h), inner, fonts, size, builder, writer);
        return;
    }
    if (text.IsEmpty()) {
        // No value still sets the font for the text typed into the field.
        Element* empty = builder.CreateTextRun("", 0, fonts.GetFont(), size);
        empty->SetTextMatrix(tm);
        writer.WriteElement(*empty);
        return;
    }
    fonts.WriteLine(text, size, tm, fonts.ParagraphIsRightToLeft(text, 0), {}, writer, builder);
}

}  // namespace PDF
}  // namespace mvn
