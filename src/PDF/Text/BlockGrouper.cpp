#include "PDF/Text/BlockGrouper.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "PDF/Text/ExtractionFlags.h"
#include "PDF/Text/GroupingRules.h"
#include "PDF/Text/TPara.h"

namespace mvn {
namespace PDF {

namespace {

using BlockPtr = std::unique_ptr<Block>;
using Blocks = std::list<BlockPtr>;

// Corridor bounds before any neighbour narrows them.
constexpr double kOpenCorridor = 1e200;
// A flow goes on only to a block less than this many font sizes below its last block.
constexpr double kFlowBreak = 4;

bool IsFinite(const TRun& run)
{
    const Rect& b = run.m_box;
    if (!std::isfinite(b.x1) || !std::isfinite(b.y1) || !std::isfinite(b.x2) ||
        !std::isfinite(b.y2) || !std::isfinite(run.m_font_size))
        return false;
    return std::all_of(run.m_quad.begin(), run.m_quad.end(),
                       [](double v) { return std::isfinite(v); });
}

// Calls f for every run of the block: the block itself, the runs of a line, the runs of the
// lines of a paragraph.
template <class F>
void ForEachRun(const Block& block, F&& f)
{
    if (block.IsRun()) {
        f(static_cast<const TRun&>(block));
    } else if (block.IsLine()) {
        for (const auto& run : static_cast<const TLine&>(block).m_runs) f(*run);
    } else {
        for (const auto& line : static_cast<const TPara&>(block).m_lines)
            for (const auto& run : line->m_runs) f(*run);
    }
}

// Takes the runs out of a line or paragraph, in order.
void TakeRuns(Block& block, std::vector<std::unique_ptr<TRun>>& runs)
{
    if (block.IsLine()) {
        for (auto& run : static_cast<TLine&>(block).m_runs) runs.push_back(std::move(run));
    } else if (block.IsParagraph()) {
        for (auto& line : static_cast<TPara&>(block).m_lines)
            for (auto& run : line->m_runs) runs.push_back(std::move(run));
    }
}

// Top to bottom by the top edge, then left to right.
bool CompareBlocks(const BlockPtr& a, const BlockPtr& b)
{
    if (a->m_box.y2 != b->m_box.y2) return a->m_box.y2 > b->m_box.y2;
    return a->m_box.x1 < b->m_box.x1;
}

// std::list::sort is a stable merge sort.
void SortBlocks(Blocks& blocks) { blocks.sort(CompareBlocks); }

bool Meets(const Rect& box, const Rect& area)
{
    Rect b = box;
    b.Normalize();
    return b.x1 <= area.x2 && area.x1 <= b.x2 && b.y1 <= area.y2 && area.y1 <= b.y2;
}

// The first block and then, among the following blocks that overlap the pick vertically, the
// one furthest left: the flow starts at the left of the top row.
Blocks::iterator PickFlowStart(Blocks& blocks)
{
    auto pick = blocks.begin();
    for (auto it = std::next(pick); it != blocks.end(); ++it) {
        if (VerticalGap((*it)->m_box, (*pick)->m_box) > 0) break;
        if ((*it)->m_box.x1 < (*pick)->m_box.x1) pick = it;
    }
    return pick;
}

}  // namespace

BlockGrouper::BlockGrouper() = default;

BlockGrouper::~BlockGrouper() = default;

void BlockGrouper::Reset(std::uint32_t flags)
{
    m_flags = flags;
    ForgetPage();
    m_refused_runs = 0;
    m_duplicate_runs = 0;
}

void BlockGrouper::AddRun(std::unique_ptr<TRun> run, const TextLayoutState& state)
{
    if (!run) return;
    const int group = state.orientation_group;
    if (group >= kGroupSlots || !IsFinite(*run)) {
        ++m_refused_runs;
        return;
    }
    if (!m_group_slots[group]) {
        m_groups.push_back(std::make_unique<BlockList>(m_flags));
        m_group_slots[group] = m_groups.back().get();
    }
    run->mp_previous = mp_last_run;
    const TRun* placed = run.get();
    if (!mp_last_run || m_pending.empty()) {
        m_step_too_small = false;
        StartPending(std::move(run));
    } else if (group == m_state.orientation_group) {
        if ((m_flags & e_remove_duplicates) && HasDuplicateRun(*m_pending.back(), *run)) {
            ++m_duplicate_runs;
            return;  // the last run and the state stay as they were
        }
        if (!JoinPending(run, state.position_adjustment)) {
            ClosePending();
            StartPending(std::move(run));
        }
    } else {
        ClosePending();
        StartPending(std::move(run));
    }
    mp_last_run = placed;
    m_state = state;
}

void BlockGrouper::StartPending(std::unique_ptr<TRun> run)
{
    m_average_font_size = run->m_font_size;
    m_average_line_step = 0;
    m_pending.push_back(std::move(run));
}

bool BlockGrouper::JoinPending(std::unique_ptr<TRun>& run, double adjustment)
{
    Block& last = *m_pending.back();
    if (last.IsRun()) {
        if (IsSameLine(adjustment, static_cast<const TRun&>(last), *run)) {
            auto line = std::make_unique<TLine>();
            line->AddRun(TakeBlockAs<TRun>(m_pending.back()));
            line->AddRun(std::move(run));
            m_average_font_size = line->m_font_size;
            m_pending.back() = std::move(line);
            return true;
        }
    } else if (last.IsLine()) {
        TLine& line = static_cast<TLine&>(last);
        const TRun& end =
            run->m_box.x1 > line.m_box.x1 ? *line.m_runs.back() : *line.m_runs.front();
        if (IsSameLine(adjustment, end, *run)) {
            line.AddRun(std::move(run));
            m_average_font_size = line.m_font_size;
            return true;
        }
    }
    if (!IsNextLine(*run)) return false;
    m_pending.push_back(std::move(run));
    return true;
}

bool BlockGrouper::IsNextLine(const TRun& run)
{
    const Block& last = *m_pending.back();
    const double fs = last.m_font_size;
    if (std::fabs(m_average_font_size - run.m_font_size) > 0.6 * fs) return false;
    // The run lies under the last line over at least 70 % of its width.
    const double overlap = -HorizontalGap(run.m_box, last.m_box);
    if (!(overlap > 0) || overlap < 0.7 * run.m_box.Width()) return false;
    const double step = last.m_box.y1 - run.m_box.y1;
    const double distance = std::fabs(step);
    if (distance < 0.5 * fs || distance > 4 * fs) return false;
    const double average = m_average_line_step;
    if (average != 0) {
        if ((step < 0) != (average < 0)) return false;
        if (distance < 0.9 * std::fabs(average)) {
            m_step_too_small = true;
            return false;
        }
        if (distance > 1.1 * std::fabs(average)) return false;
    }
    const double lines = static_cast<double>(m_pending.size());
    if (m_average_font_size != run.m_font_size)
        m_average_font_size = (run.m_font_size + m_average_font_size * lines) / (lines + 1);
    m_average_line_step = average == 0 ? step : (step + average * lines) / (lines + 1);
    return true;
}

void BlockGrouper::ClosePending()
{
    // A line refused its successor for a step too small starts the next paragraph with it.
    BlockPtr held;
    if (m_step_too_small && m_pending.size() > 1) {
        held = std::move(m_pending.back());
        m_pending.pop_back();
    }
    FlushPending();
    if (held) m_pending.push_back(std::move(held));
    m_step_too_small = false;
}

void BlockGrouper::FlushPending()
{
    if (m_pending.empty()) return;
    BlockList*& slot = m_group_slots[m_state.orientation_group];
    if (!slot) {
        m_groups.push_back(std::make_unique<BlockList>(m_flags));
        slot = m_groups.back().get();
    }
    if (m_pending.size() == 1) {
        slot->m_blocks.push_back(std::move(m_pending.front()));
    } else {
        auto paragraph = std::make_unique<TPara>();
        for (BlockPtr& line : m_pending) {
            if (line->IsRun()) {
                auto wrapped = std::make_unique<TLine>();
                wrapped->AddRun(TakeBlockAs<TRun>(line));
                paragraph->AddLine(std::move(wrapped));
            } else {
                paragraph->AddLine(TakeBlockAs<TLine>(line));
            }
        }
        slot->m_blocks.push_back(std::move(paragraph));
    }
    m_pending.clear();
}

bool BlockGrouper::HasDuplicateRun(const Block& p, const Block& q)
{
    Rect area;
    if (!Rect::IntersectRect(p.m_box, q.m_box, area)) return false;
    m_runs_p.clear();
    m_runs_q.clear();
    m_duplicates.clear();
    ForEachRun(p, [&](const TRun& run) {
        if (Meets(run.m_box, area)) m_runs_p.push_back(&run);
    });
    ForEachRun(q, [&](const TRun& run) {
        if (Meets(run.m_box, area)) m_runs_q.push_back(&run);
    });
    for (const TRun* a : m_runs_p) {
        for (const TRun* b : m_runs_q) {
            if (IsSameRun(*b, *a)) {
                m_duplicates.push_back(b);
                break;
            }
        }
    }
    std::sort(m_duplicates.begin(), m_duplicates.end());
    m_duplicates.erase(std::unique(m_duplicates.begin(), m_duplicates.end()), m_duplicates.end());
    return !m_duplicates.empty();
}

std::unique_ptr<BlockFlow> BlockGrouper::Finish()
{
    FlushPending();
    std::unique_ptr<BlockFlow> head;
    BlockFlow* tail = nullptr;
    for (auto& list : m_groups) {
        MergePasses(*list);
        BuildFlows(*list, head, tail);
    }
    ForgetPage();
    return head;
}

void BlockGrouper::ForgetPage()
{
    m_pending.clear();
    m_groups.clear();
    m_group_slots.fill(nullptr);
    m_average_font_size = 0;
    m_average_line_step = 0;
    m_step_too_small = false;
    mp_last_run = nullptr;
}

void BlockGrouper::MergePasses(BlockList& list)
{
    Blocks& blocks = list.m_blocks;
    if (blocks.empty()) return;
    SortBlocks(blocks);
    if (list.m_flags & e_remove_duplicates) {
        // Every pass that changes something destroys at least one run.
        while (RemoveDuplicatesPass(blocks)) SortBlocks(blocks);
    }
    // Every pass that does not stop merges at least one block away.
    for (std::size_t count = blocks.size();; count = blocks.size()) {
        MergePass(blocks, false);
        if (blocks.size() == count) break;
    }
    MergePass(blocks, true);
}

bool BlockGrouper::RemoveDuplicatesPass(Blocks& blocks)
{
    bool changed = false;
    std::vector<BlockIt> active;
    std::vector<std::unique_ptr<TRun>> runs;
    // Blocks moved to the end during the pass wait for the next one.
    const std::size_t budget = blocks.size();
    auto it = blocks.begin();
    for (std::size_t visited = 0; visited < budget && it != blocks.end(); ++visited) {
        const auto next = std::next(it);
        const Block& t = **it;
        bool found = false;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < active.size(); ++k) {
            const BlockIt entry = active[k];
            if (!found) {
                if (t.m_box.y2 < (*entry)->m_box.y1) continue;  // wholly above t: done with
                if (HasDuplicateRun(**entry, t)) {
                    // The repeated block is taken apart into runs at the end of the list, to be
                    // joined up again by the merge passes.
                    found = true;
                    if ((*entry)->IsRun()) {
                        blocks.splice(blocks.end(), blocks, entry);
                    } else {
                        runs.clear();
                        TakeRuns(**entry, runs);
                        for (auto& run : runs) blocks.push_back(std::move(run));
                        blocks.erase(entry);
                    }
                    continue;
                }
            }
            active[kept++] = entry;
        }
        active.resize(kept);
        if (!found) {
            active.push_back(it);
        } else {
            // t loses its repeating runs; the others go to the end of the list.
            changed = true;
            runs.clear();
            if (t.IsRun()) {
                ++m_duplicate_runs;
            } else {
                TakeRuns(**it, runs);
                for (auto& run : runs) {
                    if (std::binary_search(m_duplicates.begin(), m_duplicates.end(), run.get()))
                        ++m_duplicate_runs;
                    else
                        blocks.push_back(std::move(run));
                }
            }
            blocks.erase(it);
        }
        it = next;
    }
    return changed;
}

void BlockGrouper::MergePass(Blocks& blocks, bool paragraphs)
{
    std::vector<BlockIt> active;
    for (auto it = blocks.begin(); it != blocks.end();) {
        const Block& t = **it;
        // A paragraph joins no line: in a line pass it only ends the reach of others.
        const bool joins = paragraphs || !t.IsParagraph();
        bool merged = false;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < active.size(); ++k) {
            const BlockIt entry = active[k];
            if (!merged) {
                Block& w = **entry;
                const double reach = paragraphs ? w.GetParagraphReach() : w.GetLineReach();
                if (reach > t.m_box.y2) continue;  // t lies wholly below w's reach
                if (joins) {
                    BlockPtr joined = paragraphs ? w.MergeIntoParagraph(*entry, *it)
                                                 : w.MergeIntoLine(*entry, *it);
                    if (joined) {
                        *entry = std::move(joined);
                        merged = true;
                    }
                }
            }
            active[kept++] = entry;
        }
        active.resize(kept);
        if (merged) {
            it = blocks.erase(it);
            continue;
        }
        if (joins) active.push_back(it);
        ++it;
    }
}

