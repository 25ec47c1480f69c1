#include "PDF/Text/TRun.h"

#include <algorithm>

#include "PDF/Text/GroupingRules.h"
#include "PDF/Text/TPara.h"

namespace mvn {
namespace PDF {

void TRun::AddWord(const WordFrag& word)
{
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
    if (!other->IsRun()) return other->MergeIntoLine(other, self);
    if (!(LineJoinScore(*this, static_cast<const TRun&>(*other)) < 0)) return nullptr;
    auto line = std::make_unique<TLine>();
    line->AddRun(TakeBlockAs<TRun>(self));
    line->AddRun(TakeBlockAs<TRun>(other));
    return line;
}

std::unique_ptr<Block> TRun::MergeIntoParagraph(std::unique_ptr<Block>& self,
                                                std::unique_ptr<Block>& other)
{
    if (other->IsParagraph() || !IsParagraphContinuation(*this, *other)) return nullptr;
    auto first = std::make_unique<TLine>();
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

double AverageCharWidth(const TRun& run)
{
    const double least = 0.3 * run.m_font_size;
    const std::size_t count = run.GetCharCount();
    if (count == 0) return least;
    return std::max(least, run.m_box.Width() / static_cast<double>(count));
}

}  // namespace PDF
}  // namespace mvn
