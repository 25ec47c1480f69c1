#pragma once
// The coverage of a shape whose outline covers parts of itself more than once, as the union of
// its layers. The cell store gives a pixel the integral of the winding number over it, limited
// to one pixel: exact while the winding is 0 or 1 throughout the pixel, but where layers of the
// outline overlap in a pixel the shape does not wholly cover (the outline of a stroke that
// turns back within its width winds round the same band many times) their areas add up, and
// the edge of the shape is drawn too dark.
//
// For such a shape the edges are kept as the cell store takes them (its fixed point, after
// clipping), with the areas where the outline may overlap itself, and each pixel row through
// an area is cut into kSamples strips, and further where edges end inside it (while they end at
// few heights), each sampled along its middle line. Along a line the winding number is exact
// between the edges' crossings, so that the length of the line inside the shape, and where the
// winding reaches 2 or takes both signs, are known to the store's precision; between the cuts
// the length changes linearly but where edges cross or pass a pixel's side. A pixel of an area
// where some line finds such an overlap is given the sum of the lengths inside the shape times
// the heights of their strips; every other pixel keeps its exact area.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/LargeAllocator.h"

namespace mvn {
namespace PDF {
namespace Raster {

class OverlapCoverage {
public:
    // Equal strips per pixel row; a row is cut also where edges end, while they end at no more
    // than this many other heights inside it.
    static constexpr int kSamples = 16;

    OverlapCoverage();
    ~OverlapCoverage();
    OverlapCoverage(const OverlapCoverage&) = delete;
    OverlapCoverage& operator=(const OverlapCoverage&) = delete;

    // Forgets the edges and the areas.
    void Clear();
    // Forgets the edges only.
    void ClearEdges();
    // Adds the edge from (x1, y1) to (x2, y2), in the cell store's fixed point; horizontal edges
    // carry no winding and are left out.
    void AddEdge(int x1, int y1, int x2, int y2)
    {
        if (y1 == y2) return;
        if (m_fill == m_capacity) NextBlock();
        m_block[m_fill++] = Edge{x1, y1, x2, y2};
    }
    // Adds the pixels x1..x2, y1..y2 (inclusive) to the areas where the outline may overlap
    // itself; no pixel outside them is sampled.
    void AddArea(int x1, int y1, int x2, int y2);
    bool HasAreas() const { return !m_areas.empty(); }
    bool HasEdges() const { return m_fill > 0 || m_blocks_used > 1; }

