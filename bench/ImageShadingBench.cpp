// Image conversion and patch meshing, each against a yardstick on the same work, run
// alternately in one program so that the machine's load affects both sides alike; "ratio" is
// our time over the yardstick's.
//
// IndexedRatio: Image2RGB of a 2550 x 3300 8-bit Indexed image (256 palette entries), drained
// into a page buffer, against a bare loop that looks the same samples up in a 256-entry RGB
// table into the same buffer.
//
// CMYKRatio: Image2RGB of a 1275 x 1650 DeviceCMYK image with colour management on, against
// cmsDoTransform of the same bytes with the engine's own profiles, formats and intent.
//
// TensorMeshRatio: reading and meshing a generated 64-patch tensor-product shading for a
// letter page at 150 dpi (fold treatment on), against `mutool draw -r 150` of a PDF file whose
// one page holds only that shading (skipped when mutool is not installed).
//
// Times are CPU times (of this process, and of mutool as a child), so that other load on the
// machine does not tilt the ratios.

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/Color/CMSBase.h"
#include "PDF/Color/LCMSColorProfile.h"
#include "PDF/ColorSpace.h"
#include "PDF/Image/Image2RGB.h"
#include "PDF/ImageBase.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/Quintrel.h"
#include "PDF/Shading/ShadingImpl.h"
#include "Support/AssemblePdf.h"

namespace {

using mvn::PDF::ColorSpace;

constexpr int kWidth = 2550;
constexpr int kHeight = 3300;

// An 8-bit image over samples in memory.
class MemImage : public mvn::PDF::ImageBase {
public:
    MemImage(ColorSpace cs, const std::vector<std::uint8_t>& samples, int width = kWidth,
             int height = kHeight)
        : m_cs(std::move(cs)), m_samples(samples), m_width(width), m_height(height)
    {
    }
    mvn::Filters::Filter* GetImageData() override
    {
        return new mvn::Filters::ExtBufInputFilter(m_samples.data(), m_samples.size());
    }
    std::int64_t GetImageDataSize() override { return std::int64_t(m_samples.size()); }
    ColorSpace GetImageColorSpace() override { return m_cs; }
    int GetImageWidth() override { return m_width; }
    int GetImageHeight() override { return m_height; }
    mvn::SDF::Obj* GetDecodeArray() override { return nullptr; }
    int GetBitsPerComponent() override { return 8; }
    int GetComponentNum() override { return m_cs.GetComponentNum(); }
    bool IsImageMask() override { return false; }
    bool IsImageInterpolate() override { return false; }
    mvn::SDF::Obj* GetMask() override { return nullptr; }
    mvn::SDF::Obj* GetSoftMask() override { return nullptr; }
    int GetImageRenderingIntent() override { return 1; }

private:
    ColorSpace m_cs;
    const std::vector<std::uint8_t>& m_samples;
    int m_width;
    int m_height;
};

std::vector<std::uint8_t> Noise(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = 2463534242u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Drains a converter into `out` row by row, as the renderer reads it.
void DrainRows(mvn::Filters::Filter& filter, std::vector<std::uint8_t>& out, int width = kWidth,
               int height = kHeight)
{
    mvn::Filters::FilterReader reader(filter);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
        reader.Read(out.data() + y * row, row);
}

// CPU seconds used so far by this process and by its finished children: the machine's other
// load does not count, a peer program run as a child does.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return t.tv_sec + t.tv_nsec * 1e-9 + children.ru_utime.tv_sec + children.ru_stime.tv_sec +
           (children.ru_utime.tv_usec + children.ru_stime.tv_usec) * 1e-6;
}

// Runs both sides alternately, which one first alternating too; returns ours over theirs in
// CPU time.
template <typename Ours, typename Theirs>
double Alternate(benchmark::State& state, Ours ours, Theirs theirs)
{
    double ours_time = 0;
    double theirs_time = 0;
    bool ours_first = true;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const double t0 = CpuSeconds();
            if (ours_first == (k == 0)) {
                ours();
                ours_time += CpuSeconds() - t0;
            } else {
                theirs();
                theirs_time += CpuSeconds() - t0;
            }
        }
        ours_first = !ours_first;
    }
    return ours_time / theirs_time;
}

