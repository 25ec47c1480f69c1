/*
 * Builds a plain or tiled view from the options and runs the loops of its two worker threads.
 * CreateView writes the settings straight into the view's fields, then starts the threads unless
 * the view is synchronous. The render worker waits for a request, checks under the render mutex
 * that it still stands, renders with the mutex released and reports the end through FinishRequest.
 */
#include "PDF/View/ViewHost.h"

#include <functional>

#include "PDF/Render/PDFAGG/RasterizerBase.h"

namespace mvn {
namespace PDF {

std::unique_ptr<PDFView> ViewHost::CreateView(const Options& options)
{
    std::unique_ptr<PDFViewImpl> impl;
    if (options.tiled)
        impl = std::make_unique<PDFViewImplTiled>(options.tiles);
    else
        impl = std::make_unique<PDFViewImpl>();
    PDFViewImpl& v = *impl;
    if (options.rasterizer_type != 0) v.SetRasterizerType(options.rasterizer_type);
    v.m_zoom = options.zoom > 0 ? options.zoom : 1;
    // A mode outside 1 to 6 falls back to 2.
    v.m_presentation_mode = options.presentation_mode >= 1 && options.presentation_mode <= 6
                                ? options.presentation_mode
                                : 2;
    v.mp_layout->mode = v.m_presentation_mode;
    v.mp_layout->hgap = options.hgap;
    v.mp_layout->vgap = options.vgap;
    v.mp_layout->hmargin = options.hmargin;
    v.mp_layout->vmargin = options.vmargin;
    v.m_page_borders = options.page_borders;
    v.m_page_only = options.page_only;
    v.m_view_color = options.view_color;
    v.m_page_color = options.page_color;
    v.m_border_color = options.border_color;
    v.m_shadow_color = options.shadow_color;
    // The colour is packed with red in the top byte: 0xFFEEDD00 gives 0xFF, 0xEE, 0xDD, and the
    // lowest byte is not passed on.
    v.mp_rasterizer->SetBackgroundColor(static_cast<std::uint8_t>(options.page_color >> 24),
                                        static_cast<std::uint8_t>(options.page_color >> 16),
                                        static_cast<std::uint8_t>(options.page_color >> 8));
    v.m_render_wait = options.render_wait;
    v.m_current_page = 0;
    v.m_page_count = 0;
    v.m_last_search_page = -1;
    // Must be set before the render thread starts, since the worker returns as soon as it finds
    // this false.
    v.m_worker_running = true;
    v.m_synchronous = options.synchronous;
    if (!options.synchronous) {
        v.m_render_thread = std::thread(&ViewHost::RenderWorker, std::ref(v));
        v.m_search_thread = std::thread(&ViewHost::SearchWorker, std::ref(v));
    }
    return std::make_unique<PDFView>(std::move(impl));
}

void ViewHost::RenderWorker(PDFViewImpl& view)
{
    for (;;) {
        view.WaitForRequest();
        {
            std::unique_lock<std::mutex> lock(view.m_render_mutex);
            if (!view.m_worker_running) {
                // Clearing the flag before notifying lets a thread waiting for the render to end
                // see it as over when the worker quits.
                view.m_rendering = false;
                lock.unlock();
                view.m_render_idle.notify_all();
                return;
            }
            // A request withdrawn before it was picked up (CloseDoc) leaves nothing to do.
            if (!view.m_rendering) continue;
        }
        bool complete = false;
        try {
            // A request already cancelled skips the render but still reaches FinishRequest, as not
            // complete.
            complete = view.m_cancel_render == 0 && view.RenderRequest();
        } catch (...) {
            // A render that raises leaves the picture as far as it was drawn, cut short;
            // the request still ends so that nothing waits for it.
        }
        view.FinishRequest(complete);
    }
}

void ViewHost::SearchWorker(PDFViewImpl& view)
{
    std::unique_lock<std::mutex> lock(view.m_search_mutex);
    // The wait releases the mutex while asleep; the predicate absorbs spurious wakeups and returns
    // at once if the stop flag is already set.
    view.m_search_wake.wait(lock, [&] { return view.m_stop_workers.load(); });
}

// Passes false, as the download observer does for a page update; true is what it sends when the
// download ends or fails.
void ViewHost::SignalSearch(PDFViewImpl& view) { view.SignalDataArrived(false); }

}  // namespace PDF
}  // namespace mvn
