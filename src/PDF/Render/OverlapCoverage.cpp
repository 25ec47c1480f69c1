#include "PDF/Render/OverlapCoverage.h"

#include "PDF/Render/CellStorage.h"

#include <algorithm>
#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

// The strips of a row are at most kStrip high.
constexpr int kStrip = kCellScale / OverlapCoverage::kSamples;
// A row whose edges end at more heights than this is sampled in equal strips only.
constexpr std::size_t kMaxEnds = OverlapCoverage::kSamples;
// Edges in the first block (64 KB) and in each later one (1 MB).
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kBlock = 65536;

// A pixel's area in the store's units.
constexpr long long kPixelArea = static_cast<long long>(kCellScale) * kCellScale;
// floor(v) for the coordinates of the store.
inline long long Floor(double v)
{
    const long long i = static_cast<long long>(v);
    return v < static_cast<double>(i) ? i - 1 : i;
}

// Orders v by less; a pass of insertions while v is nearly in order already (as the edges of
// one row are in the order of the row before), a full sort once that moves too much.
template <class T, class Less>
void SortNearlyOrdered(std::vector<T>& v, Less less)
{
    const std::size_t n = v.size();
    std::size_t budget = 4 * n + 64;
    for (std::size_t i = 1; i < n; ++i) {
        if (!less(v[i], v[i - 1])) continue;
        const T item = v[i];
        std::size_t at = i;
        do {
            v[at] = v[at - 1];
            --at;
        } while (at > 0 && less(item, v[at - 1]) && --budget > 0);
        v[at] = item;
        if (budget == 0) {
            std::sort(v.begin(), v.end(), less);
            return;
        }
    }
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
        block.capacity = m_blocks.empty() ? kFirstBlock : kBlock;
        block.edges.reset(new Edge[block.capacity]);
        m_blocks.push_back(std::move(block));
    }
    Block& block = m_blocks[m_blocks_used++];
    block.size = 0;
    m_block = block.edges.get();
    m_capacity = block.capacity;
    m_fill = 0;
}

void OverlapCoverage::RestartSweep()
{
    m_active.clear();
    m_live_areas.clear();
    m_next_area = 0;
    m_next.assign(m_blocks_used, 0);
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
    std::vector<std::uint32_t> counts;
    std::unique_ptr<Edge[]> sorted;
    std::size_t sorted_capacity = 0;
    for (std::size_t b = 0; b < m_blocks_used; ++b) {
        Block& block = m_blocks[b];
        Edge* const edges = block.edges.get();
        const std::size_t n = block.size;
        std::size_t lo = static_cast<std::size_t>(rows);
        std::size_t hi = 0;
        bool ordered = true;
        std::size_t prev = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = bucket(edges[i]);
            lo = std::min(lo, k);
            hi = std::max(hi, k);
            ordered = ordered && k >= prev;
            prev = k;
        }
        if (ordered) continue;
        // By counts of each row, the edges of a row keeping their order.
        counts.assign(hi - lo + 2, 0);
        for (std::size_t i = 0; i < n; ++i) ++counts[bucket(edges[i]) - lo + 1];
        for (std::size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
        if (sorted_capacity < n) {
            sorted.reset(new Edge[block.capacity]);
            sorted_capacity = block.capacity;
        }
        for (std::size_t i = 0; i < n; ++i) sorted[counts[bucket(edges[i]) - lo]++] = edges[i];
        std::copy(sorted.get(), sorted.get() + n, edges);
    }
}

void OverlapCoverage::Prepare(int min_x, int min_y, int max_x, int max_y)
{
    SortBlocks(min_y, max_y);
    std::sort(m_areas.begin(), m_areas.end(),
              [](const Area& a, const Area& b) { return a.y1 < b.y1; });
    m_min_x = min_x;
    m_max_x = max_x < min_x ? min_x : max_x;
    // Every pixel of the range and one beyond for the ends of the difference arrays.
    const std::size_t n = static_cast<std::size_t>(m_max_x - m_min_x) + 2;
    m_sums.assign(n, Sums{});
    m_level.assign(n, 0);
    m_overlapped.assign(n, 0);
    RestartSweep();
}

