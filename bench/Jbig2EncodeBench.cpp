// JBIG2 encoding speed: a 2550 x 3300 bitmap laid out like a scanned text page (300 dpi
// letter: lines of word-shaped runs of glyph bitmaps, a ruled box) encoded by our lossless
// generic-region encoder against libtiff's CCITT Group 4 encoding of the same bitmap into a
// TIFF in memory. The two alternate iteration by iteration (Support/Alternate.h); the counters
// give both output sizes.

#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "Filters/JBIG2/Jbig2Encoder.h"
#include "Support/Alternate.h"
#include "Support/TiffMemory.h"

namespace {

using mvn::Filters::JBIG2::Jbig2PageBits;

void SetPixel(Jbig2PageBits& page, std::uint32_t x, std::uint32_t y)
{
    page.Row(y)[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
}

// The text page: 60 glyph shapes of 22 x 30 pixels made of strokes, set in lines 50 pixels
// apart with word gaps, inside 150-pixel margins, and a ruled box around the text.
Jbig2PageBits TextScan()
{
    constexpr std::uint32_t kW = 2550, kH = 3300, kGw = 22, kGh = 30;
    Jbig2PageBits page = Jbig2PageBits::Make(kW, kH);
    std::mt19937 rng(7);
    std::vector<std::vector<std::uint8_t>> glyphs(60, std::vector<std::uint8_t>(kGw * kGh, 0));
    for (auto& g : glyphs) {
        for (int stroke = 0; stroke < 3; ++stroke) {
            const bool vertical = rng() % 2;
            const std::uint32_t at = rng() % (vertical ? kGw - 3 : kGh - 3);
            for (std::uint32_t t = 0; t < (vertical ? kGh : kGw); ++t) {
                for (std::uint32_t k = 0; k < 3; ++k) {
                    const std::uint32_t x = vertical ? at + k : t;
                    const std::uint32_t y = vertical ? t : at + k;
                    g[y * kGw + x] = 1;
                }
            }
        }
    }
    for (std::uint32_t base = 200; base + kGh < kH - 200; base += 50) {
        std::uint32_t x = 160;
        while (x + 12 * kGw < kW - 160) {
            const std::uint32_t letters = 2 + rng() % 9;
            for (std::uint32_t l = 0; l < letters && x + kGw < kW - 160; ++l, x += kGw + 2) {
                const auto& g = glyphs[rng() % glyphs.size()];
                for (std::uint32_t gy = 0; gy < kGh; ++gy) {
                    for (std::uint32_t gx = 0; gx < kGw; ++gx) {
                        if (g[gy * kGw + gx]) SetPixel(page, x + gx, base + gy);
                    }
                }
            }
            x += 20;
        }
    }
    for (std::uint32_t t = 150; t < kW - 150; ++t) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            SetPixel(page, t, 150 + k);
            SetPixel(page, t, kH - 150 + k);
        }
    }
    for (std::uint32_t t = 150; t < kH - 146; ++t) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            SetPixel(page, 150 + k, t);
            SetPixel(page, kW - 150 + k, t);
        }
    }
    return page;
}

// The page as one G4 strip of a TIFF in memory; returns the file's size.
std::size_t TiffG4(const Jbig2PageBits& page)
{
    mvn::bench::TiffMemoryFile file;
    file.data.reserve(1 << 18);
    TIFF* tif = mvn::bench::OpenTiffMemory(file, "w");
    if (!tif) throw std::runtime_error("TIFFClientOpen failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (std::uint32_t y = 0; y < page.height; ++y) {
        if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(page.Row(y)), y, 0) < 0) {
            TIFFClose(tif);
            throw std::runtime_error("TIFFWriteScanline failed");
        }
    }
    TIFFClose(tif);
    return file.data.size();
}

void Jbig2Encode_vs_TiffG4(benchmark::State& state)
{
    static const Jbig2PageBits page = TextScan();
    std::size_t ours_size = 0;
    std::size_t ref_size = 0;
    auto ours = [&] {
        ours_size = mvn::Filters::JBIG2::Jbig2EncodeGenericPage(page, 0, 300, 300).size();
    };
    auto ref = [&] { ref_size = TiffG4(page); };
    mvn::bench::Alternate(state, ours, ref);
    state.counters["ours_bytes"] = static_cast<double>(ours_size);
    state.counters["ref_bytes"] = static_cast<double>(ref_size);
}
BENCHMARK(Jbig2Encode_vs_TiffG4)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
