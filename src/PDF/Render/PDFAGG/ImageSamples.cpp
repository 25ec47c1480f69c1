#include "PDF/Render/PDFAGG/ImageSamples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/ColorSpace.h"
#include "PDF/Image/ImageByteNormalizer.h"
#include "PDF/Render/PDFAGG/ImageSpanSetup.h"
#include "PDF/Render/PDFAGG/RenderPage.h"

namespace mvn {
namespace PDF {

namespace {

// DeviceGray, CalGray and ICC-based spaces of one component.
bool IsGrayFamily(const ColorSpace& cs)
{
    switch (cs.GetType()) {
    case ColorSpace::e_device_gray:
    case ColorSpace::e_cal_gray: return true;
    case ColorSpace::e_icc: return cs.GetComponentNum() == 1;
    default: return false;
    }
}

bool Cancelled(const std::atomic<std::uint8_t>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed) != 0;
}

constexpr std::size_t kReadChunk = 4096;

// Below this many bytes of packed samples a mask is always read whole.
constexpr std::uint64_t kReducedMaskMinBytes = 1u << 20;
// Samples kept per device pixel along a side of a reduced mask.
constexpr double kReducedSamplesPerPixel = 4;
// The largest factor along a side (the cache form of a reduced mask holds it in 11 bits).
constexpr std::int64_t kMaxReduction = 2047;

int ReductionAlong(std::int64_t samples, double device)
{
    if (!(device > 0) || !std::isfinite(device)) return 1;
    const double f = std::floor(static_cast<double>(samples) / (kReducedSamplesPerPixel * device));
    if (!(f >= 2)) return 1;
    return static_cast<int>(std::min<double>(f, static_cast<double>(kMaxReduction)));
}

}  // namespace

MaskReduction ChooseMaskReduction(std::int64_t w, std::int64_t h, double device_x, double device_y)
{
    MaskReduction r;
    if (w <= 0 || h <= 0) return r;
    const std::uint64_t bytes =
        (static_cast<std::uint64_t>(w) + 7) / 8 * static_cast<std::uint64_t>(h);
    if (bytes < kReducedMaskMinBytes) return r;
    r.x = ReductionAlong(w, device_x);
    r.y = ReductionAlong(h, device_y);
    return r;
}

ImageLayoutChoice ChooseImageLayout(const ColorSpace& cs, int bpc, bool keyed, int spot_planes,
                                    int t, std::int64_t w, std::int64_t h, bool raw_samples)
{
    ImageLayoutChoice r;
    const ColorSpace::Type type = cs.GetType();
    if (spot_planes > 0) {
        if (type == ColorSpace::e_separation) {
            r.k = 1;
        } else if (type == ColorSpace::e_device_n) {
            r.k = cs.GetComponentNum();
        } else if (type == ColorSpace::e_indexed) {
            const ColorSpace base = cs.GetBaseColorSpace();
            if (base.IsNotNull()) r.k = base.GetComponentNum();
        }
    }
    r.c = r.k > 0 ? r.k : t;
    const bool gray = IsGrayFamily(cs);
    if (keyed) {
        r.layout = e_layout_keyed;
        r.pixel_bytes = r.c + 1;
    } else if (!raw_samples) {
        r.layout = e_layout_device;
        r.pixel_bytes = r.c;
    } else if (bpc == 1 &&
               (gray || type == ColorSpace::e_separation || type == ColorSpace::e_indexed)) {
        r.layout = e_layout_bits;
    } else if ((gray && bpc > 1) ||
               (type == ColorSpace::e_separation && bpc > 1 && spot_planes > 0)) {
        r.layout = e_layout_gray;
        r.pixel_bytes = 1;
    } else {
        r.layout = e_layout_device;
        r.pixel_bytes = r.c;
    }
    const std::uint64_t uw = w > 0 ? static_cast<std::uint64_t>(w) : 0;
    const std::uint64_t uh = h > 0 ? static_cast<std::uint64_t>(h) : 0;
    r.row_bytes =
        r.layout == e_layout_bits ? (uw + 7) / 8 : uw * static_cast<unsigned>(r.pixel_bytes);
    r.total_bytes = r.row_bytes * uh;
    return r;
}

void RenderPage::ReadImageSamples(Filters::Filter& filter, std::uint8_t* dest, std::size_t n,
                                  bool flush)
{
    Filters::FilterReader reader(filter);
    std::size_t done = 0;
    while (done < n) {
        if (Cancelled(m_cancel)) return;
        const std::size_t want = std::min(kReadChunk, n - done);
        const std::size_t got = reader.Read(dest + done, want);
        done += got;
        if (got < want) break;
    }
    if (done < n) std::memset(dest + done, 0, n - done);
    if (flush) reader.Flush();
}

void RenderPage::ReadImageRows(Filters::Filter& filter, std::int64_t rows, std::size_t row_bytes,
                               std::uint8_t* dest, bool flush)
{
    if (rows < 1 || row_bytes == 0) return;
    Filters::FilterReader reader(filter);
    const std::size_t n = static_cast<std::size_t>(rows) * row_bytes;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t got = reader.Read(dest + done, std::min(row_bytes, n - done));
        if (Cancelled(m_cancel)) return;
        if (got == 0) {
            std::memset(dest + done, 255, n - done);
            break;
        }
        done += got;
    }
    if (flush) reader.Flush();
}