    // Makes ready to sample rows min_y..max_y of the shape, whose pixels lie in columns
    // min_x..max_x.
    void Prepare(int min_x, int min_y, int max_x, int max_y);
    // Samples pixel row y; rows are sampled in increasing order after Prepare. False when no
    // pixel of the row is overlapped.
    bool SampleRow(int y);
    // Whether the sampled row overlaps itself in pixel x.
    bool Overlapped(int x) const
    {
        return x >= m_lo && x <= m_hi && m_overlapped[static_cast<std::size_t>(x - m_min_x)];
    }
    // The pixels of the sampled row that may be overlapped.
    int GetFirstTouched() const { return m_lo; }
    int GetLastTouched() const { return m_hi; }
    // The coverage of the union in pixel x of the sampled row, 0 to 255.
    unsigned Level(int x) const { return m_level[static_cast<std::size_t>(x - m_min_x)]; }
    // For tests: every column is swept as those of many pieces of edges are, without the
    // shortcuts for one or two, and every edge is counted in each row it crosses, none kept in
    // its column for the rows it stays there (the rows come out the same).
    void SweepEveryColumnInFull(bool full) { m_in_full = full; }
    // For walking the sampled row a run at a time: per pixel from GetFirstTouched() to
    // GetLastTouched() (index x - GetFirstTouched()), a byte that is not 0 where it is
    // overlapped, and its level; only while some pixel is touched.
    const std::uint8_t* GetTouchedMarks() const { return m_overlapped.data() + (m_lo - m_min_x); }
    const std::uint8_t* GetTouchedLevels() const { return m_level.data() + (m_lo - m_min_x); }

private:
    // As added: the ends in the order of the outline.
    struct Edge {
        int x1, y1, x2, y2;
    };
    // Room for edges, in blocks mapped on their own from a huge page on (their values left
    // unwritten).
    using EdgeArray = std::vector<Edge, Common::UnfilledLargeAllocator<Edge>>;
    // A block of edges (its capacity the array's size); blocks are kept for reuse across shapes.
    struct Block {
        EdgeArray edges;
        std::size_t size = 0;
    };
    struct Area {
        int x1, y1, x2, y2;
    };
    // An edge through the rows being sampled, from its upper end (smaller y).
    struct Active {
        double slope;  // the change of x per unit of y
        double xa;     // (an integer, kept as the double the crossings are found from)
        int ya;
        int yb;
        // The bottom of the last row through which, from the one counted last on, it crosses
        // every line in pixel column column (from m_min_x) as CountCrossings finds it: those
        // rows count it so without finding its x. Above the row to count while not known.
        int stay;
        int column;
        std::uint32_t order;  // the order the edges came into the rows in
        std::int8_t dir;      // +1 going toward larger y, -1 the other way
        std::uint8_t first;   // the sample lines of the row it crosses: first .. last - 1
        std::uint8_t last;
    };
    // An edge whose columns lie wholly left of every area, kept out of m_active: on the lines
    // it crosses it only adds its winding to that of every span.
    struct LeftEdge {
        int ya, yb;  // its upper and lower end
        int dir;
    };
    // A line the row is sampled along: its height (the store's units) and that of its strip.
    struct Line {
        double y;
        int weight;
    };
    // The crossings of an edge with lines first .. last - 1 of the row that lie in one pixel
    // column; x is the one with line first.
    struct Piece {
        double x;
        std::uint32_t edge;  // in m_active
        int pixel;
        std::uint8_t first;
        std::uint8_t last;
        std::int8_t dir;
    };
    // A crossing of the line being swept: where, the change of x per unit of y, of which edge,
    // and the line after the last the edge crosses in the column.
    struct Crossing {
        double x;
        double slope;
        std::uint32_t edge;  // in m_active
        int dir;
        int last;
    };
    // A line's sweep across a span: the winding reached, where the run inside the shape began,
    // and the part of it where the winding reaches 2 or more.
    struct Sweep {
        long long from;
        long long deep_from;
        long long deep_to;
        int w;
    };
    // The sums over the sample lines of a pixel of the row: the lengths inside the shape that
    // end in it, and difference arrays of the whole pixels inside, of the runs of winding 2 or
    // more, and of positive and of negative winding.
    struct Sums {
        int partial;
        int whole;
        int deep;
        int positive;
        int negative;
    };
    // Columns x1..x2 of the sampled row, apart and in order.
    struct Span {
        int x1, x2;
    };
    // A column where some lines are to be swept: those lines (a bit each), where the winding
    // each line enters it with is kept (m_hot_winding, from the first line), and its pieces
    // (m_pieces; until they are gathered, end holds their number).
    struct HotColumn {
        int x;
        std::uint32_t lines;
        std::uint32_t winding;
        std::uint32_t begin;
        std::uint32_t end;
    };

