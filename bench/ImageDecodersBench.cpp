// The image decoders against independent ones on the same data:
// - JBIG2: a generic region of a 2550 x 3300 text page (letter size at 300 dpi), coded with
//   template 0 and typical prediction, through the JBIG2Decode filter and through the decoder
//   alone; and the jbig2dec program on the same stream (when installed), with the cost of
//   starting it measured on a tiny stream so that it can be subtracted.
// - JPEG 2000: JPXDecode (both strategies) against OpenJPEG's own decode of the same codestream
//   into its image structure.

#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/Filters/JBIG2/Jbig2TestEncoder.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/JBIG2/Jbig2Decoder.h"
#include "Filters/JBIG2Decode.h"
#include "Filters/JPXDecode.h"

using namespace mvn::Filters;
using Bytes = std::vector<std::uint8_t>;

namespace {

// --- JBIG2 ----------------------------------------------------------------------------------

Bytes MakePageStream(const mvn::test::jbig2::Image& img)
{
    mvn::test::jbig2::Segment page;
    page.number = 0;
    page.type = 48;
    page.data = mvn::test::jbig2::PageInfo(std::uint32_t(img.w), std::uint32_t(img.h));
    mvn::test::jbig2::Segment region;
    region.number = 1;
    region.type = 38;
    region.data = mvn::test::jbig2::GenericRegionData(img, 0, 0, 0, true);
    Bytes b = mvn::test::jbig2::SegmentBytes(page);
    mvn::test::jbig2::Append(b, mvn::test::jbig2::SegmentBytes(region));
    return b;
}

const Bytes& TextPage()
{
    static const Bytes data =
        MakePageStream(mvn::test::jbig2::MakeTextImage(2550, 3300, 1, 50, 32));
    return data;
}

void BM_Jbig2GenericPageFilter(benchmark::State& state)
{
    const Bytes& data = TextPage();
    std::size_t total = 0;
    for (auto _ : state) {
        JBIG2Decode f(new ExtBufInputFilter(data.data(), data.size()), nullptr);
        total += f.Size();
        benchmark::DoNotOptimize(f.Begin());
    }
    state.counters["stream_bytes"] = double(data.size());
    state.SetBytesProcessed(std::int64_t(total));
}
BENCHMARK(BM_Jbig2GenericPageFilter)->Unit(benchmark::kMillisecond);

void BM_Jbig2GenericPageDecoder(benchmark::State& state)
{
    const Bytes& data = TextPage();
    for (auto _ : state) {
        JBIG2::Jbig2DecodeRecord rec;
        JBIG2::Jbig2Init(rec);
        JBIG2::Jbig2SetInput(data.data(), data.size(), rec);
        JBIG2::Jbig2CheckFileHeader(rec);
        JBIG2::Jbig2DecodeNextPage(rec);
        benchmark::DoNotOptimize(rec.page_bitmap);
        JBIG2::Jbig2Release(rec);
    }
}
BENCHMARK(BM_Jbig2GenericPageDecoder)->Unit(benchmark::kMillisecond);

bool HaveJbig2dec() { return std::system("command -v jbig2dec >/dev/null 2>&1") == 0; }

std::string WriteTemp(const std::string& name, const Bytes& data)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()))).string();
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
}

void RunJbig2dec(benchmark::State& state, const Bytes& data)
{
    if (!HaveJbig2dec()) {
        state.SkipWithError("jbig2dec is not installed");
        return;
    }
    const std::string path = WriteTemp("mvn_bench_jbig2_", data);
    const std::string cmd = "exec jbig2dec -q -e -t pbm -o /dev/null " + path;
    // The CPU time of the program itself (its children's time, not the benchmark's own).
    auto child_cpu = [] {
        rusage ru;
        getrusage(RUSAGE_CHILDREN, &ru);
        return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
               double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    };
    const double before = child_cpu();
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("jbig2dec failed");
    }
    state.counters["child_cpu_ms"] = (child_cpu() - before) / double(state.iterations());
    std::filesystem::remove(path);
}

