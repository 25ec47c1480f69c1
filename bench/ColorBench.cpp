// Colour conversion and function evaluation.
//
// RoundTrip: 1,000,000 RGB pixels to CMYK and back through the colour spaces and the Little
// CMS engine (DeviceRGB and DeviceCMYK buffer conversions), against cmsDoTransform called
// directly with the same profiles, formats and intent, the two sides alternating
// (Support/Alternate.h).
//
// Functions: evaluations per second of sampled, exponential, stitching and PostScript
// calculator functions; the "allocs" counter is the number of heap allocations per
// evaluation (it must be 0).

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/Color/CMSBase.h"
#include "PDF/Color/LCMSColorProfile.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function.h"
#include "PDF/Quintrel.h"
#include "SDF/Dict.h"
#include "SDF/Parser.h"
#include "SDF/Stream.h"
#include "Support/Alternate.h"

namespace {

// A running total since program start, so a reader must take a difference, as RunFunction does. It
// is atomic because operator new can be called from several threads.
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Every allocation through operator new is counted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    ++g_allocations;
    // malloc(0) may return null, which would pass for a failed allocation, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must pair with the malloc above, since the compiler may pick either the plain or the
// sized delete.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using mvn::PDF::ColorSpace;
using mvn::PDF::Function;

constexpr std::size_t kPixels = 1000000;

// Pixels that vary enough to defeat a one-pixel cache.
std::vector<std::uint8_t> MakeRGB()
{
    // A linear congruential generator with a fixed seed, so every run converts the same pixels.
    // The byte comes from bits 16 to 23 because the lowest bits of such a generator repeat after
    // short periods. The first step gives x = 3554416254, hence the byte 220.
    std::vector<std::uint8_t> rgb(kPixels * 3);
    std::uint32_t x = 12345;
    for (auto& b : rgb) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return rgb;
}

// Holds the colour management setting at 0 for its own lifetime. The destructor sets 2 whatever
// the value was before, so objects of this type should not be nested.
struct Engine {
    Engine() { mvn::Quintrel::SetColorManagement(0); }
    ~Engine() { mvn::Quintrel::SetColorManagement(2); }
};

// The round trip through the colour spaces against cmsDoTransform with the same profiles,
// formats and intent on buffers of their own; "same" tells that both produced the same bytes.
void RoundTrip_vs_LittleCMS(benchmark::State& state)
{
    // Declared first, so the setting is in place before GetEngine is called and is changed back
    // only after the colour spaces below are destroyed.
    Engine engine;
    mvn::CMS::CMSBase* cms = mvn::CMS::CMSBase::GetEngine();
    // The casts are unchecked: they hold only while the engine in use hands out LCMSColorProfile
    // objects, whose handles the direct transforms need.
    auto* rgb_profile = static_cast<mvn::CMS::LCMSColorProfile*>(cms->GetDefaultRGBProfile());
    auto* cmyk_profile = static_cast<mvn::CMS::LCMSColorProfile*>(cms->GetDefaultCMYKProfile());
    // Both transforms are built here, outside the timed lambdas, so the reference side is charged
    // for converting pixels only.
    cmsHTRANSFORM to_cmyk =
        cmsCreateTransform(rgb_profile->GetHandle(), TYPE_RGB_8, cmyk_profile->GetHandle(),
                           TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    cmsHTRANSFORM to_rgb =
        cmsCreateTransform(cmyk_profile->GetHandle(), TYPE_CMYK_8, rgb_profile->GetHandle(),
                           TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const ColorSpace rgb_cs = ColorSpace::CreateDeviceRGB();
    const ColorSpace cmyk_cs = ColorSpace::CreateDeviceCMYK();
    const std::vector<std::uint8_t> rgb = MakeRGB();
    std::vector<std::uint8_t> cmyk(kPixels * 4), back(kPixels * 3);
    std::vector<std::uint8_t> cmyk2(kPixels * 4), back2(kPixels * 3);
    mvn::bench::Alternate(
        state,
        [&] {
            // The lengths here are in bytes, 3,000,000 for RGB and 4,000,000 for CMYK, whereas
            // cmsDoTransform below takes the pixel count.
            rgb_cs.ConvertBufferToCMYK(rgb.data(), rgb.size(), cmyk2.data());
            cmyk_cs.ConvertBufferToRGB(cmyk2.data(), cmyk2.size(), back2.data());
            benchmark::DoNotOptimize(back2.data());
        },
        [&] {
            cmsDoTransform(to_cmyk, rgb.data(), cmyk.data(), kPixels);
            cmsDoTransform(to_rgb, cmyk.data(), back.data(), kPixels);
            benchmark::DoNotOptimize(back.data());
        });
    // Compares what the last pass of each side left behind, the intermediate CMYK as well as the
    // final RGB, so errors that cancel out on the way back still show.
    state.counters["same"] = (cmyk == cmyk2 && back == back2) ? 1 : 0;
    cmsDeleteTransform(to_cmyk);
    cmsDeleteTransform(to_rgb);
}
BENCHMARK(RoundTrip_vs_LittleCMS)->Iterations(30)->Unit(benchmark::kMillisecond);

// Function objects ---------------------------------------------------------------------------

std::unique_ptr<mvn::SDF::Obj> ParseObj(const std::string& text)
{
    mvn::Filters::ExtBufInputFilter input(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size());
    mvn::SDF::Parser parser(&input, nullptr);
    parser.GetObj();
    return std::unique_ptr<mvn::SDF::Obj>(parser.PopObj());
}

// Pairs a parsed dictionary with bytes held in memory. The dictionaries used here name no filter,
// so raw and decoded data are the same.
class MemStream : public mvn::SDF::Stream {
public:
    MemStream(mvn::SDF::Dict* dict, std::string data) : Stream(dict), m_data(std::move(data)) {}
    Obj* Clone() override { return nullptr; }
    void Write(mvn::Filters::FilterWriter&) override {}
    std::int32_t GetRawStreamLength() override { return static_cast<std::int32_t>(m_data.size()); }
    mvn::Filters::Filter* GetRawStream(bool) override { return GetDecodedStream(false); }
    mvn::Filters::Filter* GetDecodedStream(bool) override
    {
        // Each call makes a new filter over m_data, so each reader starts at the first byte.
        return new mvn::Filters::ExtBufInputFilter(
            reinterpret_cast<const std::uint8_t*>(m_data.data()), m_data.size());
    }
    using Stream::GetDecodedStream;

private:
    std::string m_data;
};

std::unique_ptr<mvn::SDF::Obj> MakeStream(const std::string& dict, std::string data)
{
    auto obj = ParseObj(dict);
    // The cast is unchecked, so the text must parse to a dictionary; release() gives up its
    // ownership as the stream takes the pointer.
    return std::make_unique<MemStream>(static_cast<mvn::SDF::Dict*>(obj.release()),
                                       std::move(data));
}

void RunFunction(benchmark::State& state, mvn::SDF::Obj* obj)
{
    // The function and both vectors are made before the counter is read, which keeps their
    // allocations out of "allocs".
    const Function f(obj);
    const int m = f.GetInputCardinality();
    std::vector<double> in(m), out(f.GetOutputCardinality());
    double x = 0;
    std::uint64_t evaluations = 0;
    const std::uint64_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        for (int k = 0; k < 1024; ++k) {
            // The step is just over 1/1024, so a batch advances x by 1.000448 and the next one
            // starts at slightly different points.
            x += 0.000977;
            if (x > 1) x -= 1;
            // Keeps the fractional part, so each input lies in [0, 1), and the factor i + 1 makes
            // the inputs differ. For x = 0.9 the first three are 0.549, 0.098 (from 1.098) and
            // 0.647 (from 1.647).
            for (int i = 0; i < m; ++i)
                in[i] = x * (i + 1) * 0.61 - static_cast<int>(x * (i + 1) * 0.61);
            f.Eval(in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
        // Counted by hand because one benchmark iteration is a batch of 1024 evaluations.
        evaluations += 1024;
    }
    // Taken before the counters are filled in, as adding entries to that map allocates too.
    const std::uint64_t allocations = g_allocations.load() - allocations_before;
    state.counters["evals/s"] =
        benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
    state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(evaluations);
}

std::string Samples(std::size_t count)
{
    std::string s(count, '\0');
    // 37 is odd, so any 256 consecutive samples hold every byte value once; i = 7 gives 259,
    // stored as 3.
    for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char>((i * 37) & 0xFF);
    return s;
}

void BM_Function_Sampled_1in4out(benchmark::State& state)
{
    // One byte per sample: 256 points of 4 outputs make 1024 bytes.
    auto obj = MakeStream(
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] "
        "/Size [256] /BitsPerSample 8 >>",
        Samples(256 * 4));
    RunFunction(state, obj.get());
}

void BM_Function_Sampled_3in3out(benchmark::State& state)
{
    // The grid has 17 * 17 * 17 = 4913 points of 3 outputs, so 14739 bytes.
    auto obj = MakeStream(
        "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] "
        "/Size [17 17 17] /BitsPerSample 8 >>",
        Samples(17 * 17 * 17 * 3));
    RunFunction(state, obj.get());
}

void BM_Function_Exponential(benchmark::State& state)
{
    auto obj = ParseObj(
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0.1 0.2 0] "
        "/C1 [1 0.5 0 0.3] /N 2.2 >>");
    RunFunction(state, obj.get());
}

void BM_Function_Stitching(benchmark::State& state)
{
    // An input of 0.5 falls between the bounds 0.3 and 0.7, is encoded to 0.5 and gives 0, 0.5,
    // 0.5 from the second function. The last Encode pair, 1 0, runs the third function backwards.
    auto obj = ParseObj(
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.3 0.7] /Encode [0 1 0 1 1 0] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0] /N 1 >>"
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 1 >>"
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0 1] /N 1 >> ] >>");
    RunFunction(state, obj.get());
}

