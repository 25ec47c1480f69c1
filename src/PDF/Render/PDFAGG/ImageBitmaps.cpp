#include "PDF/Render/PDFAGG/ImageBitmaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "Common/Limits.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Element.h"
#include "PDF/Image.h"
#include "PDF/Image/Bitmap.h"
#include "PDF/Image/Image2RGB.h"
#include "PDF/Image/Image2RGBA.h"
#include "PDF/Image/ImageByteNormalizer.h"
#include "PDF/Image/ImageConv.h"
#include "PDF/Image/ImageMatte.h"
#include "PDF/Image/ImageWindow.h"
#include "PDF/Render/PDFAGG/ImageSamples.h"
#include "Platform/Gdi/Bitmap.h"
#include "Platform/Gdi/Graphics.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

using Platform::Gdi::Bitmap;
using Platform::Gdi::Graphics;

namespace {

// A bound that takes any placement.
constexpr int kAny = std::numeric_limits<int>::max();

// The pixels of one side of a bitmap that shows an image's and its mask's samples: the least
// common multiple of the two where it is at most four times the larger one and fits the
// library, so that every sample of either covers whole pixels; else the larger, fitted.
int GridSide(int image, int mask)
{
    const int larger = std::max(image, mask);
    const std::int64_t common = std::lcm(static_cast<std::int64_t>(image), mask);
    if (common <= 4 * static_cast<std::int64_t>(larger) && common <= Bitmap::kMaxSide)
        return static_cast<int>(common);
    return Bitmap::FittedSide(larger);
}

// The pixels a side of an image's bitmap needs to show a mask of more samples than the device
// shows of it: four times the side's length on the device (each device pixel then reads the
// mask as a finer grid would), and at least the image's own samples.
int DeviceSide(double length, int image)
{
    const double pixels = 4 * std::ceil(length) + 4;
    const int side = std::isfinite(pixels) && pixels < Bitmap::kMaxSide ? static_cast<int>(pixels)
                                                                        : Bitmap::kMaxSide;
    return std::max(side, Bitmap::FittedSide(image));
}

// A side's length on the device in whole pixels (one more, for where it starts in a pixel),
// within the bound of an image's sides.
int WholeSide(double length)
{
    constexpr auto kMost = static_cast<int>(Limits::kMaxImageSide);
    const double pixels = std::ceil(length) + 1;
    return std::isfinite(pixels) && pixels < kMost ? static_cast<int>(pixels) : kMost;
}

// Bytes a picture of `width` x `height` pixels takes converted at `bits` a pixel, in rows of
// whole 32-bit words (image_conv::Bitmap).
std::uint64_t ConvertedBytes(std::uint64_t width, std::uint64_t height, int bits)
{
    return (width * static_cast<std::uint64_t>(bits) + 31) / 32 * 4 * height;
}

// The pixels of a side of `samples` samples (those of the image or of its mask, the finer) laid
// over the whole square of an image read row by row: as many as it has within the library's
// `most` and the placement's `device` pixels.
int ReadSide(int samples, int most, int device)
{
    return std::min(Bitmap::FittedSide(samples, most), device);
}

// Whether smoothing for `placement` would average only part of what each device pixel spans of
// a bitmap of `width` x `height` pixels laid over the image's square: more than
// Graphics::kMostAveraged of them along a side.
bool AveragedInPart(int width, int height, const ImageBitmaps::Placement& placement)
{
    const auto past = [](int pixels, double length) {
        return length > 0 && pixels > Graphics::kMostAveraged * length;
    };
    return past(width, placement.averaged_width) || past(height, placement.averaged_height);
}

// The pixels across and down of the bitmap that `across` x `down` samples are read into, reduced
// for `placement` as the built-in rasterizer reduces samples it would resample so before it does
// (ChooseSampleReduction): one pixel for each block of whole samples, four to five blocks a
// device pixel along a side reduced, all of which the library averages; within the library's
// bound. False where the placement is not smoothed.
bool ReducedSides(int across, int down, const ImageBitmaps::Placement& placement, int& width,
                  int& height)
{
    const double ax = placement.averaged_width;
    const double ay = placement.averaged_height;
    if (!(ax > 0) || !(ay > 0) || across <= 0 || down <= 0) return false;
    const MaskReduction r = ChooseSampleReduction(across, down, ax, ay, Limits::kMaxImageSide);
    const auto side = [](std::int64_t samples, int factor, int most) {
        return static_cast<int>(
            std::clamp<std::int64_t>((samples + factor - 1) / factor, 1, std::max(most, 1)));
    };
    width = side(across, r.x, placement.most_width);
    height = side(down, r.y, placement.most_height);
    return true;
}

// The pixels of `width` x `height` laid over an image's unit square that a drawing of its part
// `shown` reads (rows from the image's first, at the top of the square): those over that part
// and the pixels the library's filters read past them (Graphics::kFilterReach) on every side,
// within the square.
ImageBitmaps::Part GridPart(const Rect& shown, int width, int height)
{
    const auto cut = [](double v, int most) {
        return !(v > 0) ? 0 : (v >= most ? most : static_cast<int>(v));
    };
    const double reach = Graphics::kFilterReach;
    ImageBitmaps::Part part{width,
                            height,
                            cut(std::floor(shown.x1 * width) - reach, width),
                            cut(std::floor((1 - shown.y2) * height) - reach, height),
                            cut(std::ceil(shown.x2 * width) + reach, width),
                            cut(std::ceil((1 - shown.y1) * height) + reach, height),
                            0,
                            0};
    // At least one pixel.
    part.x1 = std::min(part.x1, width - 1);
    part.y1 = std::min(part.y1, height - 1);
    part.x2 = std::max(part.x2, part.x1 + 1);
    part.y2 = std::max(part.y2, part.y1 + 1);
    return part;
}

// The pixels of an image of `across` x `down` samples (its own or its mask's, the finer) read
// reduced for `placement` (ReducedSides): all of them, so that the bitmap serves every placement
// of the image that reads it so, whatever part of it the clip shows (the samples were all read
// before they were reduced). False where the image is not read reduced.
bool ReducedGrid(int across, int down, const ImageBitmaps::Placement& placement,
                 ImageBitmaps::Part& part)
{
    int width = 0;
    int height = 0;
    if (!ReducedSides(across, down, placement, width, height)) return false;
    part = ImageBitmaps::Part{width, height, 0, 0, width, height, across, down};
    return true;
}

// All the pixels of `bitmap`.
ImageBitmaps::Part WholePart(const Bitmap& bitmap)
{
    return ImageBitmaps::Part{bitmap.GetWidth(), bitmap.GetHeight(), 0, 0,
                              bitmap.GetWidth(), bitmap.GetHeight(), 0, 0};
}

// The spans (Bitmap::Spans) of the pixels of `part` across (`columns`) and down over a side of
// `samples`, entry i that of pixel x1 + i (or y1 + i).
Bitmap::Spans PartColumns(int samples, const ImageBitmaps::Part& part)
{
    return Bitmap::Spans(samples, part.width, part.x1, part.x2);
}
Bitmap::Spans PartLines(int samples, const ImageBitmaps::Part& part)
{
    return Bitmap::Spans(samples, part.height, part.y1, part.y2);
}

// The window of `image` (ImageWindow; `as_mask` read as a mask) that holds the samples the
// pixels of a part stand for, its sides read by `columns` and `lines` (PartColumns, PartLines).
ImageWindow PartWindow(ImageBase& image, const Bitmap::Spans& columns, const Bitmap::Spans& lines,
                       bool as_mask)
{
    return ImageWindow(image, columns.first.front(), lines.first.front(),
                       columns.first.back() + columns.count.back(),
                       lines.first.back() + lines.count.back(), as_mask);
}

// The rows of an image's data, taken in order, each as often as a pixel row asks for it: a row
// past the data's end is all `pad`.
class RowsInOrder {
public:
    RowsInOrder(Filters::FilterReader& reader, std::size_t row_bytes, std::uint8_t pad)
        : m_reader(reader), m_row(row_bytes), m_pad(pad)
    {
    }