// The whole jbig2dec run on the page (process start, decode, writing the page to /dev/null).
void BM_Jbig2decPage(benchmark::State& state) { RunJbig2dec(state, TextPage()); }
BENCHMARK(BM_Jbig2decPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on a 16 x 16 page: the cost of running the program at all.
void BM_Jbig2decStartup(benchmark::State& state)
{
    static const Bytes tiny = MakePageStream(mvn::test::jbig2::MakeTextImage(16, 16, 1, 8, 6));
    RunJbig2dec(state, tiny);
}
BENCHMARK(BM_Jbig2decStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- JPEG 2000 ------------------------------------------------------------------------------

struct MemStream {
    Bytes* out = nullptr;
    const std::uint8_t* in = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
};

OPJ_SIZE_T MemWrite(void* buf, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<MemStream*>(user);
    if (m->out->size() < m->pos + n) m->out->resize(m->pos + n);
    std::memcpy(m->out->data() + m->pos, buf, n);
    m->pos += n;
    return n;
}

OPJ_SIZE_T MemRead(void* buf, OPJ_SIZE_T n, void* user)
{
    auto* m = static_cast<MemStream*>(user);
    if (m->pos >= m->size) return OPJ_SIZE_T(-1);
    n = std::min<OPJ_SIZE_T>(n, m->size - m->pos);
    std::memcpy(buf, m->in + m->pos, n);
    m->pos += n;
    return n;
}

OPJ_OFF_T MemSkip(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<MemStream*>(user);
    m->pos = std::size_t(OPJ_OFF_T(m->pos) + n);
    return n;
}

OPJ_BOOL MemSeek(OPJ_OFF_T n, void* user)
{
    static_cast<MemStream*>(user)->pos = std::size_t(n);
    return OPJ_TRUE;
}

// A photograph-like image of `comps` components, losslessly coded as a bare codestream.
Bytes EncodeCodestream(int w, int h, int comps)
{
    std::vector<opj_image_cmptparm_t> parms(static_cast<std::size_t>(comps));
    for (auto& p : parms) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = std::uint32_t(w);
        p.h = std::uint32_t(h);
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(std::uint32_t(comps), parms.data(),
                                          comps == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    image->x1 = std::uint32_t(w);
    image->y1 = std::uint32_t(h);
    mvn::test::jbig2::Rng rng(5);
    for (int c = 0; c < comps; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->comps[c].data[y * w + x] =
                    ((x * (c + 1) + y * 2) / 3 + ((x / 40 + y / 40) % 2) * 60 + rng.Uniform(12)) &
                    0xFF;
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0;
    params.cp_disto_alloc = 1;
    params.tcp_mct = comps == 3 ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &params, image);
    Bytes out;
    MemStream ms;
    ms.out = &out;
    opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_FALSE);
    opj_stream_set_user_data(stream, &ms, nullptr);
    opj_stream_set_write_function(stream, MemWrite);
    opj_stream_set_skip_function(stream, MemSkip);
    opj_stream_set_seek_function(stream, MemSeek);
    opj_start_compress(codec, image, stream);
    opj_encode(codec, stream);
    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return out;
}

const Bytes& RgbCodestream()
{
    static const Bytes data = EncodeCodestream(1600, 1200, 3);
    return data;
}

const Bytes& GrayCodestream()
{
    static const Bytes data = EncodeCodestream(2400, 1800, 1);
    return data;
}

void QuietMessage(const char*, void*) {}

// OpenJPEG alone: header, decode and end of decompression into its image structure.
void OpenJpegDecode(benchmark::State& state, const Bytes& data)
{
    for (auto _ : state) {
        MemStream ms;
        ms.in = data.data();
        ms.size = data.size();
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_set_error_handler(codec, QuietMessage, nullptr);
        opj_set_warning_handler(codec, QuietMessage, nullptr);
        opj_set_info_handler(codec, QuietMessage, nullptr);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        opj_setup_decoder(codec, &params);
        opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
        opj_stream_set_user_data(stream, &ms, nullptr);
        opj_stream_set_user_data_length(stream, data.size());
        opj_stream_set_read_function(stream, MemRead);
        opj_stream_set_skip_function(stream, MemSkip);
        opj_stream_set_seek_function(stream, MemSeek);
        opj_image_t* image = nullptr;
        opj_read_header(stream, codec, &image);
        opj_decode(codec, stream, image);
        opj_end_decompress(codec, stream);
        benchmark::DoNotOptimize(image->comps[0].data);
        opj_image_destroy(image);
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
    }
}

// JPXDecode: the same decode, then every row converted and read out.
void JpxDecode(benchmark::State& state, const Bytes& data, int components)
{
    std::size_t total = 0;
    for (auto _ : state) {
        JPXDecode f(new ExtBufInputFilter(data.data(), data.size()), components);
        for (;;) {
            const std::size_t n = f.Size();
            if (!n) break;
            benchmark::DoNotOptimize(f.Begin());
            f.Consume(n);
            total += n;
        }
    }
    state.SetBytesProcessed(std::int64_t(total));
}

void BM_OpenJpegRgb(benchmark::State& state) { OpenJpegDecode(state, RgbCodestream()); }
BENCHMARK(BM_OpenJpegRgb)->Unit(benchmark::kMillisecond);

void BM_JpxDecodeRgb(benchmark::State& state) { JpxDecode(state, RgbCodestream(), 3); }
BENCHMARK(BM_JpxDecodeRgb)->Unit(benchmark::kMillisecond);

void BM_OpenJpegGray(benchmark::State& state) { OpenJpegDecode(state, GrayCodestream()); }
BENCHMARK(BM_OpenJpegGray)->Unit(benchmark::kMillisecond);

void BM_JpxDecodeGray(benchmark::State& state) { JpxDecode(state, GrayCodestream(), 1); }
BENCHMARK(BM_JpxDecodeGray)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
