// Annotation appearance speed: 1,000 annotations of fourteen kinds on ten pages, none with an
// appearance, each regenerated (Annot::RefreshAppearance), against `mutool run` doing its loop
// of setColor(getColor()) and update() on the same annotations of the same file. Both sides
// time only that loop: ours in this process after opening the file and collecting the
// annotations; mutool's inside its script with Date.now(), after the same preparation. The two
// alternate iteration by iteration (Support/Alternate.h).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "SDF/Obj.h"
#include "Support/Alternate.h"
#include "Support/AssemblePdf.h"

namespace {

using namespace mvn;
namespace fs = std::filesystem;

// Annotation entries by kind (Rect given apart), colours explicit, no appearance.
const char* const kKinds[] = {
    "/Subtype /Square /C [1 0 0] /IC [1 1 0] /BS << /W 2 >>",
    "/Subtype /Circle /C [0 0 1] /BS << /W 3 >>",
    "/Subtype /Line /L [5 5 45 25] /C [1 0 0] /IC [0 0 1] /LE [/OpenArrow /ClosedArrow]",
    "/Subtype /PolyLine /Vertices [5 5 25 25 45 5] /C [0 0 1] /BS << /W 2 >>",
    "/Subtype /Polygon /Vertices [5 5 25 25 45 5] /C [0 0 0] /IC [0 1 0]",
    "/Subtype /Ink /InkList [[5 5 15 25 25 5 35 25 45 5]] /C [0 0.5 0] /BS << /W 2 >>",
    "/Subtype /Highlight /QuadPoints [0 30 50 30 0 0 50 0] /C [1 1 0]",
    "/Subtype /Underline /QuadPoints [0 30 50 30 0 0 50 0] /C [0 0 1]",
    "/Subtype /StrikeOut /QuadPoints [0 30 50 30 0 0 50 0] /C [1 0 0]",
    "/Subtype /Squiggly /QuadPoints [0 30 50 30 0 0 50 0] /C [0 0.5 0]",
    "/Subtype /Text /C [1 1 0] /Name /Comment",
    "/Subtype /Caret /C [0 0 1]",
    "/Subtype /Stamp /Name /Approved",
    "/Subtype /Square /C [0 0 1] /BS << /W 1 /S /D /D [3 2] >> /CA 0.5",
};

// Ten pages of 100 annotations, 10 by 10 cells of 50 x 30 points, kinds in turn.
std::string AnnotatedFile()
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    std::size_t kind = 0;
    for (int p = 0; p < 10; ++p) {
        std::string annots;
        std::vector<std::string> page_annots;
        const int page_num = int(objects.size()) + 1;
        objects.push_back("");
        for (int i = 0; i < 100; ++i) {
            const int x = 40 + (i % 10) * 55;
            const int y = 40 + (i / 10) * 70;
            objects.push_back("<< /Type /Annot " + std::string(kKinds[kind++ % std::size(kKinds)]) +
                              " /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                              std::to_string(x + 50) + " " + std::to_string(y + 30) + "] /P " +
                              std::to_string(page_num) + " 0 R >>");
            annots += std::to_string(objects.size()) + " 0 R ";
        }
        objects[page_num - 1] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
        kids += std::to_string(page_num) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 10 >>";
    return bench::AssemblePdf(objects);
}

// Opens the file, collects its annotations, then regenerates every appearance; returns the
// seconds of the regeneration.
double OursRegenerate(const std::string& bytes)
{
    PDF::PDFDoc doc(new Filters::ExtBufInputFilter(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::vector<PDF::Annot> annots;
    for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end; ++it) {
        SDF::Obj* list = (*it).GetAnnots();
        for (std::size_t i = 0; list && i < list->Size(); ++i) {
            annots.emplace_back(list->GetAt(i));
        }
    }
    if (annots.size() != 1000) throw std::runtime_error("the file does not hold 1000 annotations");
    const auto t0 = std::chrono::steady_clock::now();
    for (const PDF::Annot& annot : annots) {
        PDF::Annot::RefreshAppearance(annot);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const char kScript[] = R"(var doc = new Document(scriptArgs[0]);
var annots = [];
for (var i = 0; i < doc.countPages(); ++i) {
    var list = doc.loadPage(i).getAnnotations();
    for (var k = 0; k < list.length; ++k) annots.push(list[k]);
}
var t0 = Date.now();
for (var k = 0; k < annots.length; ++k) {
    annots[k].setColor(annots[k].getColor());
    annots[k].update();
}
print(annots.length + " " + (Date.now() - t0));
)";

// Runs the script on the file; returns the seconds it measured.
double MutoolRegenerate(const fs::path& script, const fs::path& file)
{
    const std::string cmd =
        "mutool run '" + script.string() + "' '" + file.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("mutool could not be started");
    int count = 0;
    double ms = 0;
    if (std::fscanf(pipe.get(), "%d %lf", &count, &ms) != 2 || count != 1000) {
        throw std::runtime_error("mutool run did not report 1000 annotations");
    }
    return ms / 1000.0;
}

void Annots_vs_MutoolRun(benchmark::State& state)
{
    Quintrel::LoadResourceDoc();
    PDF::Fnt::InitBase14Metrics();
    const std::string bytes = AnnotatedFile();
    const fs::path dir = fs::temp_directory_path() / "mvn-bench-annots";
    fs::create_directories(dir);
    std::ofstream(dir / "annots.pdf", std::ios::binary) << bytes;
    std::ofstream(dir / "update.js") << kScript;
    auto ours = [&] { return OursRegenerate(bytes); };
    auto ref = [&] { return MutoolRegenerate(dir / "update.js", dir / "annots.pdf"); };
    bench::AlternateTimed(state, ours, ref);
    fs::remove_all(dir);
}
BENCHMARK(Annots_vs_MutoolRun)->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
