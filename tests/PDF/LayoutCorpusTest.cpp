// Every corpus file is laid out in the six presentation modes at the four view rotations, with
// a grid of points looked up on each canvas, in child processes with a time limit: a crash, a
// hang or a leak names the file. The sizes must come out finite and within the canvas.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageLayout.h"
#include "PDF/ViewLayout.h"
#include "Support/Corpus.h"

namespace {

constexpr unsigned kFileSeconds = 60;
constexpr int kGrid = 16;  // points per side looked up on each canvas

using mvn::PDF::PageLayout;

std::string LayOut(mvn::PDF::PDFDoc& doc)
{
    double zoom = 1.5;
    mvn::PDF::ViewLayout view;
    view.zoom_ref = &zoom;
    view.hgap = view.vgap = 8;
    view.hmargin = view.vmargin = 4;
    view.pages.doc = &doc;
    std::vector<PageLayout::PageRect> found;
    for (int mode = 1; mode <= 6; ++mode) {
        PageLayout& layout = view.pages;
        layout.rotation = 0;
        if (PageLayout::IsContinuous(mode))
            layout.SetPagePresentationMode(mode);
        else
            layout.LayoutPageGroup(mode, 2);
        for (int turn = 0; turn < 4; ++turn) {
            const double w = layout.GetCanvasWidth(view);
            const double h = layout.GetCanvasHeight(view);
            if (!std::isfinite(w) || !std::isfinite(h))
                return "mode " + std::to_string(mode) + ": canvas not finite";
            layout.CollectPages(view, mvn::PDF::Rect(0, 0, w, h), found, true);
            for (const auto& r : found)
                if (r.x < 0 || r.y < 0 || r.x + r.width > w + 1e-6 || r.y + r.height > h + 1e-6)
                    return "mode " + std::to_string(mode) + ": page " + std::to_string(r.page) +
                           " outside the canvas";
            for (int i = 0; i < kGrid; ++i)
                for (int j = 0; j < kGrid; ++j)
                    layout.GetPageAtPoint(view, w * i / kGrid, h * j / kGrid);
            layout.FitPage(view, 1, 800, 600);
            zoom = 1.5;
            layout.Rotate(true);
        }
    }
    return {};
}

TEST(LayoutCorpus, EveryFileLaysOutInEveryModeAndRotation)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> files = mvn::test::CorpusFiles({"pdfs", "damaged"});
    const std::map<std::size_t, std::string> results = mvn::test::RunInChildren(
        files.size(),
        [&](std::size_t i) -> std::string {
            try {
                mvn::PDF::PDFDoc doc(mvn::UString(files[i], mvn::UString::e_utf8_bytes));
                doc.InitSecurityHandler();
                return LayOut(doc);
            } catch (const mvn::Common::Exception&) {
                return {};  // a file that does not open, or has no pages, is not laid out
            }
        },
        [&](std::size_t i) { return files[i]; }, kFileSeconds);
    std::size_t laid_out = 0;
    for (const auto& [i, problems] : results) {
        if (problems.empty())
            ++laid_out;
        else
            ADD_FAILURE() << files[i] << ": " << problems;
    }
    std::printf("layout corpus: %zu files, %zu laid out\n", files.size(), laid_out);
}

}  // namespace
