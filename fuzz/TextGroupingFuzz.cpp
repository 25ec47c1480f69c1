// Fuzz target of the text grouper: the input is decoded into the runs of one page (boxes,
// quads, sizes, orientation groups, position adjustments, words and the extraction flags) and
// fed to a grouper. Every run that is neither refused nor removed as a duplicate must come out
// in the flows exactly once, and every flow, paragraph and line must hold the boxes of what it
// holds.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "PDF/Text/BlockGrouper.h"
#include "PDF/Text/ExtractionFlags.h"
#include "PDF/Text/TPara.h"

namespace {

using namespace mvn::PDF;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mp_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? mp_data[m_at++] : 0; }
    double Raw()
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | Byte();
        double value;
        static_assert(sizeof value == sizeof bits);
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t* mp_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

[[noreturn]] void Fail() { __builtin_trap(); }

bool Holds(const Rect& outer, const Rect& inner)
{
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && inner.x2 <= outer.x2 &&
           inner.y2 <= outer.y2;
}

void CheckBlock(const Block& block, std::vector<int>& seen)
{
    if (block.IsRun()) {
        const int number = static_cast<const TRun&>(block).m_element_number;
        if (number < 0 || number >= static_cast<int>(seen.size()) || seen[number]) Fail();
        seen[number] = 1;
    } else if (block.IsLine()) {
        const TLine& line = static_cast<const TLine&>(block);
        if (line.m_runs.empty()) Fail();
        for (const auto& run : line.m_runs) {
            if (!Holds(line.m_box, run->m_box)) Fail();
            CheckBlock(*run, seen);
        }
    } else {
        const TPara& para = static_cast<const TPara&>(block);
        if (para.m_lines.size() < 2) Fail();
        for (const auto& line : para.m_lines) {
            if (!Holds(para.m_box, line->m_box)) Fail();
            CheckBlock(*line, seen);
        }
    }
}

// The characters of a run come from a small alphabet so that runs repeat each other.
std::unique_ptr<TRun> DecodeRun(Input& in, int number, bool& bad)
{
    auto run = std::make_unique<TRun>();
    run->m_element_number = number;
    const double x = in.Byte() * 4.0;
    const double baseline = in.Byte() * 4.0;
    const double fs = 1 + in.Byte() % 32;
    const double advance = fs * (1 + in.Byte() % 8) / 8;
    run->m_font_size = fs;
    const int length = 1 + in.Byte() % 12;
    WordFrag word;
    double at = x;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t c = in.Byte() % 6;
        if (c == 0) {
            if (!word.IsEmpty()) run->AddWord(word);
            word.Clear();
        } else {
            const Rect box(at, baseline, at + advance, baseline + fs);
            const Quad quad{box.x1, box.y1, box.x2, box.y1, box.x2, box.y2, box.x1, box.y2};
            word.AddChar(quad, box, static_cast<std::uint16_t>('a' + c), i);
        }
        at += advance;
    }
    if (!word.IsEmpty()) run->AddWord(word);
    if (run->m_words.empty()) {
        // A run without characters: a box of its own.
        run->m_box = Rect(x, baseline, x + advance, baseline + fs);
    }
    // Now and then a value that is not finite, or any double at all.
    const std::uint8_t damage = in.Byte();
    if (damage >= 240) {
        const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), in.Raw()};
        const double value = values[damage % 4];
        switch (in.Byte() % 3) {
        case 0: run->m_box.y2 = value; break;
        case 1: run->m_quad[in.Byte() % 8] = value; break;
        default: run->m_font_size = value; break;
        }
        bad = !std::isfinite(value);
    }
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    BlockGrouper grouper;
    const std::uint32_t flags = in.Byte() & 31;
    grouper.Reset(flags);
    std::vector<bool> refused;
    while (!in.AtEnd() && refused.size() < 2000) {
        bool bad = false;
        const std::uint8_t shape = in.Byte();
        TextLayoutState state;
        // Mostly upright text, sometimes other groups, rarely one without a slot.
        state.orientation_group = shape < 200 ? 0 : shape < 250 ? shape % 51 : shape;
        const std::uint8_t adjustment = in.Byte();
        state.position_adjustment = adjustment < 128 ? 0 : adjustment - 192.0;
        auto run = DecodeRun(in, static_cast<int>(refused.size()), bad);
        refused.push_back(bad || state.orientation_group >= BlockGrouper::kGroupSlots);
        grouper.AddRun(std::move(run), state);
    }
    const std::unique_ptr<BlockFlow> flows = grouper.Finish();

    std::vector<int> seen(refused.size(), 0);
    for (const BlockFlow* flow = flows.get(); flow; flow = flow->m_next.get()) {
        if (flow->m_blocks.empty()) Fail();
        for (const auto& block : flow->m_blocks) {
            if (!Holds(flow->m_box, block->m_box)) Fail();
            CheckBlock(*block, seen);
        }
    }
    int kept = 0;
    int expected_refused = 0;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        if (refused[i] && seen[i]) Fail();
        expected_refused += refused[i];
        kept += seen[i];
    }
    if (grouper.GetRefusedRunCount() != expected_refused) Fail();
    const int duplicates = grouper.GetDuplicateRunCount();
    if (!(flags & e_remove_duplicates) && duplicates != 0) Fail();
    if (kept + duplicates + expected_refused != static_cast<int>(refused.size())) Fail();
    return 0;
}
