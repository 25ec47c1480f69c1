// The viewer's two performance bars, on a generated four-page document whose pages carry a
// few thousand anti-aliased shapes:
// - a full update of a 1920 x 1080 view at zoom 1.5 (facing continuous: pages 1 and 2 side by
//   side), painted by the host's render worker, against PDFDraw drawing the same two pages at
//   108 dpi; the bar is ours <= 1.1 x the reference (speed >= 0.91). With pages of 612 x 712
//   points both are shown whole (918 x 1068 pixels each inside the 8-pixel margins), so that
//   both sides draw the same pages over the same area with the same settings; Letter pages
//   are measured too;
// - a 10-pixel scroll by copy (the buffer moved, the exposed strip painted) against a full
//   update of the same view; the bar is the scroll <= 0.2 x the full update (speed >= 5);
// - the overlay pass of that view (background, page frames with borders and shadows, and 200
//   highlight quads inverted) against a full update; the bar is the pass <= 0.05 x the full
//   update (speed >= 20).
// The tiled view's bars:
// - putting a 1920 x 1080 picture together from stored tiles (AssembleBuffer, at a position
//   off the tile grid) against one memcpy of the same bytes; the bar is <= 2 x (speed >= 0.5);
// - painting the scaled previews of the pages in the window (DrawPagePreviews) against
//   Leptonica's pixScale of the same previews by the same factors; the bar is <= 1.2 x
//   (speed >= 0.83);
// - scrolling steadily down a 50-page document at 1920 x 1080 to its end, a quarter window at a
//   time with two idle updates after each step: the pixels rendered (tiles and previews) per
//   pixel shown (bar <= 1.5), and the windows that needed a render of their own after the
//   first (prefetching should leave none).
// Both sides run in one program, alternating (Support/Alternate.h).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Text/TextSelectionData.h"
#include "PDF/View/ViewHost.h"
#include "Support/Alternate.h"
#include "Support/AssemblePdf.h"

namespace {

constexpr int kPages = 4;

constexpr int kLetterHeight = 792;
// Pages that the view shows whole at 1920 x 1080 and zoom 1.5, with no row of pages below
// them in view: 8 + 1068 + 8 pixels.
constexpr int kWholePageHeight = 712;

std::string PageContent(int page, int shapes, int height)
{
    std::string s;
    for (int i = 0; i < shapes; ++i) {
        const double x = (i * 37 + page * 11) % 590 + 0.37;
        const double y = (i * 53) % (height - 22) + 0.61;
        s += "0." + std::to_string(i % 10) + " 0." + std::to_string((i / 10) % 10) + " 0.5 rg " +
             std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 17.3) + " " +
             std::to_string(y + 3.1) + " l " + std::to_string(x + 6.2) + " " +
             std::to_string(y + 14.7) + " l f\n";
    }
    return s;
}

std::unique_ptr<mvn::PDF::PDFDoc> MakeDocument(int pages = kPages, int shapes = 3000,
                                               int height = kLetterHeight)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(3 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                      " >>");
    for (int p = 0; p < pages; ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 " +
                          std::to_string(height) + "] /Contents " + std::to_string(4 + 2 * p) +
                          " 0 R >>");
        const std::string content = PageContent(p, shapes, height);
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    const std::string bytes = mvn::bench::AssemblePdf(objects);
    auto* mem = new mvn::Filters::MemoryFilter(bytes.size(), false);
    {
        mvn::Filters::FilterWriter writer(*mem);
        writer.WriteBuffer(bytes.data(), bytes.size());
        writer.Flush();
    }
    mem->SetAsInputFilter();
    return std::make_unique<mvn::PDF::PDFDoc>(mem);
}

void Finished(void*) {}
void Progress(void*, int) {}

struct View {
    std::unique_ptr<mvn::PDF::PDFView> view;
    mvn::PDF::PDFDoc* doc = nullptr;
    mvn::PDF::PDFViewImpl& Impl() { return view->GetImpl(); }
};

View MakeView(int page_height = kLetterHeight)
{
    mvn::PDF::ViewHost::Options options;
    options.zoom = 1.5;
    options.presentation_mode = 4;
    View v;
    v.view = mvn::PDF::ViewHost::CreateView(options);
    mvn::PDF::PDFViewImpl& impl = v.Impl();
    impl.SetRenderFinishedProc(&Finished, nullptr);
    impl.SetRenderProgressProc(&Progress, nullptr);
    std::unique_ptr<mvn::PDF::PDFDoc> doc = MakeDocument(kPages, 3000, page_height);
    v.doc = doc.get();
    v.view->SetDoc(std::move(doc));
    impl.OnSize(1920, 1080, false);
    return v;
}

void FullUpdate(mvn::PDF::PDFViewImpl& v)
{
    v.Update();
    v.WaitUntilIdle();
}

