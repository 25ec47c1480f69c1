#include "PDF/Render/OverlapCoverage.h"

#include "PDF/Render/CellStorage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

// The strips of a row are at most kStrip high.
constexpr int kStrip = kCellScale / OverlapCoverage::kSamples;
// A row whose edges end at more heights than this is sampled in equal strips only.
constexpr std::size_t kMaxEnds = OverlapCoverage::kSamples;
// Edges in the first block (64 KB) and in each later one (2 MB, a huge page).
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kBlock = 131072;

// The most lines a row is sampled along: the equal strips, cut where edges end.
constexpr int kMaxLines = OverlapCoverage::kSamples + static_cast<int>(kMaxEnds);

// The end of a column's list of edges.
constexpr std::uint32_t kNoEdge = 0xFFFFFFFF;
// Heights in a row, a bit each.
static_assert(kCellScale == 64 * 64, "m_end_bits holds a bit per height in a row");
// Counts per column: a difference array over the lines.
constexpr std::size_t kCountStride = kMaxLines + 1;

// The margin CountCrossings gives an edge's crossings in a row, for their rounding, in finding
// the columns they lie in.
constexpr double kColumnMargin = 4;

// Edges that stay in one column for at least this many rows after the one they are found in
// are counted there once for all of them (taking them out and back costs more than a few rows).
constexpr long long kStayRows = 8;
// The staying edges' directions are summed per block of this many columns.
constexpr std::size_t kStayBlock = 64;

// A pixel's area in the store's units.
constexpr long long kPixelArea = static_cast<long long>(kCellScale) * kCellScale;
// floor(v) for the coordinates of the store.
inline long long Floor(double v)
{
    const long long i = static_cast<long long>(v);
    return v < static_cast<double>(i) ? i - 1 : i;
}

}  // namespace

OverlapCoverage::OverlapCoverage() = default;
OverlapCoverage::~OverlapCoverage() = default;

void OverlapCoverage::Clear()
{
    ClearEdges();
    m_areas.clear();
    RestartSweep();
}

void OverlapCoverage::ClearEdges()
{
    ReleaseStaying();
    m_blocks_used = 0;
    m_block = nullptr;
    m_fill = 0;
    m_capacity = 0;
    m_active.clear();
}

void OverlapCoverage::NextBlock()
{
    if (m_blocks_used > 0) m_blocks[m_blocks_used - 1].size = m_fill;
    if (m_blocks_used == m_blocks.size()) {
        Block block;
        block.edges.resize(m_blocks.empty() ? kFirstBlock : kBlock);
        m_blocks.push_back(std::move(block));
    }
    Block& block = m_blocks[m_blocks_used++];
    block.size = 0;
    m_block = block.edges.data();
    m_capacity = block.edges.size();
    m_fill = 0;
}

void OverlapCoverage::RestartSweep()
{
    ReleaseStaying();
    m_active.clear();
    m_aside_ends.clear();
    m_left_new.clear();
    m_left_through.clear();
    m_left_through_dir = 0;
    m_live_areas.clear();
    m_next_area = 0;
    m_next.assign(m_blocks_used, 0);
    m_spans_found = false;
    m_lo = 0;
    m_hi = -1;
}

void OverlapCoverage::AddArea(int x1, int y1, int x2, int y2)
{
    if (x1 > x2 || y1 > y2) return;
    m_areas.push_back(Area{x1, y1, x2, y2});
}

void OverlapCoverage::SortBlocks(int min_y, int max_y)
{
    if (m_blocks_used > 0) m_blocks[m_blocks_used - 1].size = m_fill;
    m_first_row = min_y;
    m_last_row = max_y;
    // The row an edge starts in, as a bucket: 0 .. rows - 1 for min_y .. max_y + 1.
    const long long rows = static_cast<long long>(max_y) - min_y + 2;
    if (rows <= 0) return;
    const auto bucket = [&](const Edge& e) {
        const long long row = std::min(e.y1, e.y2) >> kCellShift;
        return static_cast<std::size_t>(std::clamp<long long>(row, min_y, max_y + 1LL) - min_y);
    };
    std::vector<std::uint32_t>& counts = m_row_counts;
    for (std::size_t b = 0; b < m_blocks_used; ++b) {
        Block& block = m_blocks[b];
        Edge* const edges = block.edges.data();
        const std::size_t n = block.size;
        // Each edge's row, found once.
        if (m_row_keys.size() < n) m_row_keys.resize(block.edges.size());
        std::uint32_t* const keys = m_row_keys.data();
        std::size_t lo = static_cast<std::size_t>(rows);
        std::size_t hi = 0;
        bool ordered = true;
        std::size_t prev = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = bucket(edges[i]);
            keys[i] = static_cast<std::uint32_t>(k);
            lo = std::min(lo, k);
            hi = std::max(hi, k);
            ordered = ordered && k >= prev;
            prev = k;
        }
        if (ordered) continue;
        // By counts of each row, the edges of a row keeping their order; the block takes the
        // ordered copy's memory (of the same size), and the copy the block's.
        counts.assign(hi - lo + 2, 0);
        for (std::size_t i = 0; i < n; ++i) ++counts[keys[i] - lo + 1];
        for (std::size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
        if (m_sorted_block.size() < n) {
            EdgeArray().swap(m_sorted_block);
            m_sorted_block.resize(block.edges.size());
        }
        Edge* const sorted = m_sorted_block.data();
        std::uint32_t* const at = counts.data() - lo;
        for (std::size_t i = 0; i < n; ++i) sorted[at[keys[i]]++] = edges[i];
        if (block.edges.size() != m_sorted_block.size()) {
            std::copy(sorted, sorted + n, edges);
            continue;
        }
        block.edges.swap(m_sorted_block);
        if (b + 1 == m_blocks_used) m_block = block.edges.data();
    }
}

void OverlapCoverage::Prepare(int min_x, int min_y, int max_x, int max_y)
{
    // (The staying edges of the shape before leave their columns while those are its.)
    ReleaseStaying();
    SortBlocks(min_y, max_y);
    std::sort(m_areas.begin(), m_areas.end(),
              [](const Area& a, const Area& b) { return a.y1 < b.y1; });
    m_min_x = min_x;
    m_max_x = max_x < min_x ? min_x : max_x;
    // The columns the spans of every row lie in. An edge whose ends lie both left of the
    // first, or both right of the last, by more than the margin CountCrossings gives the
    // crossings (4) and their rounding, stays so in every row.
    int area_lo = m_max_x + 1;
    int area_hi = m_min_x - 1;
    for (const Area& a : m_areas) {
        const int x1 = std::max(a.x1, m_min_x);
        const int x2 = std::min(a.x2, m_max_x);
        if (x1 > x2) continue;
        area_lo = std::min(area_lo, x1);
        area_hi = std::max(area_hi, x2);
    }
    constexpr long long kAsideMargin = 8;
    m_left_of_areas = static_cast<long long>(area_lo) * kCellScale - kAsideMargin;
    m_right_of_areas = (static_cast<long long>(area_hi) + 1) * kCellScale + kAsideMargin;
    // Every pixel of the range and one beyond for the ends of the difference arrays.
    const std::size_t n = static_cast<std::size_t>(m_max_x - m_min_x) + 2;
    m_sums.assign(n, Sums{});
    m_level.assign(n, 0);
    m_overlapped.assign(n, 0);
    // The counts by column are left at 0 by every row once the staying edges have left them (as
    // above), but by one stopped half way.
    const std::size_t counts = n * kCountStride;
    if (m_counted) {
        std::fill(m_up.begin(), m_up.end(), 0);
        std::fill(m_down.begin(), m_down.end(), 0);
        std::fill(m_column_count.begin(), m_column_count.end(), 0);
        std::fill(m_column_hot.begin(), m_column_hot.end(), 0);
        std::fill(m_column_edges.begin(), m_column_edges.end(), kNoEdge);
        m_counted = false;
    }
    if (m_up.size() < counts) {
        m_up.resize(counts);
        m_down.resize(counts);
    }
    if (m_column_count.size() < n + 15) {
        // (FindHotColumns reads the counts sixteen at a time.)
        m_column_count.resize(n + 15);
        m_column_hot.resize(n);
        m_column_edges.resize(n, kNoEdge);
    }
    if (m_stay_head.size() < n) {
        m_stay_head.resize(n, kNoEdge);
        m_stay_up.resize(n);
        m_stay_down.resize(n);
        m_stay_block_dirs.resize(n / kStayBlock + 1);
    }
    RestartSweep();
}

