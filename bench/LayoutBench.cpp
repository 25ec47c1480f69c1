// The viewer's page layout of a 10,000-page document against pdfinfo reading the same page
// boxes: ours opens the file, lays it out in modes 2 and 4 and looks up 10,000 points in each;
// the reference is `pdfinfo -f 1 -l 10000 -box` in a child process with its output discarded.
// Pages alternate between four sizes and two rotations so that the layout has work to do.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageLayout.h"
#include "PDF/ViewLayout.h"
#include "Support/Alternate.h"
#include "Support/AssemblePdf.h"

extern char** environ;

namespace {

constexpr int kPages = 10000;
constexpr int kPoints = 10000;

// Pages of the tree in Kids of 100 under one root.
std::string WriteDocument()
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    const int groups = kPages / 100;
    std::string root_kids;
    const int first_group = 3;
    const int first_page = first_group + groups;
    for (int g = 0; g < groups; ++g) {
        std::string kids;
        for (int i = 0; i < 100; ++i) kids += std::to_string(first_page + g * 100 + i) + " 0 R ";
        objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count 100 >>");
        root_kids += std::to_string(first_group + g) + " 0 R ";
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + root_kids + "] /Count " + std::to_string(kPages) + " >>";
    const char* sizes[] = {"0 0 612 792", "0 0 595 842", "0 0 842 595", "10 10 400 600"};
    for (int p = 0; p < kPages; ++p) {
        objects.push_back("<< /Type /Page /Parent " + std::to_string(first_group + p / 100) +
                          " 0 R /MediaBox [" + sizes[p % 4] + "] /Rotate " +
                          std::to_string(p % 3 == 0 ? 90 : 0) + " >>");
    }
    const std::string path = "/tmp/mvn-layout-bench.pdf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    const std::string pdf = mvn::bench::AssemblePdf(objects);
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
    return path;
}

void LayOut(const std::string& path)
{
    mvn::PDF::PDFDoc doc(mvn::UString(path, mvn::UString::e_utf8_bytes));
    double zoom = 1;
    mvn::PDF::ViewLayout view;
    view.zoom_ref = &zoom;
    view.hgap = view.vgap = 8;
    view.pages.doc = &doc;
    int hits = 0;
    for (int mode : {2, 4}) {
        view.pages.SetPagePresentationMode(mode);
        const double w = view.pages.GetCanvasWidth(view);
        const double h = view.pages.GetCanvasHeight(view);
        for (int i = 0; i < kPoints; ++i)
            hits +=
                view.pages.GetPageAtPoint(view, w * ((i * 37) % 100) / 100, h * i / kPoints) > 0;
    }
    benchmark::DoNotOptimize(hits);
}

void PdfInfo(const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string last = std::to_string(kPages);
    const char* argv[] = {"pdfinfo", "-f", "1", "-l", last.c_str(), "-box", path.c_str(), nullptr};
    pid_t pid = 0;
    const int rc =
        posix_spawnp(&pid, "pdfinfo", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("pdfinfo cannot be started (poppler-utils)");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("pdfinfo failed");
}

void BM_LayoutVsPdfinfo(benchmark::State& state)
{
    const std::string path = WriteDocument();
    mvn::bench::Alternate(
        state, [&] { LayOut(path); }, [&] { PdfInfo(path); });
}
BENCHMARK(BM_LayoutVsPdfinfo)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
