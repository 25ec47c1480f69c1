// Image writers on a rendered-looking page: 2550 x 3300 pixels (Letter at 300 dpi), RGB rows
// padded to 4 bytes. The PNG writer is measured against libpng driven directly with the same
// rows and settings (level 9, libpng's row filters, pHYs), both writing into memory, the two
// sides alternating (Support/Alternate.h): through a reader, and from memory with each way of
// deflating and a number of threads. The JPEG and TIFF writers are timed alone.

#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/JPEGCompress.h"
#include "Filters/MemoryFilter.h"
#include "Filters/PNGCompress.h"
#include "Filters/TIFFCompress.h"
#include "Support/Alternate.h"

namespace {

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;
constexpr int kStride = (kWidth * 3 + 3) / 4 * 4;
constexpr double kDpi = 300;
constexpr std::size_t kOutReserve = 8u << 20;

// White paper with lines of dark "glyphs", rules, and a photo-like colour block.
const std::vector<std::uint8_t>& Page()
{
    static const std::vector<std::uint8_t> page = [] {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(kStride) * kHeight, 255);
        std::uint32_t seed = 7;
        auto rnd = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int line = 0; line < 70; ++line) {
            const int top = 300 + line * 40;
            if (line >= 20 && line < 36) {
                continue;  // room for the picture
            }
            for (int x = 300; x < kWidth - 300;) {
                const int w = 12 + static_cast<int>(rnd() % 20);
                const int h = 18 + static_cast<int>(rnd() % 10);
                for (int y = top + 28 - h; y < top + 28; ++y) {
                    for (int i = x; i < x + w; ++i) {
                        if ((rnd() & 7) < 6) {
                            std::uint8_t* px = &p[static_cast<std::size_t>(y) * kStride + i * 3];
                            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(rnd() % 60);
                        }
                    }
                }
                x += w + 4 + ((rnd() % 9 == 0) ? 20 : 0);
            }
        }
        for (int y = 1110; y < 1720; ++y) {
            for (int x = 500; x < 2050; ++x) {
                std::uint8_t* px = &p[static_cast<std::size_t>(y) * kStride + x * 3];
                px[0] = static_cast<std::uint8_t>((x * 255) / 2050 + (rnd() & 3));
                px[1] = static_cast<std::uint8_t>((y * 255) / 1720);
                px[2] = static_cast<std::uint8_t>(((x + y) / 7) & 0xFF);
            }
        }
        return p;
    }();
    return page;
}

void AppendBytes(png_structp png, png_bytep data, std::size_t n)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void NoFlush(png_structp) {}

// libpng on its own: the rows straight from the page buffer into `out`.
void LibpngDirect(std::vector<std::uint8_t>& out)
{
    const auto& page = Page();
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed");
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const auto ppm = static_cast<png_uint_32>(kDpi * 39.37 + 0.5);
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
        png_write_row(png, page.data() + static_cast<std::size_t>(y) * kStride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out.data());
}

// The toolkit's writer: rows through a FilterReader over the page, PNG into a MemoryFilter;
// returns the PNG's size.
std::uint64_t PNGCompress()
{
    const auto& page = Page();
    mvn::Filters::ExtBufInputFilter in(page.data(), page.size());
    mvn::Filters::FilterReader reader(in);
    mvn::Filters::MemoryFilter out(kOutReserve, false);
    mvn::Filters::FilterWriter writer(out);
    mvn::Filters::PNG::PNGCompress(writer, kHeight, kWidth, kStride, 8, nullptr, 0, kDpi, reader,
                                   2);
    benchmark::DoNotOptimize(out.GetBuffer());
    return out.Count();
}

void PNGCompress_vs_Libpng(benchmark::State& state)
{
    std::vector<std::uint8_t> ref;
    ref.reserve(kOutReserve);
    std::uint64_t size = 0;
    mvn::bench::Alternate(
        state, [&] { size = PNGCompress(); }, [&] { LibpngDirect(ref); });
    state.counters["bytes_ours"] = static_cast<double>(size);
    state.counters["bytes_ref"] = static_cast<double>(ref.size());
}

// The page from memory through each way of deflating, with state.range(0) threads.
std::uint64_t PNGCompressRows(mvn::Filters::PNG::Deflater deflater, int threads)
{
    const auto& page = Page();
    mvn::Filters::MemoryFilter out(kOutReserve, false);
    mvn::Filters::FilterWriter writer(out);
    mvn::Filters::PNG::PNGCompressRows(writer, page.data(), kHeight, kWidth, kStride, 8, nullptr, 0,
                                       kDpi, 2, mvn::Filters::PNG::Encoding{deflater, threads});
    benchmark::DoNotOptimize(out.GetBuffer());
    return out.Count();
}

void Deflater_vs_Libpng(benchmark::State& state, mvn::Filters::PNG::Deflater deflater)
{
    std::vector<std::uint8_t> ref;
    ref.reserve(kOutReserve);
    std::uint64_t size = 0;
    const int threads = static_cast<int>(state.range(0));
    mvn::bench::Alternate(
        state, [&] { size = PNGCompressRows(deflater, threads); }, [&] { LibpngDirect(ref); });
    state.counters["bytes_ours"] = static_cast<double>(size);
    state.counters["bytes_ref"] = static_cast<double>(ref.size());
}

// Row blocks deflated by zlib on worker threads, joined into one stream.
void PNGBlocks_vs_Libpng(benchmark::State& state)
{
    Deflater_vs_Libpng(state, mvn::Filters::PNG::e_zlib_blocks);
}

// The whole image deflated by libdeflate (rows filtered on the threads).
void PNGLibdeflate_vs_Libpng(benchmark::State& state)
{
    Deflater_vs_Libpng(state, mvn::Filters::PNG::e_libdeflate);
}

void BM_JPEGCompress(benchmark::State& state)
{
    const auto& page = Page();
    std::uint64_t size = 0;
    for (auto _ : state) {
        mvn::Filters::ExtBufInputFilter in(page.data(), page.size());
        mvn::Filters::FilterReader reader(in);
        mvn::Filters::MemoryFilter out(kOutReserve, false);
        mvn::Filters::JPEG::JPEGCompress(reader, kHeight, kWidth, kStride, 1, 60, kDpi, out);
        size = out.Count();
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_TIFFCompress(benchmark::State& state)
{
    const auto& page = Page();
    std::uint64_t size = 0;
    for (auto _ : state) {
        mvn::Filters::ExtBufInputFilter in(page.data(), page.size());
        mvn::Filters::FilterReader reader(in);
        mvn::Filters::MemoryFilter out(kOutReserve, false);
        mvn::Filters::FilterWriter writer(out);
        mvn::Filters::TIF::TIFFCompress(writer, reader, kHeight, kWidth, kStride, 2, 8, nullptr,
                                        kDpi);
        size = out.Count();
    }
    state.counters["bytes"] = static_cast<double>(size);
}

}  // namespace

// Each side writes the page five times (about 1 s each).
BENCHMARK(PNGCompress_vs_Libpng)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(PNGBlocks_vs_Libpng)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PNGLibdeflate_vs_Libpng)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGCompress)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TIFFCompress)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