void OverlapCoverage::Unstay(std::uint32_t slot)
{
    const Active& e = m_staying[slot];
    const std::size_t c = static_cast<std::size_t>(e.column);
    const std::uint32_t next = m_staying_next[slot];
    const std::uint32_t prev = m_staying_prev[slot];
    (prev == kNoEdge ? m_stay_head[c] : m_staying_next[prev]) = next;
    if (next != kNoEdge) m_staying_prev[next] = prev;
    --(e.dir > 0 ? m_stay_up : m_stay_down)[c];
    --m_column_count[c];
    m_stay_block_dirs[c / kStayBlock] -= e.dir;
    m_staying_free.push_back(slot);
}

void OverlapCoverage::ReleaseStaying()
{
    m_to_stay_count = 0;
    for (std::uint32_t& head : m_stay_ends) {
        for (std::uint32_t slot = head; slot != kNoEdge; slot = m_staying_later[slot]) Unstay(slot);
        head = kNoEdge;
    }
    m_stay_ends.clear();
    m_staying_later.clear();
    m_stay_ends_from = 0;
    m_staying.clear();
    m_staying_next.clear();
    m_staying_prev.clear();
    m_staying_free.clear();
}

void OverlapCoverage::UpdateStaying(long long bottom)
{
    // Those whose rows in their column end above this row's bottom come back, to be found
    // anew: they end, or leave the column, in this row.
    const long long row = (bottom >> kCellShift) - 1;
    for (; m_stay_ends_from < m_stay_ends.size() &&
           static_cast<long long>(m_stay_ends_from) <= row - m_first_row;
         ++m_stay_ends_from) {
        std::uint32_t& head = m_stay_ends[m_stay_ends_from];
        for (std::uint32_t slot = head; slot != kNoEdge; slot = m_staying_later[slot]) {
            Unstay(slot);
            m_active.push_back(m_staying[slot]);
        }
        head = kNoEdge;
    }
    // Those found staying from this row on go (the last edge taking the place of each, from
    // the highest place down: those below stay where they are).
    // (Not those whose column lies outside the shape's, nor those whose rows were passed over.)
    const long long columns = static_cast<long long>(m_max_x) - m_min_x + 1;
    for (std::size_t k = m_to_stay_count; k-- > 0;) {
        Active& e = m_active[m_to_stay[k]];
        if (e.stay < bottom || e.column < 0 || e.column >= columns || m_in_full) continue;
        std::uint32_t slot;
        if (m_staying_free.empty()) {
            slot = static_cast<std::uint32_t>(m_staying.size());
            m_staying.push_back(e);
            m_staying_next.push_back(kNoEdge);
            m_staying_prev.push_back(kNoEdge);
            m_staying_later.push_back(kNoEdge);
        } else {
            slot = m_staying_free.back();
            m_staying_free.pop_back();
            m_staying[slot] = e;
        }
        Active& kept = m_staying[slot];
        kept.first = 0;
        kept.last = 0;
        const std::size_t c = static_cast<std::size_t>(e.column);
        const std::uint32_t head = m_stay_head[c];
        m_staying_next[slot] = head;
        m_staying_prev[slot] = kNoEdge;
        if (head != kNoEdge) m_staying_prev[head] = slot;
        m_stay_head[c] = slot;
        ++(e.dir > 0 ? m_stay_up : m_stay_down)[c];
        ++m_column_count[c];
        m_stay_block_dirs[c / kStayBlock] += e.dir;
        // (Back at the row after its last, or at the last row for those reaching past it.)
        if (m_stay_ends.empty())
            m_stay_ends.assign(static_cast<std::size_t>(m_last_row - m_first_row) + 2, kNoEdge);
        const std::size_t back = static_cast<std::size_t>(
            std::clamp<long long>((static_cast<long long>(e.stay) >> kCellShift) - m_first_row, 0,
                                  static_cast<long long>(m_stay_ends.size()) - 1));
        m_staying_later[slot] = m_stay_ends[back];
        m_stay_ends[back] = slot;
        e = m_active.back();
        m_active.pop_back();
    }
    m_to_stay_count = 0;
}

inline void OverlapCoverage::AddRun(long long a, long long b, bool positive, long long deep_a,
                                    long long deep_b, int weight)
{
    // Within the span's columns: pixels (from m_min_x) of the first and the last point.
    a = std::max(a, m_left);
    b = std::min(b, m_right);
    if (a >= b) return;
    const long long base = static_cast<long long>(m_min_x) * kCellScale;
    // (From the left side of pixel m_min_x, which no run starts left of.)
    const long long from_a = a - base;
    const long long from_b = b - 1 - base;
    const std::size_t pa = static_cast<std::size_t>(from_a >> kCellShift);
    const std::size_t pb = static_cast<std::size_t>(from_b >> kCellShift);
    Sums& first = m_sums[pa];
    if (pa == pb) {
        first.partial += static_cast<int>(b - a) * weight;
    } else {
        first.partial += (kCellScale - static_cast<int>(from_a & (kCellScale - 1))) * weight;
        m_sums[pa + 1].whole += weight;
        Sums& last = m_sums[pb];
        last.whole -= weight;
        last.partial += (static_cast<int>(from_b & (kCellScale - 1)) + 1) * weight;
    }
    if (positive) {
        ++first.positive;
        --m_sums[pb + 1].positive;
    } else {
        ++first.negative;
        --m_sums[pb + 1].negative;
    }
    deep_a = std::max(deep_a, a);
    deep_b = std::min(deep_b, b);
    if (deep_a < deep_b) {
        ++m_sums[static_cast<std::size_t>((deep_a - base) >> kCellShift)].deep;
        --m_sums[static_cast<std::size_t>((deep_b - 1 - base) >> kCellShift) + 1].deep;
    }
    if (pa < m_run_first) m_run_first = pa;
    if (pb > m_run_last) m_run_last = pb;
}

bool OverlapCoverage::ComesFirst(const Active& a, const Active& b, int s) const
{
    // Each line keeps the order of the one before among crossings at the same point, and an
    // edge that crosses the line before comes before one that starts at this line. The
    // crossings with the lines both edges cross are stepped from line to line once, as the
    // sweep steps them (CrossingAt), and compared from the last line back.
    const int lo = std::max<int>(a.first, b.first);
    if (lo <= s - 1) {
        double xa[256];
        double xb[256];
        const auto step_to = [&](const Active& e, double* out) {
            double x = e.xa + (m_lines[e.first].y - e.ya) * e.slope;
            for (int t = e.first; t < s - 1; ++t) {
                if (t >= lo) out[t - lo] = x;
                const double step = m_lines[static_cast<std::size_t>(t) + 1].y - m_lines[t].y;
                x = x + e.slope * step;
            }
            out[s - 1 - lo] = x;
        };
        step_to(a, xa);
        step_to(b, xb);
        for (int t = s - 1; t >= lo; --t)
            if (xa[t - lo] != xb[t - lo]) return xa[t - lo] < xb[t - lo];
    }
    // The last line before those both cross, which at most one of them crosses.
    if (const int t = std::min(lo - 1, s - 1); t >= 0) {
        const bool crossed_a = a.first <= t;
        const bool crossed_b = b.first <= t;
        if (crossed_a != crossed_b) return crossed_a;
    }
    // Edges starting at the same line: by where they enter the row, then as they came in.
    const auto entry = [&](const Active& e) {
        return e.xa + (static_cast<double>(std::max<long long>(e.ya, m_top)) - e.ya) * e.slope;
    };
    const double ea = entry(a);
    const double eb = entry(b);
    if (ea != eb) return ea < eb;
    return a.order < b.order;
}

template <bool kKeep>
inline void OverlapCoverage::SweepLine(int s, int w, const Crossing* crossings, std::size_t n)
{
    // The runs inside the shape (between windings of 0), each with the part where the winding
    // reaches 2 or more: only where the winding passes 0 or 1 either way does a run start or
    // end, or its deep part.
    Sweep& sweep = m_sweeps[static_cast<std::size_t>(s)];
    for (std::size_t i = 0; i < n; ++i) {
        const Crossing& c = crossings[i];
        const int was = w;
        w += c.dir;
        // (Each crossing changes it by one: was and w lie both outside -1..1 only where
        // |was + w| is 5 or more.)
        if (static_cast<unsigned>(was + w + 3) > 6u) continue;
        const long long x = Floor(c.x);
        if (was == 0) {
            sweep.from = x;
            sweep.deep_from = sweep.deep_to = x;
        } else if (w == 0) {
            AddRun(sweep.from, x, was > 0, sweep.deep_from, sweep.deep_to,
                   m_lines[static_cast<std::size_t>(s)].weight);
        } else if (was == 1 || was == -1) {
            if (sweep.deep_from == sweep.deep_to) sweep.deep_from = x;
        } else {
            sweep.deep_to = x;
        }
    }
    if (kKeep) sweep.w = w;
}