    // Reads up to row `r`; false when the data ended before it.
    bool Reach(int r)
    {
        // A row shown by several pixel rows is read once.
        while (m_read <= r && !m_ended) {
            std::fill(m_row.begin(), m_row.end(), m_pad);
            m_ended = m_reader.Read(m_row.data(), m_row.size()) < m_row.size();
            ++m_read;
        }
        return m_read > r;
    }
    const std::uint8_t* Row() const { return m_row.data(); }

private:
    Filters::FilterReader& m_reader;
    std::vector<std::uint8_t> m_row;
    std::uint8_t m_pad;
    int m_read = 0;        // rows read
    bool m_ended = false;  // the data ended: every sample after it is the pad
};

// The opacity a mask image's samples give (a soft mask, or a Mask stream whose samples of 1 hide
// the image when it is a stencil), summed over the samples each pixel of `part` (pixels of the
// mask's square, Bitmap::Spans) stands for, pixel row by pixel row: the mask is read once, row
// by row, and only the samples of those pixels.
class MaskSums {
public:
    MaskSums(ImageBase& mask, bool stencil, const ImageBitmaps::Part& part)
        : m_columns(PartColumns(mask.GetImageWidth(), part)),
          m_lines(PartLines(mask.GetImageHeight(), part)),
          m_part(part),
          m_window(PartWindow(mask, m_columns, m_lines, true))
    {
        // An image mask's samples are single bits whatever its BitsPerComponent says, as its
        // window cuts them.
        const int bits = mask.IsImageMask() ? 1 : mask.GetBitsPerComponent();
        const int width = m_window.GetImageWidth();
        Filters::Filter* data = m_window.GetImageData();
        // Samples of other depths one byte each, scaled to 0..255.
        if (data && bits != 8) data = new ImageByteNormalizer(data, width, 1, true, bits);
        mp_data.reset(data);
        // Samples past the data's end are 0, or 1 at one bit a sample (packed bits all set, as
        // the built-in rasterizer reads them; 255 once scaled).
        m_pad = bits == 1 ? 255 : 0;
        if (mp_data) {
            m_reader.AttachFilter(*mp_data);
            m_rows =
                std::make_unique<RowsInOrder>(m_reader, static_cast<std::size_t>(width), m_pad);
        }
        // The Decode pair maps a sample to its value as the gray palette of a mask drawn whole
        // does (image_conv::CreateFromImage).
        double d0 = 0;
        double d1 = 1;
        SDF::Obj* decode = mask.GetDecodeArray();
        if (decode && decode->IsArray() && decode->Size() >= 2) {
            d0 = decode->GetAt(0)->GetNumber();
            d1 = decode->GetAt(1)->GetNumber();
        }
        for (int i = 0; i < 256; ++i) {
            const double v = (d0 + i * (d1 - d0) / 255) * 255;
            const std::uint8_t g = !(v > 0) ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
            m_opacity[i] = stencil ? static_cast<std::uint8_t>(255 - g) : g;
        }
    }

