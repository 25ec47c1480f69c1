#pragma once
// Image span generators with a resampling filter whose footprint grows with the down-scaling:
// every device pixel gathers the source pixels under the bilinear kernel stretched by the
// matrix's scale (rx, ry in 1/256 pixel, set by PrepareScale once per fill), each weighted by
// the kernel's 14-bit weights in x and y.
//
// Per pixel: from (x - radius_x + 128, y - radius_y + 128) the source pixels are walked row by
// row while the kernel position (stepped by rx_inv and ry_inv) stays below its diameter; every
// accumulator starts at 8192, is divided by the total weight when that is not 0 and clamped:
// the alpha into 0..255, each colour into 0..alpha (value sources: into 0..255).
//
// Pixel-row sources may have an end pointer (null: no limit): the walk goes on only while the
// next pixel's guarded byte lies before it; a failing check ends the row, and a failing check
// after moving down ends the pixel's sampling.

#include "PDF/Render/ImageFilterLut.h"
#include "PDF/Render/ImageSpanRules.h"
#include "PDF/Render/SpanInterpolator.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace mvn {
namespace PDF {
namespace Raster {

template <class Source, class Output>
class ImageResampleSpan {
public:
    using Record = typename Output::Record;

    static constexpr double kOffset = 0.5;
    static constexpr int kOffsetSub = 128;
    static constexpr double kScaleLimit = 200.0;

    // The source and the interpolator (whose matrix maps device pixels to image pixels) must
    // outlive the generator; the output is built from the remaining arguments.
    template <class... OutputArgs>
    ImageResampleSpan(Source& source, SpanInterpolator& interpolator, OutputArgs&&... output)
        : m_source(source),
          m_interpolator(interpolator),
          m_filter(&ImageFilterLut::Bilinear()),
          m_output(std::forward<OutputArgs>(output)...)
    {
    }

    // The first byte after the available image data, or null for no limit.
    void SetEnd(const std::uint8_t* end) { mp_end = end; }
    const std::uint8_t* GetEnd() const { return mp_end; }

    Source& GetSource() const { return m_source; }
    Output& GetOutput() { return m_output; }
    int GetRx() const { return m_rx; }
    int GetRy() const { return m_ry; }
    int GetRxInv() const { return m_rx_inv; }
    int GetRyInv() const { return m_ry_inv; }

    // The filter's scale from the matrix: the lengths of its x and y rows (sqrt(a^2 + c^2),
    // sqrt(b^2 + d^2)), their product limited to 200, each at least 1 and at most 200, times
    // the blur factors; rx = round(256 * scale), rx_inv = round(256 / scale). A matrix that
    // gives no finite scale counts as scale 1.
    void PrepareScale()
    {
        const Common::Matrix2D& m = m_interpolator.GetMatrix();
        double sx = std::sqrt(m.m_a * m.m_a + m.m_c * m.m_c);
        double sy = std::sqrt(m.m_b * m.m_b + m.m_d * m.m_d);
        const double sxy = sx * sy;
        if (sxy > m_scale_limit) {
            sx = sx * m_scale_limit / sxy;
            sy = sy * m_scale_limit / sxy;
        }
        if (!(sx >= 1)) sx = 1;
        if (!(sy >= 1)) sy = 1;
        if (sx > m_scale_limit) sx = m_scale_limit;
        if (sy > m_scale_limit) sy = m_scale_limit;
        sx *= m_blur_x;
        sy *= m_blur_y;
        if (!(sx >= 1)) sx = 1;
        if (!(sy >= 1)) sy = 1;
        m_rx = static_cast<int>(sx * 256.0 + 0.5);
        m_rx_inv = static_cast<int>(1.0 / sx * 256.0 + 0.5);
        m_ry = static_cast<int>(sy * 256.0 + 0.5);
        m_ry_inv = static_cast<int>(1.0 / sy * 256.0 + 0.5);
        for (TotalEntry& e : m_totals) e = TotalEntry{};
    }

    void Prepare() { PrepareScale(); }

    // Whether PrepareScale (without blur) limits the filter's scale for the matrix m, so that
    // the filter reaches over only part of each device pixel's footprint in the image: the
    // product of its rows' lengths, each taken as at least 1, above the scale limit.
    static bool LimitsScale(const Common::Matrix2D& m)
    {
        const double sx = std::sqrt(m.m_a * m.m_a + m.m_c * m.m_c);
        const double sy = std::sqrt(m.m_b * m.m_b + m.m_d * m.m_d);
        return (sx > 1 ? sx : 1) * (sy > 1 ? sy : 1) > kScaleLimit;
    }

