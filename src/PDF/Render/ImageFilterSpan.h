#pragma once
// Image span generators with nearest-pixel and bilinear sampling. Each device pixel's centre
// is mapped into image space by the interpolator (device to image pixels, 1/256 pixel) and the
// image is sampled there:
// - nearest: the pixel at (x >> 8, y >> 8), the positions floored (FlooredSpanInterpolator over
//   the interpolator's matrix and offset) where a pixel of the image spans many device pixels
//   (SpanInterpolator::SpansManyPixels), so that each device pixel shows the image pixel its
//   centre lies in;
// - bilinear: from (x - 128, y - 128) the four pixels at (x >> 8, y >> 8), right, below and
//   below-right, weighted (256 - fx)(256 - fy), fx(256 - fy), (256 - fx)fy and fx fy with
//   fx = x & 255, fy = y & 255; each channel (32768 + sum) >> 16.
//
// Source: PixelRowSource or StencilColorSource (Output PixelChannels, producing span colours),
// or StencilMaskSpan or ByteSampleSource (Output a colour lookup or MaskOutput).

#include "PDF/Render/ImageSpanRules.h"
#include "PDF/Render/SpanInterpolator.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace mvn {
namespace PDF {
namespace Raster {

template <class Source, class Filter, class Output>
class ImageFilterSpan {
public:
    using Record = typename Output::Record;

    // Pixel-centre offsets in pixels and in 1/256 pixel.
    static constexpr double kOffset = 0.5;
    static constexpr int kOffsetSub = 128;

    // The source and the interpolator (whose matrix maps device pixels to image pixels) must
    // outlive the generator; the output is built from the remaining arguments.
    template <class... OutputArgs>
    ImageFilterSpan(Source& source, SpanInterpolator& interpolator, OutputArgs&&... output)
        : m_source(source),
          m_interpolator(interpolator),
          m_output(std::forward<OutputArgs>(output)...)
    {
        if constexpr (kNearest)
            m_floor = SpanInterpolator::SpansManyPixels(interpolator.GetMatrix());
    }

    Source& GetSource() const { return m_source; }
    Output& GetOutput() { return m_output; }

    void Prepare() {}

    // Nothing can be drawn: the source's data does not cover its image, or its pixels are
    // smaller than the layout reads.
    bool IsEmpty() const { return detail::IsUnreadable(m_source, m_output); }

    void Generate(Record* colours, int x, int y, unsigned len)
    {
        if (len == 0) return;
        if (IsEmpty()) {
            detail::WriteTransparent(colours, len);
            return;
        }
        if constexpr (kNearest) {
            if (m_floor) {
                FlooredSpanInterpolator floored(m_interpolator);
                floored.Begin(x + kOffset, y + kOffset, len);
                Dispatch(colours, len, floored);
                return;
            }
        }
        m_interpolator.Begin(x + kOffset, y + kOffset, len);
        Dispatch(colours, len, m_interpolator);
    }

private:
    static constexpr bool kNearest = std::is_same_v<Filter, NearestFilter>;

    // Samples the run the interpolator has begun under the output's pixel rule.
    template <class Interpolator>
    void Dispatch(Record* colours, unsigned len, const Interpolator& begun)
    {
        if constexpr (Source::kValueSource) {
            Sample(colours, len, begun, detail::ValueSampling{});
        } else {
            detail::DispatchPixelRule(m_output, [&]<int Kind, bool Alpha>() {
                Sample(colours, len, begun, detail::PixelSampling<Kind, Alpha>(m_output));
            });
        }
    }

    template <class Interpolator, class Sampling>
    void Sample(Record* out, unsigned len, const Interpolator& begun, const Sampling& sampling)
    {
        // A local copy of the interpolator's state: the colour bytes written may alias
        // anything, and the copy stays in registers.
        Interpolator it = begun;
        const int slots = sampling.Slots();
        // Pixel rows are read through direct pointers while the 2 x 2 footprint lies inside.
        constexpr bool kDirect = detail::kHasView<Source>;
        [[maybe_unused]] const auto view = detail::DirectView<kDirect>(m_source);
        do {
            if constexpr (kNearest) {
                const typename Sampling::Read p = m_source.Span(
                    static_cast<int>(it.GetX() >> 8), static_cast<int>(it.GetY() >> 8), 1);
                if constexpr (Source::kValueSource)
                    m_output.Write(*out, p);
                else
                    sampling.rule.Copy(*out, p);
            } else {
                const std::int64_t x = it.GetX() - kOffsetSub;
                const std::int64_t y = it.GetY() - kOffsetSub;
                const int xl = static_cast<int>(x >> 8);
                const int yl = static_cast<int>(y >> 8);
                const int xh = static_cast<int>(x & 255);
                const int yh = static_cast<int>(y & 255);
                unsigned acc[Sampling::kSlots];
                for (int i = 0; i < slots; ++i) acc[i] = 32768;
                const int w00 = (256 - xh) * (256 - yh);
                const int w10 = xh * (256 - yh);
                const int w01 = (256 - xh) * yh;
                const int w11 = xh * yh;
                if constexpr (kDirect) {
                    if (view.Contains(xl, yl, 2, 2)) {
                        const std::uint8_t* p = view.PixelAt(xl, yl);
                        sampling.Add(acc, p, w00);
                        sampling.Add(acc, p + view.pixel_size, w10);
                        p += view.stride;
                        sampling.Add(acc, p, w01);
                        sampling.Add(acc, p + view.pixel_size, w11);
                    } else {
                        sampling.Add(acc, m_source.Span(xl, yl, 2), w00);
                        sampling.Add(acc, m_source.NextX(), w10);
                        sampling.Add(acc, m_source.NextY(), w01);
                        sampling.Add(acc, m_source.NextX(), w11);
                    }
                } else {
                    sampling.Add(acc, m_source.Span(xl, yl, 2), w00);
                    sampling.Add(acc, m_source.NextX(), w10);
                    sampling.Add(acc, m_source.NextY(), w01);
                    sampling.Add(acc, m_source.NextX(), w11);
                }
                int v[Sampling::kSlots];
                for (int i = 0; i < slots; ++i) v[i] = static_cast<int>(acc[i] >> 16);
                sampling.template Write<false>(m_output, *out, v);
            }
            ++out;
            it.Next();
        } while (--len);
    }

    Source& m_source;
    SpanInterpolator& m_interpolator;
    bool m_floor = false;  // nearest sampling reads floored positions
    Output m_output;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