    // Adds the opacity of the samples of pixel row `k` (rows of the part taken in order) to
    // `sums`, one for each pixel of the part's row.
    void Add(int k, std::uint64_t* sums)
    {
        const int line = k - m_part.y1;
        const int end = m_lines.first[line] + m_lines.count[line];
        const int top = m_window.GetTop();
        const int left = m_window.GetLeft();
        for (int r = m_lines.first[line]; r < end; ++r) {
            if (!m_rows || !m_rows->Reach(r - top)) {
                // The rows after the data's end: the rest of this pixel row at once.
                const auto rows = static_cast<std::uint64_t>(end - r) * m_opacity[m_pad];
                for (int x = m_part.x1; x < m_part.x2; ++x)
                    sums[x - m_part.x1] += rows * m_columns.count[x - m_part.x1];
                return;
            }
            for (int x = m_part.x1; x < m_part.x2; ++x) {
                const int column = x - m_part.x1;
                const std::uint8_t* s = m_rows->Row() + (m_columns.first[column] - left);
                std::uint64_t sum = 0;
                for (int j = 0; j < m_columns.count[column]; ++j) sum += m_opacity[s[j]];
                sums[x - m_part.x1] += sum;
            }
        }
    }

    // The samples pixel (x, k) stands for.
    std::uint64_t Count(int x, int k) const
    {
        return static_cast<std::uint64_t>(m_columns.count[x - m_part.x1]) *
               static_cast<std::uint64_t>(m_lines.count[k - m_part.y1]);
    }

private:
    Bitmap::Spans m_columns;
    Bitmap::Spans m_lines;
    ImageBitmaps::Part m_part;
    ImageWindow m_window;
    std::unique_ptr<Filters::Filter> mp_data;
    Filters::FilterReader m_reader;
    std::unique_ptr<RowsInOrder> m_rows;  // none without data: every sample is m_pad
    std::uint8_t m_opacity[256];
    std::uint8_t m_pad = 0;
};

// Whether the built-in rasterizer reads an image's own samples, where a 1-bit image's missing data
// are its packed bits all set, or the converted colours, zero past the data (a JPEG 2000 image,
// or one preblended with its soft mask's matte colour).
bool ReadsOwnSamples(Element& e)
{
    if (e.GetType() == Element::e_image && e.GetXObject() && Image(e.GetXObject()).IsJPX())
        return false;
    return FindMatteMask(e) == nullptr;
}

}  // namespace

ImageBitmaps::ImageBitmaps() = default;
ImageBitmaps::~ImageBitmaps() = default;

ImageBitmaps::Placement ImageBitmaps::Place(double sx, double sy, int width, int height, double ax,
                                            double ay)
{
    const auto length = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    return Placement{DeviceSide(sx, width), DeviceSide(sy, height), 0,          0,
                     WholeSide(sx),         WholeSide(sy),          length(ax), length(ay)};
}

std::unique_ptr<Bitmap> ImageBitmaps::ToDrawable(const image_conv::Bitmap& bitmap, int most_width,
                                                 int most_height)
{
    Bitmap::Format format = Bitmap::e_bgra32;
    switch (bitmap.GetFormat()) {
    case image_conv::Bitmap::e_indexed1: format = Bitmap::e_indexed1; break;
    case image_conv::Bitmap::e_indexed4: format = Bitmap::e_indexed4; break;
    case image_conv::Bitmap::e_indexed8: format = Bitmap::e_indexed8; break;
    case image_conv::Bitmap::e_bgr24: format = Bitmap::e_bgr24; break;
    case image_conv::Bitmap::e_bgra32: format = Bitmap::e_bgra32; break;
    }
    const std::vector<std::uint32_t>& palette = bitmap.GetPalette();
    return Bitmap::Create(format, bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetRow(0),
                          bitmap.GetStride(), palette.data(), static_cast<int>(palette.size()),
                          most_width, most_height);
}

void ImageBitmaps::SetCaching(bool on)
{
    m_caching = on;
    if (!on) Clear();
}

void ImageBitmaps::Clear()
{
    m_cache.clear();
    m_cache_order.clear();
    m_cache_bytes = 0;
}

bool ImageBitmaps::Cancelled() const
{
    return mp_cancel && mp_cancel->load(std::memory_order_relaxed) != 0;
}

void ImageBitmaps::GetMostPartSides(const Part& part, const Rect& shown, int& most_width,
                                    int& most_height) const
{
    // The part of the square shown, and the part's pixels, on the device.
    const Common::Matrix2D shown_square =
        m_square *
        Common::Matrix2D(shown.x2 - shown.x1, 0, 0, shown.y2 - shown.y1, shown.x1, shown.y1);
    const double width = part.width;
    const double height = part.height;
    const Common::Matrix2D part_square =
        m_placed * Common::Matrix2D((part.x2 - part.x1) / width, 0, 0, (part.y2 - part.y1) / height,
                                    part.x1 / width, (part.height - part.y2) / height);
    Graphics::GetMostBitmapSides(shown_square, &part_square, most_width, most_height);
}