void BlockGrouper::BuildFlows(BlockList& list, std::unique_ptr<BlockFlow>& head, BlockFlow*& tail)
{
    Blocks& blocks = list.m_blocks;
    // [left, right]: the room beside a block up to its neighbours on the same height.
    auto corridor_of = [&blocks](BlockIt block) {
        const Rect& a = (*block)->m_box;
        Corridor corridor{-kOpenCorridor, kOpenCorridor};
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it == block) continue;
            const Rect& s = (*it)->m_box;
            if (s.y2 < a.y1) break;
            if (VerticalGap(s, a) > 0) continue;
            if (a.x1 > s.x1) corridor.left = std::max(corridor.left, std::min(s.x2, a.x1));
            if (a.x2 < s.x2) corridor.right = std::min(corridor.right, std::max(s.x1, a.x2));
        }
        return corridor;
    };
    // The next block of the flow below `step`: the first that starts under its top within its
    // corridor, then the leftmost of the blocks on the same height as that one; none once the
    // blocks lie more than four font sizes below it.
    auto next_of = [&blocks](const FlowStep& step) {
        const Block& b = *step.block;
        auto fits = [&](const Rect& s) {
            return b.m_box.y2 > s.y1 && step.corridor.left <= s.x1 && s.x2 <= step.corridor.right;
        };
        auto found = blocks.end();
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            const Rect& s = (*it)->m_box;
            if (found == blocks.end()) {
                if (s.y2 + kFlowBreak * b.m_font_size < b.m_box.y1) break;
                if (fits(s)) found = it;
                continue;
            }
            if (VerticalGap(s, (*found)->m_box) > 0) break;
            if (s.x1 < (*found)->m_box.x1) found = it;
        }
        return found;
    };

    std::vector<FlowStep> stack;
    while (!blocks.empty()) {
        auto flow = std::make_unique<BlockFlow>();
        auto start = PickFlowStart(blocks);
        flow->m_box = (*start)->m_box;
        stack.push_back(FlowStep{start->get(), corridor_of(start)});
        flow->m_blocks.push_back(std::move(*start));
        blocks.erase(start);
        while (!stack.empty()) {
            const auto next = next_of(stack.back());
            if (next == blocks.end()) {
                stack.pop_back();
                continue;
            }
            UniteBox((*next)->m_box, flow->m_box);
            stack.push_back(FlowStep{next->get(), corridor_of(next)});
            flow->m_blocks.push_back(std::move(*next));
            blocks.erase(next);
        }
        BlockFlow* added = flow.get();
        if (tail)
            tail->m_next = std::move(flow);
        else
            head = std::move(flow);
        tail = added;
    }
}

}  // namespace PDF
}  // namespace mvn
