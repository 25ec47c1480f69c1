#pragma once
// mvn::PDF::TLine: runs that share a line, left to right; the line owns them.

#include <deque>
#include <memory>

#include "PDF/Text/Block.h"
#include "PDF/Text/TRun.h"

namespace mvn {
namespace PDF {

class TLine : public Block {
public:
    TLine() : Block(e_line) {}

    // An empty line takes the run's box, font size and quad. Otherwise the run goes to the back
    // when its x1 is greater than the line's, else to the front; its box and quad are united
    // into the line's and the average font size takes it in.
    void AddRun(std::unique_ptr<TRun> run);

    void Emit(PageText& text, const std::vector<HiddenRegion>& covers) override;
    double GetLineReach() const override { return m_box.y1 - 0.5 * m_font_size; }
    std::unique_ptr<Block> MergeIntoLine(std::unique_ptr<Block>& self,
                                         std::unique_ptr<Block>& other) override;
    std::unique_ptr<Block> MergeIntoParagraph(std::unique_ptr<Block>& self,
                                              std::unique_ptr<Block>& other) override;

    std::deque<std::unique_ptr<TRun>> m_runs;

private:
    // The running average font size once `size` joined and the line holds `count` runs.
    void AverageInFontSize(double size, std::size_t count);
};

}  // namespace PDF
}  // namespace mvn
