#pragma once
// The arithmetic of form-field text layout, apart from the Field handle: the widget box, the
// automatic font sizes, the first line, the visible window of a list box and the comb cells.
// Field's appearance and layout members (FieldAppearance.cpp, FieldTextLayout.cpp) use these.
//
// A field's text is laid out in the box inside its border (Annots::InsideBorder, inner_w by
// inner_h), which the frame clips to: automatic sizes take the share of the whole box they
// always took where the box inside the border has room for it, and no more than that box
// where it has not.

#include <functional>
#include <vector>

#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace fieldlayout {

// The node's own "Rect" when it is an array of four numbers, normalised; false otherwise.
bool ReadWidgetRect(SDF::Obj* node, Rect& rect);
// The box the text and frame are drawn in: the rectangle's size, width and height exchanged
// for a widget rotated by 90 or 270.
void BoxSize(SDF::Obj* node, const Rect& rect, double& w, double& h);

// The font size of automatic multi-line text: a bisection between 0 and the height to fill
// (0.85 h, at most inner_h) for the size at which the lines `count_lines(size, leading)` counts
// fill it (where the search ends between two sizes, the one whose lines fit), then limited to
// 4..12.
struct MultiLineSize {
    double size = 0;           // the size the lines are drawn at
    double leading = 0;        // the leading the lines are drawn with
    double state_leading = 0;  // the leading of the last size tried
};
MultiLineSize FitMultiLineSize(double h, double inner_h,
                               const std::function<int(double, double)>& count_lines);

// The baseline of the first line of multi-line text and of a list box's options at `size`:
// one leading (1.2 size, at most h) and 1.5 below the top of the box, but no higher than puts
// the line's em below the top of the box inside the border, `depth` down, nor lower for that
// than puts its letters' `descent` (thousandths of the size below the baseline, negative) on
// the bottom of that box.
double FirstLineBaseline(double h, double depth, double size, double descent);

// How far single-line text of `size` moves up in a box of height h: the font's descent (in
// thousandths, scaled by its units per em; 0 units per em counts as 1000) when the size
// exceeds h, else nothing.
double DescentShift(double size, double h, double descent, double units_per_em);

// The font size of automatic single-line text: 0.85 h (at most inner_h), shrunk by 5 percent
// while the text is wider than 0.95 w or than inner_w (`width_at(size)`) and the size above 4.
double FitSingleLineSize(double h, double w, double inner_h, double inner_w,
                         const std::function<double(double)>& width_at);

// The automatic size of a list box whose widest option measures `widest` at size 12: 12, or
// the whole part of inner_w / widest x 12 when that is narrower, but never below 4.
double ListBoxAutoSize(double inner_w, double widest);

// The options a list box shows: indices [first, end), and how far the first line moves up
// (a partly visible last line keeps the selection in view).
struct ListWindow {
    int first = 0;
    int end = 0;
    double shift = 0;
};
ListWindow ListBoxWindow(int option_count, const std::vector<int>& selected, double inner_h,
                         double leading);

// The comb cells of a box of `box_width` with `max_len` cells for a text of `length` units:
// the left edge of the first used cell, the cell width and the number of characters drawn
// (0 when there are no cells).
struct CombCells {
    double x0 = 0;
    double cell = 0;
    int count = 0;
};
CombCells GetCombCells(int max_len, double box_width, std::size_t length, int q);

}  // namespace fieldlayout
}  // namespace PDF
}  // namespace mvn