template <bool kEntered>
inline void OverlapCoverage::SweepOne(const Piece& p, std::uint32_t swept, const int* entry)
{
    // One crossing on each line: only stepped on.
    Crossing c{p.x, EdgeOf(p.edge).slope, p.edge, p.dir, p.last};
    const int stop = std::min<int>(32 - __builtin_clz(swept), p.last);
    const double* const steps = m_steps;
    for (int s = p.first; s < stop;) {
        if (swept >> s & 1u)
            SweepLine<!kEntered>(s, kEntered ? entry[s] : m_sweeps[static_cast<std::size_t>(s)].w,
                                 &c, 1);
        if (++s == stop) break;
        c.x = c.x + c.slope * steps[s];
    }
}

void OverlapCoverage::SweepPieces(const Piece* pieces, std::size_t n, std::uint32_t swept,
                                  const int* entry)
{
    if (n == 0 || swept == 0) return;
    if (entry)
        SweepPiecesFrom<true>(pieces, n, swept, entry);
    else
        SweepPiecesFrom<false>(pieces, n, swept, entry);
}

template <bool kEntered>
void OverlapCoverage::SweepPiecesFrom(const Piece* pieces, std::size_t n, std::uint32_t swept,
                                      const int* entry)
{
    // The crossings of the pieces, line by line in order (each line's from those of the line
    // before, moved on): an edge's crossings are stepped from line to line as the lines were
    // swept whole, and where two cross a line at the same point they keep the order they had.
    const int end = 32 - __builtin_clz(swept);  // after the last line swept
    const double* const steps = m_steps;
    // The winding line s enters with.
    const auto entered = [&](int s) {
        return kEntered ? entry[s] : m_sweeps[static_cast<std::size_t>(s)].w;
    };
    if (n == 1 && !m_in_full) {
        SweepOne<kEntered>(pieces[0], swept, entry);
        return;
    }
    if (n == 2 && !m_in_full) {
        // Each stepped on while it lasts, the two in order on the lines both cross.
        Crossing c[2];
        int first[2];
        for (int i = 0; i < 2; ++i) {
            const Piece& p = pieces[i];
            c[i] = Crossing{p.x, EdgeOf(p.edge).slope, p.edge, p.dir, p.last};
            first[i] = p.first;
        }
        const int stop = std::min(end, std::max(c[0].last, c[1].last));
        for (int s = std::min(first[0], first[1]); s < stop; ++s) {
            const bool on0 = s >= first[0] && s < c[0].last;
            const bool on1 = s >= first[1] && s < c[1].last;
            if (s > first[0] || s > first[1]) {
                const double step = steps[s];
                if (on0 && s > first[0]) c[0].x = c[0].x + c[0].slope * step;
                if (on1 && s > first[1]) c[1].x = c[1].x + c[1].slope * step;
            }
            if (!(swept >> s & 1u)) continue;
            if (on0 && on1) {
                const bool swap = c[1].x != c[0].x
                                      ? c[1].x < c[0].x
                                      : ComesFirst(EdgeOf(c[1].edge), EdgeOf(c[0].edge), s);
                if (swap) {
                    const Crossing pair[2] = {c[1], c[0]};
                    SweepLine<!kEntered>(s, entered(s), pair, 2);
                } else {
                    SweepLine<!kEntered>(s, entered(s), c, 2);
                }
            } else if (on0 || on1) {
                SweepLine<!kEntered>(s, entered(s), on0 ? &c[0] : &c[1], 1);
            }
        }
        return;
    }
    // The pieces by the line they start at, each as that line (the high half) and its index.
    if (m_entering.size() < n) m_entering.resize(n);
    std::uint64_t* const order = m_entering.data();
    const auto key = [pieces](std::size_t i) {
        return static_cast<std::uint64_t>(pieces[i].first) << 32 | i;
    };
    if (n <= 64) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t k = key(i);
            std::size_t at = i;
            while (at > 0 && order[at - 1] > k) {
                order[at] = order[at - 1];
                --at;
            }
            order[at] = k;
        }
    } else {
        m_by_first.assign(kMaxLines + 1, 0);
        for (std::size_t i = 0; i < n; ++i) ++m_by_first[pieces[i].first + 1u];
        for (std::size_t s = 1; s <= kMaxLines; ++s) m_by_first[s] += m_by_first[s - 1];
        for (std::size_t i = 0; i < n; ++i) order[m_by_first[pieces[i].first]++] = key(i);
    }
    const auto first_of = [order](std::size_t k) { return static_cast<int>(order[k] >> 32); };
    const auto piece_of = [pieces, order](std::size_t k) -> const Piece& {
        return pieces[static_cast<std::uint32_t>(order[k])];
    };
    if (m_live.size() < n) m_live.resize(n);
    Crossing* const live = m_live.data();
    std::size_t count = 0;
    std::size_t next = 0;
    int next_first = first_of(0);  // the line the next piece to come in starts at
    int ending = kMaxLines;        // the first line some crossing of live does not reach
    for (int s = next_first; s < end; ++s) {
        const auto before = [&](const Crossing& a, const Crossing& b) {
            if (a.x != b.x) return a.x < b.x;
            return ComesFirst(EdgeOf(a.edge), EdgeOf(b.edge), s);
        };
        if (count) {
            // On to this line, those that end before it left out, in order again (they move
            // little from one line to the next).
            if (s >= ending) {
                std::size_t kept = 0;
                ending = kMaxLines;
                for (std::size_t k = 0; k < count; ++k) {
                    if (s >= live[k].last) continue;
                    ending = std::min(ending, live[k].last);
                    live[kept++] = live[k];
                }
                count = kept;
            }
            const double step = steps[s];
            live[0].x = live[0].x + live[0].slope * step;
            for (std::size_t k = 1; k < count; ++k) {
                live[k].x = live[k].x + live[k].slope * step;
                if (live[k - 1].x < live[k].x || !before(live[k], live[k - 1])) continue;
                const Crossing moved = live[k];
                std::size_t at = k;
                do {
                    live[at] = live[at - 1];
                    --at;
                } while (at > 0 && before(moved, live[at - 1]));
                live[at] = moved;
            }
        }
        // Those that start at this line come in: one by one while few, else ordered and merged.
        if (s == next_first) {
            std::size_t batch = next;
            while (batch < n && first_of(batch) == s) ++batch;
            next_first = batch < n ? first_of(batch) : kMaxLines;
            if (batch - next <= 16) {
                for (; next < batch; ++next) {
                    const Piece& p = piece_of(next);
                    const Crossing item{p.x, EdgeOf(p.edge).slope, p.edge, p.dir, p.last};
                    ending = std::min<int>(ending, p.last);
                    std::size_t at = count++;
                    while (at > 0 && before(item, live[at - 1])) {
                        live[at] = live[at - 1];
                        --at;
                    }
                    live[at] = item;
                }
            } else {
                m_new.clear();
                for (; next < batch; ++next) {
                    const Piece& p = piece_of(next);
                    m_new.push_back(Crossing{p.x, EdgeOf(p.edge).slope, p.edge, p.dir, p.last});
                    ending = std::min<int>(ending, p.last);
                }
                std::sort(m_new.begin(), m_new.end(), before);
                m_merged.resize(count + m_new.size());
                std::merge(live, live + count, m_new.begin(), m_new.end(), m_merged.begin(),
                           before);
                count = m_merged.size();
                std::copy(m_merged.begin(), m_merged.end(), live);
            }
        }
        if (!(swept >> s & 1u)) continue;
        SweepLine<!kEntered>(s, entered(s), live, count);
    }
}

