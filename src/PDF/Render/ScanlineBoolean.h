#pragma once
// Boolean operations on anti-aliased shapes, done on coverage row by row: span combiners give
// the per-pixel formulas, the scanline operations merge two rows, and the shape loops pair the
// rows of two shape sources.
//
// A shape source has RewindScanlines(), SweepScanline(PackedScanline&), SkipRowsBelow(y) and
// its bounds (ScanlineRasterizer, ScanlineStorage). A shape sink is a ScanlineStorage (which
// is emptied before the first row and stores each produced row), an object with
// Render(const PackedScanline&), or a callable taking the scanline. A sink must not be one of
// the sources.

#include "PDF/Render/PackedScanline.h"
#include "PDF/Render/ScanlineStorage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace mvn {
namespace PDF {
namespace Raster {

namespace detail {

using Span = PackedScanline::Span;

inline unsigned SpanLength(const Span& s)
{
    return s.len < 0 ? 0u - static_cast<unsigned>(s.len) : static_cast<unsigned>(s.len);
}
inline bool IsSolid(const Span& s) { return s.len < 0; }
// Coverage bytes of a cell run from pixel x on.
inline const std::uint8_t* CoversAt(const Span& s, int x) { return s.covers + (x - s.x); }

// Applies a per-pixel formula over the overlap; zero results are added or skipped.
template <bool AddZero, class Formula>
inline void CombinePixels(const Span& s1, const Span& s2, int x, unsigned len, PackedScanline& sl,
                          Formula f)
{
    const std::uint8_t* c1 = s1.covers;
    const std::uint8_t* c2 = s2.covers;
    const bool solid1 = IsSolid(s1);
    const bool solid2 = IsSolid(s2);
    if (!solid1) c1 += x - s1.x;
    if (!solid2) c2 += x - s2.x;
    for (unsigned i = 0; i < len; ++i) {
        const unsigned c = f(*c1, *c2);
        if (AddZero || c) sl.AddCell(x + static_cast<int>(i), c);
        if (!solid1) ++c1;
        if (!solid2) ++c2;
    }
}

template <class Sink>
inline void PrepareSink(Sink& sink)
{
    if constexpr (std::is_base_of_v<ScanlineStorage, Sink>) sink.Prepare();
}

template <class Sink>
inline void PassToSink(Sink& sink, const PackedScanline& sl)
{
    if constexpr (std::is_invocable_v<Sink&, const PackedScanline&>)
        sink(sl);
    else
        sink.Render(sl);
}

inline bool IsCancelled(const std::atomic<std::uint8_t>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed) != 0;
}

}  // namespace detail

// ---- Span combiners: (span1, span2, overlap start x, overlap length, result scanline) ----

// Union: 65025 - (255 - a)(255 - b), 255 when full.
struct UniteSpans {
    static unsigned Formula(unsigned a, unsigned b)
    {
        const unsigned c = 65025u - (255u - a) * (255u - b);
        return c == 65025u ? 255u : c >> 8;
    }
    void operator()(const PackedScanline::Span& s1, const PackedScanline::Span& s2, int x,
                    unsigned len, PackedScanline& sl) const
    {
        using namespace detail;
        if (IsSolid(s1) && IsSolid(s2)) {
            sl.AddSpan(x, len, Formula(*s1.covers, *s2.covers));
        } else if ((IsSolid(s1) && *s1.covers == 255) || (IsSolid(s2) && *s2.covers == 255)) {
            sl.AddSpan(x, len, 255);
        } else {
            CombinePixels<true>(s1, s2, x, len, sl, Formula);
        }
    }
};

// Intersection: a * b, 255 when full. Zero results are added like any other.
struct IntersectSpans {
    static unsigned Formula(unsigned a, unsigned b)
    {
        const unsigned c = a * b;
        return c == 65025u ? 255u : c >> 8;
    }
    void operator()(const PackedScanline::Span& s1, const PackedScanline::Span& s2, int x,
                    unsigned len, PackedScanline& sl) const
    {
        using namespace detail;
        const bool solid1 = IsSolid(s1);
        const bool solid2 = IsSolid(s2);
        if (solid1 && solid2) {
            sl.AddSpan(x, len, Formula(*s1.covers, *s2.covers));
        } else if (solid1 && *s1.covers == 255) {
            sl.AddCells(x, len, CoversAt(s2, x));  // a full solid run passes the cells through
        } else if (solid2 && *s2.covers == 255) {
            sl.AddCells(x, len, CoversAt(s1, x));
        } else {
            CombinePixels<true>(s1, s2, x, len, sl, Formula);
        }
    }
};

namespace detail {
// Both solid: one solid span when the result is non-zero; otherwise per pixel, zeros skipped.
template <class Formula>
inline void CombineSkippingZeros(const Span& s1, const Span& s2, int x, unsigned len,
                                 PackedScanline& sl, Formula f)
{
    if (IsSolid(s1) && IsSolid(s2)) {
        const unsigned c = f(*s1.covers, *s2.covers);
        if (c) sl.AddSpan(x, len, c);
    } else {
        CombinePixels<false>(s1, s2, x, len, sl, f);
    }
}
}  // namespace detail

// Xor, linear formula: a + b, folded at 255.
struct XorSpans {
    static unsigned Formula(unsigned a, unsigned b)
    {
        const unsigned c = a + b;
        return c > 255u ? 510u - c : c;
    }
    void operator()(const PackedScanline::Span& s1, const PackedScanline::Span& s2, int x,
                    unsigned len, PackedScanline& sl) const
    {
        detail::CombineSkippingZeros(s1, s2, x, len, sl, Formula);
    }
};

// Xor, saddle formula: 1 - (1 - a + ab)(1 - b + ab) in byte arithmetic. The factors are kept
// non-negative (a full operand against an empty one would otherwise go below zero).
struct XorSaddleSpans {
    static unsigned Formula(unsigned a, unsigned b)
    {
        const int k = static_cast<int>(a * b);
        if (k == 65025) return 0;
        int a1 = (65025 - 256 * static_cast<int>(a) + k) >> 8;
        int b1 = (65025 - 256 * static_cast<int>(b) + k) >> 8;
        if (a1 < 0) a1 = 0;
        if (b1 < 0) b1 = 0;
        const int c = 255 - ((a1 * b1) >> 8);
        return static_cast<unsigned>(c < 0 ? 0 : (c > 255 ? 255 : c));
    }
    void operator()(const PackedScanline::Span& s1, const PackedScanline::Span& s2, int x,
                    unsigned len, PackedScanline& sl) const
    {
        detail::CombineSkippingZeros(s1, s2, x, len, sl, Formula);
    }
};

// Xor, absolute difference: |a - b|.
struct XorAbsDiffSpans {
    static unsigned Formula(unsigned a, unsigned b) { return a > b ? a - b : b - a; }
    void operator()(const PackedScanline::Span& s1, const PackedScanline::Span& s2, int x,
                    unsigned len, PackedScanline& sl) const
    {
        detail::CombineSkippingZeros(s1, s2, x, len, sl, Formula);
    }
};

// Subtraction (first minus second): a * (255 - b), 255 when full; zero products not added.
struct SubtractSpans {
    static unsigned Product(unsigned a, unsigned b) { return a * (255u - b); }
    static unsigned Formula(unsigned a, unsigned b)
    {
        const unsigned c = Product(a, b);
        return c == 65025u ? 255u : c >> 8;
    }
    void operator()(const PackedScanline::Span& s1, const PackedScanline::Span& s2, int x,
                    unsigned len, PackedScanline& sl) const
    {
        using namespace detail;
        if (IsSolid(s2) && *s2.covers == 255) return;  // everything is taken away
        if (IsSolid(s1) && IsSolid(s2)) {
            if (Product(*s1.covers, *s2.covers))
                sl.AddSpan(x, len, Formula(*s1.covers, *s2.covers));
            return;
        }
        const std::uint8_t* c1 = s1.covers;
        const std::uint8_t* c2 = s2.covers;
        if (!IsSolid(s1)) c1 += x - s1.x;
        if (!IsSolid(s2)) c2 += x - s2.x;
        for (unsigned i = 0; i < len; ++i) {
            if (Product(*c1, *c2)) sl.AddCell(x + static_cast<int>(i), Formula(*c1, *c2));
            if (!IsSolid(s1)) ++c1;
            if (!IsSolid(s2)) ++c2;
        }
    }
};

// Adds the part x..x+len-1 of a span alone, copying its coverage.
struct AddSpanAlone {
    void operator()(const PackedScanline::Span& s, int x, unsigned len, PackedScanline& sl) const
    {
        if (s.len < 0)
            sl.AddSpan(x, len, *s.covers);
        else
            sl.AddCells(x, len, detail::CoversAt(s, x));
    }
};

// Drops a lone part (the second operand of a subtraction).
struct DropSpanAlone {
    void operator()(const PackedScanline::Span&, int, unsigned, PackedScanline&) const {}
};

// ---- Scanline operations ----

// Intersects two rows into sl (its spans are reset first).
template <class Combiner>
void IntersectScanlines(const PackedScanline& sl1, const PackedScanline& sl2, PackedScanline& sl,
                        Combiner combine)
{
    sl.ResetSpans();
    if (sl1.GetNumSpans() == 0 || sl2.GetNumSpans() == 0) return;
    auto it1 = sl1.begin();
    auto it2 = sl2.begin();
    const auto end1 = sl1.end();
    const auto end2 = sl2.end();
    for (;;) {
        const int xb1 = it1->x;
        const int xb2 = it2->x;
        const int xe1 = xb1 + static_cast<int>(detail::SpanLength(*it1)) - 1;
        const int xe2 = xb2 + static_cast<int>(detail::SpanLength(*it2)) - 1;
        const int xb = xb1 > xb2 ? xb1 : xb2;
        const int xe = xe1 < xe2 ? xe1 : xe2;
        if (xb <= xe) combine(*it1, *it2, xb, static_cast<unsigned>(xe - xb + 1), sl);
        if (xe1 < xe2) {
            if (++it1 == end1) break;
        } else if (xe2 < xe1) {
            if (++it2 == end2) break;
        } else {
            ++it1;
            ++it2;
            if (it1 == end1 || it2 == end2) break;
        }
    }
}

// Unites two rows into sl: the overlaps go to the combiner, the parts covered by one row alone
// to add1 or add2.
template <class Combiner, class Add1, class Add2>
void UniteScanlines(const PackedScanline& sl1, const PackedScanline& sl2, PackedScanline& sl,
                    Combiner combine, Add1 add1, Add2 add2)
{
    constexpr int kInvalidB = 0xFFFFFFF;
    constexpr int kInvalidE = 0xFFFFFFE;

    sl.ResetSpans();
    auto it1 = sl1.begin();
    auto it2 = sl2.begin();
    const auto end1 = it1 + sl1.GetNumSpans();
    const auto end2 = it2 + sl2.GetNumSpans();
    const PackedScanline::Span* cur1 = nullptr;
    const PackedScanline::Span* cur2 = nullptr;
    int xb1 = kInvalidB, xe1 = kInvalidE;
    int xb2 = kInvalidB, xe2 = kInvalidE;

    for (;;) {
        if (xb1 > xe1 && it1 != end1) {
            cur1 = it1++;
            xb1 = cur1->x;
            xe1 = xb1 + static_cast<int>(detail::SpanLength(*cur1)) - 1;
        }
        if (xb2 > xe2 && it2 != end2) {
            cur2 = it2++;
            xb2 = cur2->x;
            xe2 = xb2 + static_cast<int>(detail::SpanLength(*cur2)) - 1;
        }
        if (xb1 > xe1 && xb2 > xe2) break;

        const int xb = xb1 > xb2 ? xb1 : xb2;
        const int xe = xe1 < xe2 ? xe1 : xe2;
        const int len = xe - xb + 1;
        if (len > 0) {
            if (xb1 < xb2) {
                add1(*cur1, xb1, static_cast<unsigned>(xb2 - xb1), sl);
                xb1 = xb2;
            } else if (xb2 < xb1) {
                add2(*cur2, xb2, static_cast<unsigned>(xb1 - xb2), sl);
                xb2 = xb1;
            }
            combine(*cur1, *cur2, xb, static_cast<unsigned>(len), sl);
            if (xe1 < xe2) {
                xb1 = kInvalidB;
                xe1 = kInvalidE;
                xb2 = xe + 1;
            } else if (xe2 < xe1) {
                xb2 = kInvalidB;
                xe2 = kInvalidE;
                xb1 = xe + 1;
            } else {
                xb1 = kInvalidB;
                xe1 = kInvalidE;
                xb2 = kInvalidB;
                xe2 = kInvalidE;
            }
        } else if (xb1 < xb2) {
            if (xb1 <= xe1) add1(*cur1, xb1, static_cast<unsigned>(xe1 - xb1 + 1), sl);
            xb1 = kInvalidB;
            xe1 = kInvalidE;
        } else {
            if (xb2 <= xe2) add2(*cur2, xb2, static_cast<unsigned>(xe2 - xb2 + 1), sl);
            xb2 = kInvalidB;
            xe2 = kInvalidE;
        }
    }
}

// Adds every span of src alone to sl (reset first), then passes the row to the sink.
template <class Sink, class Add>
void AddSpansAndRender(const PackedScanline& src, PackedScanline& sl, Sink& sink, Add add)
{
    sl.ResetSpans();
    for (const PackedScanline::Span& s : src) add(s, s.x, detail::SpanLength(s), sl);
    if (sl.GetNumSpans()) {
        sl.Finalize(src.GetY());
        detail::PassToSink(sink, sl);
    }
}

// ---- Shape loops ----

// Intersection of two shapes. The cancel byte, when given, is tested after every row.
template <class Source1, class Source2, class Sink, class Combiner = IntersectSpans>
void IntersectShapes(Source1& a, Source2& b, PackedScanline& sl1, PackedScanline& sl2,
                     PackedScanline& sl, Sink& sink,
                     const std::atomic<std::uint8_t>* cancel = nullptr,
                     Combiner combine = Combiner())
{
    if (!a.RewindScanlines() || !b.RewindScanlines()) return;

    const int x1 = std::max(a.GetMinX(), b.GetMinX());
    const int y1 = std::max(a.GetMinY(), b.GetMinY());
    const int x2 = std::min(a.GetMaxX(), b.GetMaxX());
    const int y2 = std::min(a.GetMaxY(), b.GetMaxY());
    if (x1 > x2 || y1 > y2) return;

    sl.Reset(x1, x2);
    sl1.Reset(a.GetMinX(), a.GetMaxX());
    sl2.Reset(b.GetMinX(), b.GetMaxX());
    if (!a.SweepScanline(sl1)) return;
    if (!b.SweepScanline(sl2)) return;
    detail::PrepareSink(sink);

    for (;;) {
        // Pair the rows by y; rows without a partner are passed over, not swept.
        while (sl1.GetY() != sl2.GetY()) {
            if (sl1.GetY() < sl2.GetY()) {
                a.SkipRowsBelow(sl2.GetY());
                if (!a.SweepScanline(sl1)) return;
            } else {
                b.SkipRowsBelow(sl1.GetY());
                if (!b.SweepScanline(sl2)) return;
            }
        }
        IntersectScanlines(sl1, sl2, sl, combine);
        if (sl.GetNumSpans()) {
            sl.Finalize(sl1.GetY());
            detail::PassToSink(sink, sl);
        }
        if (detail::IsCancelled(cancel)) return;
        if (!a.SweepScanline(sl1)) return;
        if (!b.SweepScanline(sl2)) return;
    }
}

// Union and the xors: rows present in one shape only are kept.
template <class Source1, class Source2, class Sink, class Combiner>
void UniteShapes(Source1& a, Source2& b, PackedScanline& sl1, PackedScanline& sl2,
                 PackedScanline& sl, Sink& sink, Combiner combine)
{
    bool hasA = a.RewindScanlines();
    bool hasB = b.RewindScanlines();
    if (!hasA && !hasB) return;

    int x1, y1, x2, y2;
    if (hasA && hasB) {
        x1 = std::min(a.GetMinX(), b.GetMinX());
        y1 = std::min(a.GetMinY(), b.GetMinY());
        x2 = std::max(a.GetMaxX(), b.GetMaxX());
        y2 = std::max(a.GetMaxY(), b.GetMaxY());
    } else if (hasA) {
        x1 = a.GetMinX();
        y1 = a.GetMinY();
        x2 = a.GetMaxX();
        y2 = a.GetMaxY();
    } else {
        x1 = b.GetMinX();
        y1 = b.GetMinY();
        x2 = b.GetMaxX();
        y2 = b.GetMaxY();
    }
    if (x1 > x2 || y1 > y2) return;

    detail::PrepareSink(sink);
    sl.Reset(x1, x2);
    if (hasA) {
        sl1.Reset(a.GetMinX(), a.GetMaxX());
        hasA = a.SweepScanline(sl1);
    }
    if (hasB) {
        sl2.Reset(b.GetMinX(), b.GetMaxX());
        hasB = b.SweepScanline(sl2);
    }

    const AddSpanAlone add;
    while (hasA || hasB) {
        if (hasA && hasB) {
            if (sl1.GetY() == sl2.GetY()) {
                UniteScanlines(sl1, sl2, sl, combine, add, add);
                if (sl.GetNumSpans()) {
                    sl.Finalize(sl1.GetY());
                    detail::PassToSink(sink, sl);
                }
                hasA = a.SweepScanline(sl1);
                hasB = b.SweepScanline(sl2);
            } else if (sl1.GetY() < sl2.GetY()) {
                AddSpansAndRender(sl1, sl, sink, add);
                hasA = a.SweepScanline(sl1);
            } else {
                AddSpansAndRender(sl2, sl, sink, add);
                hasB = b.SweepScanline(sl2);
            }
        } else if (hasA) {
            AddSpansAndRender(sl1, sl, sink, add);
            hasA = a.SweepScanline(sl1);
        } else {
            AddSpansAndRender(sl2, sl, sink, add);
            hasB = b.SweepScanline(sl2);
        }
    }
}

// a minus b: rows of a are kept, rows of b alone dropped.
template <class Source1, class Source2, class Sink>
void SubtractShapes(Source1& a, Source2& b, PackedScanline& sl1, PackedScanline& sl2,
                    PackedScanline& sl, Sink& sink)
{
    if (!a.RewindScanlines()) return;
    bool hasB = b.RewindScanlines();

    sl.Reset(a.GetMinX(), a.GetMaxX());
    sl1.Reset(a.GetMinX(), a.GetMaxX());
    if (hasB) sl2.Reset(b.GetMinX(), b.GetMaxX());
    if (!a.SweepScanline(sl1)) return;
    if (hasB) hasB = b.SweepScanline(sl2);
    detail::PrepareSink(sink);

    const AddSpanAlone add;
    const DropSpanAlone drop;
    const SubtractSpans subtract;
    do {
        if (hasB && sl2.GetY() < sl1.GetY()) {
            b.SkipRowsBelow(sl1.GetY());
            hasB = b.SweepScanline(sl2);
        }
        if (hasB && sl2.GetY() == sl1.GetY()) {
            UniteScanlines(sl1, sl2, sl, subtract, add, drop);
            if (sl.GetNumSpans()) {
                sl.Finalize(sl1.GetY());
                detail::PassToSink(sink, sl);
            }
        } else {
            AddSpansAndRender(sl1, sl, sink, add);
        }
    } while (a.SweepScanline(sl1));
}

// Operation codes of CombineShapes.
enum ShapeOperation {
    e_shape_or = 0,
    e_shape_and = 1,
    e_shape_xor = 2,
    e_shape_xor_saddle = 3,
    e_shape_xor_abs_diff = 4,
    e_shape_a_minus_b = 5,
    e_shape_b_minus_a = 6,
};

// Combines two stored shapes into result (which must be neither of them); other codes do
// nothing.
void CombineShapes(int op, ScanlineStorage& a, ScanlineStorage& b, PackedScanline& sl1,
                   PackedScanline& sl2, PackedScanline& sl, ScanlineStorage& result);

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
