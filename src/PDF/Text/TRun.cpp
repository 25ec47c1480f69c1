/*
 * Collects word fragments into a run, joins runs with other blocks into lines or paragraphs, and
 * writes the run's characters to the page text. Both merges return the combined block, or null
 * with self and other left as they were. Within a line, TLine::Emit decides about the space before
 * a run and flags the run's first fragment, so that has to happen before the run's own Emit.
 */
#include "PDF/Text/TRun.h"

#include <algorithm>

#include "PDF/Text/ExtractionFlags.h"
#include "PDF/Text/GroupingRules.h"
#include "PDF/Text/PageText.h"
#include "PDF/Text/TPara.h"

namespace mvn {
namespace PDF {

void TRun::AddWord(const WordFrag& word)
{
    // The first fragment replaces box and quad outright, so their earlier values never stretch the
    // result.
    if (m_words.empty()) {
        m_box = word.m_box;
        m_quad = word.m_quad;
    } else {
        UniteBox(word.m_box, m_box);
        UniteQuad(word.m_quad, m_quad);
    }
    m_words.push_back(word);
}

std::size_t TRun::GetCharCount() const
{
    std::size_t count = 0;
    for (const WordFrag& word : m_words) count += word.m_chars.size();
    return count;
}

std::unique_ptr<Block> TRun::MergeIntoLine(std::unique_ptr<Block>& self,
                                           std::unique_ptr<Block>& other)
{
    // The roles are swapped here: a line takes this run in, and a paragraph answers null.
    if (!other->IsRun()) return other->MergeIntoLine(other, self);
    // Only a negative score joins; the negated test also turns down a NaN.
    if (!(LineJoinScore(*this, static_cast<const TRun&>(*other)) < 0)) return nullptr;
    auto line = std::make_unique<TLine>();
    // AddRun places the second run by its x1, so self need not be the left one of the two.
    line->AddRun(TakeBlockAs<TRun>(self));
    line->AddRun(TakeBlockAs<TRun>(other));
    return line;
}

std::unique_ptr<Block> TRun::MergeIntoParagraph(std::unique_ptr<Block>& self,
                                                std::unique_ptr<Block>& other)
{
    if (other->IsParagraph() || !IsParagraphContinuation(*this, *other)) return nullptr;
    auto first = std::make_unique<TLine>();
    // A paragraph holds lines only, so a bare run is first wrapped in a line of its own.
    first->AddRun(TakeBlockAs<TRun>(self));
    auto paragraph = std::make_unique<TPara>();
    paragraph->AddLine(std::move(first));
    if (other->IsRun()) {
        auto second = std::make_unique<TLine>();
        second->AddRun(TakeBlockAs<TRun>(other));
        paragraph->AddLine(std::move(second));
    } else {
        paragraph->AddLine(TakeBlockAs<TLine>(other));
    }
    return paragraph;
}

namespace {

// a lies within b (both normalised).
bool Within(const Rect& a, const Rect& b)
{
    return a.x1 >= b.x1 && a.x2 <= b.x2 && a.y1 >= b.y1 && a.y2 <= b.y2;
}

}  // namespace

void TRun::Emit(PageText& text, const std::vector<HiddenRegion>& covers)
{
    if (m_words.empty()) return;
    if (m_words.front().m_flags & WordFrag::e_space_before) text.EndWord(false);

    // Covered text: the first opaque image drawn after the run that holds all of it; the run's
    // characters inside that image or any image drawn after it are hidden. The run is placed
    // by the box of its page-space quad, the space the covers are in.
    std::size_t first_cover = covers.size();
    if ((text.GetFlags() & e_ignore_clip_and_cover) == 0) {
        const Rect page_box = QuadBox(m_quad);
        for (std::size_t i = 0; i < covers.size(); ++i) {
            const HiddenRegion& cover = covers[i];
            if (cover.element_number > m_element_number && !cover.transparent &&
                Within(page_box, cover.box)) {
                first_cover = i;
                break;
            }
        }
    }

    for (std::size_t w = 0; w < m_words.size(); ++w) {
        for (const FragChar& ch : m_words[w].m_chars) {
            const Rect page_box = QuadBox(ch.quad);
            bool hidden = false;
            // When no cover was found, first_cover equals covers.size() and this loop never runs,
            // so every character is written.
            for (std::size_t i = first_cover; i < covers.size() && !hidden; ++i)
                hidden = Within(page_box, covers[i].box);
            if (hidden) continue;
            text.AddChar(ch.unicode, ch.char_number, ch.quad, page_box, m_font_object, m_font_size,
                         m_color);
        }
        // The word end is reported even if all characters of the word were hidden. None follows
        // the last word, because the next run's flag settles that space.
        if (w + 1 < m_words.size()) text.EndWord(false);
    }
}

// At font size 10 the floor is 3: five characters in a box 40 wide give 8, but in a box 10 wide
// they give 3 instead of 2.
double AverageCharWidth(const TRun& run)
{
    const double least = 0.3 * run.m_font_size;
    const std::size_t count = run.GetCharCount();
    if (count == 0) return least;
    return std::max(least, run.m_box.Width() / static_cast<double>(count));
}

}  // namespace PDF
}  // namespace mvn