ImageBitmaps::Part ImageBitmaps::ReadPart(const Rect& shown, int across, int down,
                                          const Placement& placement, bool& finer) const
{
    Part part = GridPart(shown, ReadSide(across, placement.most_width, placement.device_width),
                         ReadSide(down, placement.most_height, placement.device_height));
    finer = false;
    // A side of more pixels than the library draws whole is read at the device's resolution
    // where the pixels of the part shown are few enough for it: the end of an image a million
    // samples long, one sample a pixel, is not read into pixels of 31 samples each.
    const Part fine = GridPart(shown, std::min(across, placement.device_width),
                               std::min(down, placement.device_height));
    if (fine.width == part.width && fine.height == part.height) return part;
    int most_width = 0;
    int most_height = 0;
    GetMostPartSides(fine, shown, most_width, most_height);
    if (fine.width > part.width && fine.x2 - fine.x1 <= most_width) {
        part.width = fine.width;
        part.x1 = fine.x1;
        part.x2 = fine.x2;
        finer = true;
    }
    if (fine.height > part.height && fine.y2 - fine.y1 <= most_height) {
        part.height = fine.height;
        part.y1 = fine.y1;
        part.y2 = fine.y2;
        finer = true;
    }
    return part;
}

Bitmap* ImageBitmaps::Get(Element& e, std::uint32_t stencil, const Placement& placement,
                          const Rect& shown, const Common::Matrix2D& square,
                          const Common::Matrix2D& placed, bool anti_aliasing, const Cancel* cancel,
                          std::unique_ptr<Bitmap>& made, Part& part)
{
    m_anti_aliasing = anti_aliasing;
    mp_cancel = cancel;
    m_square = square;
    m_placed = placed;
    SDF::Obj* key = nullptr;
    if (e.GetType() == Element::e_image && !e.IsImageMask()) {
        key = e.GetXObject();
        if (key) key = key->Resolve();
        SDF::SDFDoc* doc = key ? key->GetDoc() : nullptr;
        // Bitmaps are kept by object, so only for one document at a time.
        if (doc != mp_cache_doc) {
            Clear();
            mp_cache_doc = doc;
        }
    }
    // Those not read reduced first, the newest first.
    for (const bool reduced : {false, true}) {
        if (!m_caching || !key) break;
        for (auto k = m_cache_order.rbegin(); k != m_cache_order.rend(); ++k) {
            if (k->image != key || k->reduced != reduced) continue;
            auto found = m_cache.find(*k);
            if (found == m_cache.end()) continue;
            const Placement& serves = found->second.serves;
            const Part& kept = found->second.part;
            // A part of an image's pixels serves where it holds all those shown, and the
            // library draws them: all the image's within its bound, or those of a part read at
            // the device's resolution (ReadPart) within the bound of the part.
            const Part needed = GridPart(shown, kept.width, kept.height);
            const auto drawn = [&] {
                if (kept.width <= placement.most_width && kept.height <= placement.most_height)
                    return true;
                if (kept.IsWhole()) return false;
                int most_width = 0;
                int most_height = 0;
                GetMostPartSides(kept, shown, most_width, most_height);
                return kept.x2 - kept.x1 <= most_width && kept.y2 - kept.y1 <= most_height;
            };
            // Where smoothing averages all its pixels under each device pixel: a bitmap read
            // reduced serves the placements that would read the image into the same pixels (its
            // blocks fit their footprints as they fit its own placement's, so that a placement
            // draws as it would alone), any other those it serves by its bound and sides.
            // One read row by row into the pixels its placement shows serves the placements that
            // would read it into as many: read into more, a placement's picture would change
            // with what was drawn before it.
            const auto serving = [&] {
                if (AveragedInPart(kept.width, kept.height, placement)) return false;
                int width = 0;
                int height = 0;
                if (kept.IsReduced())
                    return ReducedSides(kept.reduced_across, kept.reduced_down, placement, width,
                                        height) &&
                           width == kept.width && height == kept.height;
                if (kept.rows_across > 0) {
                    bool finer = false;
                    const Part read =
                        ReadPart(shown, kept.rows_across, kept.rows_down, placement, finer);
                    if (read.width != kept.width || read.height != kept.height) return false;
                } else if (serves.width != kAny &&
                           (serves.width != placement.width || serves.height != placement.height)) {
                    // A mask seen at the device's resolution of its placement (its pixels cut to
                    // that placement's) serves placements of those sides only.
                    return false;
                }
                return serves.width >= placement.width && serves.height >= placement.height &&
                       serves.most_width >= placement.most_width &&
                       serves.most_height >= placement.most_height &&
                       serves.device_width >= placement.device_width &&
                       serves.device_height >= placement.device_height;
            };
            if (serving() &&
                (kept.IsWhole() || (needed.x1 >= kept.x1 && needed.y1 >= kept.y1 &&
                                    needed.x2 <= kept.x2 && needed.y2 <= kept.y2)) &&
                drawn()) {
                part = kept;
                return found->second.bitmap.get();
            }
        }
    }
    Placement serves{};
    made = ConvertImage(e, stencil, placement, shown, serves, part);
    if (Cancelled()) return nullptr;
    if (made && m_caching && key) return CacheBitmap(key, made, serves, part);
    return made.get();
}