// The argument is the page height in points: 712 shows both pages whole (the same area on
// both sides, counter shown_whole 1); 792 (Letter) shows their top 1072 of 1188 rows, so that
// the view draws less than PDFDraw does.
void BM_ViewUpdateVsPDFDraw(benchmark::State& state)
{
    View v = MakeView(static_cast<int>(state.range(0)));
    mvn::PDF::PDFViewImpl& impl = v.Impl();
    FullUpdate(impl);  // fonts, caches and the buffer made once
    std::vector<int> pages;
    bool whole = true;
    for (const auto& r : impl.GetVisiblePages()) {
        const double zoom = impl.GetZoom();
        const double left = (r.x - impl.GetH()) * zoom, top = (r.y - impl.GetV()) * zoom;
        whole = whole && left >= 0 && top >= 0 && left + r.width * zoom <= impl.GetWidth() &&
                top + r.height * zoom <= impl.GetHeight();
        pages.push_back(r.page);
    }
    mvn::PDF::PDFDraw draw(108);
    mvn::bench::Alternate(
        state, [&] { FullUpdate(impl); },
        [&] {
            for (int p : pages) {
                int w = 0, h = 0, stride = 0;
                double dpi = 0;
                benchmark::DoNotOptimize(draw.GetBitmap(
                    *v.doc->GetPageIterator(p), mvn::PDF::PDFDraw::e_bgra, w, h, stride, dpi));
            }
        });
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["shown_whole"] = whole ? 1 : 0;
}
BENCHMARK(BM_ViewUpdateVsPDFDraw)
    ->Arg(kWholePageHeight)
    ->Arg(kLetterHeight)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Each scroll follows a full update, so that every scroll copies and paints one fresh strip;
// the direction alternates so that the view stays in place.
void BM_ScrollByCopyVsFullUpdate(benchmark::State& state)
{
    View v = MakeView();
    mvn::PDF::PDFViewImpl& impl = v.Impl();
    impl.SetVScrollPos(100);
    FullUpdate(impl);
    std::vector<double> ours_s, ref_s, speed;
    int direction = 10;
    auto full_update = [&] { FullUpdate(impl); };
    auto scroll_by_copy = [&] {
        impl.Scroll(0, direction);
        impl.WaitUntilIdle();
    };
    for (auto _ : state) {
        const double full = mvn::bench::Seconds(full_update);
        const double scroll = mvn::bench::Seconds(scroll_by_copy);
        if (!impl.IsBlitActive()) {
            state.SkipWithError("the scroll did not copy");
            break;
        }
        direction = -direction;
        ours_s.push_back(scroll);
        ref_s.push_back(full);
        if (scroll > 0) speed.push_back(full / scroll);
    }
    state.counters["rounds"] = static_cast<double>(ours_s.size());
    state.counters["ours_ms"] = mvn::bench::Median(ours_s) * 1e3;
    state.counters["ref_ms"] = mvn::bench::Median(ref_s) * 1e3;
    state.counters["speed"] = mvn::bench::Median(speed);
}
BENCHMARK(BM_ScrollByCopyVsFullUpdate)->Iterations(20)->Unit(benchmark::kMillisecond);

// A synchronous tiled view (composite) of `pages` light pages at 1920 x 1080, zoom 1.5.
struct TiledView {
    std::unique_ptr<mvn::PDF::PDFView> view;
    mvn::PDF::PDFViewImplTiled& Impl()
    {
        return static_cast<mvn::PDF::PDFViewImplTiled&>(view->GetImpl());
    }
};

TiledView MakeTiledView(int pages)
{
    mvn::PDF::ViewHost::Options options;
    options.zoom = 1.5;
    options.synchronous = true;
    options.tiled = true;
    TiledView v;
    v.view = mvn::PDF::ViewHost::CreateView(options);
    v.Impl().SetRenderFinishedProc(&Finished, nullptr);
    v.Impl().SetRenderProgressProc(&Progress, nullptr);
    v.view->SetDoc(MakeDocument(pages, 300));
    v.Impl().OnSize(1920, 1080, false);
    return v;
}

