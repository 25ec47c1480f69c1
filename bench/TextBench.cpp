// Grouping the runs of a dense generated page into lines, paragraphs and reading-order flows.
// The page has two columns of 160 lines, each line 25 one-word runs: 8,000 runs, with a
// paragraph break every 12 lines. It is fed in column order (as most producers write) and with
// the two columns' lines interleaved (so that the merge passes do the joining), with no flags
// and with every flag. Grouping has no counterpart of its own: the whole-page comparison with
// pdftotext belongs to extraction, which feeds the grouper; grouping is one part of that time.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "PDF/Text/BlockGrouper.h"
#include "PDF/Text/TPara.h"

using namespace mvn::PDF;

namespace {

constexpr int kColumns = 2;
constexpr int kLines = 160;
constexpr int kRunsPerLine = 25;
constexpr int kParagraphLines = 12;
constexpr double kFontSize = 4;
constexpr double kAdvance = 2;     // per character
constexpr double kLineStep = 4.6;  // baseline to baseline

// A four-letter word from x on the baseline.
std::unique_ptr<TRun> Word(double x, double baseline, int number)
{
    auto run = std::make_unique<TRun>();
    run->m_font_size = kFontSize;
    run->m_axis_aligned = 1;
    run->m_element_number = number;
    WordFrag word;
    for (int i = 0; i < 4; ++i) {
        const Rect box(x + i * kAdvance, baseline, x + (i + 1) * kAdvance, baseline + kFontSize);
        const Quad quad{box.x1, box.y1, box.x2, box.y1, box.x2, box.y2, box.x1, box.y2};
        word.AddChar(quad, box, static_cast<std::uint16_t>('a' + (number + i) % 26), number);
    }
    run->AddWord(word);
    return run;
}

void AddLine(std::vector<std::unique_ptr<TRun>>& runs, int column, int line)
{
    const double x0 = 36 + column * 280;
    // A blank line ends every paragraph.
    const double baseline = 770 - (line + line / kParagraphLines) * kLineStep;
    for (int i = 0; i < kRunsPerLine; ++i)
        runs.push_back(Word(x0 + i * 5 * kAdvance, baseline, static_cast<int>(runs.size())));
}

std::vector<std::unique_ptr<TRun>> DensePage(bool interleaved)
{
    std::vector<std::unique_ptr<TRun>> runs;
    runs.reserve(kColumns * kLines * kRunsPerLine);
    if (interleaved) {
        for (int line = 0; line < kLines; ++line)
            for (int column = kColumns - 1; column >= 0; --column) AddLine(runs, column, line);
    } else {
        for (int column = 0; column < kColumns; ++column)
            for (int line = 0; line < kLines; ++line) AddLine(runs, column, line);
    }
    return runs;
}

// Arguments: the extraction flags, and 1 for interleaved columns.
void BM_GroupDensePage(benchmark::State& state)
{
    const auto flags = static_cast<std::uint32_t>(state.range(0));
    const bool interleaved = state.range(1) != 0;
    BlockGrouper grouper;
    TextLayoutState text_state;
    int flows = 0;
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto runs = DensePage(interleaved);
        state.ResumeTiming();
        grouper.Reset(flags);
        for (auto& run : runs) grouper.AddRun(std::move(run), text_state);
        std::unique_ptr<BlockFlow> chain = grouper.Finish();
        flows = 0;
        blocks = 0;
        for (const BlockFlow* flow = chain.get(); flow; flow = flow->m_next.get()) {
            ++flows;
            blocks += static_cast<int>(flow->m_blocks.size());
        }
        chain.reset();
    }
    state.counters["runs"] = kColumns * kLines * kRunsPerLine;
    state.counters["flows"] = flows;
    state.counters["blocks"] = blocks;
}
BENCHMARK(BM_GroupDensePage)
    ->Args({0, 0})
    ->Args({31, 0})
    ->Args({0, 1})
    ->Args({31, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
