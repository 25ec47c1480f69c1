/*
 * Tests, from boxes, font sizes and average character widths, whether runs share a line, whether a
 * block continues a paragraph and whether one run repeats another. The functions keep no state and
 * change nothing they are given. Argument order matters: the first argument is taken as the
 * earlier or upper one, and most tolerances scale with its font size. A gap is negative where
 * boxes overlap, so the code negates it to get an overlap.
 */
#include "PDF/Text/GroupingRules.h"

#include <algorithm>
#include <cmath>

#include "PDF/Text/TPara.h"

namespace mvn {
namespace PDF {

bool IsSameLine(double adjustment, const TRun& a, const TRun& b)
{
    const double overlap = -VerticalGap(b.m_box, a.m_box);
    // Written as a negated comparison so that a NaN overlap is refused too.
    if (!(overlap > 0)) return false;
    if (!(b.GetCentreX() > a.GetCentreX() && a.GetCentreX() < b.m_box.x1)) return false;
    if (overlap < 0.2 * std::min(a.m_font_size, b.m_font_size)) return false;
    if (std::fabs(a.m_font_size - b.m_font_size) > 0.6 * a.m_font_size) return false;
    const double gap = HorizontalGap(b.m_box, a.m_box);
    if (gap < 0.03 * a.m_font_size) return true;
    // With average widths 5 and 6 the largest gap is 18, or 30 for a negative and 9 for a positive
    // adjustment.
    const double k = adjustment == 0 ? 3 : adjustment < 0 ? 5 : 1.5;
    return gap <= k * std::max(AverageCharWidth(a), AverageCharWidth(b));
}

double LineJoinScore(const TRun& a, const TRun& b)
{
    const double fs = a.m_font_size;
    if (std::fabs(a.m_box.y1 - b.m_box.y1) > 0.5 * fs) return 1000000;
    if (std::fabs(fs - b.m_font_size) > 0.6 * fs) return 100000;
    const double gap = HorizontalGap(b.m_box, a.m_box);
    if (gap < 0.03 * fs) {
        if (gap >= 0 || -gap <= 0.3 * fs) return gap - 1000000;
        // A large overlap joins only a run that lies on to the right.
        if (b.GetCentreX() <= a.GetCentreX() || a.GetCentreX() >= b.m_box.x1)
            return (-gap - 0.3 * fs) * 10000 + 1000;
        return gap - 1000000;
    }
    const double width = 1.5 * std::max(AverageCharWidth(a), AverageCharWidth(b));
    if (gap > width) return std::fabs(width - gap) * 10;
    const int adjacent = (a.mp_previous == &b || b.mp_previous == &a) ? 1 : 0;
    // Adjacency doubles a negative score: a gap of 2 gives -99998, or -199996 for neighbours in
    // content order, which therefore win.
    return (adjacent + 1) * (gap - 100000);
}

bool IsParagraphContinuation(const Block& p, const Block& q)
{
    const Block* last = &p;
    const TPara* paragraph = nullptr;
    if (p.IsParagraph()) {
        paragraph = static_cast<const TPara*>(&p);
        if (paragraph->m_lines.empty()) return false;
        last = paragraph->m_lines.back().get();
    }
    const double fs = last->m_font_size;
    if (std::fabs(p.m_font_size - q.m_font_size) > 0.6 * fs) return false;
    const double overlap = -HorizontalGap(q.m_box, last->m_box);
    if (!(overlap > 0) || overlap < 0.85 * q.m_box.Width()) return false;
    const double step = last->m_box.y1 - q.m_box.y1;
    const double distance = std::fabs(step);
    if (distance < 0.5 * fs || distance > 4 * fs) return false;
    if (paragraph && paragraph->m_line_step != 0) {
        // A step of 12 admits distances from 10.8 to 13.2; 0 means no step is known yet, so this
        // test is skipped.
        const double average = paragraph->m_line_step;
        if ((step < 0) != (average < 0)) return false;
        if (distance < 0.9 * std::fabs(average) || distance > 1.1 * std::fabs(average))
            return false;
    }
    return true;
}

bool IsSameRun(const TRun& a, const TRun& b)
{
    // Equal counts let the loop below index both lists.
    if (a.m_words.size() != b.m_words.size()) return false;
    if (!IsBoxNear(a.m_box, b.m_box, 0.1 * b.m_font_size, 0.2 * b.m_font_size)) return false;
    for (std::size_t i = 0; i < a.m_words.size(); ++i)
        if (!WordFrag::SameChars(a.m_words[i], b.m_words[i])) return false;
    return true;
}

}  // namespace PDF
}  // namespace mvn