inline int OverlapCoverage::LineAt(long long y) const
{
    // With equal strips, at kStrip * (k + 1/2) the first k with 2 * d <= (2 k + 1) * kStrip;
    // else where y ends a strip (every edge's end inside the row does). (y lies below the top.)
    const unsigned d = static_cast<unsigned>(y - m_top);
    if (m_even_lines) return static_cast<int>((2 * d + kStrip - 1) / (2 * kStrip));
    // The first cut at or below d, from the top of d's strip (a cut itself).
    int k = m_strip_cut[d / kStrip];
    while (m_ends[static_cast<std::size_t>(k)] < static_cast<int>(d)) ++k;
    return k;
}

void OverlapCoverage::CountLeftEdges(int lines)
{
    const long long top = m_top;
    const long long bottom = top + kCellScale;
    const auto by_end = [](const LeftEdge& a, const LeftEdge& b) { return a.yb > b.yb; };
    // Those crossing whole rows that end above the row's bottom cross part of it, or none.
    m_left_part.clear();
    while (!m_left_through.empty() && m_left_through.front().yb < bottom) {
        const LeftEdge e = m_left_through.front();
        std::pop_heap(m_left_through.begin(), m_left_through.end(), by_end);
        m_left_through.pop_back();
        m_left_through_dir -= e.dir;
        if (e.yb > top) m_left_part.push_back(e);
    }
    // Those taken in at the row: through the whole row, else through part of it (and through
    // whole rows from the next on when they reach below it).
    std::size_t later = 0;
    for (const LeftEdge& e : m_left_new) {
        if (e.ya <= top && e.yb >= bottom) {
            m_left_through.push_back(e);
            std::push_heap(m_left_through.begin(), m_left_through.end(), by_end);
            m_left_through_dir += e.dir;
            continue;
        }
        m_left_part.push_back(e);
        if (e.yb >= bottom) m_left_new[later++] = e;
    }
    // Their winding counts for every span, on the lines each crosses (found as CountCrossings
    // finds them).
    int* const from = m_winding_from.data();
    from[0] += m_left_through_dir;
    from[lines] -= m_left_through_dir;
    for (const LeftEdge& e : m_left_part) {
        const int first = e.ya <= top ? 0 : LineAt(e.ya);
        const int last = e.yb >= bottom ? lines : LineAt(e.yb);
        if (first >= last) continue;
        from[first] += e.dir;
        from[last] -= e.dir;
    }
    for (std::size_t i = 0; i < later; ++i) {
        m_left_through.push_back(m_left_new[i]);
        std::push_heap(m_left_through.begin(), m_left_through.end(), by_end);
        m_left_through_dir += m_left_new[i].dir;
    }
    m_left_new.clear();
}

long long OverlapCoverage::LastRowInColumn(const Active& e, long long column, long long bottom)
{
    // The row ending at b keeps it in the column while its x at b stays inside the column with
    // the margin (the left side for a falling x, the right for a rising one: its x at the row's
    // top, or at its upper end, lies between those at the bottom of this row and of that). Found as
    // CountCrossings finds it (the same operations on the same operands), x moves only one way as b
    // grows, so that every row between keeps it there too. From an estimate of the bottom where it
    // leaves, stepped back while it is found outside there.
    const long long last = static_cast<long long>(e.yb) >> kCellShift << kCellShift;
    if (last <= bottom) return bottom;
    const double ya = e.ya;
    const double slope = e.slope;
    const bool rising = slope >= 0;
    const double bound = static_cast<double>((rising ? column + 1 : column) * kCellScale);
    const auto inside = [&](long long b) {
        const double x = e.xa + (static_cast<double>(b) - ya) * slope;
        return rising ? x + kColumnMargin < bound : x - kColumnMargin >= bound;
    };
    long long b = last;
    if (slope != 0) {
        const double leave =
            ya + (bound - (rising ? kColumnMargin : -kColumnMargin) - e.xa) / slope;
        if (leave < static_cast<double>(last)) {
            if (!(leave >= static_cast<double>(bottom))) return bottom;
            b = static_cast<long long>(leave) >> kCellShift << kCellShift;
        }
    }
    for (int tries = 0; tries < 3 && b > bottom; ++tries, b -= kCellScale)
        if (inside(b)) return b;
    return bottom;
}

void OverlapCoverage::CountStayingWinding(int lines)
{
    // Each span has those from the first column of the span before (or the first of all) to
    // the first of its own, as CountCrossings gives the winding of the edges there.
    const std::size_t stride = static_cast<std::size_t>(lines) + 1;
    const auto dirs_before = [this](long long c) {
        const std::size_t end = static_cast<std::size_t>(
            std::clamp<long long>(c, 0, static_cast<long long>(m_stay_up.size())));
        int sum = 0;
        for (std::size_t b = 0; b < end / kStayBlock; ++b) sum += m_stay_block_dirs[b];
        for (std::size_t t = end / kStayBlock * kStayBlock; t < end; ++t)
            sum += m_stay_up[t] - m_stay_down[t];
        return sum;
    };
    int before = 0;
    for (std::size_t k = 0; k < m_spans.size(); ++k) {
        const int upto = dirs_before(static_cast<long long>(m_spans[k].x1) - m_min_x);
        m_winding_from[k * stride] += upto - before;
        m_winding_from[k * stride + static_cast<std::size_t>(lines)] -= upto - before;
        before = upto;
    }
}

void OverlapCoverage::CountCrossings(int lines)
{
    // Each edge that crosses a line reaches the spans its columns in the row reach; one wholly
    // left of a span adds its winding there on the lines it crosses, and one wholly right of it
    // changes nothing there. (A margin of a few units covers the rounding of the crossings.)
    // Its crossings are counted in their columns: an edge in one column is listed there, one
    // whose crossings pass from column to column is cut into pieces, each kept. Edges that
    // ended above the row leave.
    const std::size_t stride = static_cast<std::size_t>(lines) + 1;
    m_winding_from.assign(m_spans.size() * stride, 0);
    if (m_outside.size() < m_spans.size()) m_outside.resize(m_spans.size());
    for (std::size_t k = 0; k < m_spans.size(); ++k) m_outside[k].clear();
    m_cut.clear();
    CountLeftEdges(lines);
    if (StayingCount() != 0) CountStayingWinding(lines);
    // With one span (as often) its bounds take the place of the lookup by column.
    if (m_spans.size() == 1)
        CountEdges<true>(lines);
    else
        CountEdges<false>(lines);
}

