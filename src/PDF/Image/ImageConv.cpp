/*
 * Builds whole bitmaps from images, keeping the samples under a palette where the colour space
 * allows it. CreateBitmap sends masks and gray images to CreateFromImage, Indexed images to
 * CreateIndexed, and others through Image2RGB to CreateFromRGBStream. The builders check the size
 * before they allocate, then copy rows from the last bitmap row up to the first. A cancel flag
 * seen between rows makes them return null and drop the partial bitmap.
 */
#include "PDF/Image/ImageConv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Color/ColorUtil.h"
#include "PDF/Image/Image2RGB.h"
#include "PDF/Image/ImageByteNormalizer.h"
#include "PDF/ImageBase.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace image_conv {

namespace {

// Multiplies in 64 bits, where the product of two 32-bit dimensions cannot overflow. Negative
// dimensions count as zero, as in Bitmap's constructor.
void CheckSize(std::int32_t width, std::int32_t height, const char* function)
{
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(0, width)) *
                                 static_cast<std::uint64_t>(std::max(0, height));
    MVN_ASSERT(pixels <= Limits::kMaxImagePixels, function, "Image is too large");
}

// The format that holds samples of `bits` bits: 2 and 16 bits become one byte each.
Bitmap::Format IndexedFormat(int bits)
{
    return bits == 1 ? Bitmap::e_indexed1 : (bits == 4 ? Bitmap::e_indexed4 : Bitmap::e_indexed8);
}

// Whether CreateBitmap keeps the image's samples under a gray palette.
bool IsGrayImage(const ColorSpace& cs)
{
    // A null colour space becomes e_null and so counts as not gray.
    const ColorSpace::Type type = cs.IsNotNull() ? cs.GetType() : ColorSpace::e_null;
    return type == ColorSpace::e_device_gray || type == ColorSpace::e_cal_gray ||
           (type == ColorSpace::e_icc && cs.GetAlternateColorSpace().IsNotNull() &&
            cs.GetAlternateColorSpace().GetType() == ColorSpace::e_device_gray);
}

std::uint32_t OpaqueARGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Red 1, green 2 and blue 3 give 0xFF010203.
    return 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
}

// Copies the rows of samples into the bitmap, the first row last; 1, 4 and 8 bits are kept,
// other depths are made one byte per sample (scaled or not) first. False when cancelled.
bool CopyRows(Bitmap& bitmap, int bits, bool scale, std::unique_ptr<Filters::Filter> data,
              const std::uint8_t* cancel)
{
    // Samples the data does not reach are 0, but all bits set for one bit a sample, as the page
    // renderer reads packed bits.
    const int pad = bits == 1 ? 0xFF : 0;
    if (bits != 1 && bits != 4 && bits != 8) {
        // The normalizer takes over the source, hence the release; it also drops each row's
        // padding bits, so a row is then exactly one byte per pixel.
        data = std::make_unique<ImageByteNormalizer>(data.release(), bitmap.GetWidth(), 1, scale,
                                                     bits);
        bits = 8;
    }
    Filters::FilterReader reader(data.get());
    // Packed rows end on a byte boundary, not on the bitmap's 4-byte stride: 10 one-bit pixels
    // read (10 + 7) / 8 = 2 bytes.
    const std::size_t row_bytes = (static_cast<std::size_t>(bitmap.GetWidth()) * bits + 7) / 8;
    for (std::int32_t y = bitmap.GetHeight() - 1; y >= 0; --y) {
        // The flag may be null, and it is polled once per row, so a cancel during a row takes
        // effect before the next one.
        if (cancel != nullptr && *cancel != 0) return false;
        std::uint8_t* row = bitmap.GetRow(y);
        const std::size_t got = reader.Read(row, row_bytes);
        // Only one-bit rows need filling, as the bitmap starts out zeroed. Once the source is
        // exhausted, got is 0 and the whole row is set.
        if (got < row_bytes && pad != 0) std::memset(row + got, pad, row_bytes - got);
    }
    return true;
}

}  // namespace