    void NextBlock();
    // Orders each block's edges by the row they start in (rows before min_y as min_y, those
    // after max_y as one row further).
    void SortBlocks(int min_y, int max_y);
    // The columns of the row to sample: those of the areas through it.
    bool FindSpans(int y);
    // The edges through row y.
    void UpdateActive(int y);
    // Edges found last row to cross whole rows in one column from this one on leave m_active
    // for m_staying, and those whose rows in it end above the row ending at bottom come back.
    void UpdateStaying(long long bottom);
    // Takes staying edge slot out of its column.
    void Unstay(std::uint32_t slot);
    // The number of edges staying in their columns.
    std::size_t StayingCount() const { return m_staying.size() - m_staying_free.size(); }
    // Every staying edge back out of its column, none kept (the columns' counts at 0).
    void ReleaseStaying();
    // The edge of a piece or crossing: in m_active, or in m_staying (kStaying set).
    const Active& EdgeOf(std::uint32_t edge) const
    {
        return edge & kStaying ? m_staying[edge & ~kStaying] : m_active[edge];
    }
    // Keeps an edge wholly left or right of every area out of m_active, for row top on.
    void KeepAside(const Edge& edge, long long top, bool right);
    // The sample lines of the row.
    void CutRow(long long top, long long bottom);
    // The crossings of the edges through the row with its lines, counted by column and
    // direction, and the winding of the edges wholly left of each span (m_winding_from); the
    // edges whose crossings lie in more than one column cut into pieces.
    void CountCrossings(int lines);
    // Its counts of the edges of m_active (with one span: its bounds in place of the lookup).
    template <bool kOneSpan>
    void CountEdges(int lines);
    // The first line at or below height y inside the sampled row.
    int LineAt(long long y) const;
    // For edge e, which reaches below the row ending at bottom and crosses its lines in pixel
    // column column (as CountCrossings finds its columns): the bottom of the last row from that
    // one on through which it crosses every line in that column.
    static long long LastRowInColumn(const Active& e, long long column, long long bottom);
    // The winding the edges left of every area add on the lines of the row (m_winding_from of
    // the first span).
    void CountLeftEdges(int lines);
    // The winding the staying edges add on the lines of the row, per span (m_winding_from).
    void CountStayingWinding(int lines);
    // The columns of span k where some line is to be swept.
    void FindHotColumns(std::size_t k, int lines);
    // The pieces in those columns, by column.
    void GatherHotPieces();
    // Adds the part [a, b) of a sample line inside the shape, of positive or negative winding,
    // whose winding reaches 2 or more in [deep_a, deep_b), to the row's sums (within the span's
    // columns), as the length times the height of the line's strip.
    [[gnu::always_inline]] void AddRun(long long a, long long b, bool positive, long long deep_a,
                                       long long deep_b, int weight);
    // The runs of the row's lines inside span k.
    void SweepSpan(std::size_t k, int lines);
    // Sweeps line s across its n crossings (by x) from winding w and the runs of m_sweeps[s],
    // keeping the winding after them there if kKeep.
    template <bool kKeep>
    [[gnu::always_inline]] void SweepLine(int s, int w, const Crossing* crossings, std::size_t n);
    // Sweeps the lines of swept (a bit each) across the n pieces' crossings, each line's
    // winding taken from entry (by line), or carried on from the last crossings swept.
    void SweepPieces(const Piece* pieces, std::size_t n, std::uint32_t swept, const int* entry);
    // The same for one piece.
    template <bool kEntered>
    [[gnu::always_inline]] void SweepOne(const Piece& p, std::uint32_t swept, const int* entry);
    // The same with entry given (kEntered) or not: the winding after the lines swept is kept
    // only where it is carried on.
    template <bool kEntered>
    void SweepPiecesFrom(const Piece* pieces, std::size_t n, std::uint32_t swept, const int* entry);
    // Whether, of two edges crossing line s at the same point, a comes first in the line's
    // order: that of the lines before while they crossed them apart, else of where they enter
    // the row.
    bool ComesFirst(const Active& a, const Active& b, int s) const;
    // Back to before the first row: no edge or area taken yet, no row sampled.
    void RestartSweep();

    // Marks an edge of m_staying where pieces and crossings name their edge.
    static constexpr std::uint32_t kStaying = 0x80000000u;

    std::vector<Block> m_blocks;
    std::size_t m_blocks_used = 0;
    Edge* m_block = nullptr;  // the block being filled
    std::size_t m_fill = 0;
    std::size_t m_capacity = 0;
    std::vector<std::size_t> m_next;  // per block, its next edge to take into the rows
    int m_first_row = 0;              // rows of the shape, as the blocks are ordered by
    int m_last_row = -1;
    std::vector<std::uint32_t> m_row_counts;  // for ordering the blocks
    std::vector<std::uint32_t> m_row_keys;    // per edge of a block, its row
    EdgeArray m_sorted_block;

    std::vector<Area> m_areas;                // by y1 after Prepare
    std::vector<std::uint32_t> m_live_areas;  // the areas through the row, by x1
    std::vector<std::uint32_t> m_new_areas;   // (those coming in at the row, and all merged)
    std::vector<std::uint32_t> m_merged_areas;
    std::size_t m_next_area = 0;