void BM_TiledAssembleVsMemcpy(benchmark::State& state)
{
    TiledView t = MakeTiledView(kPages);
    mvn::PDF::PDFViewImplTiled& v = t.Impl();
    v.SetVScrollPos(515);
    v.SetHScrollPos(37);
    v.Update();
    if (!v.AssembleBuffer()) {
        state.SkipWithError("the window's tiles are not all stored");
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(v.GetStride()) * v.GetHeight();
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    mvn::bench::Alternate(
        state, [&] { benchmark::DoNotOptimize(v.AssembleBuffer()); },
        [&] {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
        });
}
BENCHMARK(BM_TiledAssembleVsMemcpy)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_TiledPreviewsVsPixScale(benchmark::State& state)
{
    TiledView t = MakeTiledView(kPages);
    mvn::PDF::PDFViewImplTiled& v = t.Impl();
    v.SetVScrollPos(600);
    v.Update();
    for (int p = 1; p <= kPages; ++p) v.RenderPreview(p, nullptr);
    // The pages in the window, their pixel sizes and previews, as DrawPagePreviews finds them.
    struct Job {
        const std::uint8_t* pixels;
        int width, height;
        float fx, fy;
    };
    std::vector<Job> jobs;
    std::vector<mvn::PDF::PageLayout::PageRect> pages;
    const double zoom = v.GetZoom();
    const mvn::PDF::Rect area(v.GetHScrollPos() / zoom, v.GetVScrollPos() / zoom,
                              (v.GetHScrollPos() + v.GetWidth()) / zoom,
                              (v.GetVScrollPos() + v.GetHeight()) / zoom);
    v.GetLayout().pages.CollectPages(v.GetLayout(), area, pages, true);
    for (const auto& p : pages) {
        const auto preview = v.GetPreviewCache().Get(p.page);
        if (!preview.found) continue;
        jobs.push_back({preview.pixels, preview.width, preview.height,
                        static_cast<float>(p.width * zoom + 1) / preview.width,
                        static_cast<float>(p.height * zoom + 1) / preview.height});
    }
    if (jobs.empty()) {
        state.SkipWithError("no previews in the window");
        return;
    }
    mvn::bench::Alternate(
        state, [&] { v.DrawPagePreviews(); },
        [&] {
            for (const Job& j : jobs) {
                PIX* pix = pixCreateHeader(j.width, j.height, 32);
                pixSetData(pix, reinterpret_cast<l_uint32*>(const_cast<std::uint8_t*>(j.pixels)));
                pixSetSpp(pix, 4);
                PIX* scaled = pixScale(pix, j.fx, j.fy);
                pixSetData(pix, nullptr);
                pixDestroy(&pix);
                pixDestroy(&scaled);
            }
        });
    state.counters["pages"] = static_cast<double>(jobs.size());
}
BENCHMARK(BM_TiledPreviewsVsPixScale)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_TiledSteadyScroll(benchmark::State& state)
{
    for (auto _ : state) {
        TiledView t = MakeTiledView(50);
        mvn::PDF::PDFViewImplTiled& v = t.Impl();
        v.Update();
        const auto first = v.GetStats();
        // Down to the end of the document, a quarter window at a time.
        const double end = v.GetMaxVScroll() * v.GetZoom();
        while (v.GetVScrollPos() + 1 < end) {
            v.Scroll(0, 270);
            v.RequestRender();
            v.RequestRender();
        }
        const auto& s = v.GetStats();
        const double shown = 1920.0 * (1080.0 + v.GetVScrollPos());
        state.counters["rendered_per_shown"] = static_cast<double>(s.pixels_rendered) / shown;
        state.counters["window_renders_after_first"] =
            static_cast<double>(s.window_renders - first.window_renders);
        state.counters["region_renders"] = static_cast<double>(s.region_renders);
    }
}
BENCHMARK(BM_TiledSteadyScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

// A view whose overlay pass can be run on its own: the same document, size and place as the
// host's view, without a render worker.
class OverlayView : public mvn::PDF::PDFViewImpl {
public:
    OverlayView()
    {
        m_zoom = 1.5;
        mp_layout->hgap = mp_layout->vgap = mp_layout->hmargin = mp_layout->vmargin = 8;
        SetPresentationMode(4, true);
        m_doc = MakeDocument();
        SetDoc(*m_doc);
        OnSize(1920, 1080, false);
        // 100 quads of a line of text each on pages 1 and 2.
        for (int page = 1; page <= 2; ++page) {
            const mvn::PDF::Page p = *m_doc->GetPageIterator(page);
            for (int i = 0; i < 100; ++i) {
                const double x = 40 + (i % 4) * 130, y = 740 - (i / 4) * 28;
                const double q[8] = {x, y, x + 120, y, x + 120, y + 11, x, y + 11};
                GetSelection().AddPiece(q, mvn::UString(), p, page);
            }
        }
        mp_layout->pages.CollectPages(*mp_layout, Area(), m_pages, true);
    }
    ~OverlayView() override { CloseDoc(); }

    void Pass()
    {
        DrawOverlays(Area(), m_h, m_v, m_zoom, m_pages, true, false);
        DrawSelection(false);
    }

private:
    mvn::PDF::Rect Area() const
    {
        return mvn::PDF::Rect(m_h, m_v, m_h + m_width / m_zoom, m_v + m_height / m_zoom);
    }
    std::unique_ptr<mvn::PDF::PDFDoc> m_doc;
    std::vector<mvn::PDF::PageLayout::PageRect> m_pages;
};

void BM_OverlayPassVsFullUpdate(benchmark::State& state)
{
    View v = MakeView();
    FullUpdate(v.Impl());
    OverlayView overlays;
    overlays.Pass();
    mvn::bench::Alternate(
        state, [&] { overlays.Pass(); }, [&] { FullUpdate(v.Impl()); });
    state.counters["pages"] = static_cast<double>(v.Impl().GetVisiblePages().size());
}
BENCHMARK(BM_OverlayPassVsFullUpdate)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
