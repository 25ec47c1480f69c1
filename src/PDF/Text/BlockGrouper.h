#pragma once
// mvn::PDF::BlockGrouper: groups the runs of a page into lines, paragraphs and reading-order
// flows.
//
// Runs arrive one by one in content order (AddRun). Each joins the line of the run before it,
// starts the next line of the paragraph being formed, or closes that paragraph; a finished
// paragraph or single line goes into the block list of its orientation group, so that text of
// different rotations never mixes. Finish then sorts and merges every group's list (duplicate
// text removed, lines joined until nothing changes, lines joined into paragraphs) and cuts it
// into flows. All geometry is on upright-frame boxes, so one set of rules serves every
// rotation.
//
// A run whose box, quad or font size is not finite, or whose orientation group has no slot,
// is refused (and counted): such a run has no place in the top-to-bottom order every pass
// relies on.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/BlockList.h"
#include "PDF/Text/TRun.h"
#include "PDF/Text/TextLayoutState.h"

namespace mvn {
namespace PDF {

class BlockGrouper {
public:
    // Orientation groups with a slot (the layout engine uses 0 to 50).
    static constexpr int kGroupSlots = 90;

    BlockGrouper();
    BlockGrouper(const BlockGrouper&) = delete;
    BlockGrouper& operator=(const BlockGrouper&) = delete;
    ~BlockGrouper();

    // Starts afresh for a page extracted with `flags`: every block held is destroyed, the
    // counts of refused and duplicate runs go back to 0.
    void Reset(std::uint32_t flags);

    // Takes the run, with the state of the text element it came from; a null run is ignored.
    void AddRun(std::unique_ptr<TRun> run, const TextLayoutState& state);

    // The page's blocks as a chain of flows, the groups in the order they were first met, or
    // null when no run was kept. The grouper is then empty (as after Reset, with its flags and
    // counts kept).
    std::unique_ptr<BlockFlow> Finish();

    // Runs refused since Reset because their geometry was not finite or their orientation
    // group out of range.
    int GetRefusedRunCount() const { return m_refused_runs; }
    // Runs destroyed since Reset as duplicates of others (under e_remove_duplicates).
    int GetDuplicateRunCount() const { return m_duplicate_runs; }

private:
    using BlockIt = std::list<std::unique_ptr<Block>>::iterator;
    struct Corridor {
        double left;
        double right;
    };
    struct FlowStep {
        const Block* block;
        Corridor corridor;
    };

    // Destroys every block held and forgets the last run; flags and counts stay.
    void ForgetPage();
    // Joins the run to the last pending line or below it; false when it fits neither.
    bool JoinPending(std::unique_ptr<TRun>& run, double adjustment);
    bool IsNextLine(const TRun& run);
    // Closes the paragraph being formed, keeping its last line pending when that line was
    // refused a successor for a step too small.
    void ClosePending();
    void FlushPending();
    void StartPending(std::unique_ptr<TRun> run);

    // True when a run of q repeats a run of p where their boxes meet; q's repeating runs are
    // then in m_duplicates (sorted).
    bool HasDuplicateRun(const Block& p, const Block& q);

    void MergePasses(BlockList& list);
    bool RemoveDuplicatesPass(std::list<std::unique_ptr<Block>>& blocks);
    void MergePass(std::list<std::unique_ptr<Block>>& blocks, bool paragraphs);
    void BuildFlows(BlockList& list, std::unique_ptr<BlockFlow>& head, BlockFlow*& tail);

    std::vector<std::unique_ptr<BlockList>> m_groups;  // in the order first met
    std::array<BlockList*, kGroupSlots> m_group_slots{};
    TextLayoutState m_state;  // of the last run placed: its group is the current group
    const TRun* mp_last_run = nullptr;
    // The lines (runs or TLines) of the paragraph being formed, top to bottom.
    std::deque<std::unique_ptr<Block>> m_pending;
    double m_average_font_size = 0;  // of the pending lines
    double m_average_line_step = 0;  // between their bottom edges; 0 until the second line
    bool m_step_too_small = false;   // a run was refused as next line: its step was too small
    std::uint32_t m_flags = 0;
    int m_refused_runs = 0;
    int m_duplicate_runs = 0;
    // Reused by HasDuplicateRun.
    std::vector<const TRun*> m_runs_p;
    std::vector<const TRun*> m_runs_q;
    std::vector<const TRun*> m_duplicates;
};

}  // namespace PDF
}  // namespace mvn
