// The viewer's two performance bars, on a generated four-page document whose pages carry a
// few thousand anti-aliased shapes:
// - a full update of a 1920 x 1080 view at zoom 1.5 (facing continuous: pages 1 and 2 side by
//   side, their top 1080 rows shown), painted by the host's render worker, against PDFDraw
//   drawing the same two pages whole at 108 dpi; the bar is ours <= 1.1 x the reference
//   (speed >= 0.91);
// - a 10-pixel scroll by copy (the buffer moved, the exposed strip painted) against a full
//   update of the same view; the bar is the scroll <= 0.2 x the full update (speed >= 5);
// - the overlay pass of that view (background, page frames with borders and shadows, and 200
//   highlight quads inverted) against a full update; the bar is the pass <= 0.05 x the full
//   update (speed >= 20).
// Both sides run in one program, alternating (Support/Alternate.h).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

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

std::string PageContent(int page)
{
    std::string s;
    for (int i = 0; i < 3000; ++i) {
        const double x = (i * 37 + page * 11) % 590 + 0.37;
        const double y = (i * 53) % 770 + 0.61;
        s += "0." + std::to_string(i % 10) + " 0." + std::to_string((i / 10) % 10) + " 0.5 rg " +
             std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 17.3) + " " +
             std::to_string(y + 3.1) + " l " + std::to_string(x + 6.2) + " " +
             std::to_string(y + 14.7) + " l f\n";
    }
    return s;
}

std::unique_ptr<mvn::PDF::PDFDoc> MakeDocument()
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int p = 0; p < kPages; ++p) kids += std::to_string(3 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                      " >>");
    for (int p = 0; p < kPages; ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(4 + 2 * p) + " 0 R >>");
        const std::string content = PageContent(p);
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

View MakeView()
{
    mvn::PDF::ViewHost::Options options;
    options.zoom = 1.5;
    options.presentation_mode = 4;
    View v;
    v.view = mvn::PDF::ViewHost::CreateView(options);
    mvn::PDF::PDFViewImpl& impl = v.Impl();
    impl.SetRenderFinishedProc(&Finished, nullptr);
    impl.SetRenderProgressProc(&Progress, nullptr);
    std::unique_ptr<mvn::PDF::PDFDoc> doc = MakeDocument();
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

void BM_ViewUpdateVsPDFDraw(benchmark::State& state)
{
    View v = MakeView();
    FullUpdate(v.Impl());  // fonts, caches and the buffer made once
    std::vector<int> pages;
    for (const auto& r : v.Impl().GetVisiblePages()) pages.push_back(r.page);
    mvn::PDF::PDFDraw draw(108);
    mvn::bench::Alternate(
        state, [&] { FullUpdate(v.Impl()); },
        [&] {
            for (int p : pages) {
                int w = 0, h = 0, stride = 0;
                double dpi = 0;
                benchmark::DoNotOptimize(draw.GetBitmap(
                    *v.doc->GetPageIterator(p), mvn::PDF::PDFDraw::e_bgra, w, h, stride, dpi));
            }
        });
    state.counters["pages"] = static_cast<double>(pages.size());
}
BENCHMARK(BM_ViewUpdateVsPDFDraw)->Iterations(10)->Unit(benchmark::kMillisecond);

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
                GetSelection().AddPiece(q, mvn::UString(), p);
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