    bool IsEmpty() const { return detail::IsUnreadable(m_source, m_output); }

    void Generate(Record* colours, int x, int y, unsigned len)
    {
        if (len == 0) return;
        if (IsEmpty()) {
            detail::WriteTransparent(colours, len);
            return;
        }
        m_interpolator.Begin(x + kOffset, y + kOffset, len);
        if constexpr (Source::kValueSource) {
            Sample(colours, len, detail::ValueSampling{});
        } else {
            detail::DispatchPixelRule(m_output, [&]<int Kind, bool Alpha>() {
                Sample(colours, len, detail::PixelSampling<Kind, Alpha>(m_output));
            });
        }
    }

private:
    template <class Sampling>
    void Sample(Record* out, unsigned len, const Sampling& sampling)
    {
        // A local copy of the interpolator's state: the colour bytes written may alias
        // anything, and the copy stays in registers.
        SpanInterpolator it = m_interpolator;
        const std::int16_t* weights = m_filter->GetWeights();
        const int diameter = m_filter->GetDiameter();
        const int filter_scale = diameter << 8;
        const int radius_x = (diameter * m_rx) >> 1;
        const int radius_y = (diameter * m_ry) >> 1;
        const int rx_inv = m_rx_inv;
        // Pixels a row of the walk can read: from a kernel position of 0, one per rx_inv below
        // the diameter. The footprint's nominal width (D * rx + 255) >> 8 can be smaller (7
        // against 6 at scale 3, 512 against 400 at scale 200), and a direct pointer granted for
        // that width would read past the image's last column.
        const unsigned run_x = static_cast<unsigned>((filter_scale - 1) / rx_inv + 1);
        const int ry_inv = m_ry_inv;
        const int run_y = (filter_scale - 1) / ry_inv + 1;
        const int slots = sampling.Slots();
        const std::uint8_t* const end = Sampling::kGuarded ? mp_end : nullptr;
        int guard = 0;
        if constexpr (Sampling::kGuarded) guard = m_output.GetGuardOffset();
        // Pixel rows are read through direct pointers (with an end pointer, while the
        // footprint's reads lie before it); the walk and its weights are the same.
        constexpr bool kDirect = detail::kHasView<Source>;
        [[maybe_unused]] const auto view = detail::DirectView<kDirect>(m_source);
        // Value sources likewise read their rows directly (a scanned page drawn smaller reads
        // dozens of samples per device pixel).
        constexpr bool kValueDirect = detail::kHasValueView<Source>;
        [[maybe_unused]] const auto values = detail::DirectValueView<kValueDirect>(m_source);

        do {
            // The footprint's first pixel and its position within it (1/256 pixel).
            const std::int64_t x = it.GetX() + kOffsetSub - radius_x;
            const std::int64_t y = it.GetY() + kOffsetSub - radius_y;
            const int px = static_cast<int>(x >> 8);
            const int py = static_cast<int>(y >> 8);
            const int fx = static_cast<int>(x & 255);
            const int fy = static_cast<int>(y & 255);
            int acc[Sampling::kSlots];
            for (int i = 0; i < slots; ++i) acc[i] = ImageFilterLut::kWeightScale / 2;
            int total = 0;
            int y_pos = ((255 - fy) * ry_inv) >> 8;
            const int x_pos0 = ((255 - fx) * rx_inv) >> 8;
            const Kernel kernel{weights, x_pos0, y_pos, rx_inv, ry_inv, filter_scale};
            if constexpr (kDirect) {
                // The common footprint lies inside the image and is walked without a test per
                // pixel; one passing its edges reads the pixels clamped into the image.
                bool read = false;
                if (view.Contains(px, py, static_cast<int>(run_x), run_y)) {
                    if (BeforeEnd(view, px, py, static_cast<int>(run_x), run_y, end, guard)) {
                        total = WalkPixels<false, false>(sampling, view, kernel, px, py, acc);
                        read = true;
                    }
                } else {
                    const int first_x = Clamp(px, view.width);
                    const int first_y = Clamp(py, view.height);
                    const int last_x = Clamp(px + static_cast<int>(run_x) - 1, view.width);
                    const int last_y = Clamp(py + run_y - 1, view.height);
                    if (BeforeEnd(view, first_x, first_y, last_x - first_x + 1,
                                  last_y - first_y + 1, end, guard)) {
                        const bool clamp_x =
                            first_x != px || last_x != px + static_cast<int>(run_x) - 1;
                        const bool clamp_y = first_y != py || last_y != py + run_y - 1;
                        total = Clamped(clamp_x, clamp_y, [&]<bool kColumns, bool kRows>() {
                            return WalkPixels<kColumns, kRows>(sampling, view, kernel, px, py, acc);
                        });
                        read = true;
                    }
                }
                if (read) {
                    if (total != 0)
                        for (int i = 0; i < slots; ++i) acc[i] /= total;
                    sampling.template Write<true>(m_output, *out, acc);
                    ++out;
                    it.Next();
                    continue;
                }
            }
            if constexpr (kValueDirect) {
                const int width = values.Width();
                const int height = values.Height();
                const bool clamp_x = px < 0 || px > width - static_cast<int>(run_x);
                const bool clamp_y = py < 0 || py > height - run_y;
                // A footprint of equal one-bit samples (the blank parts of a scanned page) sums
                // to the value times the total weight, which depends only on the footprint's
                // sub-pixel position.
                if constexpr (requires(unsigned& v) { values.Uniform(0, 0, 1, 1, v); }) {
                    unsigned v = 0;
                    if (!clamp_x && !clamp_y && run_x <= 57 &&
                        values.Uniform(px, py, static_cast<int>(run_x), run_y, v)) {
                        const int t = TotalWeight(fx, fy, weights, x_pos0, y_pos, rx_inv, ry_inv,
                                                  filter_scale);
                        acc[0] += static_cast<int>(v) * t;
                        if (t != 0) acc[0] /= t;
                        sampling.template Write<true>(m_output, *out, acc);
                        ++out;
                        it.Next();
                        continue;
                    }
                }
                total = Clamped(clamp_x, clamp_y, [&]<bool kColumns, bool kRows>() {
                    return WalkValues<kColumns, kRows>(sampling, values, kernel, px, py, acc);
                });
                if (total != 0) acc[0] /= total;
                sampling.template Write<true>(m_output, *out, acc);
                ++out;
                it.Next();
                continue;
            }
            typename Sampling::Read p = m_source.Span(px, py, run_x);
            for (;;) {
                const int wy = weights[y_pos];
                int x_pos = x_pos0;
                for (;;) {
                    const int w = (wy * weights[x_pos] + ImageFilterLut::kWeightScale / 2) >>
                                  ImageFilterLut::kWeightShift;
                    sampling.Add(acc, p, w);
                    total += w;
                    x_pos += rx_inv;
                    if (x_pos >= filter_scale) break;
                    p = m_source.NextX();
                    if constexpr (Sampling::kGuarded) {
                        if (end && !(end - p > guard)) break;
                    }
                }
                y_pos += ry_inv;
                if (y_pos >= filter_scale) break;
                p = m_source.NextY();
                if constexpr (Sampling::kGuarded) {
                    if (end && !(end - p > guard)) break;
                }
            }
            if (total != 0)
                for (int i = 0; i < slots; ++i) acc[i] /= total;
            sampling.template Write<true>(m_output, *out, acc);
            ++out;
            it.Next();
        } while (--len);
    }