// Each dup keeps the tint for the next product and exch brings it back to the top; a tint of 1
// leaves 0.85, 0.1, 0, 0.05.
void BM_Function_PostScript_Tint(benchmark::State& state)
{
    // A typical spot-colour tint transform into CMYK.
    auto obj = MakeStream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>",
                          "{ dup 0.85 mul exch dup 0.1 mul exch dup 0 mul exch 0.05 mul }");
    RunFunction(state, obj.get());
}

void BM_Function_PostScript_Branches(benchmark::State& state)
{
    // Exercises both conditionals. Inputs 0.8 and 0.2 are swapped, 0.8 becomes (1 - 0.8) * 2 =
    // 0.4, and the average is added: 0.2, 0.4, 0.3. Inputs 0.2 and 0.3 stay in order and take the
    // other branch: 0.2, 0.6, 0.4.
    auto obj = MakeStream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>",
                          "{ 2 copy gt { exch } if dup 0.5 gt { 1 exch sub 2 mul } "
                          "{ 2 mul } ifelse 2 copy add 2 div }");
    RunFunction(state, obj.get());
}

BENCHMARK(BM_Function_Sampled_1in4out);
BENCHMARK(BM_Function_Sampled_3in3out);
BENCHMARK(BM_Function_Exponential);
BENCHMARK(BM_Function_Stitching);
BENCHMARK(BM_Function_PostScript_Tint);
BENCHMARK(BM_Function_PostScript_Branches);

}  // namespace

BENCHMARK_MAIN();
