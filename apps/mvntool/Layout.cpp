// mvntool layout: lays the document's pages out as the viewer does and prints each laid-out
// page as "page N x y w h" (canvas units, margins and row offsets included) and then
// "canvas W H". Modes 1, 3 and 5 show the group of page 1. --rotate turns the view by that
// many quarter turns clockwise after the layout is built.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageLayout.h"
#include "PDF/ViewLayout.h"

namespace mvntool {
namespace {

using mvn::PDF::PageLayout;

int Run(const Args& args)
{
    const Args pos = Positionals(args, 1);
    const long mode = ToLong(Option(args, "mode", "2"), "mode");
    const long turns = ToLong(Option(args, "rotate", "0"), "rotate");
    double zoom = ToDouble(Option(args, "zoom", "1"), "zoom");
    if (mode < 1 || mode > 6) throw UsageError{"--mode takes 1 to 6"};
    if (turns < 0 || turns > 3) throw UsageError{"--rotate takes 0 to 3 quarter turns"};
    if (!(zoom >= 0.01 && zoom <= 500)) throw UsageError{"--zoom takes 0.01 to 500"};

    mvn::PDF::PDFDoc doc(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
    mvn::PDF::ViewLayout view;
    view.mode = static_cast<int>(mode);
    view.zoom_ref = &zoom;
    PageLayout& layout = view.pages;
    layout.doc = &doc;
    if (PageLayout::IsContinuous(view.mode))
        layout.SetPagePresentationMode(view.mode);
    else
        layout.LayoutPageGroup(view.mode, 1);
    for (long i = 0; i < turns; ++i) layout.Rotate(true);

    // Row offsets are stored as the rows are collected.
    std::vector<PageLayout::PageRect> found;
    layout.CollectPages(
        view, mvn::PDF::Rect(0, 0, layout.GetCanvasWidth(view), layout.GetCanvasHeight(view)),
        found, true);
    for (const auto& row : layout.grid) {
        for (const auto& cell : row) {
            if (cell.page <= 0) continue;
            const PageLayout::PageRect r = layout.GetPageRect(view, cell.page, true);
            std::printf("page %d %.6g %.6g %.6g %.6g\n", cell.page, r.x, r.y, r.width, r.height);
        }
    }
    std::printf("canvas %.6g %.6g\n", layout.GetCanvasWidth(view), layout.GetCanvasHeight(view));
    return 0;
}

const Command kLayout{"layout", "FILE [--mode M] [--rotate R] [--zoom Z]",
                      "Lays the pages out as the viewer does and prints \"page N x y w h\" per\n"
                      "page and \"canvas W H\" (canvas units).\n"
                      "  --mode M     presentation mode 1-6 (default 2, single continuous);\n"
                      "               modes 1, 3 and 5 lay out the group of page 1\n"
                      "  --rotate R   quarter turns clockwise, 0-3 (default 0)\n"
                      "  --zoom Z     pixels per unit, 0.01-500 (default 1)\n",
                      Run, "--mode= --rotate= --zoom="};

}  // namespace
}  // namespace mvntool