void RenderPage::ReadReducedBits(Filters::Filter& filter, std::int64_t w, std::int64_t h,
                                 const MaskReduction& r, std::uint8_t level_set,
                                 std::uint8_t level_clear, std::uint8_t* dest)
{
    if (w < 1 || h < 1) return;
    const std::size_t row_bytes = static_cast<std::size_t>((w + 7) / 8);
    const std::size_t out_w = static_cast<std::size_t>((w + r.x - 1) / r.x);
    std::vector<std::uint8_t> row(row_bytes);
    // Set bits per block of the current block row.
    std::vector<std::uint32_t> set(out_w);
    // The padding bits of a row's last byte are not samples.
    const unsigned tail_bits = static_cast<unsigned>(w % 8);
    const std::uint8_t last_mask =
        tail_bits ? static_cast<std::uint8_t>(0xFF00u >> tail_bits) : std::uint8_t(0xFF);
    Filters::FilterReader reader(filter);
    bool ended = false;
    for (std::int64_t top = 0; top < h; top += r.y) {
        if (Cancelled(m_cancel)) return;
        const std::int64_t rows = std::min<std::int64_t>(r.y, h - top);
        std::fill(set.begin(), set.end(), 0u);
        for (std::int64_t y = 0; y < rows; ++y) {
            std::size_t done = 0;
            while (!ended && done < row_bytes) {
                const std::size_t got = reader.Read(row.data() + done, row_bytes - done);
                if (got == 0) ended = true;
                done += got;
            }
            if (done < row_bytes) std::memset(row.data() + done, 255, row_bytes - done);
            row[row_bytes - 1] &= last_mask;
            for (std::size_t i = 0; i < row_bytes; ++i) {
                const unsigned byte = row[i];
                if (byte == 0) continue;
                const std::size_t x0 = i * 8;
                const std::size_t first = x0 / static_cast<std::size_t>(r.x);
                if ((x0 + 7) / static_cast<std::size_t>(r.x) == first) {
                    set[first] += static_cast<std::uint32_t>(std::popcount(byte));
                    continue;
                }
                for (unsigned b = 0; b < 8; ++b)
                    if (byte & (0x80u >> b)) ++set[(x0 + b) / static_cast<std::size_t>(r.x)];
            }
        }
        std::uint8_t* out = dest + static_cast<std::size_t>(top / r.y) * out_w;
        for (std::size_t x = 0; x < out_w; ++x) {
            const std::uint64_t cols = std::min<std::uint64_t>(
                static_cast<std::uint64_t>(r.x), static_cast<std::uint64_t>(w) - x * r.x);
            const std::uint64_t n = cols * static_cast<std::uint64_t>(rows);
            const std::uint64_t sum =
                set[x] * std::uint64_t(level_set) + (n - set[x]) * std::uint64_t(level_clear);
            out[x] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    }
}

void RenderPage::ReadGraySamples(SDF::Obj* decode, std::unique_ptr<Filters::Filter>& filter,
                                 std::uint8_t* dest, std::int64_t samples_per_row, std::size_t n,
                                 int bits_per_component, bool invert, bool flush)
{
    if (bits_per_component != 8) {
        filter = std::make_unique<ImageByteNormalizer>(filter.release(), samples_per_row, 1, true,
                                                       bits_per_component);
    }
    ReadImageSamples(*filter, dest, n, flush);
    if (Cancelled(m_cancel)) return;
    double d0 = 0, d1 = 1;
    if (Raster::ReadDecodePair(decode, d0, d1)) {
        if (d0 == 1 && d1 == 0) {
            for (std::size_t i = 0; i < n; ++i) dest[i] = static_cast<std::uint8_t>(255 - dest[i]);
        } else {
            std::uint8_t table[256];
            for (int i = 0; i < 256; ++i) {
                const double v = 255 * (d0 + i * (d1 - d0) / 255);
                table[i] = !(v > 0) ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
            }
            for (std::size_t i = 0; i < n; ++i) dest[i] = table[dest[i]];
        }
    }
    if (invert)
        for (std::size_t i = 0; i < n; ++i) dest[i] = static_cast<std::uint8_t>(255 - dest[i]);
}

}  // namespace PDF
}  // namespace mvn
