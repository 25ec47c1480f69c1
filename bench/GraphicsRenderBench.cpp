// The second (graphics) rasterizer against poppler's cairo output on the same pages: the first
// page of every corpus file whose MANIFEST features name no shading, mesh, soft mask, group,
// blend mode or separation (what that rasterizer leaves out by design), drawn at 150 dpi by
// `mvntool render --rasterizer gdiplus` into a PPM and by `pdftocairo -cropbox -r 150 -tiff
// -tiffcompression none` into an uncompressed TIFF, one process per page on both sides, the two
// sides alternating (Support/Alternate.h). Pages either side fails on are left out of both.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/Alternate.h"

namespace {

namespace fs = std::filesystem;

const char* const kLeftOut[] = {"shading", "mesh", "smask", "group", "blend", "sep"};

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Ours(const std::string& pdf, const fs::path& out)
{
    return std::string("timeout 60 '") + MVN_MVNTOOL + "' render '" + pdf + "' '" +
           (out / "ours.ppm").string() +
           "' --dpi 150 --page 1 --rasterizer gdiplus >/dev/null 2>&1";
}

std::string Reference(const std::string& pdf, const fs::path& out)
{
    return "timeout 60 pdftocairo -cropbox -r 150 -tiff -tiffcompression none -f 1 -l 1 "
           "-singlefile '" +
           pdf + "' '" + (out / "ref").string() + "' >/dev/null 2>&1";
}

// The pages of both sides.
std::vector<std::string> Pages(const fs::path& out)
{
    std::vector<std::string> pages;
    std::ifstream manifest(fs::path(MVN_CORPUS_DIR) / "MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string file, bytes, count, features;
        std::getline(fields, file, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, count, '\t');
        std::getline(fields, features, '\t');
        bool left_out = false;
        for (const char* f : kLeftOut) left_out |= features.find(f) != std::string::npos;
        if (left_out || file.empty()) continue;
        const std::string pdf = (fs::path(MVN_CORPUS_DIR) / "pdfs" / file).string();
        if (Run(Ours(pdf, out)) && Run(Reference(pdf, out))) pages.push_back(pdf);
    }
    return pages;
}

void GDIPlusRasterizer_vs_Pdftocairo(benchmark::State& state)
{
    if (std::system("command -v pdftocairo >/dev/null 2>&1") != 0) {
        state.SkipWithError("pdftocairo is not installed");
        return;
    }
    const fs::path out = fs::temp_directory_path() / "mvn-bench-graphics";
    fs::create_directories(out);
    const std::vector<std::string> pages = Pages(out);
    if (pages.empty()) {
        state.SkipWithError("no pages");
        return;
    }
    mvn::bench::Alternate(
        state,
        [&] {
            for (const std::string& pdf : pages) Run(Ours(pdf, out));
        },
        [&] {
            for (const std::string& pdf : pages) Run(Reference(pdf, out));
        });
    state.counters["pages"] = static_cast<double>(pages.size());
    fs::remove_all(out);
}

BENCHMARK(GDIPlusRasterizer_vs_Pdftocairo)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