std::unique_ptr<Bitmap> CreateFromRGBStream(bool alpha, std::int32_t width, std::int32_t height,
                                            Filters::Filter& rgb, const std::uint8_t* cancel)
{
    CheckSize(width, height, "mvn::PDF::image_conv::CreateFromRGBStream");
    auto bitmap =
        std::make_unique<Bitmap>(width, height, alpha ? Bitmap::e_bgra32 : Bitmap::e_bgr24);
    const int pixel_bytes = alpha ? 4 : 3;
    const std::size_t row_bytes = static_cast<std::size_t>(bitmap->GetWidth()) * pixel_bytes;
    Filters::FilterReader reader(rgb);
    for (std::int32_t y = bitmap->GetHeight() - 1; y >= 0; --y) {
        if (cancel != nullptr && *cancel != 0) return nullptr;
        std::uint8_t* row = bitmap->GetRow(y);
        // A short read is not an error: pixels the stream does not reach keep the zeros of the new
        // bitmap and come out black.
        reader.Read(row, row_bytes);
        // Exchanges red and blue to get the bitmap's order; with 4 bytes per pixel the alpha byte
        // stays in place.
        for (std::size_t x = 0; x < row_bytes; x += pixel_bytes) std::swap(row[x], row[x + 2]);
    }
    return bitmap;
}

// Keeps the samples as they are and puts any Decode mapping into the palette, so that the pixel
// data need not be rewritten.
std::unique_ptr<Bitmap> CreateIndexed(std::int32_t width, std::int32_t height, int bits,
                                      const ColorSpace& cs, SDF::Obj* decode,
                                      std::unique_ptr<Filters::Filter> data,
                                      const std::uint8_t* cancel)
{
    CheckSize(width, height, "mvn::PDF::image_conv::CreateIndexed");
    auto bitmap = std::make_unique<Bitmap>(width, height, IndexedFormat(bits));
    // 16-bit samples arrive as their high bytes.
    const int index_bits = bits >= 1 && bits <= 8 ? bits : 8;
    const int max_sample = (1 << index_bits) - 1;
    // The last usable index is bounded by both the palette and the sample depth: a high value of
    // 200 with 4-bit samples gives 15, and a negative one gives 0.
    const int c = std::max(0, std::min(cs.GetHighVal(), max_sample));

    double decode_low[1] = {0};
    double decode_range[1] = {0};
    bool remap = false;
    if (decode != nullptr && decode->IsArray() && decode->Size() >= 2) {
        decode_low[0] = decode->GetAt(0)->GetNumber();
        decode_range[0] = decode->GetAt(1)->GetNumber() - decode_low[0];
        // Decode 0 15 on 4-bit samples also counts as a remapping, but a harmless one: sample 5
        // maps to 5 * 15 / 15 = 5.
        remap = !(decode_low[0] == 0 && decode_range[0] == 255);
        // clang-format off
        if (remap) {
            MVN_ASSERT(decode_low[0]>=0 && decode_low[0]<256 && decode_low[0] + decode_range[0] >=0 && decode_low[0] + decode_range[0] < 256,
                       "mvn::PDF::image_conv::CreateIndexed", "Invalid image decode array");
        }
        // clang-format on
    }
    const ColorSpace base = cs.GetBaseColorSpace();
    Common::ColorValue in;
    Common::ColorValue out;
    // A remapping Decode array gives every sample value an entry.
    std::vector<std::uint32_t>& palette = bitmap->GetPalette();
    palette.resize(remap ? max_sample + 1 : c + 1);
    for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
        double index = i;
        // Adding 0.5 before truncating rounds to the nearest index. Decode 15 0 on 4-bit samples
        // sends sample 5 to -5 + 15 + 0.5 = 10.5, hence entry 10.
        if (remap) index = std::trunc(i * decode_range[0] / max_sample + decode_low[0] + 0.5);
        // Indexes past the palette use its last entry. The negated comparison also sends a NaN to
        // 0, which must not reach the integer cast.
        const int entry = !(index > 0) ? 0 : (index >= c ? c : static_cast<int>(index));
        cs.GetBaseColor(static_cast<std::uint8_t>(entry), in);
        base.ConvertToRGB(in, out);
        palette[i] = OpaqueARGB(Color::ToByte(out.Get(0)), Color::ToByte(out.Get(1)),
                                Color::ToByte(out.Get(2)));
    }
    if (!CopyRows(*bitmap, bits, false, std::move(data), cancel)) return nullptr;
    return bitmap;
}