void OverlapCoverage::AddRun(long long a, long long b, bool positive, long long deep_a,
                             long long deep_b, int weight)
{
    // Within the span's columns: pixels (from m_min_x) of the first and the last point.
    a = std::max(a, m_left);
    b = std::min(b, m_right);
    if (a >= b) return;
    const long long base = static_cast<long long>(m_min_x) * kCellScale;
    const std::size_t pa = static_cast<std::size_t>((a - base) >> kCellShift);
    const std::size_t pb = static_cast<std::size_t>((b - 1 - base) >> kCellShift);
    Sums& first = m_sums[pa];
    if (pa == pb) {
        first.partial += static_cast<int>(b - a) * weight;
    } else {
        first.partial +=
            static_cast<int>(base + static_cast<long long>(pa + 1) * kCellScale - a) * weight;
        m_sums[pa + 1].whole += weight;
        Sums& last = m_sums[pb];
        last.whole -= weight;
        last.partial +=
            static_cast<int>(b - (base + static_cast<long long>(pb) * kCellScale)) * weight;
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

void OverlapCoverage::SweepSpan(int lines)
{
    // Beyond every crossing: where a run reaches past the span's edges.
    constexpr long long kFar = 1LL << 60;
    const auto by_x = [](const Crossing& a, const Crossing& b) { return a.x < b.x; };
    // The edges that cross the first line, in the order they enter the row (nearly that of
    // their crossings); those that start further down come in at their first line.
    m_line.clear();
    m_later.clear();
    const double first_y = m_lines[0].y;
    for (const std::uint32_t i : *m_reach) {
        const Active& e = m_active[i];
        if (e.first == 0)
            m_line.push_back(Crossing{e.xa + (first_y - e.ya) * e.slope, e.slope, e.last, e.dir});
        else
            m_later.push_back(i);
    }
    SortNearlyOrdered(m_line, by_x);
    if (!m_later.empty()) {
        // By their first line.
        m_later_start.assign(static_cast<std::size_t>(lines) + 1, 0);
        for (const std::uint32_t i : m_later)
            ++m_later_start[static_cast<std::size_t>(m_active[i].first)];
        std::uint32_t sum = 0;
        for (std::uint32_t& c : m_later_start) {
            const std::uint32_t count = c;
            c = sum;
            sum += count;
        }
        m_later_sorted.resize(m_later.size());
        for (const std::uint32_t i : m_later)
            m_later_sorted[m_later_start[static_cast<std::size_t>(m_active[i].first)]++] = i;
        m_later.swap(m_later_sorted);
    }
    std::size_t later = 0;

    int left = 0;  // the winding of the edges wholly left of the span, on the line
    for (int s = 0; s < lines; ++s) {
        const Line& line = m_lines[static_cast<std::size_t>(s)];
        left += m_left_winding[static_cast<std::size_t>(s)];
        if (later < m_later.size() && m_active[m_later[later]].first == s) {
            // The edges that start at this line, by x, merged into the line's.
            m_new.clear();
            for (; later < m_later.size() && m_active[m_later[later]].first == s; ++later) {
                const Active& e = m_active[m_later[later]];
                m_new.push_back(Crossing{e.xa + (line.y - e.ya) * e.slope, e.slope, e.last, e.dir});
            }
            SortNearlyOrdered(m_new, by_x);
            m_merged.resize(m_line.size() + m_new.size());
            std::merge(m_line.begin(), m_line.end(), m_new.begin(), m_new.end(), m_merged.begin(),
                       by_x);
            m_line.swap(m_merged);
        }

        // The runs inside the shape (between windings of 0), each with the part where the
        // winding reaches 2 or more. Each crossing then moves to the next line, in order again
        // (they move little from one line to the next), or ends.
        const double next_y = s + 1 < lines ? m_lines[static_cast<std::size_t>(s) + 1].y : 0;
        const double step = next_y - line.y;
        int w = left;
        long long from = -kFar;
        long long deep_from = -kFar;
        long long deep_to = -kFar;
        std::size_t n = 0;
        const std::size_t count = m_line.size();
        Crossing* const crossings = m_line.data();
        for (std::size_t k = 0; k < count; ++k) {
            const Crossing& c = crossings[k];
            const int was = w;
            w += c.dir;
            // Only where the winding passes 0 or 1 either way does a run start or end, or its
            // deep part.
            if (static_cast<unsigned>(was + 1) <= 2u || static_cast<unsigned>(w + 1) <= 2u) {
                const long long x = Floor(c.x);
                if (was == 0) {
                    from = x;
                    deep_from = deep_to = x;
                } else if (w == 0) {
                    AddRun(from, x, was > 0, deep_from, deep_to, line.weight);
                } else if (was == 1 || was == -1) {
                    if (deep_from == deep_to) deep_from = x;
                } else {
                    deep_to = x;
                }
            }
            if (s + 1 >= c.last) continue;
            const double x = c.x + c.slope * step;
            if (n == k && (n == 0 || !(crossings[n - 1].x > x))) {
                // In its place still.
                crossings[n++].x = x;
                continue;
            }
            Crossing moved = c;
            moved.x = x;
            std::size_t at = n++;
            while (at > 0 && crossings[at - 1].x > x) {
                crossings[at] = crossings[at - 1];
                --at;
            }
            crossings[at] = moved;
        }
        // A run on past the span (its edges wholly right of it).
        if (w != 0)
            AddRun(from, kFar, w > 0, deep_from, w > 1 || w < -1 ? kFar : deep_to, line.weight);
        m_line.resize(n);
    }
    m_line.clear();
}

bool OverlapCoverage::FindSpans(int y)
{
    // The areas through the row, and the runs of columns they span, in order.
    while (m_next_area < m_areas.size() && m_areas[m_next_area].y1 <= y)
        m_live_areas.push_back(static_cast<std::uint32_t>(m_next_area++));
    m_spans.clear();
    std::size_t kept = 0;
    for (const std::uint32_t i : m_live_areas) {
        const Area& a = m_areas[i];
        if (a.y2 < y) continue;
        m_live_areas[kept++] = i;
        const int x1 = std::max(a.x1, m_min_x);
        const int x2 = std::min(a.x2, m_max_x);
        if (x1 <= x2) m_spans.push_back(Span{x1, x2});
    }
    m_live_areas.resize(kept);
    if (m_spans.empty()) return false;
    std::sort(m_spans.begin(), m_spans.end(),
              [](const Span& a, const Span& b) { return a.x1 < b.x1; });
    kept = 0;
    for (const Span& span : m_spans) {
        if (kept && span.x1 <= m_spans[kept - 1].x2 + 1)
            m_spans[kept - 1].x2 = std::max(m_spans[kept - 1].x2, span.x2);
        else
            m_spans[kept++] = span;
    }
    m_spans.resize(kept);
    return true;
}

void OverlapCoverage::UpdateActive(int y)
{
    const long long top = static_cast<long long>(y) * kCellScale;
    // Those ended above the row leave.
    std::size_t kept = 0;
    for (const Active& e : m_active)
        if (e.yb > top) m_active[kept++] = e;
    m_active.resize(kept);
    // Those that start above its bottom come in (rows passed over without sampling included).
    m_entering.clear();
    const long long row_limit = static_cast<long long>(y) - m_first_row;
    for (std::size_t b = 0; b < m_blocks_used; ++b) {
        const Block& block = m_blocks[b];
        std::size_t& next = m_next[b];
        for (; next < block.size; ++next) {
            const Edge& edge = block.edges[next];
            const long long row = std::min(edge.y1, edge.y2) >> kCellShift;
            if (std::clamp<long long>(row, m_first_row, m_last_row + 1LL) - m_first_row > row_limit)
                break;
            Active e{};
            int xb;
            if (edge.y1 < edge.y2) {
                e.xa = edge.x1;
                e.ya = edge.y1;
                xb = edge.x2;
                e.yb = edge.y2;
                e.dir = 1;
            } else {
                e.xa = edge.x2;
                e.ya = edge.y2;
                xb = edge.x1;
                e.yb = edge.y1;
                e.dir = -1;
            }
            if (e.yb <= top) continue;
            e.slope = (static_cast<double>(xb) - e.xa) / (static_cast<double>(e.yb) - e.ya);
            m_entering.push_back(e);
        }
    }
    // Where each enters the row; the row's edges by that.
    const auto place = [&](Active& e) {
        e.x_top = e.xa + (static_cast<double>(std::max<long long>(e.ya, top)) - e.ya) * e.slope;
    };
    for (Active& e : m_active) place(e);
    for (Active& e : m_entering) place(e);
    const auto by_entry = [](const Active& a, const Active& b) { return a.x_top < b.x_top; };
    SortNearlyOrdered(m_active, by_entry);
    if (!m_entering.empty()) {
        if (m_entering.size() > 64) {
            // By pixel columns first (a few pixels wide at the borders), then within them.
            const double base = static_cast<double>(m_min_x - 2) * kCellScale;
            const std::size_t columns = static_cast<std::size_t>(m_max_x - m_min_x) + 5;
            const auto column = [&](const Active& e) {
                const double c = (e.x_top - base) / kCellScale;
                return c > 0 ? std::min(static_cast<std::size_t>(c), columns - 1) : std::size_t{0};
            };
            m_column_start.assign(columns + 1, 0);
            for (const Active& e : m_entering) ++m_column_start[column(e) + 1];
            for (std::size_t c = 1; c <= columns; ++c) m_column_start[c] += m_column_start[c - 1];
            m_merged_active.resize(m_entering.size());
            for (const Active& e : m_entering) m_merged_active[m_column_start[column(e)]++] = e;
            m_entering.swap(m_merged_active);
        }
        SortNearlyOrdered(m_entering, by_entry);
        m_merged_active.resize(m_active.size() + m_entering.size());
        std::merge(m_active.begin(), m_active.end(), m_entering.begin(), m_entering.end(),
                   m_merged_active.begin(), by_entry);
        m_active.swap(m_merged_active);
    }
}

void OverlapCoverage::CutRow(long long top, long long bottom)
{
    // The heights in the row where edges end.
    m_ends.clear();
    bool few_ends = true;
    const auto add_end = [&](long long e) {
        if (e <= top || e >= bottom || !few_ends) return;
        const int d = static_cast<int>(e - top);
        if (d % kStrip == 0 || std::find(m_ends.begin(), m_ends.end(), d) != m_ends.end()) return;
        if (m_ends.size() == kMaxEnds)
            few_ends = false;
        else
            m_ends.push_back(d);
    };
    for (const Active& e : m_active) {
        add_end(e.ya);
        add_end(e.yb);
        if (!few_ends) break;
    }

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

    // The edges through the row, and the lines they cross.
    const long long top = static_cast<long long>(y) * kCellScale;
    const long long bottom = top + kCellScale;
    UpdateActive(y);
    CutRow(top, bottom);
    const int lines = static_cast<int>(m_lines.size());
    // The first line at or below y.
    const auto first_line = [&](long long y) {
        if (y <= top) return 0;
        if (y >= bottom) return lines;
        if (m_even_lines) {
            // Lines at kStrip * (k + 1/2): the first k with 2 * d <= (2 k + 1) * kStrip.
            const long long d = y - top;
            const long long k = (2 * d - kStrip + 2 * kStrip - 1) / (2 * kStrip);
            return static_cast<int>(std::clamp<long long>(k, 0, lines));
        }
        return static_cast<int>(std::lower_bound(m_lines.begin(), m_lines.end(),
                                                 static_cast<double>(y),
                                                 [](const Line& l, double v) { return l.y < v; }) -
                                m_lines.begin());
    };

    // Each edge that crosses a line goes to the spans its columns in the row reach; one wholly
    // left of a span adds its winding there on the lines it crosses, and one wholly right of it
    // changes nothing there. (A margin of a few units covers the rounding of the crossings.)
    const std::size_t spans = m_spans.size();
    if (m_span_edges.size() < spans) m_span_edges.resize(spans);
    m_winding_from.assign(spans * static_cast<std::size_t>(lines + 1), 0);
    constexpr double kMargin = 4;
    const double span_left = static_cast<double>(m_spans.front().x1) * kCellScale;
    for (std::size_t i = 0; i < m_active.size(); ++i) {
        Active& e = m_active[i];
        e.first = static_cast<std::uint8_t>(first_line(e.ya));
        e.last = static_cast<std::uint8_t>(first_line(e.yb));
        if (e.first >= e.last) continue;
        const double x_bottom =
            e.xa + (static_cast<double>(std::min<long long>(e.yb, bottom)) - e.ya) * e.slope;
        const double x1 = std::min(e.x_top, x_bottom) - kMargin;
        const double x2 = std::max(e.x_top, x_bottom) + kMargin;
        // The first span not wholly left of the edge, then those the edge reaches.
        std::size_t k = 0;
        if (x1 >= span_left)
            k = static_cast<std::size_t>(
                std::upper_bound(m_spans.begin(), m_spans.end(), x1,
                                 [](double v, const Span& sp) {
                                     return v < static_cast<double>(sp.x2 + 1) * kCellScale;
                                 }) -
                m_spans.begin());
        for (; k < spans && static_cast<double>(m_spans[k].x1) * kCellScale <= x2; ++k)
            m_span_edges[k].push_back(static_cast<std::uint32_t>(i));
        if (k < spans) {
            int* from = m_winding_from.data() + k * static_cast<std::size_t>(lines + 1);
            from[e.first] += e.dir;
            from[e.last] -= e.dir;
        }
    }

    // Each span, each line: the crossings by x, then the runs between them, within the span.
    m_run_first = static_cast<std::size_t>(hi - m_min_x) + 1;
    m_run_last = 0;
    m_left_winding.assign(static_cast<std::size_t>(lines) + 1, 0);
    for (std::size_t k = 0; k < spans; ++k) {
        m_left = static_cast<long long>(m_spans[k].x1) * kCellScale;
        m_right = static_cast<long long>(m_spans[k].x2 + 1) * kCellScale;
        const int* from_here = m_winding_from.data() + k * static_cast<std::size_t>(lines + 1);
        for (int s = 0; s <= lines; ++s)
            m_left_winding[static_cast<std::size_t>(s)] += from_here[s];
        m_reach = &m_span_edges[k];
        SweepSpan(lines);
        m_span_edges[k].clear();
    }
    // The row's pixels from the sums, only where the runs reach (all of it inside the spans,
    // and so the areas); the sums are emptied for the next row.
    if (m_run_first > m_run_last) return false;
    const std::size_t first = m_run_first;
    const std::size_t last = m_run_last;
    bool any = false;
    Sums run{};
    for (std::size_t i = first; i <= last; ++i) {
        const Sums& p = m_sums[i];
        run.whole += p.whole;
        run.deep += p.deep;
        run.positive += p.positive;
        run.negative += p.negative;
        // Lengths (the store's units) times heights (the same), of a pixel's square in all.
        const long long inside = p.partial + static_cast<long long>(run.whole) * kCellScale;
        const long long level = (inside * 256 + kPixelArea / 2) / kPixelArea;
        m_level[i] = static_cast<std::uint8_t>(level > 255 ? 255 : level);
        const bool overlapped = run.deep > 0 || (run.positive > 0 && run.negative > 0);
        m_overlapped[i] = overlapped ? 1 : 0;
        any = any || overlapped;
        m_sums[i] = Sums{};
    }
    m_sums[last + 1] = Sums{};
    m_lo = static_cast<int>(first) + m_min_x;
    m_hi = static_cast<int>(last) + m_min_x;
    return any;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
