// The TrueType subsetter against HarfBuzz's (hb-subset with retained glyph indices, the same
// promise of unchanged glyph indices): DejaVu Sans cut to 500 glyphs, both starting from the
// font's bytes in memory and ending with the new font's bytes.

#include <benchmark/benchmark.h>
#include <hb-subset.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "TType/Subset.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kGlyphs = 500;

struct Input {
    std::vector<std::uint8_t> font;
    std::set<std::int32_t> glyphs;
};

// Builds the input on the first call and returns the same object afterwards. The benchmarks call
// it before their timing loop, so reading the font and picking the glyphs is never measured.
const Input& GetInput()
{
    static const Input input = [] {
        Input in;
        std::ifstream f(kFont, std::ios::binary);
        in.font.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        // The blob refers to the bytes of in.font without copying them, so the vector must stay
        // unchanged until the blob is destroyed. This face serves only to learn the glyph count;
        // an unreadable font gives an empty blob and a count of 0.
        hb_blob_t* blob =
            hb_blob_create(reinterpret_cast<const char*>(in.font.data()), unsigned(in.font.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        const unsigned count = hb_face_get_glyph_count(face);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        // A fixed seed gives the same glyphs on every run for the same font, which keeps results
        // comparable.
        std::mt19937 rng(500);
        // The set drops repeated draws, so the loop goes on until 500 distinct indices are in. The
        // test on count guarantees that it ends: a font of 300 glyphs could never fill the set,
        // and leaves it empty instead.
        while (count > kGlyphs && in.glyphs.size() < kGlyphs) {
            in.glyphs.insert(std::int32_t(rng() % count));
        }
        return in;
    }();
    return input;
}

std::size_t RunOurs(const Input& in)
{
    mvn::TType::Subset subset;
    std::uint32_t size = 0;
    const std::uint8_t* out = subset.CreateSubset(
        size, new mvn::Filters::ExtBufInputFilter(in.font.data(), in.font.size()), in.glyphs, 0,
        true);
    benchmark::DoNotOptimize(out);
    return size;
}

std::size_t RunHarfBuzz(const Input& in)
{
    hb_blob_t* blob =
        hb_blob_create(reinterpret_cast<const char*>(in.font.data()), unsigned(in.font.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    // The set belongs to the subset input, so it is filled in place and goes away with
    // hb_subset_input_destroy.
    hb_set_t* gids = hb_subset_input_glyph_set(input);
    for (std::int32_t g : in.glyphs) hb_set_add(gids, hb_codepoint_t(g));
    // Retained indices leave the numbering as it was: glyph 900 is still glyph 900 in the new
    // font, though only 500 glyphs were asked for.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_face_t* result = hb_subset_or_fail(face, input);
    std::size_t size = 0;
    if (result) {
        // Asking the result face for its blob is what assembles the tables into one font file, so
        // this step belongs in the measured work. On a failed subset the function returns 0.
        hb_blob_t* out = hb_face_reference_blob(result);
        size = hb_blob_get_length(out);
        hb_blob_destroy(out);
        hb_face_destroy(result);
    }
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return size;
}

void BM_Subset_Toolkit(benchmark::State& state)
{
    const Input& in = GetInput();
    // The set holds either exactly kGlyphs indices or none, so this one test covers both a missing
    // font and one too small. After SkipWithError the loop below runs no iterations.
    if (in.glyphs.size() != kGlyphs) state.SkipWithError("DejaVuSans.ttf is not installed");
    for (auto _ : state) benchmark::DoNotOptimize(RunOurs(in));
}

void BM_Subset_HarfBuzz(benchmark::State& state)
{
    const Input& in = GetInput();
    if (in.glyphs.size() != kGlyphs) state.SkipWithError("DejaVuSans.ttf is not installed");
    for (auto _ : state) benchmark::DoNotOptimize(RunHarfBuzz(in));
}

// Both alternately, so that the machine's load affects both alike; "ratio" is the toolkit's
// time over HarfBuzz's (the bar is 1.0).
void BM_Subset_Ratio(benchmark::State& state)
{
    const Input& in = GetInput();
    if (in.glyphs.size() != kGlyphs) state.SkipWithError("DejaVuSans.ttf is not installed");
    using Clock = std::chrono::steady_clock;
    // Sums over all iterations of this call, so the ratio is one of total times and not a mean of
    // ratios: 30 ms against 40 ms gives 0.75.
    Clock::duration ours{}, theirs{};
    bool ours_first = true;
    auto run_ours = [&] {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(RunOurs(in));
        ours += Clock::now() - t0;
    };
    auto run_theirs = [&] {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(RunHarfBuzz(in));
        theirs += Clock::now() - t0;
    };
    for (auto _ : state) {
        if (ours_first) {
            run_ours();
            run_theirs();
        } else {
            run_theirs();
            run_ours();
        }
        // Swapping the order each time keeps either side from always running on caches the other
        // has just filled or emptied.
        ours_first = !ours_first;
    }
    state.counters["ratio"] = double(ours.count()) / double(theirs.count());
}

BENCHMARK(BM_Subset_Toolkit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Subset_HarfBuzz)->Unit(benchmark::kMicrosecond);
// One iteration runs both sides, so the reported time is that of the pair; the counter carries the
// comparison. The longer minimum time gives the sums more iterations to even out noise.
BENCHMARK(BM_Subset_Ratio)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
