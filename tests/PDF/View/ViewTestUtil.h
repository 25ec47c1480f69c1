#pragma once
// Documents and views for the viewer's tests: pages of chosen sizes whose contents have
// anti-aliased edges at fractional positions, and views made by the headless host with the
// render callbacks set.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/View/ViewHost.h"
#include "Support/PdfBuilder.h"

namespace mvn::test {

// Content of a page w x h: a triangle, a stroked diagonal and a ring of rectangles, placed off
// whole units so that every edge is anti-aliased; `shade` varies the colours per page.
inline std::string ViewPageContent(double w, double h, int shade, int repeat = 1)
{
    std::string s;
    const auto num = [](double d) { return std::to_string(d); };
    s += "0." + std::to_string(2 + shade % 7) + " 0.4 0.8 rg ";
    s += num(w * 0.1 + 0.3) + " " + num(h * 0.1 + 0.7) + " m " + num(w * 0.9 + 0.2) + " " +
         num(h * 0.2 + 0.45) + " l " + num(w * 0.5 + 0.6) + " " + num(h * 0.9 + 0.2) + " l f ";
    s += "1 0 0." + std::to_string(shade % 9) + " RG 2.3 w 3.5 3.5 m " + num(w - 4.25) + " " +
         num(h - 3.75) + " l S ";
    for (int r = 0; r < repeat; ++r)
        for (int i = 0; i < 12; ++i)
            s += "0 0." + std::to_string(i % 10) + " 0 rg " + num(w * i / 13.0 + 0.37) + " " +
                 num(h * 0.05 + r * 0.01) + " " + num(w / 30.0) + " " + num(h / 17.0) + " re f ";
    return s;
}

// A document of pages with the sizes given (units), each with ViewPageContent.
inline std::unique_ptr<PDF::PDFDoc> MakeViewDoc(const std::vector<std::pair<double, double>>& sizes,
                                                int repeat = 1)
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t i = 0; i < sizes.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    pdf.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                std::to_string(h) + "] /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        pdf.AddStream("<< >>", ViewPageContent(w, h, static_cast<int>(i), repeat));
    }
    return std::make_unique<PDF::PDFDoc>(MemoryInput(pdf.Bytes()));
}

// Counts the render callbacks (they come from the worker thread).
struct RenderCounts {
    std::atomic<int> finished{0};
    std::atomic<int> progress{0};
    static void Finished(void* data) { ++static_cast<RenderCounts*>(data)->finished; }
    static void Progress(void* data, int) { ++static_cast<RenderCounts*>(data)->progress; }
    // The finished callback follows the end of a request on the worker's thread: waits up to
    // a second for the count to reach n.
    bool WaitFinished(int n) const
    {
        for (int i = 0; i < 1000 && finished < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return finished >= n;
    }
};

// A view of the host with the render callbacks set to `counts`.
inline std::unique_ptr<PDF::PDFView> MakeView(RenderCounts& counts,
                                              PDF::ViewHost::Options options = {})
{
    std::unique_ptr<PDF::PDFView> view = PDF::ViewHost::CreateView(options);
    view->GetImpl().SetRenderFinishedProc(&RenderCounts::Finished, &counts);
    view->GetImpl().SetRenderProgressProc(&RenderCounts::Progress, &counts);
    return view;
}

// Options of a view without margins, gaps, borders and background.
inline PDF::ViewHost::Options BareOptions(bool synchronous)
{
    PDF::ViewHost::Options o;
    o.synchronous = synchronous;
    o.hgap = o.vgap = o.hmargin = o.vmargin = 0;
    o.page_borders = false;
    return o;
}

}  // namespace mvn::test
