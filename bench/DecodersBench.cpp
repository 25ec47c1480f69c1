// Decoding through the filter chain against the libraries' own loops on the same data, the two
// sides alternating (Support/Alternate.h): FlateDecode read into a buffer against one inflate
// call, DCTDecode read into a buffer against libjpeg's scanline loop with the same decoding
// parameters. The window-by-window reads (no copy into a buffer) are timed alone.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

#include "Filters/DCTDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"
#include "Support/Alternate.h"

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

// One inflate call into a buffer of the decoded size.
void ZlibInflate(const Bytes& coded, Bytes& out)
{
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytes::value_type*>(coded.data());
    z.avail_in = static_cast<uInt>(coded.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("inflate failed");
    benchmark::DoNotOptimize(out.data());
}

// The decoded bytes copied out through a FilterReader into one buffer, as the object layer
// reads a whole stream.
void FlateDecodeRead(const Bytes& coded, Bytes& out, std::size_t buffer_size)
{
    FlateDecode f(new ExtBufInputFilter(coded.data(), coded.size()), buffer_size, false);
    FilterReader r(f);
    if (r.Read(out.data(), out.size()) != out.size()) throw std::runtime_error("short");
    benchmark::DoNotOptimize(out.data());
}

// FlateDecode read into a buffer against one inflate call. Argument: the filter's buffer size
// (the decode chain uses 4096).
void FlateRead_vs_Zlib(benchmark::State& state)
{
    const Bytes& coded = FlateCoded();
    const std::size_t buffer_size = std::size_t(state.range(0));
    Bytes ours(FlatePlain().size()), ref(FlatePlain().size());
    mvn::bench::Alternate(
        state, [&] { FlateDecodeRead(coded, ours, buffer_size); },
        [&] { ZlibInflate(coded, ref); });
    if (ours != FlatePlain() || ref != FlatePlain()) state.SkipWithError("wrong output");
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

constexpr int kJpegWidth = 2400, kJpegHeight = 1800;

// A photo-like RGB picture.
const Bytes& Picture()
{
    static const Bytes rgb = [] {
        std::mt19937 rng(7);
        Bytes out(std::size_t(kJpegWidth) * kJpegHeight * 3);
        for (int y = 0; y < kJpegHeight; ++y) {
            for (int x = 0; x < kJpegWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const double v = 128 + 60 * std::sin(x * 0.013 + c) * std::cos(y * 0.021 - c) +
                                     30 * std::sin((x + y) * 0.11 * (c + 1)) + int(rng() % 24) - 12;
                    out[(std::size_t(y) * kJpegWidth + x) * 3 + c] =
                        static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
                }
            }
        }
        return out;
    }();
    return rgb;
}

// The kinds of JPEG data the comparisons decode (the benchmark argument).
enum JpegKind { k420Baseline, k420Progressive, k444Baseline, kGrayBaseline, kJpegKinds };

// The picture coded at quality 85 as `kind` says.
Bytes MakeJpeg(JpegKind kind)
{
    const bool gray = kind == kGrayBaseline;
    const Bytes& rgb = Picture();
    Bytes samples;
    if (gray) {
        samples.resize(rgb.size() / 3);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = rgb[i * 3 + 1];
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = kJpegWidth;
    cinfo.image_height = kJpegHeight;
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (kind == k420Progressive) jpeg_simple_progression(&cinfo);
    if (kind == k444Baseline)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    const Bytes& in = gray ? samples : rgb;
    const std::size_t stride = std::size_t(kJpegWidth) * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(in.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buf, buf + size);
    std::free(buf);
    return out;
}

const Bytes& Jpeg(std::int64_t kind)
{
    static const std::vector<Bytes> coded = [] {
        std::vector<Bytes> v;
        for (int k = 0; k < kJpegKinds; ++k) v.push_back(MakeJpeg(JpegKind(k)));
        return v;
    }();
    return coded.at(std::size_t(kind));
}

std::size_t DecodedSize(std::int64_t kind)
{
    return std::size_t(kJpegWidth) * kJpegHeight * (kind == kGrayBaseline ? 1 : 3);
}

// libjpeg's own loop: memory source, the whole image into one buffer, as many rows per call as
// libjpeg gives, with the filter's decoding parameters (no fancy upsampling).
void LibjpegDecode(const Bytes& jpeg, Bytes& image)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.do_fancy_upsampling = FALSE;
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

// The filter, the whole image read through a FilterReader into one buffer.
void DCTDecodeRead(const Bytes& jpeg, Bytes& image)
{
    DCTDecode f(new ExtBufInputFilter(jpeg.data(), jpeg.size()), -1);
    FilterReader r(f);
    if (r.Read(image.data(), image.size()) != image.size()) throw std::runtime_error("short");
    benchmark::DoNotOptimize(image.data());
}

// DCTDecode read into a buffer against libjpeg's own loop. Argument: the JpegKind.
void DCTRead_vs_Libjpeg(benchmark::State& state)
{
    const Bytes& jpeg = Jpeg(state.range(0));
    Bytes ours(DecodedSize(state.range(0))), ref(ours.size());
    mvn::bench::Alternate(
        state, [&] { DCTDecodeRead(jpeg, ours); }, [&] { LibjpegDecode(jpeg, ref); });
    if (ours != ref) state.SkipWithError("the two decodes differ");
}

// The filter, its rows taken window by window where they are.
void DCTDecodeWindows(benchmark::State& state)
{
    const Bytes& jpeg = Jpeg(state.range(0));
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
    if (total != DecodedSize(state.range(0))) state.SkipWithError("short");
    state.SetBytesProcessed(state.iterations() * std::int64_t(total));
}

}  // namespace

// Argument: the filter's buffer size.
BENCHMARK(FlateRead_vs_Zlib)->Arg(4096)->Arg(65536)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(FlateDecodeWindows)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
// Argument: the JpegKind (4:2:0 baseline, 4:2:0 progressive, 4:4:4 baseline, gray baseline).
BENCHMARK(DCTRead_vs_Libjpeg)
    ->DenseRange(0, kJpegKinds - 1)
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DCTDecodeWindows)->DenseRange(0, kJpegKinds - 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