template <bool kOneSpan>
void OverlapCoverage::CountEdges(int lines)
{
    const long long top = m_top;
    const long long bottom = top + kCellScale;
    const double top_y = static_cast<double>(top);
    const double bottom_y = static_cast<double>(bottom);
    // The counts by column (kept in locals: the stores to the edges' lines may alias members).
    int* const up = m_up.data();
    int* const down = m_down.data();
    std::uint32_t* const column_count = m_column_count.data();
    std::uint32_t* const column_edges = m_column_edges.data();
    std::uint32_t* const next_edge = m_next_edge.data();
    const long long min_x = m_min_x;
    // A piece in column c (from m_min_x): its crossings counted, by direction and line.
    const auto count = [&](std::size_t i, int dir, int first, int last) {
        int* const d = (dir > 0 ? up : down) + i * kCountStride;
        ++d[first];
        --d[last];
        ++column_count[i];
    };
    const Line* const line = m_lines.data();
    const double* const steps = m_steps;

    const std::size_t stride = static_cast<std::size_t>(lines) + 1;
    int* const winding_from = m_winding_from.data();
    // Where the edges found to stay in their column are noted.
    if (m_to_stay.size() < m_active.size()) m_to_stay.resize(m_active.capacity());
    std::uint32_t* const to_stay = m_to_stay.data();
    std::size_t found = 0;
    // (Those that ended above the row leave, the last taking the place of each.)
    Active* const edges = m_active.data();
    std::size_t active = m_active.size();
    // The spans by column: per column the span it lies in, or -1 - the next one (a column
    // beyond the first or last span as the one next to it).
    const std::size_t spans = kOneSpan ? 1 : m_spans.size();
    // (Columns from m_min_x.)
    const long long base = m_spans.front().x1 - 1LL - min_x;
    const long long far = m_spans.back().x2 + 1LL - min_x;
    const int* const span_of = m_span_of.data();
    const auto span_at = [&](long long c) {
        if constexpr (kOneSpan) return c <= base ? -1 : c >= far ? -2 : 0;
        return span_of[std::clamp(c, base, far) - base];
    };
    // Edge i in column c (from m_min_x) throughout, crossing lines first .. last - 1: inside
    // span k, else between spans (or beyond them).
    const auto in_column = [&](std::size_t i, long long c, int dir, int first, int last) {
        const int k = span_at(c);
        const std::size_t reach_end = static_cast<std::size_t>(k >= 0 ? k + 1 : -1 - k);
        if (reach_end < spans) {
            int* const from = winding_from + reach_end * stride;
            from[first] += dir;
            from[last] -= dir;
        }
        if (k < 0) return;
        const std::size_t column = static_cast<std::size_t>(c);
        next_edge[i] = column_edges[column];
        column_edges[column] = static_cast<std::uint32_t>(i);
        count(column, dir, first, last);
    };
    for (std::size_t i = 0; i < active; ++i) {
        Active& e = edges[i];
        // Through the whole row in the column of the rows before.
        if (bottom <= e.stay) {
            e.first = 0;
            e.last = static_cast<std::uint8_t>(lines);
            in_column(i, e.column, e.dir, 0, lines);
            continue;
        }
        if (e.yb <= top) {
            e = edges[--active];
            --i;
            continue;
        }
        // The lines it crosses, and its x at the row's top and bottom or at its ends inside
        // (at its upper end, xa + (ya - ya) * slope: xa).
        int first = 0;
        int last = lines;
        const double ya = e.ya;
        double x_top = e.xa;
        if (e.ya > top)
            first = LineAt(e.ya);
        else
            x_top = e.xa + (top_y - ya) * e.slope;
        double x_bottom;
        if (e.yb >= bottom) {
            x_bottom = e.xa + (bottom_y - ya) * e.slope;
        } else {
            last = LineAt(e.yb);
            x_bottom = e.xa + (static_cast<double>(e.yb) - ya) * e.slope;
        }
        e.first = static_cast<std::uint8_t>(first);
        e.last = static_cast<std::uint8_t>(last);
        if (first >= last) continue;
        const int dir = e.dir;
        // Its columns c1 .. c2 (the same when the right end lies left of column c1's right
        // side).
        const long long c1 = Floor(std::min(x_top, x_bottom) - kColumnMargin) >> kCellShift;
        const double right = std::max(x_top, x_bottom) + kColumnMargin;
        if (right < static_cast<double>((c1 + 1) * kCellScale)) {
            // Through the row's bottom: so through the rows after while they keep it there.
            if (e.yb >= bottom) {
                const long long stay = LastRowInColumn(e, c1, bottom);
                if (stay > bottom) {
                    e.stay = static_cast<int>(stay);
                    e.column = static_cast<int>(c1 - min_x);
                    // (Those staying for a few rows only are left: taking them out and back
                    // costs more.)
                    if (stay - bottom >= kStayRows * kCellScale)
                        to_stay[found++] = static_cast<std::uint32_t>(i);
                }
            }
            in_column(i, c1 - min_x, dir, first, last);
            continue;
        }
        const long long c2 = Floor(right) >> kCellShift;
        const int k1 = span_at(c1 - min_x);
        const int k2 = span_at(c2 - min_x);
        const std::size_t k = static_cast<std::size_t>(k1 >= 0 ? k1 : -1 - k1);
        const std::size_t reach_end = static_cast<std::size_t>(k2 >= 0 ? k2 + 1 : -1 - k2);
        if (reach_end < spans) {
            int* const from = winding_from + reach_end * stride;
            from[first] += dir;
            from[last] -= dir;
        }
        if (k == reach_end) continue;
        const auto add = [&](const Piece& piece) {
            for (std::size_t n = k; n < reach_end; ++n) {
                const Span& sp = m_spans[n];
                if (piece.pixel >= sp.x1 && piece.pixel <= sp.x2) {
                    m_cut.push_back(piece);
                    count(static_cast<std::size_t>(piece.pixel - min_x), piece.dir, piece.first,
                          piece.last);
                } else {
                    m_outside[n].push_back(piece);
                }
            }
        };
        // Stepped line by line, a piece ending where a crossing leaves the column of the
        // piece's first (between lo and hi, the store's units).
        // (The lines go down, so x moves only one way: right where the slope is positive.)
        const double slope = e.slope;
        double x = e.xa + (line[first].y - ya) * slope;
        int s0 = first;
        long long x0_column = Floor(x) >> kCellShift;
        double x0 = x;
        const auto next_piece = [&](int s) {
            add(Piece{x0, static_cast<std::uint32_t>(i), static_cast<int>(x0_column),
                      static_cast<std::uint8_t>(s0), static_cast<std::uint8_t>(s),
                      static_cast<std::int8_t>(dir)});
            s0 = s;
            x0_column = Floor(x) >> kCellShift;
            x0 = x;
        };
        if (slope > 0) {
            double hi = static_cast<double>((x0_column + 1) * kCellScale);
            for (int s = first + 1; s < last; ++s) {
                x = x + slope * steps[s];
                if (x < hi) continue;
                next_piece(s);
                hi = static_cast<double>((x0_column + 1) * kCellScale);
            }
        } else {
            double lo = static_cast<double>(x0_column * kCellScale);
            for (int s = first + 1; s < last; ++s) {
                x = x + slope * steps[s];
                if (x >= lo) continue;
                next_piece(s);
                lo = static_cast<double>(x0_column * kCellScale);
            }
        }
        add(Piece{x0, static_cast<std::uint32_t>(i), static_cast<int>(x0_column),
                  static_cast<std::uint8_t>(s0), static_cast<std::uint8_t>(last),
                  static_cast<std::int8_t>(dir)});
    }
    m_active.resize(active);
    m_to_stay_count = found;
}

void OverlapCoverage::FindHotColumns(std::size_t k, int lines)
{
    const Span& span = m_spans[k];
    const std::size_t row = k * static_cast<std::size_t>(lines);
    // The winding of the edges wholly left of the span, then of those that reach it from the
    // left, on each line.
    int left = 0;
    for (int s = 0; s < lines; ++s) {
        left += m_left_winding[static_cast<std::size_t>(s)];
        m_span_left[row + static_cast<std::size_t>(s)] = left;
        m_winding[static_cast<std::size_t>(s)] = left;
    }
    std::vector<Piece>& outside = m_outside[k];
    const auto right_side = std::partition(outside.begin(), outside.end(),
                                           [&](const Piece& p) { return p.pixel < span.x1; });
    m_right_from[k] = static_cast<std::uint32_t>(right_side - outside.begin());
    for (auto p = outside.begin(); p != right_side; ++p)
        for (int s = p->first; s < p->last; ++s) m_winding[static_cast<std::size_t>(s)] += p->dir;

    // Column by column, the winding of each line at its left side and the crossings of either
    // direction in it bound the winding inside it. A line on which it stays 2 or more (or -2 or
    // less) whatever the order of the crossings neither starts nor ends a run there, nor the
    // deep part of one; only the other lines with crossings are swept there, in order.
    m_span_hot[k] = static_cast<std::uint32_t>(m_hot_columns.size());
    int* const winding = m_winding.data();
    std::uint32_t* const counts = m_column_count.data();
    int* const up_counts = m_up.data();
    int* const down_counts = m_down.data();
#ifdef __SSE2__
    // While the edges through the row number no more than 32767, no count of a column's
    // crossings, no winding of a line and no winding with a column's crossings of either
    // direction added can pass 16 bits (each edge adds at most one to each, and the edges of a
    // column's crossings are not among those left of it): the columns are taken eight lines at
    // a time in 16 bits, the windings kept so (and as ints again at the span's right side);
    // past that, a line at a time in ints.
    const bool narrow =
        m_active.size() + StayingCount() + m_left_through.size() + m_left_part.size() <=
        std::size_t{32767};
    // (The lines past the last, to a multiple of eight, are never read.)
    alignas(16) std::int16_t narrow_winding[kMaxLines];
    alignas(16) std::int16_t narrow_entered[kMaxLines];
    if (narrow)
        for (int s = 0; s < lines; s += 8)
            _mm_store_si128(
                reinterpret_cast<__m128i*>(narrow_winding + s),
                _mm_packs_epi32(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(winding + s)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(winding + s + 4))));
    const __m128i zero = _mm_setzero_si128();
