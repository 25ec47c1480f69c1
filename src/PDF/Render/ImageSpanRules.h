#pragma once
// What the image span generators share: how the bytes of a pixel become sampled values and
// sampled values become a span colour (the channel rules), and the outputs of the generators
// whose sources yield one value per pixel.
//
// Pixel sources (decoded rows, one-bit images with two device colours) use PixelChannels:
// - fixed layout (n = 0): c colour bytes, then the alpha byte when the alpha flag is set. For
//   c = 1 or 3 the colour bytes are read as they are; for c = 4 each byte reads as 255 - byte,
//   and with the alpha flag a pixel whose alpha is 0 adds 0 to every colour (when sampling).
//   Another c writes the alpha only, at index c.
// - generic layout (n > 0, colorant planes): n bytes read as 255 - byte (0 for a pixel with
//   alpha 0 when the flag is set), written back as 255 - the sampled value; alpha at index n.
// The alpha of a span colour is the sampled alpha with the flag, else 255. Nearest sampling
// copies a pixel: c = 4 bytes as 255 - byte, every other layout unchanged.
//
// Value sources (one-bit images with two levels, one-byte samples) give one value v per pixel,
// which an output turns into a colour: a colour lookup (types 5 to 8, 11, 12) or the mask
// output (v, 255) of the one-channel generators.

#include "Common/Exception.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/SpanInterpolator.h"

#include <cstdint>
#include <cstring>

namespace mvn {
namespace PDF {
namespace Raster {

// Sampling of the nearest pixel.
struct NearestFilter {};
// Bilinear sampling of the four pixels around the position.
struct BilinearFilter {};

// Channel layout of the pixels of a pixel source.
class PixelChannels {
public:
    using Record = DeviceColor;

    // Raises an exception for layouts a span colour cannot hold.
    PixelChannels(bool alpha, int c, int n) : m_alpha(alpha), m_c(c), m_n(n)
    {
        MVN_ASSERT(c >= 0 && c < static_cast<int>(DeviceColor::kMaxChannels) && n >= 0 &&
                       n < static_cast<int>(DeviceColor::kMaxChannels),
                   "mvn::PDF::Raster::PixelChannels::PixelChannels", "Unsupported pixel layout");
    }

    bool HasAlpha() const { return m_alpha; }
    int GetC() const { return m_c; }
    int GetN() const { return m_n; }

    // Kinds of layout, each with its own sampling loop.
    enum Kind { e_planes = 0, e_gray = 1, e_rgb = 3, e_cmyk = 4, e_alpha_only = -1 };
    Kind GetKind() const
    {
        if (m_n > 0) return e_planes;
        if (m_c == 1 || m_c == 3 || m_c == 4) return static_cast<Kind>(m_c);
        return e_alpha_only;
    }
    // Index of the alpha byte in a pixel and in a span colour.
    int GetAlphaIndex() const { return m_n > 0 ? m_n : m_c; }
    // Bytes of a pixel that the generators read.
    unsigned GetPixelBytes() const
    {
        return static_cast<unsigned>(GetAlphaIndex()) + (m_alpha ? 1u : 0u);
    }
    // Offset of the byte that the end-pointer guard of the resampling generators tests.
    int GetGuardOffset() const { return m_n == 0 && (m_c == 3 || m_c == 4) ? m_c : 1; }

private:
    bool m_alpha;
    int m_c;
    int m_n;
};

// Output of the one-channel generators: the two-byte colour (v, 255).
struct MaskOutput {
    using Record = GrayColor;
    void Write(GrayColor& out, unsigned v) const
    {
        out.v = static_cast<std::uint8_t>(v);
        out.a = 255;
    }
};

namespace detail {

// The channel rules of one layout kind with or without alpha; Kind > 0 fixes the count of
// colour channels at compile time, the other kinds take it at run time.
template <int Kind, bool Alpha>
struct PixelRule {
    static constexpr bool kFixed = Kind > 0;
    static constexpr int kSlots = kFixed ? Kind + 1 : DeviceColor::kMaxChannels + 1;

    int count;        // colour channels sampled
    int alpha_index;  // index of the alpha byte

    explicit PixelRule(const PixelChannels& ch)
        : count(Kind > 0 ? Kind : (Kind == PixelChannels::e_planes ? ch.GetN() : 0)),
          alpha_index(Kind > 0 ? Kind : ch.GetAlphaIndex())
    {
    }

    int Count() const
    {
        if constexpr (kFixed)
            return Kind;
        else if constexpr (Kind == PixelChannels::e_alpha_only)
            return 0;
        else
            return count;
    }
    int AlphaIndex() const { return kFixed ? Kind : alpha_index; }

    // The colour values of a pixel are complements (and transparent pixels add nothing).
    static constexpr bool kInverted =
        Kind == PixelChannels::e_cmyk || Kind == PixelChannels::e_planes;

    // Adds w times the pixel's values to the accumulators (colours, then the alpha).
    template <class Acc>
    void Add(Acc* acc, const std::uint8_t* p, int w) const
    {
        const int count = Count();
        if (kInverted && Alpha && p[AlphaIndex()] == 0) {
            // A transparent pixel adds 0 to every colour.
        } else {
            for (int i = 0; i < count; ++i)
                acc[i] += static_cast<Acc>(w) * (kInverted ? 255 - p[i] : p[i]);
        }
        if (Alpha) acc[count] += static_cast<Acc>(w) * p[AlphaIndex()];
    }

