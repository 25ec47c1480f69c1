// Decoding throughput through the filter chain against the libraries' own loops on the same
// data: FlateDecode against one inflate call, DCTDecode against libjpeg's scanline loop with the
// same decoding parameters. Each benchmark reports bytes of decoded output per second.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "Filters/DCTDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"

using namespace mvn::Filters;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Page-content-like text with some binary image data in between: about 4:1 under zlib.
const Bytes& FlatePlain()
{
    static const Bytes data = [] {
        static const char* const kWords[] = {"BT ",
                                             "ET ",
                                             "/F1 9.5 Tf ",
                                             "(Quarterly report) Tj ",
                                             "0 -11.4 Td ",
                                             "q 0.5 0 0 0.5 36 700 cm ",
                                             "Q\n",
                                             "1 0 0 RG ",
                                             "72 144 m 540 144 l S\n",
                                             "[(W)80(orld)] TJ "};
        std::mt19937 rng(42);
        Bytes out;
        out.reserve(32u << 20);
        while (out.size() < (32u << 20)) {
            if (rng() % 64 == 0) {
                for (int i = 0; i < 2048; ++i)
                    out.push_back(static_cast<std::uint8_t>((i * 3 + (rng() & 15)) & 0xFF));
            } else {
                const char* w = kWords[rng() % 10];
                out.insert(out.end(), w, w + std::strlen(w));
                if (rng() % 4 == 0) {
                    char num[16];
                    const int n = std::snprintf(num, sizeof num, "%u.%u ", unsigned(rng() % 600),
                                                unsigned(rng() % 100));
                    out.insert(out.end(), num, num + n);
                }
            }
        }
        return out;
    }();
    return data;
}

const Bytes& FlateCoded()
{
    static const Bytes coded = [] {
        const Bytes& plain = FlatePlain();
        uLongf size = compressBound(plain.size());
        Bytes out(size);
        compress2(out.data(), &size, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION);
        out.resize(size);
        return out;
    }();
    return coded;
}

void ZlibInflate(benchmark::State& state)
{
    const Bytes& coded = FlateCoded();
    Bytes out(FlatePlain().size());
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytes::value_type*>(coded.data());
        z.avail_in = static_cast<uInt>(coded.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(out.size()));
}

// The decoded bytes copied out through a FilterReader into one buffer, as the object layer
// reads a whole stream.
void FlateDecodeRead(benchmark::State& state)
{
    const Bytes& coded = FlateCoded();
    Bytes out(FlatePlain().size());
    for (auto _ : state) {
        FlateDecode f(new ExtBufInputFilter(coded.data(), coded.size()),
                      std::size_t(state.range(0)), false);
        FilterReader r(f);
        if (r.Read(out.data(), out.size()) != out.size()) state.SkipWithError("short");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(out.size()));
}

// The decoded bytes taken window by window where they are, as a parser reads them.
void FlateDecodeWindows(benchmark::State& state)
{
    const Bytes& coded = FlateCoded();
    std::size_t total = 0;
    for (auto _ : state) {
        FlateDecode f(new ExtBufInputFilter(coded.data(), coded.size()),
                      std::size_t(state.range(0)), false);
        total = 0;
        while (std::size_t n = f.Size()) {
            benchmark::DoNotOptimize(f.Begin());
            f.Consume(n);
            total += n;
        }
    }
    if (total != FlatePlain().size()) state.SkipWithError("short");
    state.SetBytesProcessed(state.iterations() * std::int64_t(total));
}

// A 2400 x 1800 photo-like picture, 4:2:0 YCbCr, quality 85 (progressive on request).
Bytes MakeJpeg(bool progressive)
{
    const int w = 2400, h = 1800;
    std::mt19937 rng(7);
    Bytes rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double v = 128 + 60 * std::sin(x * 0.013 + c) * std::cos(y * 0.021 - c) +
                                 30 * std::sin((x + y) * 0.11 * (c + 1)) + int(rng() % 24) - 12;
                rgb[(std::size_t(y) * w + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = rgb.data() + std::size_t(cinfo.next_scanline) * w * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buf, buf + size);
    std::free(buf);
    return out;
}

const Bytes& Jpeg(bool progressive)
{
    static const Bytes baseline = MakeJpeg(false);
    static const Bytes prog = MakeJpeg(true);
    return progressive ? prog : baseline;
}

// libjpeg's own loop: memory source, the whole image into one buffer, as many rows per call as
// libjpeg likes. `fancy` selects libjpeg's default upsampling instead of the filter's setting.
void LibjpegDecode(benchmark::State& state)
{
    const Bytes& jpeg = Jpeg(state.range(0) != 0);
    const bool fancy = state.range(1) != 0;
    Bytes image;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.do_fancy_upsampling = fancy ? TRUE : FALSE;
        jpeg_start_decompress(&cinfo);
        const std::size_t stride = std::size_t(cinfo.output_width) * cinfo.output_components;
        image.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            for (int i = 0; i < 16; ++i) {
                rows[i] = image.data() + stride * std::min<std::size_t>(cinfo.output_scanline + i,
                                                                        cinfo.output_height - 1);
            }
            jpeg_read_scanlines(&cinfo, rows, 16);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.size()));
}

// The filter, its rows copied out through a FilterReader into one buffer.
void DCTDecodeRead(benchmark::State& state)
{
    const Bytes& jpeg = Jpeg(state.range(0) != 0);
    Bytes image(std::size_t(2400) * 1800 * 3);
    for (auto _ : state) {
        DCTDecode f(new ExtBufInputFilter(jpeg.data(), jpeg.size()), -1);
        FilterReader r(f);
        if (r.Read(image.data(), image.size()) != image.size()) state.SkipWithError("short");
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.size()));
}

// The filter, its rows taken window by window where they are.
void DCTDecodeWindows(benchmark::State& state)
{
    const Bytes& jpeg = Jpeg(state.range(0) != 0);
    std::size_t total = 0;
    for (auto _ : state) {
        DCTDecode f(new ExtBufInputFilter(jpeg.data(), jpeg.size()), -1);
        total = 0;
        while (std::size_t n = f.Size()) {
            benchmark::DoNotOptimize(f.Begin());
            f.Consume(n);
            total += n;
        }
    }
    if (total != std::size_t(2400) * 1800 * 3) state.SkipWithError("short");
    state.SetBytesProcessed(state.iterations() * std::int64_t(total));
}

}  // namespace

BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond);
// Argument: the filter's buffer size (the decode chain uses 4096).
BENCHMARK(FlateDecodeRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(FlateDecodeWindows)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
// Arguments: progressive, fancy upsampling (libjpeg only; the filter never uses it).
BENCHMARK(LibjpegDecode)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(DCTDecodeRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DCTDecodeWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