#endif
    // The columns with crossings, found sixteen at a time (the counts reach fifteen beyond the
    // last column, all 0), a bit each; the winding changes in no other column.
    const std::size_t span_first = static_cast<std::size_t>(span.x1 - m_min_x);
    const std::size_t span_end = static_cast<std::size_t>(span.x2 - m_min_x) + 1;
    for (std::size_t group = span_first; group < span_end; group += 16) {
        std::uint32_t found;
#ifdef __SSE2__
        const __m128i* const q = reinterpret_cast<const __m128i*>(counts + group);
        const __m128i none =
            _mm_packs_epi16(_mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(q), zero),
                                            _mm_cmpeq_epi32(_mm_loadu_si128(q + 1), zero)),
                            _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(q + 2), zero),
                                            _mm_cmpeq_epi32(_mm_loadu_si128(q + 3), zero)));
        found = ~static_cast<std::uint32_t>(_mm_movemask_epi8(none)) & 0xFFFFu;
#else
        found = 0;
        for (std::size_t j = 0; j < 16; ++j)
            if (counts[group + j] != 0) found |= 1u << j;
#endif
        if (span_end - group < 16) found &= (1u << (span_end - group)) - 1;
        if (found == 0) continue;
        // Room for the windings the lines enter each of them with.
        if (m_hot_winding.size() < m_hot_winding_used + 16 * kMaxLines)
            m_hot_winding.resize(
                std::max(2 * m_hot_winding.size(), m_hot_winding_used + 16 * kMaxLines));
        for (; found != 0; found &= found - 1) {
            const std::size_t i = group + static_cast<std::size_t>(__builtin_ctz(found));
            const std::uint32_t pieces = counts[i];
            // (The staying edges cross every line: they start the sums.)
            const int stay_up = m_stay_up[i];
            const int stay_down = m_stay_down[i];
            counts[i] = static_cast<std::uint32_t>(stay_up + stay_down);
            int* const up = up_counts + i * kCountStride;
            int* const down = down_counts + i * kCountStride;
            std::uint32_t hot = 0;
            // The windings the lines enter the column with, kept if some line is swept.
            const std::size_t at = m_hot_winding_used;
            int* const entered = m_hot_winding.data() + at;
#ifdef __SSE2__
            if (narrow) {
                // Eight lines at a time, as below.
                __m128i rising_before = _mm_set1_epi16(static_cast<std::int16_t>(stay_up));
                __m128i falling_before = _mm_set1_epi16(static_cast<std::int16_t>(stay_down));
                const __m128i two = _mm_set1_epi16(2);
                const __m128i minus_two = _mm_set1_epi16(-2);
                for (int s = 0; s < lines; s += 8) {
                    const __m128i* const u = reinterpret_cast<const __m128i*>(up + s);
                    const __m128i* const d = reinterpret_cast<const __m128i*>(down + s);
                    __m128i rising = _mm_packs_epi32(_mm_loadu_si128(u), _mm_loadu_si128(u + 1));
                    __m128i falling = _mm_packs_epi32(_mm_loadu_si128(d), _mm_loadu_si128(d + 1));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(up + s), zero);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(up + s + 4), zero);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(down + s), zero);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(down + s + 4), zero);
                    rising = _mm_add_epi16(rising, _mm_slli_si128(rising, 2));
                    rising = _mm_add_epi16(rising, _mm_slli_si128(rising, 4));
                    rising = _mm_add_epi16(rising, _mm_slli_si128(rising, 8));
                    rising = _mm_add_epi16(rising, rising_before);
                    falling = _mm_add_epi16(falling, _mm_slli_si128(falling, 2));
                    falling = _mm_add_epi16(falling, _mm_slli_si128(falling, 4));
                    falling = _mm_add_epi16(falling, _mm_slli_si128(falling, 8));
                    falling = _mm_add_epi16(falling, falling_before);
                    if (s + 8 < lines) {
                        rising_before = _mm_shufflehi_epi16(rising, 0xFF);
                        rising_before = _mm_unpackhi_epi64(rising_before, rising_before);
                        falling_before = _mm_shufflehi_epi16(falling, 0xFF);
                        falling_before = _mm_unpackhi_epi64(falling_before, falling_before);
                    }
                    __m128i* const wp = reinterpret_cast<__m128i*>(narrow_winding + s);
                    const __m128i w = _mm_load_si128(wp);
                    _mm_store_si128(reinterpret_cast<__m128i*>(narrow_entered + s), w);
                    const __m128i no_crossing =
                        _mm_cmpeq_epi16(_mm_or_si128(rising, falling), zero);
                    const __m128i low = _mm_cmplt_epi16(_mm_sub_epi16(w, falling), two);
                    const __m128i high = _mm_cmpgt_epi16(_mm_add_epi16(w, rising), minus_two);
                    const __m128i to_sweep =
                        _mm_andnot_si128(no_crossing, _mm_and_si128(low, high));
                    hot |= (static_cast<std::uint32_t>(
                               _mm_movemask_epi8(_mm_packs_epi16(to_sweep, zero))))
                           << s;
                    _mm_store_si128(wp, _mm_sub_epi16(_mm_add_epi16(w, rising), falling));
                }
                if (lines < 32) hot &= (1u << lines) - 1;
                if (hot)
                    for (int s = 0; s < lines; s += 8) {
                        const __m128i w =
                            _mm_load_si128(reinterpret_cast<const __m128i*>(narrow_entered + s));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(entered + s),
                                         _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(entered + s + 4),
                                         _mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16));
                    }
            } else
#endif
            {
                // A line at a time: the counts summed up to each line, the lines to sweep,
                // and the winding on at the right side.
                int rising = stay_up;
                int falling = stay_down;
                for (int s = 0; s < lines; ++s) {
                    rising += up[s];
                    falling += down[s];
                    up[s] = 0;
                    down[s] = 0;
                    const int w = winding[s];
                    entered[s] = w;
                    if ((rising | falling) != 0 && w - falling < 2 && w + rising > -2)
                        hot |= 1u << s;
                    winding[s] = w + rising - falling;
                }
            }
            up[lines] = 0;
            down[lines] = 0;
            const int x = static_cast<int>(i) + m_min_x;
            if (hot) {
                m_hot_winding_used = at + static_cast<std::size_t>(lines);
                m_hot_columns.push_back(
                    HotColumn{x, hot, static_cast<std::uint32_t>(at), 0, pieces});
                m_column_hot[i] = 1;
            } else {
                m_column_edges[i] = kNoEdge;
            }
        }
    }
#ifdef __SSE2__
    if (narrow)
        for (int s = 0; s < lines; s += 8) {
            const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(narrow_winding + s));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(winding + s),
                             _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(winding + s + 4),
                             _mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16));
        }
#endif
    for (int s = 0; s < lines; ++s) m_span_right[row + static_cast<std::size_t>(s)] = winding[s];
}

void OverlapCoverage::GatherHotPieces()
{
    // The pieces in the columns to sweep, by column: the edges listed in one column, then the
    // pieces cut from the others (as many as the column's count leaves), in one pass over them.
    // (Through pointers held here: the stores of the pieces' bytes would have them read again.)
    std::size_t total = 0;
    for (const HotColumn& h : m_hot_columns) total += h.end;
    if (m_pieces.size() < total) m_pieces.resize(std::max(2 * m_pieces.size(), total));
    Piece* const pieces = m_pieces.data();
    const Active* const active = m_active.data();
    const Line* const lines = m_lines.data();
    const std::uint32_t* const next_edge = m_next_edge.data();
    std::uint32_t* const column_edges = m_column_edges.data();
    std::uint32_t* const column_count = m_column_count.data();
    std::uint8_t* const column_hot = m_column_hot.data();
    const int min_x = m_min_x;
    const std::size_t row_lines = m_lines.size();
    std::uint32_t at = 0;
    for (HotColumn& h : m_hot_columns) {
        const std::size_t i = static_cast<std::size_t>(h.x - min_x);
        const std::uint32_t count = h.end;
        h.begin = at;
        for (std::uint32_t e = column_edges[i]; e != kNoEdge; e = next_edge[e]) {
            const Active& a = active[e];
            pieces[at++] =
                Piece{a.xa + (lines[a.first].y - a.ya) * a.slope, e, h.x, a.first, a.last, a.dir};
        }
        column_edges[i] = kNoEdge;
        for (std::uint32_t e = m_stay_head[i]; e != kNoEdge; e = m_staying_next[e]) {
            const Active& a = m_staying[e];
            pieces[at++] = Piece{a.xa + (lines[0].y - a.ya) * a.slope, e | kStaying, h.x, 0,
                                 static_cast<std::uint8_t>(row_lines), a.dir};
        }
        column_count[i] = at;
        h.end = h.begin + count;
        at = h.end;
    }
    for (const Piece& p : m_cut) {
        const std::size_t i = static_cast<std::size_t>(p.pixel - min_x);
        if (column_hot[i]) pieces[column_count[i]++] = p;
    }
    for (const HotColumn& h : m_hot_columns) {
        const std::size_t i = static_cast<std::size_t>(h.x - min_x);
        column_count[i] = static_cast<std::uint32_t>(m_stay_up[i] + m_stay_down[i]);
        column_hot[i] = 0;
    }
}