    // Writes sampled values (already in 0..255) into a span colour.
    void Write(DeviceColor& out, const int* v) const
    {
        const int count = Count();
        for (int i = 0; i < count; ++i)
            out.c[i] =
                static_cast<std::uint8_t>(Kind == PixelChannels::e_planes ? 255 - v[i] : v[i]);
        out.c[AlphaIndex()] = Alpha ? static_cast<std::uint8_t>(v[count]) : 255;
    }

    // Nearest sampling: the pixel copied under the layout's rule.
    void Copy(DeviceColor& out, const std::uint8_t* p) const
    {
        const int count = Count();
        for (int i = 0; i < count; ++i)
            out.c[i] = Kind == PixelChannels::e_cmyk ? static_cast<std::uint8_t>(255 - p[i]) : p[i];
        out.c[AlphaIndex()] = Alpha ? p[AlphaIndex()] : 255;
    }
};

// Calls f.template operator()<Kind, Alpha>() for the channels' layout: one loop per layout,
// chosen once per span.
template <class F>
inline void DispatchPixelRule(const PixelChannels& ch, F&& f)
{
    const bool a = ch.HasAlpha();
    switch (ch.GetKind()) {
    case PixelChannels::e_rgb:
        a ? f.template operator()<3, true>() : f.template operator()<3, false>();
        break;
    case PixelChannels::e_cmyk:
        a ? f.template operator()<4, true>() : f.template operator()<4, false>();
        break;
    case PixelChannels::e_gray:
        a ? f.template operator()<1, true>() : f.template operator()<1, false>();
        break;
    case PixelChannels::e_planes:
        a ? f.template operator()<0, true>() : f.template operator()<0, false>();
        break;
    default: a ? f.template operator()<-1, true>() : f.template operator()<-1, false>(); break;
    }
}

// Sampling of a pixel source under one layout: accumulators per colour and alpha, weighted
// pixels added, sampled values written (clamped, for the resampling generators, to 0..255 for
// the alpha and 0..alpha for the colours).
template <int Kind, bool Alpha>
struct PixelSampling {
    using Rule = PixelRule<Kind, Alpha>;
    using Read = const std::uint8_t*;
    static constexpr int kSlots = Rule::kSlots;
    static constexpr bool kGuarded = true;  // an end pointer may limit the reads

    Rule rule;
    explicit PixelSampling(const PixelChannels& ch) : rule(ch) {}

    int Slots() const { return rule.Count() + (Alpha ? 1 : 0); }
    template <class Acc>
    void Add(Acc* acc, Read p, int w) const
    {
        rule.Add(acc, p, w);
    }
    template <bool Clamp, class Output>
    void Write(Output&, DeviceColor& out, int* v) const
    {
        if constexpr (Clamp) {
            const int count = rule.Count();
            int a = 255;
            if (Alpha) {
                a = v[count] < 0 ? 0 : (v[count] > 255 ? 255 : v[count]);
                v[count] = a;
            }
            for (int i = 0; i < count; ++i) v[i] = v[i] < 0 ? 0 : (v[i] > a ? a : v[i]);
        }
        rule.Write(out, v);
    }
};

// Sampling of a value source: one accumulator, the sampled value handed to the output.
struct ValueSampling {
    using Read = unsigned;
    static constexpr int kSlots = 1;
    static constexpr bool kGuarded = false;

    int Slots() const { return 1; }
    template <class Acc>
    void Add(Acc* acc, Read v, int w) const
    {
        acc[0] += static_cast<Acc>(v) * w;
    }
    template <bool Clamp, class Output, class Record>
    void Write(Output& output, Record& out, int* v) const
    {
        const int c = !Clamp ? v[0] : (v[0] < 0 ? 0 : (v[0] > 255 ? 255 : v[0]));
        output.Write(out, static_cast<unsigned>(c));
    }
};

// Whether a generator cannot read its source: the source's data does not cover its image, or
// its pixels are smaller than the layout reads.
template <class Source, class Output>
inline bool IsUnreadable(const Source& source, const Output& output)
{
    if (!source.IsComplete()) return true;
    if constexpr (!Source::kValueSource && requires { source.GetPixelSize(); })
        return source.GetPixelSize() < output.GetPixelBytes();
    return false;
}

// Pixel sources whose rows can be addressed directly (PixelRowSource::View).
template <class Source>
inline constexpr bool kHasView = !Source::kValueSource && requires(const Source& s)
{
    s.GetView();
};

// The source's direct view, or a placeholder for sources without one.
template <bool Direct, class Source>
inline auto DirectView(const Source& source)
{
    if constexpr (Direct)
        return source.GetView();
    else
        return 0;
}

// Value sources whose rows can be read directly: GetValueView() gives a view with Width(),
// Height(), Contains(x, y, w, h) and RowAt(x, y), a reader of the row from (x, y) with Value()
// and Next().
template <class Source>
inline constexpr bool kHasValueView = Source::kValueSource&& requires(const Source& s)
{
    s.GetValueView();
};

template <bool Direct, class Source>
inline auto DirectValueView(const Source& source)
{
    if constexpr (Direct)
        return source.GetValueView();
    else
        return 0;
}

// Records a generator writes when its source cannot be read: fully transparent.
template <class Record>
inline void WriteTransparent(Record* out, unsigned len)
{
    std::memset(static_cast<void*>(out), 0, sizeof(Record) * len);
}

}  // namespace detail

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
