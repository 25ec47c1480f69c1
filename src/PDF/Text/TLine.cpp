#include "PDF/Text/TLine.h"

#include <algorithm>
#include <iterator>

#include "PDF/Text/GroupingRules.h"
#include "PDF/Text/PageText.h"
#include "PDF/Text/TPara.h"

namespace mvn {
namespace PDF {

namespace {

// Of the products of two join scores, one above this marks a run that fits between two
// neighbours (both scores negative and large: the run touches both).
constexpr double kInsertionProduct = 1e10;

}  // namespace

namespace {

// Gaps between runs wider than these make a space: the first times the font size, the second
// times the average character width of the two runs together.
constexpr double kSpaceGapFontSize = 0.03;
constexpr double kSpaceGapCharWidth = 0.3;

// The width of the two runs' boxes per character of both, and at least 0.3 x the larger font
// size. A run of one wide letter (a "W" kerned apart from the rest of its word) counts as the
// one character it is: taken alone, its width would pass for the width of every character and
// swallow the word space before it.
double PairCharWidth(const TRun& a, const TRun& b)
{
    const double least = 0.3 * std::max(a.m_font_size, b.m_font_size);
    const std::size_t count = a.GetCharCount() + b.GetCharCount();
    if (count == 0) return least;
    return std::max(least, (a.m_box.Width() + b.m_box.Width()) / static_cast<double>(count));
}

}  // namespace

void TLine::Emit(PageText& text, const std::vector<HiddenRegion>& covers)
{
    if (m_runs.empty()) return;
    for (std::size_t i = 1; i < m_runs.size(); ++i) {
        TRun& p = *m_runs[i - 1];
        TRun& s = *m_runs[i];
        if (!s.m_words.empty()) {
            WordFrag& first = s.m_words.front();
            const bool content_space =
                (s.mp_previous == &p && !p.m_words.empty() &&
                 (p.m_words.back().m_flags & WordFrag::e_whitespace_after)) ||
                (first.m_flags & WordFrag::e_whitespace_before);
            if (content_space) {
                first.m_flags |= WordFrag::e_space_before;
            } else {
                const double gap = s.m_box.x1 - p.m_box.x2;
                if (gap > kSpaceGapFontSize * s.m_font_size &&
                    gap > kSpaceGapCharWidth * PairCharWidth(p, s))
                    first.m_flags |= WordFrag::e_space_before;
            }
        }
        p.Emit(text, covers);
    }
    m_runs.back()->Emit(text, covers);
}

void TLine::AverageInFontSize(double size, std::size_t count)
{
    if (size != m_font_size)
        m_font_size =
            (size + m_font_size * static_cast<double>(count - 1)) / static_cast<double>(count);
}

void TLine::AddRun(std::unique_ptr<TRun> run)
{
    if (m_runs.empty()) {
        m_box = run->m_box;
        m_font_size = run->m_font_size;
        m_quad = run->m_quad;
        m_runs.push_back(std::move(run));
        return;
    }
    const bool at_back = run->m_box.x1 > m_box.x1;
    UniteBox(run->m_box, m_box);
    UniteQuad(run->m_quad, m_quad);
    AverageInFontSize(run->m_font_size, m_runs.size() + 1);
    if (at_back)
        m_runs.push_back(std::move(run));
    else
        m_runs.push_front(std::move(run));
}

std::unique_ptr<Block> TLine::MergeIntoLine(std::unique_ptr<Block>& self,
                                            std::unique_ptr<Block>& other)
{
    if (m_runs.empty()) return nullptr;
    if (other->IsRun()) {
        const TRun& run = static_cast<const TRun&>(*other);
        if (run.m_box.Width() != -HorizontalGap(run.m_box, m_box)) {
            // The run reaches out of the line: it joins at the end it is nearer to.
            const TRun& end = run.m_box.x1 > m_box.x1 ? *m_runs.back() : *m_runs.front();
            if (!(LineJoinScore(end, run) < 0)) return nullptr;
            AddRun(TakeBlockAs<TRun>(other));
            return std::move(self);
        }
        // The run lies within the line: between the neighbours it suits better than they suit
        // each other, the best such pair.
        std::size_t best = 0;
        double best_product = 0;
        for (std::size_t i = 1; i < m_runs.size(); ++i) {
            const TRun& left = *m_runs[i - 1];
            const TRun& right = *m_runs[i];
            const double between = LineJoinScore(left, right);
            const double to_left = LineJoinScore(left, run);
            const double to_right = LineJoinScore(right, run);
            if (!(to_left < between && to_right < between)) continue;
            const double product = to_left * to_right;
            if (best == 0 || product > best_product) {
                best = i;
                best_product = product;
            }
        }
        if (best == 0 || !(best_product > kInsertionProduct)) return nullptr;
        // The box and quad take the run in as in AddRun, so that the line's box holds all its
        // runs.
        UniteBox(run.m_box, m_box);
        UniteQuad(run.m_quad, m_quad);
        AverageInFontSize(run.m_font_size, m_runs.size() + 1);
        m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(best), TakeBlockAs<TRun>(other));
        return std::move(self);
    }
    if (!other->IsLine()) return nullptr;
    TLine& line = static_cast<TLine&>(*other);
    if (line.m_runs.empty()) return nullptr;
    const bool at_back = line.m_box.x1 > m_box.x1;
    const double score = at_back ? LineJoinScore(*m_runs.back(), *line.m_runs.front())
                                 : LineJoinScore(*m_runs.front(), *line.m_runs.back());
    if (!(score < 0)) return nullptr;
    UniteBox(line.m_box, m_box);
    UniteQuad(line.m_quad, m_quad);
    const double own = static_cast<double>(m_runs.size());
    const double joined = static_cast<double>(line.m_runs.size());
    m_font_size = (m_font_size * own + line.m_font_size * joined) / (own + joined);
    if (at_back) {
        m_runs.insert(m_runs.end(), std::make_move_iterator(line.m_runs.begin()),
                      std::make_move_iterator(line.m_runs.end()));
    } else {
        m_runs.insert(m_runs.begin(), std::make_move_iterator(line.m_runs.begin()),
                      std::make_move_iterator(line.m_runs.end()));
    }
    other.reset();
    return std::move(self);
}

std::unique_ptr<Block> TLine::MergeIntoParagraph(std::unique_ptr<Block>& self,
                                                 std::unique_ptr<Block>& other)
{
    if (other->IsParagraph() || !IsParagraphContinuation(*this, *other)) return nullptr;
    auto paragraph = std::make_unique<TPara>();
    paragraph->AddLine(TakeBlockAs<TLine>(self));
    if (other->IsRun()) {
        auto line = std::make_unique<TLine>();
        line->AddRun(TakeBlockAs<TRun>(other));
        paragraph->AddLine(std::move(line));
    } else {
        paragraph->AddLine(TakeBlockAs<TLine>(other));
    }
    return paragraph;
}

}  // namespace PDF
}  // namespace mvn
