#pragma once
// mvn::PDF::TPara: lines of one paragraph, top to bottom; the paragraph owns them.

#include <memory>
#include <vector>

#include "PDF/Text/Block.h"
#include "PDF/Text/TLine.h"

namespace mvn {
namespace PDF {

class TPara : public Block {
public:
    TPara() : Block(e_paragraph) {}

    // An empty paragraph takes the line's box and font size. Otherwise the line's box is united
    // into the paragraph's, the average font size takes it in and the line step takes in the
    // distance from the previous last line's bottom edge down to the new line's.
    void AddLine(std::unique_ptr<TLine> line);

    void Emit(PageText& text, const std::vector<HiddenRegion>& covers) override;
    double GetLineReach() const override { return 0; }
    // Null: a paragraph joins no line.
    std::unique_ptr<Block> MergeIntoLine(std::unique_ptr<Block>& self,
                                         std::unique_ptr<Block>& other) override;
    std::unique_ptr<Block> MergeIntoParagraph(std::unique_ptr<Block>& self,
                                              std::unique_ptr<Block>& other) override;

    std::vector<std::unique_ptr<TLine>> m_lines;
    // The running average of the signed distance from one line's bottom edge to the next
    // line's; 0 until the paragraph has two lines.
    double m_line_step = 0;
};

}  // namespace PDF
}  // namespace mvn