void BM_IndexedRatio(benchmark::State& state)
{
    std::string palette = "[/Indexed /DeviceRGB 255 <";
    for (int i = 0; i < 256; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", i, 255 - i, (i * 7) & 255);
        palette += hex;
    }
    palette += ">]";
    auto cs_obj = mvn::test::ParseObj(palette);
    const ColorSpace cs(cs_obj.get());
    const std::vector<std::uint8_t> samples = Noise(std::size_t(kWidth) * kHeight);
    std::vector<std::uint8_t> ours_out(samples.size() * 3), bare_out(samples.size() * 3);
    std::uint8_t table[256 * 3];
    mvn::Common::ColorValue base, rgb;
    for (int i = 0; i < 256; ++i) {
        cs.GetBaseColor(static_cast<std::uint8_t>(i), base);
        cs.GetBaseColorSpace().ConvertToRGB(base, rgb);
        for (int c = 0; c < 3; ++c)
            table[3 * i + c] = static_cast<std::uint8_t>(std::min(1.0, rgb.Get(c)) * 255);
    }
    MemImage image(cs, samples);
    const double ratio = Alternate(
        state,
        [&] {
            mvn::PDF::Image2RGB conv(image);
            DrainRows(conv, ours_out);
            benchmark::DoNotOptimize(ours_out.data());
        },
        [&] {
            std::uint8_t* out = bare_out.data();
            for (const std::uint8_t s : samples) {
                const std::uint8_t* e = table + 3 * s;
                out[0] = e[0];
                out[1] = e[1];
                out[2] = e[2];
                out += 3;
            }
            benchmark::DoNotOptimize(bare_out.data());
        });
    state.counters["ratio"] = ratio;
    state.counters["same"] = ours_out == bare_out ? 1 : 0;
}

struct Engine {
    Engine() { mvn::Quintrel::SetColorManagement(0); }
    ~Engine() { mvn::Quintrel::SetColorManagement(2); }
};

