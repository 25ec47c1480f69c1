#pragma once
// Coded test data made by libtiff: an image is written as a one-strip TIFF file and the raw
// bytes of its strip are read back, ready for the matching PDF decoder.

#include <tiffio.h>

#include <functional>
#include <string>

#include "Filters/DecoderTestUtil.h"
#include "Filters/FilterTestUtil.h"

namespace mvn::test {

struct TiffImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits_per_sample = 8;
    std::uint16_t samples_per_pixel = 1;
    Bytes pixels;  // rows packed most significant bit first, each (width * spp * bps + 7) / 8 bytes

    std::size_t RowBytes() const
    {
        return (std::size_t(width) * samples_per_pixel * bits_per_sample + 7) / 8;
    }
};

// The strip of `image` coded with `compression`; `tags` sets further fields (predictor, fax
// options). Big-endian file, so 16-bit samples are stored as in PDF.
inline Bytes TiffStrip(const TiffImage& image, std::uint16_t compression,
                       const std::function<void(TIFF*)>& tags = {})
{
    TempDir dir;
    const std::string path = dir.File("fixture.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "wb");
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bits_per_sample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samples_per_pixel);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(
        tif, TIFFTAG_PHOTOMETRIC,
        image.samples_per_pixel >= 3
            ? PHOTOMETRIC_RGB
            : (image.bits_per_sample == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
    if (tags) tags(tif);
    Bytes row(image.RowBytes());
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y * row.size()), row.size(),
                    row.begin());
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
            TIFFClose(tif);
            return {};
        }
    }
    TIFFClose(tif);

    tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return {};
    Bytes strip;
    const tmsize_t size = TIFFRawStripSize(tif, 0);
    if (size > 0) {
        strip.resize(static_cast<std::size_t>(size));
        if (TIFFReadRawStrip(tif, 0, strip.data(), size) != size) strip.clear();
    }
    TIFFClose(tif);
    return strip;
}

}  // namespace mvn::test