Bitmap* ImageBitmaps::CacheBitmap(SDF::Obj* image, std::unique_ptr<Bitmap>& bitmap,
                                  const Placement& serves, const Part& part)
{
    const std::size_t bytes = bitmap->GetByteSize();
    if (bytes > Limits::kMaxCachedBitmapBytes) return bitmap.get();
    const CacheKey key{image, part.IsReduced(), part.width, part.height};
    if (auto found = m_cache.find(key); found != m_cache.end()) {
        // One of the same pixels made for other placements (showing another part) gives way.
        m_cache_bytes -= found->second.bitmap->GetByteSize();
        m_cache.erase(found);
        std::erase(m_cache_order, key);
    }
    while (!m_cache_order.empty() && (m_cache.size() >= Limits::kMaxCachedBitmaps ||
                                      m_cache_bytes + bytes > Limits::kMaxCachedBitmapBytes)) {
        auto oldest = m_cache.find(m_cache_order.front());
        m_cache_order.pop_front();
        if (oldest == m_cache.end()) continue;
        m_cache_bytes -= oldest->second.bitmap->GetByteSize();
        m_cache.erase(oldest);
    }
    Bitmap* kept = bitmap.get();
    m_cache_bytes += bytes;
    m_cache_order.push_back(key);
    m_cache.emplace(key, CachedBitmap{std::move(bitmap), serves, part});
    return kept;
}

