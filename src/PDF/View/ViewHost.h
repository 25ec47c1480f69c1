#pragma once
// mvn::PDF::ViewHost: the headless host of page viewers. It makes views with the defaults
// below and runs their workers: the render worker waits for each request of the view, paints
// the requested pages into the view's buffer through the view's rasterizer, honours the
// cancel byte and hands the request back (PDFViewImpl::FinishRequest); the search worker waits
// until new document data or the end is signalled. A synchronous view has no threads: each
// update paints before it returns (for fuzzing and for programs that want one picture).
//
// Showing the buffer is the application's concern: it repaints from GetBuffer when the
// render-finished callback is called (on the render worker's thread).

#include <cstdint>
#include <memory>

#include "PDF/View/PDFView.h"
#include "PDF/View/PDFViewImplTiled.h"

namespace mvn {
namespace PDF {

class ViewHost {
public:
    struct Options {
        int rasterizer_type = 0;
        bool synchronous = false;  // paint on the calling thread, no workers
        double zoom = 1;
        int presentation_mode = 2;                         // single continuous
        int hgap = 8, vgap = 8, hmargin = 8, vmargin = 8;  // pixels
        bool page_borders = true;
        bool page_only = false;                 // no background around the pages
        std::uint32_t view_color = 0x808080ff;  // 0xRRGGBBAA
        std::uint32_t page_color = 0xffffffff;
        std::uint32_t border_color = 0x000000ff;
        std::uint32_t shadow_color = 0x404040ff;
        double render_wait = 0.5;  // seconds the tiled view waits for a render
        bool tiled = false;        // a tiled view (PDFViewImplTiled) with the settings below
        PDFViewImplTiled::Config tiles;
    };

    // A view without document, its workers started. A tiled view in composite mode keeps its
    // tiles; otherwise they go to the deliver and discard callbacks of `options.tiles`.
    static std::unique_ptr<PDFView> CreateView(const Options& options);

    // The worker bodies, one thread each per view.
    static void RenderWorker(PDFViewImpl& view);
    static void SearchWorker(PDFViewImpl& view);
    // Signals a search waiting for document data (newly downloaded bytes).
    static void SignalSearch(PDFViewImpl& view);
};

}  // namespace PDF
}  // namespace mvn
