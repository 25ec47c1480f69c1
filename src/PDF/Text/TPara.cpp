/*
 * Builds a paragraph line by line and writes it out between a begin and an end call on the page
 * text, which happens even when it has no lines.
 */
#include "PDF/Text/TPara.h"

#include "PDF/Text/GroupingRules.h"
#include "PDF/Text/PageText.h"

namespace mvn {
namespace PDF {

void TPara::Emit(PageText& text, const std::vector<HiddenRegion>& covers)
{
    text.BeginParagraph();
    for (const std::unique_ptr<TLine>& line : m_lines) text.WriteLine(*line, covers);
    text.EndParagraph();
}

void TPara::AddLine(std::unique_ptr<TLine> line)
{
    if (m_lines.empty()) {
        m_box = line->m_box;
        m_font_size = line->m_font_size;
        m_lines.push_back(std::move(line));
        return;
    }
    const double count = static_cast<double>(m_lines.size() + 1);
    // Taken before the new line is stored, while back() is still the previous line. Bottom edges
    // at 700 and then 688 give a step of 12.
    const double step = m_lines.back()->m_box.y1 - line->m_box.y1;
    UniteBox(line->m_box, m_box);
    // Two lines of size 10 and a third of 13 give (13 + 10 * 2) / 3 = 11.
    if (line->m_font_size != m_font_size)
        m_font_size = (line->m_font_size + m_font_size * (count - 1)) / count;
    m_line_step = m_line_step == 0 ? step : (step + m_line_step * (count - 1)) / count;
    m_lines.push_back(std::move(line));
}

std::unique_ptr<Block> TPara::MergeIntoLine(std::unique_ptr<Block>&, std::unique_ptr<Block>&)
{
    return nullptr;
}

std::unique_ptr<Block> TPara::MergeIntoParagraph(std::unique_ptr<Block>& self,
                                                 std::unique_ptr<Block>& other)
{
    // Refusal comes before either block is taken, so on null the caller still owns both.
    if (other->IsParagraph() || !IsParagraphContinuation(*this, *other)) return nullptr;
    if (other->IsRun()) {
        auto line = std::make_unique<TLine>();
        line->AddRun(TakeBlockAs<TRun>(other));
        AddLine(std::move(line));
    } else {
        AddLine(TakeBlockAs<TLine>(other));
    }
    return std::move(self);
}

}  // namespace PDF
}  // namespace mvn