std::unique_ptr<Bitmap> ImageBitmaps::ConvertMaskedImage(Element& e, SDF::Obj* mask_obj,
                                                         bool stencil, const Placement& placement,
                                                         const Rect& shown, Placement& serves,
                                                         Part& part)
{
    const int width = e.GetImageWidth();
    const int height = e.GetImageHeight();
    Image mask_image(mask_obj);
    const int mask_width = mask_image.GetImageWidth();
    const int mask_height = mask_image.GetImageHeight();
    // The mask sizes the built-in rasterizer reads.
    const auto mask_across = static_cast<std::uint64_t>(std::max(mask_width, 0));
    const auto mask_down = static_cast<std::uint64_t>(std::max(mask_height, 0));
    if (mask_width <= 0 || mask_height <= 0 || mask_width > Limits::kMaxImageSide ||
        mask_height > Limits::kMaxImageSide ||
        (mask_image.GetBitsPerComponent() == 1 ? (mask_across + 7) / 8 : mask_across) * mask_down >
            Limits::kMaxImageLayoutBytes)
        return nullptr;
    // The pixels: in each direction a whole number of them to every sample of the image and
    // of the mask where that takes at most four times the finer one's (so that each is seen at
    // its own resolution), else the finer one's, within the library's sides and the bitmap
    // bound.
    int grid_width = GridSide(width, mask_width);
    int grid_height = GridSide(height, mask_height);
    if (static_cast<std::uint64_t>(grid_width) * static_cast<std::uint64_t>(grid_height) >
        Limits::kMaxBitmapPixels) {
        grid_width = Bitmap::FittedSide(std::max(width, mask_width));
        grid_height = Bitmap::FittedSide(std::max(height, mask_height));
    }
    while (static_cast<std::uint64_t>(grid_width) * static_cast<std::uint64_t>(grid_height) >
           Limits::kMaxBitmapPixels) {
        if (grid_width >= grid_height)
            grid_width = (grid_width + 1) / 2;
        else
            grid_height = (grid_height + 1) / 2;
    }
    // A mask of more samples than the device shows of it is seen at the device's resolution
    // (four times it, and at least the image's own): a mask of a hundred million samples under a
    // few pixels takes a few pixels, not a bitmap of its size.
    if (grid_width > placement.width || grid_height > placement.height) {
        serves.width = placement.width;
        serves.height = placement.height;
    }
    grid_width = std::min(grid_width, placement.width);
    grid_height = std::min(grid_height, placement.height);
    // And no more than the library draws there.
    if (grid_width > placement.most_width) serves.most_width = placement.most_width;
    if (grid_height > placement.most_height) serves.most_height = placement.most_height;
    grid_width = std::min(grid_width, placement.most_width);
    grid_height = std::min(grid_height, placement.most_height);
    // The mask is stretched over the pixels below, in as many as the library draws there.
    const Common::Matrix2D to_grid(grid_width, 0, 0, grid_height, 0, 0);
    int mask_most_width = 0;
    int mask_most_height = 0;
    Graphics::GetMostBitmapSides(to_grid, nullptr, mask_most_width, mask_most_height);
    mask_most_width = std::min(grid_width, mask_most_width);
    mask_most_height = std::min(grid_height, mask_most_height);
    // Pixels that would take more bytes with the mask's own than an image is held whole in
    // (Limits::kMaxWholeImageBytes) are not made: the image and its mask are read row by row
    // into the pixels the placement shows, as is a mask of more samples than a bitmap holds.
    const std::uint64_t held =
        4 * static_cast<std::uint64_t>(grid_width) * static_cast<std::uint64_t>(grid_height) +
        ConvertedBytes(mask_across, mask_down, image_conv::GetBitmapBits(mask_image)) +
        4 * static_cast<std::uint64_t>(Bitmap::FittedSide(mask_width, mask_most_width)) *
            static_cast<std::uint64_t>(Bitmap::FittedSide(mask_height, mask_most_height));
    // So is an image whose part shown gets more pixels read so than the whole square holds.
    bool finer = false;
    const Part by_rows = ReadPart(shown, std::max(width, mask_width), std::max(height, mask_height),
                                  placement, finer);
    if (mask_across * mask_down > Limits::kMaxBitmapPixels || held > Limits::kMaxWholeImageBytes ||
        (finer && (by_rows.width > grid_width || by_rows.height > grid_height))) {
        serves = placement;
        part = by_rows;
        part.rows_across = std::max(width, mask_width);
        part.rows_down = std::max(height, mask_height);
        return ReduceImage(e, part, 0, mask_obj, stencil, false);
    }
    // So is one whose pixels the library's smoothing would average only in part, into the
    // blocks of its reduction, the mask's samples averaged over them alongside the image's.
    if (AveragedInPart(grid_width, grid_height, placement) &&
        ReducedGrid(std::max(width, mask_width), std::max(height, mask_height), placement, part)) {
        serves = Placement{kAny, kAny, kAny, kAny, kAny, kAny, 0, 0};
        return ReduceImage(e, part, 0, mask_obj, stencil, false);
    }
    std::unique_ptr<image_conv::Bitmap> mask_bits = image_conv::CreateBitmap(mask_image);
    if (!mask_bits) return nullptr;
    std::unique_ptr<Bitmap> mask = ToDrawable(*mask_bits, mask_most_width, mask_most_height);
    mask_bits.reset();
    std::unique_ptr<Bitmap> out = Bitmap::CreateBlank(grid_width, grid_height);
    if (!mask || !out) return nullptr;
    {
        // The mask stretched over the pixels.
        Graphics g(*out);
        g.SetAntialias(m_anti_aliasing);
        g.SetTransform(to_grid);
        g.DrawImage(*mask, mask_image.IsImageInterpolate());
    }
    out->MarkDirty();
    // The image's samples over the pixels, its first row the last.
    const Bitmap::Spans columns(width, grid_width);
    const Bitmap::Spans lines(height, grid_height);
    Image2RGB rgb(e);
    if (ReadsOwnSamples(e)) rgb.PadWithOnes();
    Filters::FilterReader reader(rgb);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    std::vector<std::uint32_t> sum(static_cast<std::size_t>(grid_width) * 3);
    int read = 0;  // image rows read
    std::uint8_t* pixels = out->GetPixels();
    for (int k = 0; k < grid_height; ++k) {
        if (Cancelled()) return nullptr;
        std::fill(sum.begin(), sum.end(), 0);
        for (int r = lines.first[k]; r < lines.first[k] + lines.count[k]; ++r) {
            // A row shown by several pixel rows is read once.
            while (read <= r) {
                std::fill(row.begin(), row.end(), 0);
                reader.Read(row.data(), row.size());
                ++read;
            }
            for (int x = 0; x < grid_width; ++x) {
                const std::uint8_t* s = &row[static_cast<std::size_t>(columns.first[x]) * 3];
                std::uint32_t* to = &sum[static_cast<std::size_t>(x) * 3];
                for (int j = 0; j < columns.count[x]; ++j, s += 3) {
                    to[0] += s[0];
                    to[1] += s[1];
                    to[2] += s[2];
                }
            }
        }
        std::uint8_t* p =
            pixels + static_cast<std::size_t>(out->GetStride()) * (grid_height - 1 - k);
        for (int x = 0; x < grid_width; ++x, p += 4) {
            // The mask is opaque grey: its value is in every colour byte.
            const unsigned v = p[0];
            const unsigned a = stencil ? 255 - v : v;
            const unsigned n = static_cast<unsigned>(lines.count[k] * columns.count[x]);
            const std::uint32_t* s = &sum[static_cast<std::size_t>(x) * 3];
            auto mul = [a, n](unsigned total) {
                const unsigned t = (total + n / 2) / n * a + 128;
                return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
            };
            p[0] = mul(s[2]);
            p[1] = mul(s[1]);
            p[2] = mul(s[0]);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    out->MarkDirty();
    part = WholePart(*out);
    return out;
}

std::unique_ptr<Bitmap> ImageBitmaps::ReduceImage(Element& e, const Part& part,
                                                  std::uint32_t stencil, SDF::Obj* mask,
                                                  bool mask_hides, bool keyed)
{
    const int samples_across = e.GetImageWidth();
    const int samples_down = e.GetImageHeight();
    const bool is_stencil = e.IsImageMask();
    // The sizes the built-in rasterizer draws: a few bytes of a file may declare billions of
    // samples, all of which would be read (or taken as 0 past the data's end).
    const auto across = static_cast<std::uint64_t>(samples_across);
    const auto down = static_cast<std::uint64_t>(samples_down);
    if (samples_across > Limits::kMaxImageSide || samples_down > Limits::kMaxImageSide ||
        (is_stencil ? (across + 7) / 8 * down > Limits::kMaxImageLayoutBytes
                    : across * down > Limits::kMaxImagePixels))
        return nullptr;
    const int width = part.x2 - part.x1;
    const int height = part.y2 - part.y1;
    std::unique_ptr<Bitmap> out = Bitmap::CreateBlank(width, height);
    if (!out) return nullptr;
    // Pixel (x, k) of the part reads the samples of columns[x - part.x1] and lines[k - part.y1].
    const Bitmap::Spans columns = PartColumns(samples_across, part);
    const Bitmap::Spans lines = PartLines(samples_down, part);
    // The samples the part's pixels stand for; all the columns of the rows up to the last of
    // them for an image preblended with its mask's matte, which is taken out along the mask's
    // rows from the first.
    const bool whole_rows = !is_stencil && !keyed && FindMatteMask(e) != nullptr;
    ImageWindow window = PartWindow(e, columns, lines, false);
    ImageBase& samples = whole_rows ? static_cast<ImageBase&>(e) : window;
    const int left = whole_rows ? 0 : window.GetLeft();
    const int top = whole_rows ? 0 : window.GetTop();
    const int across_read = samples.GetImageWidth();
    // A stencil's samples as they come (one bit each, 0 painting unless Decode is 1 0); a
    // colour-keyed image's as RGB and the opacity its key gives; any other image's as RGB.
    std::unique_ptr<Filters::Filter> data;
    bool paint_ones = false;
    if (is_stencil) {
        data.reset(samples.GetImageData());
        SDF::Obj* decode = e.GetDecodeArray();
        paint_ones = decode && decode->IsArray() && decode->Size() >= 2 &&
                     decode->GetAt(0)->GetNumber() == 1 && decode->GetAt(1)->GetNumber() == 0;
    } else if (keyed) {
        data = std::make_unique<Image2RGBA>(samples, false);
    } else {
        auto rgb = std::make_unique<Image2RGB>(samples);
        if (ReadsOwnSamples(e)) rgb->PadWithOnes();
        data = std::move(rgb);
    }
    if (!data) return nullptr;
    // The mask's samples alongside, over the same pixels.
    std::unique_ptr<Image> mask_image;
    std::unique_ptr<MaskSums> mask_sums;
    if (mask) {
        mask_image = std::make_unique<Image>(mask);
        mask_sums = std::make_unique<MaskSums>(*mask_image, mask_hides, part);
    }
    Filters::FilterReader reader(*data);
    const int channels = is_stencil ? 1 : (keyed ? 4 : 3);
    const std::size_t row_bytes = is_stencil ? (static_cast<std::size_t>(across_read) + 7) / 8
                                             : static_cast<std::size_t>(across_read) * channels;
    // A stencil's samples past the data's end are 1, as the built-in rasterizer reads them (the
    // converters deliver every row).
    RowsInOrder rows_in_order(reader, row_bytes, is_stencil ? 0xFF : 0);
    const std::uint8_t* const row = rows_in_order.Row();
    // 64 bits: a pixel may stand for many rows of many samples.
    std::vector<std::uint64_t> sum(static_cast<std::size_t>(width) * channels);
    std::vector<std::uint64_t> opacity(mask_sums ? static_cast<std::size_t>(width) : 0);
    const std::uint32_t a0 = stencil >> 24;
    std::uint8_t* pixels = out->GetPixels();
    // Pixel (x, k) of the part is pixel (x - part.x1, k - part.y1) of the bitmap, sample (j, r)
    // of the image sample (j - left, r - top) of what is read.
    for (int k = part.y1; k < part.y2; ++k) {
        if (Cancelled()) return nullptr;
        std::fill(sum.begin(), sum.end(), 0);
        const int line = k - part.y1;
        const int last = lines.first[line] + lines.count[line];
        for (int r = lines.first[line]; r < last; ++r) {
            if (!rows_in_order.Reach(r - top)) {
                // The rows left of this pixel row, past the data's end, at once: a stencil's 1
                // paints only where Decode is 1 0 (the converters deliver every row).
                if (is_stencil && paint_ones) {
                    const auto rows = static_cast<std::uint64_t>(last - r);
                    for (int x = part.x1; x < part.x2; ++x)
                        sum[x - part.x1] += rows * columns.count[x - part.x1];
                }
                break;
            }
            for (int x = part.x1; x < part.x2; ++x) {
                const int first = columns.first[x - part.x1] - left;
                const int end = first + columns.count[x - part.x1];
                std::uint64_t* to = &sum[static_cast<std::size_t>(x - part.x1) * channels];
                if (is_stencil) {
                    int ones = 0;
                    for (int j = first; j < end; ++j) ones += (row[j >> 3] >> (7 - (j & 7))) & 1;
                    to[0] += paint_ones ? ones : end - first - ones;
                } else if (keyed) {
                    // Colour weighted by its opacity, and the opacity.
                    const std::uint8_t* s = &row[static_cast<std::size_t>(first) * 4];
                    for (int j = first; j < end; ++j, s += 4) {
                        to[0] += s[0] * s[3];
                        to[1] += s[1] * s[3];
                        to[2] += s[2] * s[3];
                        to[3] += s[3];
                    }
                } else {
                    const std::uint8_t* s = &row[static_cast<std::size_t>(first) * 3];
                    for (int j = first; j < end; ++j, s += 3) {
                        to[0] += s[0];
                        to[1] += s[1];
                        to[2] += s[2];
                    }
                }
            }
        }
        if (mask_sums) {
            std::fill(opacity.begin(), opacity.end(), 0);
            mask_sums->Add(k, opacity.data());
        }
        // The image's first row is the bitmap's last.
        std::uint8_t* p = pixels + static_cast<std::size_t>(out->GetStride()) * (part.y2 - 1 - k);
        for (int x = part.x1; x < part.x2; ++x, p += 4) {
            const std::uint64_t n = static_cast<std::uint64_t>(lines.count[k - part.y1]) *
                                    std::uint64_t(columns.count[x - part.x1]);
            const std::uint64_t* s = &sum[static_cast<std::size_t>(x - part.x1) * channels];
            if (is_stencil) {
                // The colour over the share of samples that paint.
                const std::uint64_t a = (s[0] * a0 + n / 2) / n;
                const auto mul = [a](std::uint32_t c) {
                    const std::uint64_t t = c * a + 128;
                    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
                };
                p[0] = mul(stencil & 0xFF);
                p[1] = mul((stencil >> 8) & 0xFF);
                p[2] = mul((stencil >> 16) & 0xFF);
                p[3] = static_cast<std::uint8_t>(a);
            } else if (keyed) {
                const std::uint64_t weight = 255 * n;
                p[0] = static_cast<std::uint8_t>((s[2] + weight / 2) / weight);
                p[1] = static_cast<std::uint8_t>((s[1] + weight / 2) / weight);
                p[2] = static_cast<std::uint8_t>((s[0] + weight / 2) / weight);
                p[3] = static_cast<std::uint8_t>((s[3] + n / 2) / n);
            } else if (mask_sums) {
                // The average colour over the average opacity of the mask's samples there.
                const std::uint64_t m = mask_sums->Count(x, k);
                const std::uint64_t a = (opacity[x - part.x1] + m / 2) / m;
                const auto mul = [a, n](std::uint64_t total) {
                    const std::uint64_t t = (total + n / 2) / n * a + 128;
                    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
                };
                p[0] = mul(s[2]);
                p[1] = mul(s[1]);
                p[2] = mul(s[0]);
                p[3] = static_cast<std::uint8_t>(a);
            } else {
                p[0] = static_cast<std::uint8_t>((s[2] + n / 2) / n);
                p[1] = static_cast<std::uint8_t>((s[1] + n / 2) / n);
                p[2] = static_cast<std::uint8_t>((s[0] + n / 2) / n);
                p[3] = 255;
            }
        }
    }
    out->MarkDirty();
    return out;
}

std::unique_ptr<Bitmap> ImageBitmaps::ConvertImage(Element& e, std::uint32_t stencil,
                                                   const Placement& placement, const Rect& shown,
                                                   Placement& serves, Part& part)
{
    serves = Placement{kAny, kAny, kAny, kAny, kAny, kAny, 0, 0};
    const int width = e.GetImageWidth();
    const int height = e.GetImageHeight();
    if (width <= 0 || height <= 0) return nullptr;
    std::uint32_t color = e.IsImageMask() ? stencil : 0;
    const bool xobject = e.GetType() == Element::e_image;
    SDF::Obj* smask = xobject && !e.IsImageMask() ? e.GetSoftMask() : nullptr;
    if (smask) smask = smask->Resolve();
    SDF::Obj* mask = e.IsImageMask() ? nullptr : e.GetMask();
    if (mask) mask = mask->Resolve();
    if (smask && smask->IsStream())
        return ConvertMaskedImage(e, smask, false, placement, shown, serves, part);
    // A Mask stream hides where its samples are 1 when it is a stencil (ImageMask); any other is
    // read like an SMask, its samples of 1 showing the image.
    if (!smask && mask && mask->IsStream())
        return ConvertMaskedImage(e, mask, Image(mask).IsImageMask(), placement, shown, serves,
                                  part);
    const bool keyed = mask && mask->IsArray();
    // An image that would take more bytes held whole than Limits::kMaxWholeImageBytes, or one
    // the library takes only averaged (but for a colour-keyed one, held whole and averaged when
    // made drawable, unless its part shown gets more pixels read so), is read row by row into
    // the pixels the placement shows.
    const bool averaged = Bitmap::FittedSide(width, placement.most_width) != width ||
                          Bitmap::FittedSide(height, placement.most_height) != height;
    const auto across = static_cast<std::uint64_t>(width);
    const auto down = static_cast<std::uint64_t>(height);
    // Held whole: converted, and the bitmap drawn of that (four bytes a pixel).
    const std::uint64_t held =
        ConvertedBytes(across, down, keyed ? 32 : image_conv::GetBitmapBits(e)) + 4 * across * down;
    bool finer = false;
    const Part by_rows = ReadPart(shown, width, height, placement, finer);
    if (held > Limits::kMaxWholeImageBytes || (averaged && (!mask || finer))) {
        serves = placement;
        part = by_rows;
        part.rows_across = width;
        part.rows_down = height;
        return ReduceImage(e, part, color, nullptr, false, keyed);
    }
    // So is one whose pixels the library's smoothing would average only in part, into the
    // blocks of its reduction.
    if (AveragedInPart(Bitmap::FittedSide(width, placement.most_width),
                       Bitmap::FittedSide(height, placement.most_height), placement) &&
        ReducedGrid(width, height, placement, part))
        return ReduceImage(e, part, color, nullptr, false, keyed);
    std::unique_ptr<image_conv::Bitmap> bits;
    if (e.IsImageMask()) {
        bits = image_conv::CreateFromImage(
            width, height, e.GetBitsPerComponent(), e.GetDecodeArray(), &color,
            std::unique_ptr<Filters::Filter>(e.GetImageData()), nullptr);
    } else if (keyed) {
        Image2RGBA rgba(e, false);
        bits = image_conv::CreateFromRGBStream(true, width, height, rgba, nullptr);
    } else {
        bits = image_conv::CreateBitmap(e);
    }
    if (!bits) return nullptr;
    // A side the placement's bound cut to fewer pixels serves no larger bound.
    if (Bitmap::FittedSide(width, placement.most_width) != Bitmap::FittedSide(width))
        serves.most_width = placement.most_width;
    if (Bitmap::FittedSide(height, placement.most_height) != Bitmap::FittedSide(height))
        serves.most_height = placement.most_height;
    std::unique_ptr<Bitmap> drawable =
        ToDrawable(*bits, placement.most_width, placement.most_height);
    if (drawable) part = WholePart(*drawable);
    return drawable;
}

}  // namespace PDF
}  // namespace mvn