    std::vector<Active> m_active;  // the edges through the row
    // Edges crossing every line of whole rows in one pixel column, from the row after the one
    // that found it to their `stay`, are counted in their column once for all those rows, out
    // of m_active: per column (from m_min_x) their number by direction, taken into the column's
    // count (m_column_count), and a list of them; and the sum of their directions per block of
    // columns, for the winding of those left of each span. Their `first` is 0.
    std::vector<Active> m_staying;
    std::vector<std::uint32_t> m_staying_next;  // per slot: the next in its column's list
    std::vector<std::uint32_t> m_staying_prev;  // (or kNoEdge), and the one before
    std::vector<std::uint32_t> m_staying_free;  // slots not in use
    std::vector<std::uint32_t> m_stay_head;     // per column
    std::vector<int> m_stay_up;
    std::vector<int> m_stay_down;
    std::vector<int> m_stay_block_dirs;  // per block of columns
    // The staying edges by the row they come back at (from m_first_row), a list each (through
    // m_staying_later), and the first of those rows not yet passed.
    std::vector<std::uint32_t> m_stay_ends;
    std::vector<std::uint32_t> m_staying_later;
    std::size_t m_stay_ends_from = 0;
    // The edges of m_active found in the row sampled last to stay in their column from the next.
    std::vector<std::uint32_t> m_to_stay;
    std::size_t m_to_stay_count = 0;
    std::uint32_t m_order = 0;          // of the next edge to come into the rows
    long long m_top = 0;                // of the row sampled
    std::vector<int> m_ends;            // heights in the row where strips end
    std::uint64_t m_end_bits[64] = {};  // those found, a bit for each height in a row
    std::vector<Line> m_lines;
    // Per line after the first: its height less that of the line before, as the crossings of
    // an edge are stepped from line to line by.
    double m_steps[kSamples * 2] = {};
    bool m_even_lines = true;  // the lines are the kSamples equal strips' middles
    std::uint8_t m_strip_cut[kSamples + 1] = {};  // per equal strip: its top's index in m_ends
    // Edges with both ends left of m_left_of_areas, or both at or right of m_right_of_areas
    // (the store's units), lie in every row wholly left or right of the columns some area
    // reaches, and are kept out of m_active. Those right of them change nothing; those left
    // of them add their winding, that of the ones crossing the whole row as one sum.
    long long m_left_of_areas = 0;
    long long m_right_of_areas = 0;
    // The heights where the edges kept out end (both ends), for cutting the rows, smallest
    // first (a heap).
    std::vector<int> m_aside_ends;
    // The edges left of the areas: those taken in at the row, those crossing whole rows (a
    // heap by lower end) and the sum of their directions, and those through part of the row.
    std::vector<LeftEdge> m_left_new;
    std::vector<LeftEdge> m_left_through;
    int m_left_through_dir = 0;
    std::vector<LeftEdge> m_left_part;

    std::vector<Span> m_spans;
    std::vector<Span> m_new_spans;  // (those of the row, to compare with those before)
    bool m_spans_found = false;     // m_spans are those of the live areas
    // Per column from the one left of the first span to the one right of the last: the span it
    // lies in, or -1 - the next one.
    std::vector<int> m_span_of;
    // Per span, per line: the change of the winding of the edges wholly left of the span and
    // right of those before it.
    std::vector<int> m_winding_from;
    std::vector<int> m_left_winding;  // per line: that winding for the span swept

    // Per column (from m_min_x): difference arrays, by line, of the crossings in it going
    // down and going up, the number of pieces in it, and whether some line is swept there;
    // between rows all 0 but the counts, which are those of the staying edges.
    std::vector<int> m_up;
    std::vector<int> m_down;
    std::vector<std::uint32_t> m_column_count;
    std::vector<std::uint8_t> m_column_hot;
    // Per column: the last of its edges in one column (the list going on through m_next_edge,
    // per edge of m_active), valid while its count is not 0.
    std::vector<std::uint32_t> m_column_edges;
    std::vector<std::uint32_t> m_next_edge;
    bool m_counted = false;                // a row's counts are being taken (and left if it stops)
    std::vector<HotColumn> m_hot_columns;  // of every span, in order
    std::vector<int> m_hot_winding;
    std::size_t m_hot_winding_used = 0;
    // Per span: the winding of each line at its left side (wholly left edges only) and at its
    // right side (all edges left of that), its first hot column, and the first of its outside
    // pieces (m_outside) that lies right of it.
    std::vector<int> m_span_left;
    std::vector<int> m_span_right;
    std::vector<std::uint32_t> m_span_hot;
    std::vector<std::uint32_t> m_right_from;
    // The pieces cut from edges whose crossings lie in more than one column (then those in one
    // column to sweep), the pieces of the hot columns by column, and those of edges reaching a
    // span that lie outside it, per span.
    std::vector<Piece> m_cut;
    std::vector<Piece> m_pieces;
    std::vector<std::vector<Piece>> m_outside;
    std::vector<Sweep> m_sweeps;  // per line
    std::vector<int> m_winding;   // per line: the winding at the left side of the column
    // The pieces swept by the line they start at, and the crossings of the line being swept.
    std::vector<std::uint32_t> m_by_first;
    std::vector<std::uint64_t> m_entering;
    std::vector<Crossing> m_live;
    std::vector<Crossing> m_new;
    std::vector<Crossing> m_merged;
    bool m_in_full = false;  // no shortcuts for one or two pieces

    int m_min_x = 0;
    int m_max_x = -1;
    std::vector<Sums> m_sums;  // per pixel of the row (index x - m_min_x), and one beyond
    std::vector<std::uint8_t> m_level;
    std::vector<std::uint8_t> m_overlapped;
    long long m_left = 0;  // the span's columns (the store's units)
    long long m_right = 0;
    std::size_t m_run_first = 0;  // the pixels the runs of the row touch (from m_min_x)
    std::size_t m_run_last = 0;
    int m_lo = 0;  // the pixels of the sampled row that may be overlapped
    int m_hi = -1;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
