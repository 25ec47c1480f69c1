#pragma once
// mvn::PDF::TRun: the text of one text element up to a double whitespace, as word fragments in
// content order, with the font, colour and element it came from.

#include <array>
#include <cstdint>
#include <vector>

#include "PDF/Text/Block.h"
#include "PDF/Text/WordFrag.h"

namespace mvn {
namespace PDF {

class TRun : public Block {
public:
    TRun() : Block(e_run) {}

    // Appends a copy of the fragment. The first sets the run's box and quad; later ones are
    // united into them.
    void AddWord(const WordFrag& word);
    // The number of characters of all its word fragments.
    std::size_t GetCharCount() const;

    void Emit(PageText& text, const std::vector<HiddenRegion>& covers) override;
    double GetLineReach() const override { return m_box.y1 - 0.5 * m_font_size; }
    std::unique_ptr<Block> MergeIntoLine(std::unique_ptr<Block>& self,
                                         std::unique_ptr<Block>& other) override;
    std::unique_ptr<Block> MergeIntoParagraph(std::unique_ptr<Block>& self,
                                              std::unique_ptr<Block>& other) override;

    std::vector<WordFrag> m_words;
    // Identity of the font's PDF object: runs in the same font share it.
    std::uint32_t m_font_object = 0;
    // The run handed to the grouper just before this one, or null. Only ever compared, never
    // followed: the run it names may have been dropped as a duplicate since.
    const TRun* mp_previous = nullptr;
    // The number of the content element that produced the run.
    std::int32_t m_element_number = 0;
    std::array<std::uint8_t, 3> m_color{};  // R, G, B
};

// The larger of 0.3 x the run's font size and the width of its box per character (the first
// alone for a run without characters).
double AverageCharWidth(const TRun& run);

}  // namespace PDF
}  // namespace mvn