void OverlapCoverage::SweepSpan(std::size_t k, int lines)
{
    // Beyond every crossing: where a run reaches past the span's edges.
    constexpr long long kFar = 1LL << 60;
    const Span& span = m_spans[k];
    m_left = static_cast<long long>(span.x1) * kCellScale;
    m_right = static_cast<long long>(span.x2 + 1) * kCellScale;
    const std::size_t row = k * static_cast<std::size_t>(lines);
    for (int s = 0; s < lines; ++s)
        m_sweeps[static_cast<std::size_t>(s)] =
            Sweep{-kFar, -kFar, -kFar, m_span_left[row + static_cast<std::size_t>(s)]};
    // The crossings left of the span of the edges that reach it, then the lines to sweep in
    // each column, then the crossings right of the span.
    const std::uint32_t all = lines == 32 ? ~0u : (1u << lines) - 1;
    const std::vector<Piece>& outside = m_outside[k];
    SweepPieces(outside.data(), m_right_from[k], all, nullptr);
    const std::size_t hot_end = k + 1 < m_spans.size() ? m_span_hot[k + 1] : m_hot_columns.size();
    for (std::size_t h = m_span_hot[k]; h < hot_end; ++h) {
        const HotColumn& column = m_hot_columns[h];
        // (Each has some piece and some line to sweep.)
        SweepPiecesFrom<true>(m_pieces.data() + column.begin, column.end - column.begin,
                              column.lines, m_hot_winding.data() + column.winding);
    }
    for (int s = 0; s < lines; ++s)
        m_sweeps[static_cast<std::size_t>(s)].w = m_span_right[row + static_cast<std::size_t>(s)];
    SweepPieces(outside.data() + m_right_from[k], outside.size() - m_right_from[k], all, nullptr);
    // A run on past the span (its edges wholly right of it).
    for (int s = 0; s < lines; ++s) {
        const Sweep& sweep = m_sweeps[static_cast<std::size_t>(s)];
        const int w = sweep.w;
        if (w != 0)
            AddRun(sweep.from, kFar, w > 0, sweep.deep_from, w > 1 || w < -1 ? kFar : sweep.deep_to,
                   m_lines[static_cast<std::size_t>(s)].weight);
    }
}

bool OverlapCoverage::FindSpans(int y)
{
    // The areas through the row, kept in order of their left sides, and the runs of columns
    // they span: those of the row before while no area comes or goes, or they span the same.
    const Area* const areas = m_areas.data();
    std::size_t kept = 0;
    for (const std::uint32_t i : m_live_areas)
        if (areas[i].y2 >= y) m_live_areas[kept++] = i;
    bool changed = !m_spans_found || kept < m_live_areas.size();
    m_live_areas.resize(kept);
    if (m_next_area < m_areas.size() && areas[m_next_area].y1 <= y) {
        m_new_areas.clear();
        for (; m_next_area < m_areas.size() && areas[m_next_area].y1 <= y; ++m_next_area)
            if (areas[m_next_area].y2 >= y)
                m_new_areas.push_back(static_cast<std::uint32_t>(m_next_area));
        if (!m_new_areas.empty()) {
            const auto by_left = [areas](std::uint32_t a, std::uint32_t b) {
                return areas[a].x1 < areas[b].x1;
            };
            std::sort(m_new_areas.begin(), m_new_areas.end(), by_left);
            m_merged_areas.resize(m_live_areas.size() + m_new_areas.size());
            std::merge(m_live_areas.begin(), m_live_areas.end(), m_new_areas.begin(),
                       m_new_areas.end(), m_merged_areas.begin(), by_left);
            m_live_areas.swap(m_merged_areas);
            changed = true;
        }
    }
    if (!changed) return !m_spans.empty();
    m_spans_found = true;
    // (In order of their left sides, each either joins the last run or starts one.)
    m_new_spans.clear();
    for (const std::uint32_t i : m_live_areas) {
        const Area& a = areas[i];
        const int x1 = std::max(a.x1, m_min_x);
        const int x2 = std::min(a.x2, m_max_x);
        if (x1 > x2) continue;
        if (!m_new_spans.empty() && x1 <= m_new_spans.back().x2 + 1)
            m_new_spans.back().x2 = std::max(m_new_spans.back().x2, x2);
        else
            m_new_spans.push_back(Span{x1, x2});
    }
    if (m_new_spans.size() == m_spans.size() &&
        std::equal(m_new_spans.begin(), m_new_spans.end(), m_spans.begin(),
                   [](const Span& a, const Span& b) { return a.x1 == b.x1 && a.x2 == b.x2; }))
        return !m_spans.empty();
    m_spans.swap(m_new_spans);
    if (m_spans.empty()) return false;
    // Each column from the one left of the first span to the one right of the last: the span
    // it lies in, or -1 - the next one.
    const int base = m_spans.front().x1 - 1;
    m_span_of.resize(static_cast<std::size_t>(m_spans.back().x2 - base) + 2);
    int next = base;
    for (std::size_t k = 0; k < m_spans.size(); ++k) {
        const Span& span = m_spans[k];
        std::fill(m_span_of.begin() + (next - base), m_span_of.begin() + (span.x1 - base),
                  -1 - static_cast<int>(k));
        std::fill(m_span_of.begin() + (span.x1 - base), m_span_of.begin() + (span.x2 - base) + 1,
                  static_cast<int>(k));
        next = span.x2 + 1;
    }
    std::fill(m_span_of.begin() + (next - base), m_span_of.end(),
              -1 - static_cast<int>(m_spans.size()));
    return true;
}

void OverlapCoverage::KeepAside(const Edge& edge, long long top, bool right)
{
    const int ya = std::min(edge.y1, edge.y2);
    const int yb = std::max(edge.y1, edge.y2);
    if (yb <= top) return;
    // Only its ends inside the rows count, to cut them; and left of the areas, its winding.
    for (const int end : {ya, yb}) {
        if (end <= top) continue;
        m_aside_ends.push_back(end);
        std::push_heap(m_aside_ends.begin(), m_aside_ends.end(), std::greater<>());
    }
    if (!right) m_left_new.push_back(LeftEdge{ya, yb, edge.y1 < edge.y2 ? 1 : -1});
}

void OverlapCoverage::UpdateActive(int y)
{
    const long long top = static_cast<long long>(y) * kCellScale;
    // Those that start above its bottom come in (rows passed over without sampling included),
    // rows before m_first_row taken as it and those after m_last_row as the one after it.
    const long long row_limit = y < m_first_row  ? std::numeric_limits<long long>::min()
                                : y > m_last_row ? std::numeric_limits<long long>::max()
                                                 : y;
    // (Held here: the stores to m_active may alias members.)
    const long long left_of_areas = m_left_of_areas;
    const long long right_of_areas = m_right_of_areas;
    std::uint32_t order = m_order;
    for (std::size_t b = 0; b < m_blocks_used; ++b) {
        const Edge* const edges = m_blocks[b].edges.data();
        const std::size_t size = m_blocks[b].size;
        std::size_t next = m_next[b];
        for (; next < size; ++next) {
            const Edge& edge = edges[next];
            const bool down = edge.y1 < edge.y2;
            const int ya = down ? edge.y1 : edge.y2;
            if (ya >> kCellShift > row_limit) break;
            // Wholly left or right of the areas' columns: kept out of m_active.
            if ((edge.x1 < left_of_areas && edge.x2 < left_of_areas) ||
                (edge.x1 >= right_of_areas && edge.x2 >= right_of_areas)) [[unlikely]] {
                KeepAside(edge, top, edge.x1 >= right_of_areas);
                continue;
            }
            const int yb = down ? edge.y2 : edge.y1;
            if (yb <= top) continue;
            const double xa = down ? edge.x1 : edge.x2;
            const double xb = down ? edge.x2 : edge.x1;
            const double slope = (xb - xa) / (static_cast<double>(yb) - ya);
            m_active.push_back(Active{slope, xa, ya, yb, std::numeric_limits<int>::min(), 0,
                                      order++, static_cast<std::int8_t>(down ? 1 : -1), 0, 0});
        }
        m_next[b] = next;
    }
    m_order = order;
}