    // The sum of the weights the walk gives a footprint starting at the sub-pixel position
    // (fx, fy), remembered per position (one entry per fx, tagged with fy).
    int TotalWeight(int fx, int fy, const std::int16_t* weights, int x_pos0, int y_pos, int rx_inv,
                    int ry_inv, int filter_scale)
    {
        TotalEntry& e = m_totals[fx];
        if (e.fy == fy) return e.total;
        int total = 0;
        for (;;) {
            const int wy = weights[y_pos];
            for (int x_pos = x_pos0;; x_pos += rx_inv) {
                if (x_pos >= filter_scale) break;
                total += (wy * weights[x_pos] + ImageFilterLut::kWeightScale / 2) >>
                         ImageFilterLut::kWeightShift;
            }
            y_pos += ry_inv;
            if (y_pos >= filter_scale) break;
        }
        e.fy = fy;
        e.total = total;
        return total;
    }

    // The walk of the kernel's weights over a footprint: the positions in the kernel of its
    // first column and row, their steps per pixel and the kernel's diameter (1/256 pixel).
    struct Kernel {
        const std::int16_t* weights;
        int x_pos0;
        int y_pos0;
        int rx_inv;
        int ry_inv;
        int filter_scale;
    };

    // Column (row) v clamped into an image of n columns (rows).
    static int Clamp(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }
    // Whether a clamped walk moves on from column (row) v: v lies inside and is not the last.
    static bool Within(int v, int n) { return v >= 0 && v < n - 1; }