// Serves one-component images, either as a stencil in a given colour or as gray levels. Decode
// affects the palette alone; without a usable array it is taken as 0 1.
std::unique_ptr<Bitmap> CreateFromImage(std::int32_t width, std::int32_t height, int bits,
                                        SDF::Obj* decode, const std::uint32_t* mask_color,
                                        std::unique_ptr<Filters::Filter> data,
                                        const std::uint8_t* cancel)
{
    CheckSize(width, height, "mvn::PDF::image_conv::CreateFromImage");
    auto bitmap = std::make_unique<Bitmap>(width, height, IndexedFormat(bits));
    double d0 = 0;
    double d1 = 1;
    if (decode != nullptr && decode->IsArray() && decode->Size() >= 2) {
        d0 = decode->GetAt(0)->GetNumber();
        d1 = decode->GetAt(1)->GetNumber();
    }
    std::vector<std::uint32_t>& palette = bitmap->GetPalette();
    if (mask_color != nullptr) {
        // Sample 0 paints (1 with Decode 1 0); the other sample is transparent.
        palette = {*mask_color, 0};
        // Only an exact Decode of 1 0 reverses the stencil; other arrays leave sample 0 painting.
        if (d0 == 1 && d1 == 0) std::swap(palette[0], palette[1]);
        bitmap->SetPaletteFlags(Bitmap::e_palette_has_alpha);
    } else {
        // 2- and 16-bit samples arrive scaled to a byte.
        const int n = 1 << (bits == 1 || bits == 4 ? bits : 8);
        palette.resize(n);
        for (int i = 0; i < n; ++i) {
            // Interpolates between the Decode bounds and truncates: with 4 bits and Decode 0 0.5,
            // sample 15 gives 127.5 and so gray 127. One bit with Decode 1 0 gives 255 for sample
            // 0 and 0 for sample 1.
            const double v = (d0 + i * (d1 - d0) / (n - 1)) * 255;
            // Values outside the byte range are clamped before the cast, and a NaN becomes 0.
            const std::uint8_t g = !(v > 0) ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
            palette[i] = OpaqueARGB(g, g, g);
        }
        bitmap->SetPaletteFlags(Bitmap::e_palette_gray);
    }
    if (!CopyRows(*bitmap, bits, true, std::move(data), cancel)) return nullptr;
    return bitmap;
}

std::unique_ptr<Bitmap> CreateBitmap(ImageBase& image, const std::uint8_t* cancel)
{
    const std::int32_t width = image.GetImageWidth();
    const std::int32_t height = image.GetImageHeight();
    const int bits = image.GetBitsPerComponent();
    // Masks are handled before the colour space is looked at. With no mask colour passed, they
    // become opaque gray bitmaps, not transparent stencils.
    if (image.IsImageMask()) {
        return CreateFromImage(width, height, bits, image.GetDecodeArray(), nullptr,
                               std::unique_ptr<Filters::Filter>(image.GetImageData()), cancel);
    }
    const ColorSpace cs = image.GetImageColorSpace();
    if (IsGrayImage(cs)) {
        return CreateFromImage(width, height, bits, image.GetDecodeArray(), nullptr,
                               std::unique_ptr<Filters::Filter>(image.GetImageData()), cancel);
    }
    if (cs.IsNotNull() && cs.GetType() == ColorSpace::e_indexed) {
        return CreateIndexed(width, height, bits, cs, image.GetDecodeArray(),
                             std::unique_ptr<Filters::Filter>(image.GetImageData()), cancel);
    }
    Image2RGB rgb(image);
    // Makes missing one-bit data read as set bits here too, matching the padding CopyRows applies
    // to packed rows. It has to come before the stream is read.
    rgb.PadWithOnes();
    return CreateFromRGBStream(false, width, height, rgb, cancel);
}

// Predicts the depth of the bitmap CreateBitmap would make, without decoding anything. The tests
// here must stay in step with the branches there and with IndexedFormat: 2- and 16-bit samples
// report 8, and images converted to RGB report 24.
int GetBitmapBits(ImageBase& image)
{
    if (!image.IsImageMask()) {
        const ColorSpace cs = image.GetImageColorSpace();
        if (!IsGrayImage(cs) && !(cs.IsNotNull() && cs.GetType() == ColorSpace::e_indexed))
            return 24;
    }
    const int bits = image.GetBitsPerComponent();
    return bits == 1 || bits == 4 ? bits : 8;
}

}  // namespace image_conv
}  // namespace PDF
}  // namespace mvn
