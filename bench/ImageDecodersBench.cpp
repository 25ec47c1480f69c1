// The image decoders against independent ones on the same data, in this process, the two
// sides alternating (Support/Alternate.h):
// - JBIG2: the JBIG2Decode filter, and the decoder under it, against libjbig2dec on the same
//   streams: a generic region of a 2550 x 3300 text page (letter size at 300 dpi) coded with
//   template 0 and typical prediction, and the JBIG2 streams of the corpus PDFs
//   (tests/data/JBIG2) that both decode.
// - JPEG 2000: JPXDecode read into a buffer against OpenJPEG's decode of the same codestream
//   with its samples written into a buffer of the same rows.

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef MVN_BENCH_JBIG2DEC
extern "C" {
#include <jbig2.h>
}
#endif

#include "../tests/Filters/JBIG2/Jbig2TestEncoder.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/JBIG2/Jbig2Decoder.h"
#include "Filters/JBIG2Decode.h"
#include "Filters/JPXDecode.h"
#include "Support/Alternate.h"

using namespace mvn::Filters;
using Bytes = std::vector<std::uint8_t>;

namespace {

// --- JBIG2 ----------------------------------------------------------------------------------

// An embedded JBIG2 stream and the JBIG2Globals it needs (empty when none).
struct Jbig2Stream {
    std::string name;
    Bytes data;
    Bytes globals;
};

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

const Jbig2Stream& TextPage()
{
    static const Jbig2Stream page{
        "text page", MakePageStream(mvn::test::jbig2::MakeTextImage(2550, 3300, 1, 50, 32)), {}};
    return page;
}

// The page through the JBIG2Decode filter: decoded on the first window, a set bit meaning white.
std::size_t FilterPage(const Jbig2Stream& s)
{
    JBIG2Decode f(
        new ExtBufInputFilter(s.data.data(), s.data.size()),
        s.globals.empty() ? nullptr : new ExtBufInputFilter(s.globals.data(), s.globals.size()));
    const std::size_t n = f.Size();
    benchmark::DoNotOptimize(f.Begin());
    return n;
}

// The page through the decoder alone (the globals' segments first, as the filter feeds them).
void DecoderPage(const Jbig2Stream& s)
{
    Bytes all = s.globals;
    all.insert(all.end(), s.data.begin(), s.data.end());
    JBIG2::Jbig2DecodeRecord rec;
    JBIG2::Jbig2Init(rec);
    JBIG2::Jbig2SetInput(all.data(), all.size(), rec);
    JBIG2::Jbig2CheckFileHeader(rec);
    JBIG2::Jbig2DecodeNextPage(rec);
    const bool ok = rec.page_bitmap != nullptr;
    benchmark::DoNotOptimize(rec.page_bitmap);
    JBIG2::Jbig2Release(rec);
    if (!ok) throw std::runtime_error("no page");
}

#ifdef MVN_BENCH_JBIG2DEC

void QuietJbig2dec(void*, const char*, Jbig2Severity, uint32_t) {}

// libjbig2dec's decode of the page, as a PDF reader drives it for an embedded stream: the
// globals in a context of their own, the page data, the page completed and taken out. Returns
// the page rows (1 = black), empty when no page came out.
Bytes Jbig2decPage(const Jbig2Stream& s)
{
    Jbig2GlobalCtx* global = nullptr;
    if (!s.globals.empty()) {
        Jbig2Ctx* g =
            jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, QuietJbig2dec, nullptr);
        jbig2_data_in(g, s.globals.data(), s.globals.size());
        global = jbig2_make_global_ctx(g);
    }
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, global, QuietJbig2dec, nullptr);
    Bytes rows;
    if (ctx) {
        jbig2_data_in(ctx, s.data.data(), s.data.size());
        jbig2_complete_page(ctx);
        if (Jbig2Image* page = jbig2_page_out(ctx)) {
            benchmark::DoNotOptimize(page->data);
            rows.assign(page->data, page->data + std::size_t(page->stride) * page->height);
            jbig2_release_page(ctx, page);
        }
        jbig2_ctx_free(ctx);
    }
    if (global) jbig2_global_ctx_free(global);
    return rows;
}