    // f.template operator()<kColumns, kRows>() for the axes along which a footprint leaves the
    // image: one walk for each, the common one (none) without a test per pixel.
    template <class F>
    static int Clamped(bool columns, bool rows, F&& f)
    {
        if (columns)
            return rows ? f.template operator()<true, true>()
                        : f.template operator()<true, false>();
        return rows ? f.template operator()<false, true>() : f.template operator()<false, false>();
    }

    // Adds the weighted pixels of the footprint from (px, py) to acc, read through the direct
    // view of a pixel source (WalkPixels) or of a value source (WalkValues), and returns the
    // total weight. Along an axis marked to clamp (kColumns, kRows) pixels outside the image
    // read its edge pixel, as the sources' clamping reads do: the walk starts at the first
    // column (row) clamped into the image and moves right (down) only while the column (row) it
    // leaves lies inside the image and is not its last.
    template <bool kColumns, bool kRows, class Sampling, class View>
    static int WalkPixels(const Sampling& sampling, View view, Kernel k, int px, int py, int* acc)
    {
        int total = 0;
        const std::uint8_t* row = view.PixelAt(kColumns ? Clamp(px, view.width) : px,
                                               kRows ? Clamp(py, view.height) : py);
        int y_pos = k.y_pos0;
        for (int sy = py;; ++sy) {
            const int wy = k.weights[y_pos];
            int x_pos = k.x_pos0;
            const std::uint8_t* p = row;
            for (int sx = px;; ++sx) {
                const int w = (wy * k.weights[x_pos] + ImageFilterLut::kWeightScale / 2) >>
                              ImageFilterLut::kWeightShift;
                sampling.Add(acc, p, w);
                total += w;
                x_pos += k.rx_inv;
                if (x_pos >= k.filter_scale) break;
                if (!kColumns || Within(sx, view.width)) p += view.pixel_size;
            }
            y_pos += k.ry_inv;
            if (y_pos >= k.filter_scale) break;
            if (!kRows || Within(sy, view.height)) row += view.stride;
        }
        return total;
    }
    template <bool kColumns, bool kRows, class Sampling, class View>
    static int WalkValues(const Sampling& sampling, View view, Kernel k, int px, int py, int* acc)
    {
        int total = 0;
        const int width = view.Width();
        const int height = view.Height();
        const int first_x = kColumns ? Clamp(px, width) : px;
        int y_pos = k.y_pos0;
        for (int sy = py;; ++sy) {
            const int wy = k.weights[y_pos];
            int x_pos = k.x_pos0;
            auto row = view.RowAt(first_x, kRows ? Clamp(sy, height) : sy);
            for (int sx = px;; ++sx) {
                const int w = (wy * k.weights[x_pos] + ImageFilterLut::kWeightScale / 2) >>
                              ImageFilterLut::kWeightShift;
                sampling.Add(acc, row.Value(), w);
                total += w;
                x_pos += k.rx_inv;
                if (x_pos >= k.filter_scale) break;
                if (!kColumns || Within(sx, width)) row.Next();
            }
            y_pos += k.ry_inv;
            if (y_pos >= k.filter_scale) break;
        }
        return total;
    }

    // Whether every byte the footprint's walk can read (its pixels up to the guarded byte)
    // lies before the end pointer; true without one.
    template <class View>
    static bool BeforeEnd(const View& view, int x, int y, int w, int h, const std::uint8_t* end,
                          int guard)
    {
        if (!end) return true;
        const std::uint8_t* a = view.PixelAt(x + w - 1, y);
        const std::uint8_t* b = view.PixelAt(x + w - 1, y + h - 1);
        const std::uint8_t* last = a > b ? a : b;
        return end - last > guard;
    }

    Source& m_source;
    SpanInterpolator& m_interpolator;
    const ImageFilterLut* m_filter;
    int m_rx = 256;
    int m_ry = 256;
    int m_rx_inv = 256;
    int m_ry_inv = 256;
    double m_scale_limit = kScaleLimit;
    double m_blur_x = 1.0;
    double m_blur_y = 1.0;
    const std::uint8_t* mp_end = nullptr;
    Output m_output;
    struct TotalEntry {
        int fy = -1;  // no position yet
        int total = 0;
    };
    TotalEntry m_totals[256];
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