void BM_CMYKRatio(benchmark::State& state)
{
    Engine engine;
    mvn::CMS::CMSBase* cms = mvn::CMS::CMSBase::GetEngine();
    auto* rgb_profile = static_cast<mvn::CMS::LCMSColorProfile*>(cms->GetDefaultRGBProfile());
    auto* cmyk_profile = static_cast<mvn::CMS::LCMSColorProfile*>(cms->GetDefaultCMYKProfile());
    cmsHTRANSFORM to_rgb =
        cmsCreateTransform(cmyk_profile->GetHandle(), TYPE_CMYK_8, rgb_profile->GetHandle(),
                           TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // A quarter of the page, so that the alternation has enough rounds.
    const int width = kWidth / 2;
    const int height = kHeight / 2;
    const std::size_t pixels = std::size_t(width) * height;
    const std::vector<std::uint8_t> samples = Noise(pixels * 4);
    std::vector<std::uint8_t> ours_out(pixels * 3), lcms_out(pixels * 3);
    MemImage image(ColorSpace::CreateDeviceCMYK(), samples, width, height);
    const double ratio = Alternate(
        state,
        [&] {
            mvn::PDF::Image2RGB conv(image);
            DrainRows(conv, ours_out, width, height);
            benchmark::DoNotOptimize(ours_out.data());
        },
        [&] {
            cmsDoTransform(to_rgb, samples.data(), lcms_out.data(),
                           static_cast<cmsUInt32Number>(pixels));
            benchmark::DoNotOptimize(lcms_out.data());
        });
    state.counters["ratio"] = ratio;
    state.counters["same"] = ours_out == lcms_out ? 1 : 0;
    cmsDeleteTransform(to_rgb);
}

// 64 tensor-product patches in an 8 x 8 grid over a letter page, each bent by a wave and with
// its own corner colours; 16-bit coordinates over the page, 8-bit RGB.
std::vector<std::uint8_t> TensorPatches()
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t acc = 0;
    int used = 0;
    auto put = [&](std::uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++used == 8) {
                bytes.push_back(static_cast<std::uint8_t>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    static const int order[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                     {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0},
                                     {1, 1}, {1, 2}, {2, 2}, {2, 1}};
    const double cell_w = 612.0 / 8;
    const double cell_h = 792.0 / 8;
    for (int py = 0; py < 8; ++py) {
        for (int px = 0; px < 8; ++px) {
            put(0, 8);
            for (const auto& o : order) {
                const double gx = (px + o[0] / 3.0) * cell_w;
                const double gy = (py + o[1] / 3.0) * cell_h;
                const double x = gx + 12 * std::sin(gy / 60);
                const double y = gy + 10 * std::cos(gx / 45);
                put(static_cast<std::uint32_t>(x / 612 * 65535), 16);
                put(static_cast<std::uint32_t>(y / 792 * 65535), 16);
            }
            for (int c = 0; c < 4; ++c) {
                put((px * 32 + c * 60) & 255, 8);
                put((py * 32 + c * 40) & 255, 8);
                put((px * py * 4 + c * 90) & 255, 8);
            }
        }
    }
    if (used) bytes.push_back(static_cast<std::uint8_t>(acc << (8 - used)));
    return bytes;
}

const char* kTensorDict =
    "<< /ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
    "/BitsPerFlag 8 /Decode [0 612 0 792 0 1 0 1 0 1] >>";

// A one-page PDF whose content paints the shading over the page.
std::string TensorPagePDF(const std::vector<std::uint8_t>& data)
{
    std::vector<std::string> objs;
    objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objs.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objs.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Shading << /Sh1 "
        "5 0 R >> >> /Contents 4 0 R >>");
    const std::string content = "/Sh1 sh";
    objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                   "\nendstream");
    std::string dict = kTensorDict;
    dict.replace(dict.rfind(">>"), 2, "/Length " + std::to_string(data.size()) + " >>");
    objs.push_back(dict + "\nstream\n" + std::string(data.begin(), data.end()) + "\nendstream");
    return mvn::bench::AssemblePdf(objs, "%PDF-1.7\n");
}

void BM_TensorMeshRatio(benchmark::State& state)
{
    if (std::system("command -v mutool > /dev/null 2>&1") != 0) {
        state.SkipWithError("mutool is not installed");
        return;
    }
    const std::vector<std::uint8_t> data = TensorPatches();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string pdf = (dir / "mvn_bench_tensor.pdf").string();
    const std::string png = (dir / "mvn_bench_tensor.png").string();
    {
        std::ofstream out(pdf, std::ios::binary);
        out << TensorPagePDF(data);
    }
    const std::string command = "mutool draw -q -r 150 -o " + png + " " + pdf + " 1";

    auto stream = mvn::test::MakeStream(kTensorDict, data);
    const double scale = 150.0 / 72;
    const mvn::Common::Matrix2D device(scale, 0, 0, -scale, 0, 792 * scale);
    const mvn::PDF::Rect clip(0, 0, 612 * scale, 792 * scale);
    std::size_t triangles = 0;
    const double ratio = Alternate(
        state,
        [&] {
            std::unique_ptr<mvn::PDF::Shd::ShadingImpl> shading(
                mvn::PDF::Shd::ShadingImpl::Create(stream.get()));
            std::vector<mvn::PDF::Shd::GouraudMesh> meshes;
            shading->GetGouraudMeshes(meshes, device, clip, 2.0, true);
            triangles = 0;
            for (const auto& m : meshes)
                triangles += static_cast<std::size_t>(m.GetTriangleCount());
            benchmark::DoNotOptimize(triangles);
        },
        [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("mutool draw failed");
        });
    state.counters["ratio"] = ratio;
    state.counters["triangles"] = static_cast<double>(triangles);
    std::filesystem::remove(pdf);
    std::filesystem::remove(png);
}

BENCHMARK(BM_IndexedRatio)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CMYKRatio)->Unit(benchmark::kMillisecond)->MinTime(10.0);
BENCHMARK(BM_TensorMeshRatio)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