// The page rows the filter hands out, turned back into 1 = black.
Bytes FilterRows(const Jbig2Stream& s)
{
    JBIG2Decode f(
        new ExtBufInputFilter(s.data.data(), s.data.size()),
        s.globals.empty() ? nullptr : new ExtBufInputFilter(s.globals.data(), s.globals.size()));
    Bytes rows(f.Begin(), f.Begin() + f.Size());
    for (auto& b : rows) b = std::uint8_t(~b);
    return rows;
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The corpus streams that both decoders turn into the same page (the others test error paths
// and are not a fair comparison of speed).
const std::vector<Jbig2Stream>& CorpusStreams()
{
    static const std::vector<Jbig2Stream> streams = [] {
        namespace fs = std::filesystem;
        std::vector<Jbig2Stream> out;
        const fs::path dir = fs::path(MVN_TEST_DATA_DIR) / "JBIG2";
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".jb2") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            Jbig2Stream s{f.stem().string(), ReadFile(f), {}};
            fs::path glob = f;
            glob.replace_extension(".glob");
            if (fs::exists(glob)) s.globals = ReadFile(glob);
            try {
                const Bytes ref = Jbig2decPage(s);
                if (!ref.empty() && ref == FilterRows(s)) out.push_back(std::move(s));
            } catch (const std::exception&) {
            }
        }
        return out;
    }();
    return streams;
}

void Jbig2Filter_vs_Libjbig2dec_TextPage(benchmark::State& state)
{
    const Jbig2Stream& s = TextPage();
    if (Jbig2decPage(s) != FilterRows(s)) {
        state.SkipWithError("the two decoders disagree");
        return;
    }
    mvn::bench::Alternate(
        state, [&] { FilterPage(s); }, [&] { Jbig2decPage(s); });
}
BENCHMARK(Jbig2Filter_vs_Libjbig2dec_TextPage)->Iterations(40)->Unit(benchmark::kMillisecond);

void Jbig2Decoder_vs_Libjbig2dec_TextPage(benchmark::State& state)
{
    const Jbig2Stream& s = TextPage();
    mvn::bench::Alternate(
        state, [&] { DecoderPage(s); }, [&] { Jbig2decPage(s); });
}
BENCHMARK(Jbig2Decoder_vs_Libjbig2dec_TextPage)->Iterations(40)->Unit(benchmark::kMillisecond);

// Every corpus stream both decode, once per side and iteration.
void Jbig2Filter_vs_Libjbig2dec_Corpus(benchmark::State& state)
{
    const std::vector<Jbig2Stream>& streams = CorpusStreams();
    if (streams.empty()) {
        state.SkipWithError("no corpus stream decodes alike");
        return;
    }
    mvn::bench::Alternate(
        state,
        [&] {
            for (const Jbig2Stream& s : streams) FilterPage(s);
        },
        [&] {
            for (const Jbig2Stream& s : streams) Jbig2decPage(s);
        });
    state.counters["streams"] = double(streams.size());
}
BENCHMARK(Jbig2Filter_vs_Libjbig2dec_Corpus)->Iterations(100)->Unit(benchmark::kMillisecond);

#endif  // MVN_BENCH_JBIG2DEC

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

// OpenJPEG's decode of the codestream into its image structure, then its 8-bit samples
// interleaved into `rows` as the filter delivers them.
void OpenJpegDecode(const Bytes& data, Bytes& rows)
{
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
    const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                    opj_end_decompress(codec, stream);
    if (ok) {
        const std::size_t comps = image->numcomps;
        const std::size_t pixels = std::size_t(image->comps[0].w) * image->comps[0].h;
        rows.resize(pixels * comps);
        for (std::size_t c = 0; c < comps; ++c) {
            const OPJ_INT32* src = image->comps[c].data;
            std::uint8_t* dst = rows.data() + c;
            for (std::size_t i = 0; i < pixels; ++i, dst += comps)
                *dst = std::uint8_t(std::clamp<OPJ_INT32>(src[i], 0, 255));
        }
    }
    opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    if (!ok) throw std::runtime_error("OpenJPEG failed");
}

// JPXDecode: the same decode, every row read through a FilterReader into `rows`.
void JpxDecodeRead(const Bytes& data, int components, Bytes& rows)
{
    JPXDecode f(new ExtBufInputFilter(data.data(), data.size()), components);
    FilterReader r(f);
    if (r.Read(rows.data(), rows.size()) != rows.size()) throw std::runtime_error("short");
    benchmark::DoNotOptimize(rows.data());
}

void JpxCompare(benchmark::State& state, const Bytes& data, int components, int w, int h)
{
    Bytes ours(std::size_t(w) * h * components), ref;
    mvn::bench::Alternate(
        state, [&] { JpxDecodeRead(data, components, ours); }, [&] { OpenJpegDecode(data, ref); });
    if (ours != ref) state.SkipWithError("the two decodes differ");
}

// Each side decodes several times (the iterations), so that one slow run does not decide.
void JpxRead_vs_OpenJpeg_Rgb(benchmark::State& state)
{
    JpxCompare(state, RgbCodestream(), 3, 1600, 1200);
}
BENCHMARK(JpxRead_vs_OpenJpeg_Rgb)->Iterations(7)->Unit(benchmark::kMillisecond);

void JpxRead_vs_OpenJpeg_Gray(benchmark::State& state)
{
    JpxCompare(state, GrayCodestream(), 1, 2400, 1800);
}
BENCHMARK(JpxRead_vs_OpenJpeg_Gray)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
