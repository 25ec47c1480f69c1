#pragma once
// The geometric tests by which runs join lines and lines join paragraphs. All compare
// upright-frame boxes and font sizes (fs below).

#include "PDF/Text/Block.h"
#include "PDF/Text/TRun.h"

namespace mvn {
namespace PDF {

// True when run b, arriving after run a, continues a's line: they overlap vertically by at
// least 0.2 x the smaller fs, their sizes differ by at most 0.6 x a's, b lies to the right of
// a's centre, and a gap from 0.03 x a's fs up is at most k x the larger average character
// width, k being 3 with no position adjustment, 5 with a negative one (the text was pulled
// right) and 1.5 with a positive one.
bool IsSameLine(double adjustment, const TRun& a, const TRun& b);

// How well run b continues run a's line: a negative score means they may share a line, and
// lower is better (about -1000000 for touching or slightly overlapping runs, -100000 and more
// for runs a little apart, twice that for runs adjacent in content order); a positive score
// means they do not.
double LineJoinScore(const TRun& a, const TRun& b);

// True when q may follow p downward in a paragraph: close sizes, q under at least 85 % of its
// width under p's last line, a line step from 0.5 to 4 font sizes and, when p is a paragraph
// with a line step, within 10 % of that step in the same direction.
bool IsParagraphContinuation(const Block& p, const Block& q);

// True when b repeats a: as many word fragments with the same characters, and boxes within
// 0.1 x b's fs across and 0.2 x b's fs up and down.
bool IsSameRun(const TRun& a, const TRun& b);

}  // namespace PDF
}  // namespace mvn
