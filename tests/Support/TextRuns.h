#pragma once
// Runs of text for the grouping tests, laid out on a plain grid, and a compact description of
// what the grouper made of them.
//
// A run of "ab cd" set at (x, baseline) with font size fs and advance w has the characters a,
// b, c, d in boxes w wide from the baseline up to baseline + fs; the space advances by w too
// and separates the two word fragments. Quads are the boxes' corners.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/TLine.h"
#include "PDF/Text/TPara.h"
#include "PDF/Text/TRun.h"
#include "PDF/Text/TextLayoutState.h"

namespace mvn::test {

inline std::unique_ptr<PDF::TRun> MakeRun(std::string_view text, double x, double baseline,
                                          double fs, double advance, int element = 0)
{
    auto run = std::make_unique<PDF::TRun>();
    run->m_font_size = fs;
    run->m_axis_aligned = 1;
    run->m_element_number = element;
    PDF::WordFrag word;
    int number = 0;
    for (char c : text) {
        if (c == ' ') {
            if (!word.IsEmpty()) run->AddWord(word);
            word.Clear();
        } else {
            PDF::Rect box(x, baseline, x + advance, baseline + fs);
            const PDF::Quad quad{box.x1, box.y1, box.x2, box.y1, box.x2, box.y2, box.x1, box.y2};
            word.AddChar(quad, box, static_cast<std::uint16_t>(c), number++);
        }
        x += advance;
    }
    if (!word.IsEmpty()) run->AddWord(word);
    return run;
}

inline PDF::TextLayoutState StateOf(int group = 0, double adjustment = 0)
{
    PDF::TextLayoutState state;
    state.orientation_group = static_cast<std::uint8_t>(group);
    state.position_adjustment = adjustment;
    return state;
}

// A run's words joined by spaces; a line's runs as [a|b]; a paragraph's lines as {l/l}.
inline std::string Describe(const PDF::Block& block)
{
    std::string out;
    if (block.IsRun()) {
        for (const auto& word : static_cast<const PDF::TRun&>(block).m_words) {
            if (!out.empty()) out += ' ';
            for (const auto& c : word.m_chars) out += static_cast<char>(c.unicode);
        }
    } else if (block.IsLine()) {
        out = "[";
        for (const auto& run : static_cast<const PDF::TLine&>(block).m_runs) {
            if (out.size() > 1) out += '|';
            out += Describe(*run);
        }
        out += ']';
    } else {
        out = "{";
        for (const auto& line : static_cast<const PDF::TPara&>(block).m_lines) {
            if (out.size() > 1) out += '/';
            out += Describe(*line);
        }
        out += '}';
    }
    return out;
}

// One entry per flow of the chain: its blocks described and joined by " ; ".
inline std::vector<std::string> DescribeFlows(const PDF::BlockFlow* flow)
{
    std::vector<std::string> flows;
    for (; flow; flow = flow->m_next.get()) {
        std::string text;
        for (const auto& block : flow->m_blocks) {
            if (!text.empty()) text += " ; ";
            text += Describe(*block);
        }
        flows.push_back(text);
    }
    return flows;
}

}  // namespace mvn::test
