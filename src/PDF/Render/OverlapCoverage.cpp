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

// A pixel's area in the store's units.
constexpr long long kPixelArea = static_cast<long long>(kCellScale) * kCellScale;
// floor(v) for the coordinates of the store.
inline long long Floor(double v)
{
    const long long i = static_cast<long long>(v);
    return v < static_cast<double>(i) ? i - 1 : i;
}

}  // namespace

void OverlapCoverage::Clear()
{
    m_edges.clear();
    m_areas.clear();
    RestartSweep();
}

void OverlapCoverage::RestartSweep()
{
    m_live.clear();
    m_live_areas.clear();
    m_next_edge = 0;
    m_next_area = 0;
    m_lo = 0;
    m_hi = -1;
}

void OverlapCoverage::AddArea(int x1, int y1, int x2, int y2)
{
    if (x1 > x2 || y1 > y2) return;
    m_areas.push_back(Area{x1, y1, x2, y2});
}

void OverlapCoverage::Prepare(int min_x, int max_x)
{
    std::sort(m_edges.begin(), m_edges.end(),
              [](const Edge& a, const Edge& b) { return a.ya < b.ya; });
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
    // Within the areas' columns: pixels (from m_min_x) of the first and the last point.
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
    int left = 0;  // the winding of the edges wholly left of the span, on the line
    m_line.clear();
    for (int s = 0; s < lines; ++s) {
        const Line& line = m_lines[static_cast<std::size_t>(s)];
        left += m_left_winding[static_cast<std::size_t>(s)];
        std::vector<std::uint32_t>& starting = m_starting[static_cast<std::size_t>(s)];
        if (!starting.empty()) {
            // The edges that start at this line, by x, merged into the line's.
            m_new.clear();
            for (const std::uint32_t i : starting) {
                const Edge& e = m_edges[i];
                const double slope =
                    (static_cast<double>(e.xb) - e.xa) / (static_cast<double>(e.yb) - e.ya);
                m_new.push_back(Crossing{e.xa + (line.y - e.ya) * slope, slope, e.yb, e.dir});
            }
            starting.clear();
            const auto by_x = [](const Crossing& a, const Crossing& b) { return a.x < b.x; };
            std::sort(m_new.begin(), m_new.end(), by_x);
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
        for (std::size_t k = 0; k < m_line.size(); ++k) {
            Crossing c = m_line[k];
            const long long x = Floor(c.x);
            const int was = w;
            w += c.dir;
            if (was == 0) {
                from = x;
                deep_from = deep_to = x;
            } else if (w == 0) {
                AddRun(from, x, was > 0, deep_from, deep_to, line.weight);
            } else if (was == 1 || was == -1) {
                if (deep_from == deep_to) deep_from = x;
            } else if (w == 1 || w == -1) {
                deep_to = x;
            }
            if (s + 1 == lines || c.yb <= next_y) continue;
            c.x += c.slope * step;
            std::size_t at = n++;
            while (at > 0 && m_line[at - 1].x > c.x) {
                m_line[at] = m_line[at - 1];
                --at;
            }
            m_line[at] = c;
        }
        // A run on past the span (its edges wholly right of it).
        if (w != 0)
            AddRun(from, kFar, w > 0, deep_from, w > 1 || w < -1 ? kFar : deep_to, line.weight);
        m_line.resize(n);
    }
    m_line.clear();
}

bool OverlapCoverage::SampleRow(int y)
{
    // The marks of the last row sampled.
    if (m_lo <= m_hi)
        std::fill(m_overlapped.begin() + (m_lo - m_min_x),
                  m_overlapped.begin() + (m_hi - m_min_x) + 1, std::uint8_t(0));
    m_lo = 0;
    m_hi = -1;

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
    const int hi = m_spans.back().x2;

    // The edges through the row, and the heights in the row where they end.
    const long long top = static_cast<long long>(y) * kCellScale;
    const long long bottom = top + kCellScale;
    while (m_next_edge < m_edges.size() && m_edges[m_next_edge].ya < bottom)
        m_live.push_back(static_cast<std::uint32_t>(m_next_edge++));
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
    kept = 0;
    for (const std::uint32_t i : m_live) {
        const Edge& e = m_edges[i];
        if (e.yb <= top) continue;
        m_live[kept++] = i;
        add_end(e.ya);
        add_end(e.yb);
    }
    m_live.resize(kept);

    // The row in strips of at most kStrip, cut also where edges end (while they end at few
    // heights), each sampled along its middle: between the cuts no edge ends, and the shape's
    // length along a line changes linearly but where edges cross or pass a pixel's side.
    if (!few_ends) m_ends.clear();
    for (int k = 1; k < kSamples; ++k) m_ends.push_back(k * kStrip);
    m_ends.push_back(0);
    m_ends.push_back(kCellScale);
    std::sort(m_ends.begin(), m_ends.end());
    m_lines.clear();
    for (std::size_t k = 0; k + 1 < m_ends.size(); ++k)
        m_lines.push_back(Line{top + (m_ends[k] + m_ends[k + 1]) / 2.0, m_ends[k + 1] - m_ends[k]});
    const int lines = static_cast<int>(m_lines.size());
    // The first line at or below y.
    const auto first_line = [&](long long y) {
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
    if (m_starting.size() < static_cast<std::size_t>(lines))
        m_starting.resize(static_cast<std::size_t>(lines));
    m_winding_from.assign(spans * static_cast<std::size_t>(lines + 1), 0);
    constexpr double kMargin = 4;
    for (const std::uint32_t i : m_live) {
        const Edge& e = m_edges[i];
        const int first = first_line(e.ya);
        if (first >= lines || !(m_lines[static_cast<std::size_t>(first)].y < e.yb)) continue;
        const double slope =
            (static_cast<double>(e.xb) - e.xa) / (static_cast<double>(e.yb) - e.ya);
        const double xt =
            e.xa + (static_cast<double>(std::max<long long>(e.ya, top)) - e.ya) * slope;
        const double xb =
            e.xa + (static_cast<double>(std::min<long long>(e.yb, bottom)) - e.ya) * slope;
        const double x1 = std::min(xt, xb) - kMargin;
        const double x2 = std::max(xt, xb) + kMargin;
        // The first span not wholly left of the edge, then those the edge reaches.
        std::size_t k = static_cast<std::size_t>(
            std::upper_bound(m_spans.begin(), m_spans.end(), x1,
                             [](double v, const Span& sp) {
                                 return v < static_cast<double>(sp.x2 + 1) * kCellScale;
                             }) -
            m_spans.begin());
        for (; k < spans && static_cast<double>(m_spans[k].x1) * kCellScale <= x2; ++k)
            m_span_edges[k].push_back(i);
        if (k < spans) {
            const int last = first_line(e.yb);  // the line after the last one it crosses
            int* from = m_winding_from.data() + k * static_cast<std::size_t>(lines + 1);
            from[first] += e.dir;
            from[last] -= e.dir;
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
        std::vector<std::uint32_t>& reaching = m_span_edges[k];
        for (const std::uint32_t i : reaching)
            m_starting[static_cast<std::size_t>(first_line(m_edges[i].ya))].push_back(i);
        reaching.clear();
        SweepSpan(lines);
    }
    // The row's pixels from the sums, only where the runs reach and, of those, in the areas;
    // the sums are emptied for the next row.
    if (m_run_first > m_run_last) return false;
    const std::size_t first = m_run_first;
    const std::size_t last = m_run_last;
    for (const std::uint32_t i : m_live_areas) {
        const Area& a = m_areas[i];
        const long long x1 = std::max<long long>(a.x1 - static_cast<long long>(m_min_x), first);
        const long long x2 = std::min<long long>(a.x2 - static_cast<long long>(m_min_x), last);
        if (x1 > x2) continue;
        ++m_sums[static_cast<std::size_t>(x1)].in_area;
        --m_sums[static_cast<std::size_t>(x2) + 1].in_area;
    }
    bool any = false;
    Sums run{};
    for (std::size_t i = first; i <= last; ++i) {
        const Sums& p = m_sums[i];
        run.whole += p.whole;
        run.deep += p.deep;
        run.positive += p.positive;
        run.negative += p.negative;
        run.in_area += p.in_area;
        // Lengths (the store's units) times heights (the same), of a pixel's square in all.
        const long long inside = p.partial + static_cast<long long>(run.whole) * kCellScale;
        const long long level = (inside * 256 + kPixelArea / 2) / kPixelArea;
        m_level[i] = static_cast<std::uint8_t>(level > 255 ? 255 : level);
        const bool overlapped =
            run.in_area > 0 && (run.deep > 0 || (run.positive > 0 && run.negative > 0));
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