void OverlapCoverage::CutRow(long long top, long long bottom)
{
    // The heights in the row where edges end (each once).
    m_ends.clear();
    bool few_ends = true;
    const auto add_end = [&](long long e) {
        if (e <= top || e >= bottom) return;
        const int d = static_cast<int>(e - top);
        std::uint64_t& bits = m_end_bits[static_cast<unsigned>(d) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (d & 63);
        if (d % kStrip == 0 || (bits & bit)) return;
        if (m_ends.size() == kMaxEnds) {
            few_ends = false;
            return;
        }
        bits |= bit;
        m_ends.push_back(d);
    };
    for (const Active& e : m_active) {
        add_end(e.ya);
        add_end(e.yb);
        if (!few_ends) break;
    }
    // Those of the edges kept out of m_active; the heights above the row are passed.
    while (!m_aside_ends.empty() && m_aside_ends.front() < bottom) {
        if (few_ends) add_end(m_aside_ends.front());
        std::pop_heap(m_aside_ends.begin(), m_aside_ends.end(), std::greater<>());
        m_aside_ends.pop_back();
    }
    for (const int d : m_ends) m_end_bits[static_cast<unsigned>(d) >> 6] = 0;

    // The row in strips of at most kStrip, cut also where edges end (while they end at few
    // heights), each sampled along its middle: between the cuts no edge ends, and the shape's
    // length along a line changes linearly but where edges cross or pass a pixel's side.
    if (!few_ends) m_ends.clear();
    m_even_lines = m_ends.empty();
    for (int k = 1; k < kSamples; ++k) m_ends.push_back(k * kStrip);
    m_ends.push_back(0);
    m_ends.push_back(kCellScale);
    std::sort(m_ends.begin(), m_ends.end());
    m_lines.clear();
    for (std::size_t k = 0; k + 1 < m_ends.size(); ++k)
        m_lines.push_back(Line{top + (m_ends[k] + m_ends[k + 1]) / 2.0, m_ends[k + 1] - m_ends[k]});
    static_assert(sizeof(m_steps) / sizeof(m_steps[0]) >= kMaxLines, "a step per line");
    for (std::size_t k = 1; k < m_lines.size(); ++k) m_steps[k] = m_lines[k].y - m_lines[k - 1].y;
    // Where each equal strip's top lies among the cuts.
    if (!m_even_lines)
        for (std::size_t k = 0, b = 0; k < m_ends.size(); ++k)
            if (m_ends[k] % kStrip == 0) m_strip_cut[b++] = static_cast<std::uint8_t>(k);
}

bool OverlapCoverage::SampleRow(int y)
{
    // The marks of the last row sampled.
    if (m_lo <= m_hi)
        std::fill(m_overlapped.begin() + (m_lo - m_min_x),
                  m_overlapped.begin() + (m_hi - m_min_x) + 1, std::uint8_t(0));
    m_lo = 0;
    m_hi = -1;
    if (!FindSpans(y)) return false;
    const int hi = m_spans.back().x2;

    // The edges through the row, the lines they cross, and their crossings by column.
    m_top = static_cast<long long>(y) * kCellScale;
    UpdateActive(y);
    UpdateStaying(m_top + kCellScale);
    if (m_next_edge.size() < m_active.size()) m_next_edge.resize(m_active.capacity());
    CutRow(m_top, m_top + kCellScale);
    const int lines = static_cast<int>(m_lines.size());
    const std::size_t spans = m_spans.size();
    m_counted = true;
    CountCrossings(lines);

    // Each span: the columns where some line is to be swept, then those lines' crossings in
    // order, and the runs between them within the span.
    m_left_winding.assign(static_cast<std::size_t>(lines) + 1, 0);
    // (Whole groups of eight lines, as FindHotColumns takes them.)
    m_winding.resize(static_cast<std::size_t>(kMaxLines));
    m_span_left.resize(spans * static_cast<std::size_t>(lines));
    m_span_right.resize(spans * static_cast<std::size_t>(lines));
    m_span_hot.resize(spans);
    m_right_from.resize(spans);
    m_hot_columns.clear();
    m_hot_winding_used = 0;
    for (std::size_t k = 0; k < spans; ++k) {
        const int* from_here = m_winding_from.data() + k * static_cast<std::size_t>(lines + 1);
        for (int s = 0; s <= lines; ++s)
            m_left_winding[static_cast<std::size_t>(s)] += from_here[s];
        FindHotColumns(k, lines);
    }
    m_counted = false;
    GatherHotPieces();
    m_run_first = static_cast<std::size_t>(hi - m_min_x) + 1;
    m_run_last = 0;
    m_sweeps.resize(static_cast<std::size_t>(lines));
    for (std::size_t k = 0; k < spans; ++k) SweepSpan(k, lines);
    // The row's pixels from the sums, only where the runs reach (all of it inside the spans,
    // and so the areas); the sums are emptied for the next row.
    if (m_run_first > m_run_last) return false;
    const std::size_t first = m_run_first;
    const std::size_t last = m_run_last;
    bool any = false;
    Sums run{};
    // (Through pointers held here: the stores of bytes would have them read again.)
    Sums* const sums_at = m_sums.data();
    std::uint8_t* const levels = m_level.data();
    std::uint8_t* const marks = m_overlapped.data();
#ifdef __SSE2__
    static_assert(sizeof(Sums) == 5 * sizeof(int), "Sums are five ints");
#endif
    // Whether pixel i's sums are all 0: no run changes there.
    const auto untouched = [sums_at](std::size_t i) {
#ifdef __SSE2__
        // (The first four sums at once, with the fifth.)
        const __m128i sums =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums_at + i)),
                         _mm_cvtsi32_si128(sums_at[i].negative));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(sums, _mm_setzero_si128())) == 0xFFFF;
#else
        const Sums& p = sums_at[i];
        return (p.partial | p.whole | p.deep | p.positive | p.negative) == 0;
#endif
    };
    for (std::size_t i = first; i <= last; ++i) {
        if (untouched(i)) {
            // So are the pixels after it up to the next one some run changes: while they are
            // many, passed over four at a time.
            std::size_t to = i + 1;
            while (to <= last && to - i < 8 && untouched(to)) ++to;
#ifdef __SSE2__
            while (to - i >= 8 && to + 4 <= last + 1) {
                const __m128i* const q = reinterpret_cast<const __m128i*>(sums_at + to);
                const __m128i four = _mm_or_si128(
                    _mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                    _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)),
                                 _mm_loadu_si128(q + 4)));
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, _mm_setzero_si128())) != 0xFFFF) break;
                to += 4;
            }
#endif
            // Their level and mark: those of the runs going on through them (at first none),
            // as the pixels before them leave the running sums.
            const long long whole = static_cast<long long>(run.whole) * kCellScale;
            const long long whole_level = (whole * 256 + kPixelArea / 2) / kPixelArea;
            const bool through_overlapped = run.deep > 0 || (run.positive > 0 && run.negative > 0);
            std::memset(levels + i, whole_level > 255 ? 255 : static_cast<int>(whole_level),
                        to - i);
            std::memset(marks + i, through_overlapped ? 1 : 0, to - i);
            if (to > last) break;
            // The pixel the pixels passed over end at is taken as any other: where no run
            // changes, that gives it the same level and mark as them.
            i = to;
        }
        Sums& p = sums_at[i];
        run.whole += p.whole;
        run.deep += p.deep;
        run.positive += p.positive;
        run.negative += p.negative;
        // Lengths (the store's units) times heights (the same), of a pixel's square in all.
        const long long inside = p.partial + static_cast<long long>(run.whole) * kCellScale;
        const long long level = (inside * 256 + kPixelArea / 2) / kPixelArea;
        levels[i] = static_cast<std::uint8_t>(level > 255 ? 255 : level);
        const bool overlapped = run.deep > 0 || (run.positive > 0 && run.negative > 0);
        marks[i] = overlapped ? 1 : 0;
        any = any || overlapped;
        p = Sums{};
    }
    m_sums[last + 1] = Sums{};
    m_lo = static_cast<int>(first) + m_min_x;
    m_hi = static_cast<int>(last) + m_min_x;
    return any;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
